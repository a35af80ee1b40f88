// HRD, probed colour, MPEG-4 Visual and bits-per-pixel appliers of the Matroska video probes.
#include "mediaanalyzer/internal/matroska_video_appliers.h"

#include <fmt/format.h>

#include <cmath>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"
#include "mediaanalyzer/internal/xvid_builds.h"

namespace strev::mediaanalyzer {

namespace {

void AppliersFill(Stream* s, std::string_view key, std::string_view value, std::string_view label = {},
                  std::string_view text = {}) {
  if (!label.empty() && text.empty()) text = value;
  ReplaceCanonicalSeedFill(s, key, value, label, label.empty() ? std::string_view() : text);
}

bool AppliersContainerSource(const Stream& s, std::string_view key) {
  return MatroskaStreamScalar(key, s).find("Container") != std::string::npos;
}

}  // namespace

void ApplyMatroskaInBandH264HRD(Stream* stream, const H264SPSInfo& sps) {
  if (stream == nullptr) return;
  Stream& s = *stream;
  const bool cbr = sps.HasBitRateCBR && sps.BitRateCBR;
  if (sps.HasBitRateCBR) {
    AppliersFill(&s, "BitRate_Mode", sps.BitRateCBR ? "CBR" : "VBR", "Bit rate mode",
                 sps.BitRateCBR ? "Constant" : "Variable");
  }
  if (sps.HasBufferSize && sps.BufferSize > 0) {
    const std::string size = sps.HasBufferSizeNAL && sps.HasBufferSizeVCL
                                 ? fmt::format("{} / {}", sps.BufferSizeNAL, sps.BufferSizeVCL)
                                 : std::to_string(sps.BufferSize);
    AppliersFill(&s, "BufferSize", size);
  }
  const bool rateAgrees = !(sps.HasBitRateNAL && sps.HasBitRateVCL) || sps.BitRateNAL == sps.BitRateVCL;
  if (!sps.HasBitRate || sps.BitRate < 1 || !rateAgrees) return;
  const std::string rate = std::to_string(sps.BitRate);
  const std::string text = FormatBitrate(static_cast<double>(sps.BitRate));
  if (cbr) {
    if (MatroskaStreamScalar("BitRate", s).empty()) AppliersFill(&s, "BitRate", rate, "Bit rate", text);
  } else {
    AppliersFill(&s, "BitRate_Maximum", rate, "Maximum bit rate", text);
  }
}

void ApplyMatroskaProbedColor(Stream* stream, bool present, std::string_view range, std::string_view primaries,
                              std::string_view transfer, std::string_view matrix) {
  if (stream == nullptr) return;
  Stream& s = *stream;
  bool container = false;
  for (const char* key : {"colour_description_present_Source", "colour_range_Source", "colour_primaries_Source",
                          "transfer_characteristics_Source", "matrix_coefficients_Source"}) {
    container = container || AppliersContainerSource(s, key);
  }
  if (present) {
    AppliersFill(&s, "colour_description_present", "Yes");
    AppliersFill(&s, "colour_description_present_Source", container ? "Container / Stream" : "Stream");
    if (!primaries.empty() && !transfer.empty() && !matrix.empty()) {
      SetCanonicalSeedXMLVisibility(&s, "colour_description_present");
      SetCanonicalSeedXMLVisibility(&s, "colour_description_present_Source");
    }
  }
  struct Row {
    std::string_view key, source, label, value;
  };
  const Row rows[] = {{"colour_range", "colour_range_Source", "Color range", range},
                      {"colour_primaries", "colour_primaries_Source", "Color primaries", primaries},
                      {"transfer_characteristics", "transfer_characteristics_Source", "Transfer characteristics",
                       transfer},
                      {"matrix_coefficients", "matrix_coefficients_Source", "Matrix coefficients", matrix}};
  for (const Row& r : rows) {
    if (r.value.empty()) continue;
    const std::string current = MatroskaStreamScalar(r.key, s);
    if (current.empty()) {
      AppliersFill(&s, r.key, r.value, r.label);
      const bool shared = container && r.key == "matrix_coefficients";
      AppliersFill(&s, r.source, shared ? "Container / Stream" : "Stream");
    } else if (current == r.value) {
      AppliersFill(&s, r.source, AppliersContainerSource(s, r.source) ? "Container / Stream" : "Stream");
    }
  }
}

void ApplyMatroskaMPEG4VisualProbe(Stream* stream, const MPEG4VisualInfo& info) {
  if (stream == nullptr) return;
  Stream& s = *stream;
  AppliersFill(&s, "Format", "MPEG-4 Visual", "Format");
  if (!info.Profile.empty()) {
    const size_t at = info.Profile.find("@L");
    AppliersFill(&s, "Format_Profile", info.Profile.substr(0, at), "Format profile", info.Profile);
    if (at != std::string::npos) AppliersFill(&s, "Format_Level", info.Profile.substr(at + 2));
  }
  if (info.BVOP) {
    AppliersFill(&s, "Format_Settings_BVOP", *info.BVOP ? "1" : "No", "Format settings, BVOP");
  }
  if (info.QPel) AppliersFill(&s, "Format_Settings_QPel", *info.QPel ? "Yes" : "No", "Format settings, QPel");
  if (!info.GMC.empty()) {
    static constexpr std::string_view kWarp = " warppoints";
    std::string structured = info.GMC;
    if (structured.size() > 10 && structured.ends_with(kWarp)) structured.resize(structured.size() - kWarp.size());
    AppliersFill(&s, "Format_Settings_GMC", structured, "Format settings, GMC", info.GMC);
  }
  AppliersFill(&s, "Format_Settings_Matrix", info.Matrix, "Format settings, Matrix");
  AppliersFill(&s, "ColorSpace", info.ColorSpace, "Color space");
  AppliersFill(&s, "ChromaSubsampling", info.ChromaSubsampling, "Chroma subsampling");
  if (!info.BitDepth.empty()) {
    AppliersFill(&s, "BitDepth", ExtractLeadingNumber(info.BitDepth), "Bit depth", info.BitDepth);
  }
  AppliersFill(&s, "ScanType", info.ScanType, "Scan type");
  AppliersFill(&s, "ScanOrder", info.ScanOrder, "Scan order");
  AppliersFill(&s, "Compression_Mode", "Lossy", "Compression mode");
  if (info.WritingLibrary.empty()) return;
  AppliersFill(&s, "Encoded_Library", info.WritingLibrary, "Writing library");
  if (const auto xvid = XvidLibraryVersionDate(info.WritingLibrary)) {
    AppliersFill(&s, "Encoded_Library_Name", "XviD");
    AppliersFill(&s, "Encoded_Library_Version", xvid->Version);
    AppliersFill(&s, "Encoded_Library_Date", xvid->Date);
  }
}

void ApplyMatroskaBitsPerPixelFrame(std::vector<Stream>& streams) {
  for (Stream& s : streams) {
    if (s.Kind != "Video") continue;
    bool labelled = false;
    for (const FieldEntry& e : s.canonicalSeed) {
      labelled = labelled || (e.Options.ShowText && e.Label() == "Bits/(Pixel*Frame)");
    }
    if (labelled) continue;
    auto rate = ParseInt(MatroskaStreamScalar("BitRate", s));
    if (!rate || *rate < 1) rate = ParseInt(MatroskaStreamScalar("BitRate_Nominal", s));
    if (!rate || *rate < 1) continue;
    const uint64_t width = ParsePixels(MatroskaStreamScalar("Width", s));
    const uint64_t height = ParsePixels(MatroskaStreamScalar("Height", s));
    const std::string bpp =
        FormatBitsPerPixelFrame(width, height, static_cast<double>(*rate), MatroskaCanonicalFrameRate(s).value);
    if (!bpp.empty()) ReplaceCanonicalSeedText(&s, "Bits/(Pixel*Frame)", bpp);
  }
}

}  // namespace strev::mediaanalyzer
