// The MPEG-1/2 video parser's final facts written into a Matroska video stream, with two
// plausibility rules (mixed progressive pictures, inconsistent open/closed GOPs) and the first
// GOP's time code as a delay in seconds.
#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_video_appliers.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

void MPEG2ProbeFill(Stream* s, std::string_view key, std::string_view value, std::string_view label = {},
                    std::string_view text = {}) {
  if (!label.empty() && text.empty()) text = value;
  ReplaceCanonicalSeedFill(s, key, value, label, label.empty() ? std::string_view() : text);
}

std::string MPEG2ProbeReplace(std::string value, std::string_view from, std::string_view to) {
  return value == from ? std::string(to) : value;
}

}  // namespace

std::optional<double> MPEG2TimeCodeSeconds(std::string_view timeCode, double frameRate) {
  std::vector<int64_t> fields;
  size_t i = 0;
  while (i < timeCode.size()) {
    if (timeCode[i] == ':' || timeCode[i] == ';') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < timeCode.size() && timeCode[end] != ':' && timeCode[end] != ';') ++end;
    const std::string_view field = timeCode.substr(i, end - i);
    const auto value = ParseInt(field);
    if (!value || field.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    fields.push_back(*value);
    i = end;
  }
  if (fields.size() != 4) return std::nullopt;
  double seconds = static_cast<double>(fields[0]) * 3600 + static_cast<double>(fields[1]) * 60 +
                   static_cast<double>(fields[2]);
  if (frameRate > 0) seconds += static_cast<double>(fields[3]) / frameRate;
  return seconds;
}

