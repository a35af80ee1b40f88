// DTS audio: the coherent acoustics core frame header, the DTS Express (LBR) header, the DTS-HD
// extension substream (ExSS) and lossless (XLL) headers, the Blu-ray LPCM header, and the
// speaker texts of their channel masks.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace strev::mediaanalyzer {

// The facts of one DTS frame; zero means absent.
struct DTSInfo {
  int64_t bitRateBps = 0;
  int bitDepth = 0;
  int sampleRate = 0;
  int samplesPerFrame = 0;
  int channels = 0;  // including the LFE channel
  bool hd = false;
  bool hdXLL = false;
  bool hdXBR = false;
  bool hdDTSX = false;
  bool hdIMAX = false;
  int hdBitDepth = 0;
  int hdChannels = 0;
  uint16_t hdSpeakerMask = 0;
  int hdSampleRate = 0;
  bool hasSpeakerMask = false;
  bool coreES = false;
  bool coreXCh = false;
  int coreAudioMode = 0;
  bool lbr = false;
  std::string lbrLayout;
  std::string lbrPositions;
};

struct DTSParse {
  DTSInfo info;
  bool ok = false;
};

// `data` begins with the core sync word 7F FE 80 01 and may hold more than the frame.
DTSParse ParseDTSCoreFrame(std::span<const uint8_t> data);
// Searches `data` (at multiples of four bytes) for an LBR header.
DTSParse ParseDTSLBRHeader(std::span<const uint8_t> data);

struct DTSLBRChannelSet {
  int channels = 0;
  std::string layout;
  std::string positions;
};
DTSLBRChannelSet DTSLBRChannels(int maskBits, bool lfe);

// "Lsr"/"Rsr" become "Lb"/"Rb" in a layout that has side surrounds ("Lss Rss").
std::string NormalizeDTSHDChannelLayout(const std::string& layout);

// CRC-16/CCITT-FALSE; a header with its stored CRC at the end gives 0.
uint16_t DTSCRCCCITTCompute(std::span<const uint8_t> data);

struct DTSXLLBitDepth {
  int bitDepth = 0;
  bool ok = false;
};
// The largest bit depth of the lossless channel sets after any XLL sync word.
DTSXLLBitDepth ParseDTSHDXLLBitDepth(std::span<const uint8_t> data);

struct DTSExSSMeta {
  int channels = 0;
  uint16_t speakerMask = 0;
  int bitDepth = 0;
  int sampleRate = 0;
  bool ok = false;
};
// The first asset of the first extension substream header whose CRC checks.
DTSExSSMeta ParseDTSHDExSSMeta(std::span<const uint8_t> data);

std::string DTSHDSpeakerActivityMask(uint16_t mask);
std::string DTSHDSpeakerActivityMaskChannelLayout(uint16_t mask);

struct PCMM2TSHeader {
  int channels = 0;
  int sampleRate = 0;
  int bitDepth = 0;
  uint8_t channelAssignment = 0;
  bool ok = false;
};
// The four-byte header of a Blu-ray LPCM PES payload.
PCMM2TSHeader ParsePCMM2TSHeader(std::span<const uint8_t> payload);
std::string PCMVOBChannelPositions(uint8_t code);
std::string PCMVOBChannelLayout(uint8_t code);

}  // namespace strev::mediaanalyzer
