// Writers of elementary-stream headers for the probe tests: a bit writer, HEVC and AVC
// parameter sets and SEI messages, AC-3 / E-AC-3 frames (with an EMDF object-audio payload),
// DTS core and DTS-HD substream headers, TrueHD major syncs, LPCM headers and presentation
// graphics segments. Field layouts follow the public standards (ITU-T H.264/H.265, ATSC A/52,
// ETSI TS 102 366 and TS 102 114); expected values in the tests come from the parameters given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace strev::discscanner::testing {

class BitWriter {
 public:
  void Put(uint64_t value, int bits);
  void UE(uint64_t value);
  void SE(int64_t value);
  // Zero bits up to the next byte boundary.
  void Align();
  // The RBSP trailing bits (a 1, then zeros to the boundary).
  void Trailing();
  size_t BitCount() const { return bytes_.size() * 8 - (bit_ == 0 ? 0 : 8 - bit_); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int bit_ = 0;  // bits used in the last byte; 0 when it is full or there is none
};

// A NAL unit with its start code, emulation prevention applied to the payload.
std::vector<uint8_t> AnnexB(const std::vector<uint8_t>& header, const std::vector<uint8_t>& rbsp,
                            bool four_byte_start = true);

struct HevcSps {
  int profileIdc = 2;  // Main 10
  int tier = 0;
  int levelIdc = 153;
  int maxSubLayersMinus1 = 0;
  std::vector<std::pair<bool, bool>> subLayerFlags;  // profile, level present per sub-layer
  int spsId = 0;
  int chromaFormatIdc = 1;
  int width = 3840, height = 2160;
  std::optional<std::array<int, 4>> conformance;  // left, right, top, bottom
  int bitDepthLumaMinus8 = 2, bitDepthChromaMinus8 = 2;
  bool scalingList = false;  // scaling list data with explicit coefficients
  bool shortTermSets = false;  // three sets, the later two predicted
  bool longTerm = false;
  bool vui = true;
  bool videoSignal = true;
  bool fullRange = false;
  bool colourDescription = true;
  int primaries = 9, transfer = 16, matrix = 9;
};
std::vector<uint8_t> HevcSpsNal(const HevcSps& sps);
std::vector<uint8_t> HevcPpsNal(int pps_id, int sps_id, bool dependent_slices = false, int extra_slice_bits = 0);
// The first slice segment of a picture (or not) with the given slice_type.
std::vector<uint8_t> HevcSliceNal(int nal_type, int pps_id, int slice_type, bool first = true, int extra_bits = 0);

struct MasteringDisplay {
  std::array<uint16_t, 8> primaries = {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450};  // G, B, R, W
  uint32_t maxLuminance = 10000000;  // 0.0001 cd/m2 units
  uint32_t minLuminance = 50;
};
std::vector<uint8_t> HevcSeiNal(const std::vector<std::pair<int, std::vector<uint8_t>>>& messages);
std::vector<uint8_t> MasteringDisplayPayload(const MasteringDisplay& md);
std::vector<uint8_t> ContentLightPayload(uint16_t max_cll, uint16_t max_fall);
std::vector<uint8_t> Hdr10PlusPayload();

// AVC: an access unit delimiter and a sequence parameter set start.
std::vector<uint8_t> AvcAud(int primary_pic_type);
std::vector<uint8_t> AvcSpsStart(int profile_idc, uint8_t constraints, int level_idc, uint8_t nal_header = 0x67);

struct Ac3Frame {
  int fscod = 0;
  int frmsizecod = 30;  // 448 kbit/s
  int bsid = 8;
  int acmod = 7;
  int lfeon = 1;
  int dialnorm = 27;
  int dsurmod = 0;     // acmod 2 only
  int dsurexmod = -1;  // bsid 6 only; -1 leaves xbsi2e clear
};
std::vector<uint8_t> BuildAc3Frame(const Ac3Frame& f);

struct Eac3Frame {
  int strmtyp = 0;  // 0 independent, 1 dependent
  int substreamid = 0;
  int bytes = 768;
  int fscod = 0;
  int numblkscod = 3;
  int acmod = 7;
  int lfeon = 1;
  int dialnorm = 31;
  std::optional<uint16_t> chanmap;  // dependent frames
  std::optional<int> jocObjects;    // an EMDF container with a joint-object-coding payload
  int emdfVersion = 0;
  bool emdfEndBeforeJoc = false;    // a payload id 0 before the object-coding payload
};
std::vector<uint8_t> BuildEac3Frame(const Eac3Frame& f);

struct DtsCore {
  int sfreq = 13;
  int rate = 24;
  int pcmr = 5;
  int lff = 1;
  int pchs = 5;
  int extAudio = 0;
  int dialnorm = 4;
  int fsize = 2012;
  bool cpf = false;
};
std::vector<uint8_t> BuildDtsCore(const DtsCore& d);

struct DtsHdHeader {
  int extSSIndex = 0;
  bool staticFields = true;
  int bitResolution = 24;
  int maxSampleRate = 12;  // 48000
  int totalChannels = 6;
  std::optional<uint16_t> speakerMask = 0x000F;
};
std::vector<uint8_t> BuildDtsHdHeader(const DtsHdHeader& h);

struct TrueHdSync {
  int rateCode = 0;
  uint16_t channelFlags = 0;  // 13 bits, first flag most significant
  int peakRate = 0;
  bool extraChannelMeaning = false;
  int lengthCode = 0;
  int value = 0;
  std::vector<uint8_t> extra;
};
std::vector<uint8_t> BuildTrueHdSync(const TrueHdSync& t);

// A presentation composition with the given objects (forced flags), an object definition and
// an end-of-display-set segment.
std::vector<uint8_t> PgsComposition(int width, int height, const std::vector<bool>& forced_objects,
                                    bool cropped = false);
std::vector<uint8_t> PgsObject();
std::vector<uint8_t> PgsEnd();

}  // namespace strev::discscanner::testing