void ApplyMatroskaMPEG2Probe(Stream* stream, MPEG2VideoParser* parser) {
  if (stream == nullptr || parser == nullptr) return;
  Stream* s = stream;
  MPEG2VideoInfo info = FinalizeWithProgressivePictureThreshold(*parser, false);
  const int pictures = parser->pictureCount;
  const int progressive = parser->progressiveFrames;
  if (progressive > 0 && (pictures == 0 || (progressive != pictures && progressive != pictures + 1))) {
    info.ScanType.clear();
    info.ScanOrder.clear();
  }
  const int closed = parser->closedGOPCount;
  const int open = parser->openGOPCount;
  const bool onlyFirstClosed = parser->firstGOPClosed.value_or(false) && closed == 1;
  if (!(closed + open >= 4 && (closed == 0 || open == 0 || onlyFirstClosed))) {
    info.GOPOpenClosed.clear();
    info.GOPFirstClosed.clear();
  }
  if (info.Version.empty() && info.Profile.empty() && info.Width == 0) return;

  MPEG2ProbeFill(s, "Format", "MPEG Video", "Format");
  if (!info.Version.empty()) {
    std::string version = info.Version;
    if (version.starts_with("Version ")) version.erase(0, 8);
    MPEG2ProbeFill(s, "Format_Version", version, "Format version", info.Version);
  }
  if (!info.Profile.empty()) {
    const size_t at = info.Profile.find('@');
    MPEG2ProbeFill(s, "Format_Profile", info.Profile.substr(0, at), "Format profile", info.Profile);
    if (at != std::string::npos) MPEG2ProbeFill(s, "Format_Level", info.Profile.substr(at + 1));
  }
  if (info.BVOP) {
    if (*info.BVOP) ReplaceCanonicalSeedText(s, "Format settings", "BVOP");
    MPEG2ProbeFill(s, "Format_Settings_BVOP", *info.BVOP ? "Yes" : "No", "Format settings, BVOP");
  }
  MPEG2ProbeFill(s, "Format_Settings_Matrix", info.Matrix, "Format settings, Matrix");
  std::string gop = FormatMPEG2GOPSetting(info);
  if (gop.starts_with("N=")) gop = "M=3, " + gop;
  MPEG2ProbeFill(s, "Format_Settings_GOP", gop, "Format settings, GOP");
  if (info.ScanType == "Interlaced" && !info.PictureStructure.empty() && progressive == 0) {
    static constexpr std::string_view kLabel = "Format settings, Picture structure";
    MPEG2ProbeFill(s, "Format_Settings_PictureStructure", info.PictureStructure, kLabel);
    InsertCanonicalSeedTextBefore(s, kLabel, info.PictureStructure, {"Source", "Original source medium"});
  }
  double ratio = 0;
  std::string dar;
  if (info.AspectRatio == "4:3") ratio = 4.0 / 3, dar = "1.333";
  if (info.AspectRatio == "16:9") ratio = 16.0 / 9, dar = "1.778";
  if (info.AspectRatio == "2.21:1") ratio = 2.21, dar = "2.210";
  if (ratio > 0 && info.Width > 0 && info.Height > 0) {
    MPEG2ProbeFill(s, "DisplayAspectRatio", dar, "Display aspect ratio", info.AspectRatio);
    const double par = ratio / (static_cast<double>(info.Width) / static_cast<double>(info.Height));
    MPEG2ProbeFill(s, "PixelAspectRatio", fmt::format("{:.3f}", par));
  }
  if (info.MaxBitRateKbps > 0) {
    MPEG2ProbeFill(s, "BitRate_Mode", "VBR", "Bit rate mode", "Variable");
    const int64_t maximum = info.MaxBitRateKbps * 1000;
    MPEG2ProbeFill(s, "BitRate_Maximum", std::to_string(maximum), "Maximum bit rate",
                   FormatBitrate(static_cast<double>(maximum)));
  }
  MPEG2ProbeFill(s, "ColorSpace", info.ColorSpace, "Color space");
  MPEG2ProbeFill(s, "ChromaSubsampling", info.ChromaSubsampling, "Chroma subsampling");
  if (!info.BitDepth.empty()) {
    MPEG2ProbeFill(s, "BitDepth", ExtractLeadingNumber(info.BitDepth), "Bit depth", info.BitDepth);
  }
  MPEG2ProbeFill(s, "ScanType", info.ScanType, "Scan type");
  MPEG2ProbeFill(s, "ScanOrder", info.ScanOrder, "Scan order");
  MPEG2ProbeFill(s, "Standard", info.Standard, "Standard");
  MPEG2ProbeFill(s, "Compression_Mode", "Lossy", "Compression mode");
  if (!info.TimeCode.empty()) {
    MPEG2ProbeFill(s, "TimeCode_FirstFrame", info.TimeCode, "Time code of first frame");
    MPEG2ProbeFill(s, "TimeCode_Source", info.TimeCodeSource);
    if (const auto seconds = MPEG2TimeCodeSeconds(info.TimeCode, info.FrameRate)) {
      MPEG2ProbeFill(s, "Delay_Original", fmt::format("{:.3f}", *seconds));
      MPEG2ProbeFill(s, "Delay_Original_DropFrame", info.GOPDropFrame.value_or(false) ? "Yes" : "No");
      MPEG2ProbeFill(s, "Delay_Original_Source", "Stream");
    }
  }
  MPEG2ProbeFill(s, "Gop_OpenClosed", info.GOPOpenClosed);
  if (info.GOPFirstClosed != info.GOPOpenClosed) MPEG2ProbeFill(s, "Gop_OpenClosed_FirstFrame", info.GOPFirstClosed);
  MPEG2ProbeFill(s, "Format_Settings_Matrix_Data", info.MatrixData);
  if (info.BufferSize > 0) MPEG2ProbeFill(s, "BufferSize", std::to_string(info.BufferSize));
  if (info.IntraDCPrecision > 0) {
    AppendCanonicalSeedObjectMembers(
        s, "extra", {{"intra_dc_precision", StructuredNode::String(std::to_string(info.IntraDCPrecision))}});
  }
  if (!info.ColourDescriptionPresent) return;
  MPEG2ProbeFill(s, "colour_description_present", "Yes");
  MPEG2ProbeFill(s, "colour_description_present_Source", "Stream");
  if (!info.ColourPrimaries.empty()) {
    MPEG2ProbeFill(s, "colour_primaries", MPEG2ProbeReplace(info.ColourPrimaries, "BT.470 BG", "BT.601 PAL"));
    MPEG2ProbeFill(s, "colour_primaries_Source", "Stream");
  }
  if (!info.TransferCharacteristics.empty()) {
    MPEG2ProbeFill(s, "transfer_characteristics",
                   MPEG2ProbeReplace(info.TransferCharacteristics, "Gamma 2.8", "BT.470 System B/G"));
    MPEG2ProbeFill(s, "transfer_characteristics_Source", "Stream");
  }
  if (!info.MatrixCoefficients.empty()) {
    MPEG2ProbeFill(s, "matrix_coefficients",
                   MPEG2ProbeReplace(info.MatrixCoefficients, "BT.470 BG", "BT.470 System B/G"));
    MPEG2ProbeFill(s, "matrix_coefficients_Source", "Stream");
  }
}

}  // namespace strev::mediaanalyzer
