// AC-3 and E-AC-3 (Dolby Digital, Dolby Digital Plus) sync frames: the bit reader the parsers
// share, the per-frame / per-stream record, the frame parsers, the CRC checks, the fold of
// frames into one stream record with its dialogue-level and gain statistics, and the speaker
// layout texts.
//
// Every function is pure: nothing is read past the buffer or, once the coded frame length is
// known and the buffer holds the whole frame, past the frame. A parser that cannot deliver
// returns ok = false and its record is then not meaningful.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace strev::mediaanalyzer {

// Reads fields most significant bit first. A read that would cross the limit fails and
// consumes nothing, so a caller can stop at the first missing field and keep what it read.
class AC3BitReader {
 public:
  AC3BitReader() = default;
  explicit AC3BitReader(std::span<const uint8_t> data, int64_t limitBits = 0) : data_(data), limit_(limitBits) {}

  // The limit in bits: the buffer's length when the set limit is 0 or less.
  int64_t MaxBits() const {
    const int64_t all = static_cast<int64_t>(data_.size()) * 8;
    return limit_ <= 0 || limit_ > all ? all : limit_;
  }
  void SetLimit(int64_t bits) { limit_ = bits; }
  int64_t Position() const { return pos_; }
  void SetPosition(int64_t bits) { pos_ = bits; }
  int64_t Remaining() const { return MaxBits() - pos_; }

  // n bits (0 to 64) as an unsigned value; nullopt (nothing consumed) when fewer remain.
  std::optional<uint64_t> ReadBits(int n);
  bool SkipBits(int64_t n);
  // The variable-length integer of the EMDF syntax: groups of n bits, each followed by a
  // read_more bit that scales the value up and adds 2^n.
  std::optional<uint64_t> ReadVariableBits(int n);

 private:
  std::span<const uint8_t> data_;
  int64_t limit_ = 0;
  int64_t pos_ = 0;
};

// One AC-3 / E-AC-3 frame, or after folding (MergeFrame) one audio stream.
struct AC3Info {
  int64_t bitRateKbps = 0;
  double sampleRate = 0;
  uint64_t channels = 0;
  std::string layout;  // speaker names separated by single blanks
  int bsid = 0;
  int bsmod = 0;
  int acmod = 0;
  int lfeon = 0;
  bool hasLFE = false;  // lfeon was recorded by a fold
  int dsurmod = 0;
  bool hasDsurmod = false;
  int dsurexmod = 0;
  bool hasDsurexmod = false;
  bool hasAdconvtyp = false;
  std::string serviceKind;
  double frameRate = 0;
  int spf = 0;
  uint8_t dialnormCode = 0;
  bool compre = false;
  uint8_t comprCode = 0;
  bool dynrnge = false;
  uint8_t dynrngCode = 0;
  bool dynrngParsed = false;
  int framesMerged = 0;
  int dialnorm = 0;
  double dialnormSum = 0;
  int dialnormCount = 0;
  int dialnormMin = 0;
  int dialnormMax = 0;
  bool hasDialnorm = false;
  double comprDB = 0;
  int comprCount = 0;
  double comprSum = 0;
  double comprSumDB = 0;
  double comprMin = 0;
  double comprMax = 0;
  bool hasCompr = false;
  bool comprIsDB = false;
  double comprFieldDB = 0;
  bool hasComprField = false;
  double dynrngDB = 0;
  bool dynrngFirst = false;
  bool hasDynrng = false;
  int dynrngCount = 0;
  double dynrngSum = 0;
  double dynrngMin = 0;
  double dynrngMax = 0;
  bool dynrngeSeen = false;
  std::vector<uint32_t> comprs;   // 256 counters by compression gain code, after the first fold
  std::vector<uint32_t> dynrngs;  // 256 counters by dynamic range code
  double cmixlevDB = 0;
  bool hasCmixlev = false;
  double surmixlevDB = 0;
  bool hasSurmixlev = false;
  int mixlevel = 0;
  bool hasMixlevel = false;
  bool mixlevelFirst = false;
  std::string roomtyp;
  bool hasRoomtyp = false;
  bool roomtypFirst = false;
  std::string dmixmod;
  bool hasDmixmod = false;
  double ltrtcmixlevDB = 0;
  bool hasLtrtcmixlev = false;
  double ltrtsurmixlevDB = 0;
  bool hasLtrtsurmixlev = false;
  double lorocmixlevDB = 0;
  bool hasLorocmixlev = false;
  double lorosurmixlevDB = 0;
  bool hasLorosurmixlev = false;
  bool hasJOC = false;
  bool hasJOCComplex = false;
  int jocComplexity = 0;
  int jocObjects = 0;
  bool hasJOCDyn = false;
  int jocDynObjects = 0;
  bool hasJOCBed = false;
  uint64_t jocBedCount = 0;
  std::string jocBedLayout;
  int eac3FrameType = 0;  // 0 independent (and every AC-3 frame), 1 dependent, 2 converted AC-3
  bool hasEAC3Independent = false;
  bool hasEAC3Dependent = false;
  int dependentACMod = 0;
  int dependentLFE = 0;
  bool hasDependentACMod = false;
  uint16_t eac3ChannelMap = 0;
  bool hasEAC3ChannelMap = false;
  std::string eac3ChannelMapLayout;
  uint64_t eac3ChannelMapChannel = 0;
};

