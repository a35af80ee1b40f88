// The small parsers of a Matroska TrackEntry's master children: ContentEncodings (frame
// compression), Video (geometry, stereo mode, cropping, Colour with mastering metadata) and
// Audio, plus the luminance texts and colour-source tests that several readers share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ebml.h"

namespace strev::mediaanalyzer {

struct Stream;

struct MatroskaCompression {
  uint64_t algorithm = 0;  // ContentCompAlgo: 0 zlib, 3 header stripping
  std::vector<uint8_t> settings;
  bool ok = false;
};

// The first compression encoding of a ContentEncodings payload; not ok without one.
MatroskaCompression ParseMatroskaTrackCompression(EbmlBytes payload);
// One ContentEncoding: ok only for a compression encoding (type 0, also when the type is
// absent) with a ContentCompression child.
MatroskaCompression ParseMatroskaContentEncoding(EbmlBytes payload);
MatroskaCompression ParseMatroskaContentCompression(EbmlBytes payload);

struct MatroskaMasteringInfo {
  double luminanceMin = 0, luminanceMax = 0;
  bool present = false;
  double redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0, whiteX = 0, whiteY = 0;
  bool complete = false;  // all eight coordinates above zero
};

struct MatroskaColourInfo {
  std::string range, primaries, transfer, matrix;
  std::string masteringPrimaries;
  double masteringLuminanceMin = 0, masteringLuminanceMax = 0;
  bool masteringPresent = false;
  uint64_t maxCLL = 0, maxFALL = 0;
};

struct MatroskaVideoInfo {
  uint64_t pixelWidth = 0, pixelHeight = 0;
  uint64_t displayWidth = 0, displayHeight = 0;
  bool displayWidthPresent = false, displayHeightPresent = false;
  uint64_t displayUnit = 0;
  uint64_t aspectRatioType = 0;
  uint64_t stereoMode = 0;
  uint64_t storedWidth = 0, storedHeight = 0;  // filled by the track reader from the codec configuration
  uint64_t cropBottom = 0, cropTop = 0, cropLeft = 0, cropRight = 0;
  std::string colourRange, colourRangeSource;
  std::string colourPrimaries, colourPrimariesSource;
  std::string transfer, transferSource;
  std::string matrix, matrixSource;
  std::string masteringPrimaries;
  double masteringLuminanceMin = 0, masteringLuminanceMax = 0;
  bool masteringPresent = false;
  uint64_t maxCLL = 0, maxFALL = 0;
};

MatroskaVideoInfo ParseMatroskaVideo(EbmlBytes payload);
MatroskaColourInfo ParseMatroskaColour(EbmlBytes payload);
MatroskaMasteringInfo ParseMatroskaMasteringMetadata(EbmlBytes payload);

struct MatroskaAudioInfo {
  uint64_t channels = 0;
  uint64_t bitDepth = 0;
  double samplingFrequency = 0;
  double outputSamplingFrequency = 0;
};
MatroskaAudioInfo ParseMatroskaAudio(EbmlBytes payload);

// A number element: a 4- or 8-byte float, or any other 1 to 8 bytes as an unsigned integer.
std::optional<double> ReadMatroskaNumber(EbmlBytes payload);

// "%.0f" from 100, "%.1f" from 10, "%.2f" from 1, "%.4f" below.
std::string FormatHDRLuminance(double value);
// "0" for zero, else FormatHDRLuminance.
std::string FormatHDRLuminanceMaximum(double value);
// "min: <min> cd/m2, max: <max> cd/m2".
std::string FormatMasteringLuminance(double minimum, double maximum);

// Whether a colour source of the video information names the bitstream ("Stream") or the
// container ("Container"); "Container / Stream" names both.
bool MatroskaHasStreamColor(const MatroskaVideoInfo& info);
bool MatroskaHasContainerColor(const MatroskaVideoInfo& info);

// Stores `value` as a structured-only value of `name` unless the stream's seed already
// projects a non-empty value for it. Nothing for a missing stream, name or value.
void FillMatroskaRetainedJSON(Stream* stream, std::string_view name, std::string_view value);

}  // namespace strev::mediaanalyzer
