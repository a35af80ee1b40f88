// MPEG-4 Visual (ISO/IEC 14496-2): the facts the reports show for such video, read from the
// configuration headers and the first video object planes of an elementary stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace strev::mediaanalyzer {

struct MPEG4StartCode {
  int64_t pos = 0;  // the first 0x00 of the 00 00 01 prefix
  uint8_t code = 0;
};

struct MPEG4VisualInfo {
  std::string Profile;  // "Advanced Simple@L5"
  std::optional<bool> BVOP;
  int64_t BVOPCount = 0;  // the longest run of consecutive B-VOPs
  std::optional<bool> QPel;
  std::string GMC;     // "No warppoints" or "1 warppoint"
  std::string Matrix;  // "Default (H.263)", "Default (MPEG)" or "Custom"
  std::string MatrixData;
  int64_t BitRateNominal = 0;  // bits per second
  int64_t BufferSize = 0;      // bytes
  std::string ColorSpace;
  std::string ChromaSubsampling;
  std::string BitDepth;
  std::string ScanType;
  std::string ScanOrder;
  std::string WritingLibrary;
  bool PackedBitstream = false;
  friend bool operator==(const MPEG4VisualInfo&, const MPEG4VisualInfo&) = default;
};

// The facts of the buffer; what it cannot find takes the defaults ("No warppoints",
// "Default (H.263)", "4:2:0", "YUV", "8 bits", "Progressive", no B-VOPs, no QPel).
MPEG4VisualInfo ParseMPEG4Visual(std::span<const uint8_t> data);

// Every 00 00 01 prefix of the buffer with a byte after it, in order.
std::vector<MPEG4StartCode> FindMPEG4StartCodes(std::span<const uint8_t> data);

struct MPEG4VOLInfo {
  std::string chromaSubsampling;  // empty for chroma_format 0
  std::string bitDepth;           // "8 bits"
  std::string scanType;
  bool interlaced = false;
  uint16_t timeIncrementResolution = 0;
  std::optional<bool> qpel;  // always set
  std::string gmc;
  std::string matrix;
  std::string matrixData;
  int64_t bitRateNominal = 0;
  int64_t bufferSize = 0;
};

// The video object layer header (the bytes after its start code), taken as rectangular.
MPEG4VOLInfo ParseMPEG4VOL(std::span<const uint8_t> payload);

// top_field_first of a coded VOP (the bytes after its start code); nullopt for an uncoded VOP,
// an empty payload or a resolution of 0.
std::optional<bool> ParseMPEG4VOPTopFieldFirst(std::span<const uint8_t> payload, uint16_t resolution);

}  // namespace strev::mediaanalyzer