struct AC3FrameParse {
  AC3Info info;
  int64_t length = 0;  // the coded frame length in bytes, also when the buffer is shorter
  bool ok = false;
};

// An AC-3 frame (bsid 0 to 10, the alternate syntax for bsid 6) starting at its sync word.
AC3FrameParse ParseAC3Frame(std::span<const uint8_t> frame);
// The coded length of the AC-3 frame at the start of the buffer, without parsing it.
std::optional<int64_t> AC3CoreFrameSize(std::span<const uint8_t> buffer);

struct AC3Dynrng {
  bool dynrnge = false;
  uint8_t code = 0;
  bool ok = false;
};
// The start of audio block 0 (block switch and dither flags, then the dynamic range word).
AC3Dynrng ParseAC3Dynrng(AC3BitReader& reader, int acmod);

// The CRCs of a complete frame (the buffer is exactly the frame). For bsid up to 9 the first
// 5/8 of the frame must check on its own as well.
bool AC3FrameCRCValid(std::span<const uint8_t> frame, int bsid);
// The same, refusing bsid outside 0 to 16 and a frame without the sync word.
bool AC3CRCValid(std::span<const uint8_t> frame, int bsid);

double AC3ComprDB(uint8_t code);
double AC3DynrngDB(uint8_t code);
// "CM", "ME", "VI", "HI", "D", "C", "E", "VO"; empty outside 0 to 7.
std::string AC3ServiceKindCode(int bsmod);

// An E-AC-3 frame (bsid 10 or more). With parseJOC the frame is also searched for an EMDF
// container with object audio metadata, which costs a scan of every bit offset.
AC3FrameParse ParseEAC3FrameWithOptions(std::span<const uint8_t> frame, bool parseJOC);
// Everything after the channel map; true exactly when the additional bit stream information
// carries the object-audio flag with a complexity index (then stored in the record).
bool ParseEAC3MetadataExtension(AC3BitReader& reader, AC3Info& info, int strmtyp, int numblkscod, int acmod,
                                bool lfeon, int fscod);
bool ParseEAC3AudioProductionInfo(AC3BitReader& reader, AC3Info& info);

struct SpeakerLayout {
  std::string layout;
  uint64_t count = 0;
};
// The speakers of a dependent substream's 16-bit channel map, in canonical order.
SpeakerLayout EAC3ChannelMapLayout(uint16_t chanmap);
// The names in canonical speaker order, unknown names after them; empties the set.
SpeakerLayout OrderedChannelLayout(std::vector<std::string>& names);
// All names of all layouts, duplicates collapsed, in canonical order.
SpeakerLayout MergeAudioChannelLayouts(const std::vector<std::string>& layouts);

// Folding frames into a stream record, first frame first.
void MergeFrame(AC3Info& acc, const AC3Info& frame);
void MergeFrameBase(AC3Info& acc, const AC3Info& frame);

struct AC3DialnormStats {
  int average = 0;
  int minimum = 0;
  int maximum = 0;
  bool ok = false;
};
AC3DialnormStats DialnormStats(const AC3Info& info);

struct AC3GainStats {
  int count = 0;
  bool ok = false;
  double average = 0;  // power mean in dB
  double minimum = 0;
  double maximum = 0;
};
AC3GainStats ComprStats(const AC3Info& info);
AC3GainStats DynrngStats(const AC3Info& info);

// Helpers shared by the AC-3 and E-AC-3 parsers.
namespace ac3 {
extern const char* const kLayouts[8][2];
extern const int kFullBandwidthChannels[8];
const char* ServiceKind(int bsmod);
std::optional<double> ExtendedMixLevelDB(int code);
const char* PreferredDownmix(int code);  // nullptr for 0
const char* RoomType(int code);          // nullptr for 3
void SetDialnorm(AC3Info& info, int code);
}  // namespace ac3

}  // namespace strev::mediaanalyzer
