// The video probes' facts written into the Matroska video streams after the cluster scan:
// AVC encoder, slices, GOP, AFD and time code; HEVC encoder and time code; HDR metadata and
// the colour text lines for every codec.
#include "mediaanalyzer/internal/matroska_video_results.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/strings.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/h264_gop.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_track_elements.h"
#include "mediaanalyzer/internal/matroska_tracks.h"

namespace strev::mediaanalyzer {

namespace {

void Fill(Stream& s, std::string_view key, std::string_view value, std::string_view label = {}) {
  ReplaceCanonicalSeedFill(&s, key, value, label, label.empty() ? std::string_view() : value);
}

void PlaceBeforeTier(Stream& s, std::string_view label, std::string_view value) {
  InsertCanonicalSeedTextBefore(&s, label, value, {"Format tier", "Codec ID"});
}

std::optional<double> VideoResultsDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// "x264 core ..." → "x264 - core ..." (and the same for x265).
std::string DashedLibrary(const std::string& text, std::string_view encoder) {
  const std::string plain = std::string(encoder) + " ";
  const std::string dashed = std::string(encoder) + " - ";
  if (text.starts_with(plain) && !text.starts_with(dashed)) return dashed + text.substr(plain.size());
  return text;
}

void ApplyAVC(Stream& s, const MatroskaVideoProbe& p) {
  if (p.activeFormat > 0) {
    Fill(s, "ActiveFormatDescription", std::to_string(p.activeFormat));
    if (p.activeFormat == 8 && MatroskaAFD8MatchesCinemaGeometry(s)) {
      Fill(s, "PixelAspectRatio", "0.999");
      Fill(s, "DisplayAspectRatio", "2.350");
    }
  }
  if (!p.writingLib.empty()) {
    const std::string current = MatroskaStreamDisplay("Writing library", s);
    const std::string lower = ToLower(current);
    if (current.empty() || current == "AVC Coding" || current.starts_with("Lavc") ||
        lower.find("ffmpeg") != std::string::npos || lower.find("libx264") != std::string::npos) {
      const std::string structured = DashedLibrary(p.writingLib, "x264");
      ReplaceCanonicalSeedFill(&s, "Encoded_Library", structured, "Writing library", p.writingLib);
      const auto [name, version] = SplitEncodedLibrary(structured);
      if (!name.empty()) {
        OverrideCanonicalSeedStructured(&s, "Encoded_Library_Name", name);
        if (!version.empty()) OverrideCanonicalSeedStructured(&s, "Encoded_Library_Version", version);
      }
    }
  }
  if (!p.encoding.empty() && MatroskaStreamDisplay("Encoding settings", s).empty()) {
    Fill(s, "Encoded_Library_Settings", p.encoding, "Encoding settings");
  }
  if (p.sliceCount > 1) Fill(s, "Format_Settings_SliceCount", std::to_string(p.sliceCount));
  if (const auto gop = InferH264GOP(p.avcAnnexB, {p.h264SPS})) {
    const bool tooFew = p.targetPackets > 0 && gop->n > 0 && 5 * gop->n >= p.packetCount;
    if (!tooFew) {
      const std::string text =
          gop->m != 0 ? fmt::format("M={}, N={}", gop->m, gop->n) : fmt::format("N={}", gop->n);
      Fill(s, "Format_Settings_GOP", text, "Format settings, GOP");
    }
  }
  if (!p.timeCode.empty() && MatroskaCarryStereoMode(s) != 13) {
    Fill(s, "TimeCode_FirstFrame", p.timeCode, "Time code of first frame");
  }
  if (const std::string settings = MatroskaStreamDisplay("Encoding settings", s); !settings.empty()) {
    Fill(s, "Encoded_Library_Settings", settings, "Encoding settings");
  }
}

void ApplyHEVC(Stream& s, const MatroskaVideoProbe& p) {
  const HEVCHDRInfo& h = p.hdrInfo;
  if (!h.x265Library.empty()) {
    const std::string structured = DashedLibrary(h.x265Library, "x265");
    ReplaceCanonicalSeedFill(&s, "Encoded_Library", structured, "Writing library", h.x265Library);
    Fill(s, "Encoded_Library_Name", "x265");
    const auto [name, version] = SplitEncodedLibrary(structured);
    if (!version.empty()) {
      Fill(s, "Encoded_Library_Version", version);
    } else {
      ClearCanonicalSeedField(&s, "Encoded_Library_Version", "");
    }
    if (!h.x265Settings.empty()) Fill(s, "Encoded_Library_Settings", h.x265Settings, "Encoding settings");
  } else if (!h.encoderLibrary.empty()) {
    Fill(s, "Encoded_Library", h.encoderLibrary, "Writing library");
    if (!h.encoderName.empty()) Fill(s, "Encoded_Library_Name", h.encoderName);
    if (!h.encoderVersion.empty()) Fill(s, "Encoded_Library_Version", h.encoderVersion);
  }
  if (!h.timeCode.empty()) Fill(s, "TimeCode_FirstFrame", h.timeCode, "Time code of first frame");
}

void ApplyHDR(Stream& s, const HEVCHDRInfo& h) {
  if (!h.masteringPrimaries.empty()) {
    const std::string container = MatroskaStreamDisplay("Mastering display color primaries", s);
    const bool fromContainer = container.size() >= 2 && container.starts_with("R:");
    Fill(s, "MasteringDisplay_ColorPrimaries", fromContainer ? container : h.masteringPrimaries,
         "Mastering display color primaries");
    Fill(s, "MasteringDisplay_ColorPrimaries_Source", fromContainer ? "Container" : "Stream");
  }
  const bool luminance = h.hasMastering && h.masteringLuminanceMin >= 0 && h.masteringLuminanceMax > 0;
  if (luminance) {
    Fill(s, "MasteringDisplay_Luminance", FormatMasteringLuminance(h.masteringLuminanceMin, h.masteringLuminanceMax),
         "Mastering display luminance");
    Fill(s, "MasteringDisplay_Luminance_Min", FormatHDRLuminance(h.masteringLuminanceMin));
    Fill(s, "MasteringDisplay_Luminance_Max", FormatHDRLuminance(h.masteringLuminanceMax));
    Fill(s, "MasteringDisplay_Luminance_Source", "Stream");
  }
  if (h.maxCLL != 0) {
    ReplaceCanonicalSeedFill(&s, "MaxCLL", std::to_string(h.maxCLL), "Maximum Content Light Level",
                             fmt::format("{} cd/m2", h.maxCLL));
    Fill(s, "MaxCLL_Source", "Stream");
  }
  if (h.maxFALL != 0) {
    ReplaceCanonicalSeedFill(&s, "MaxFALL", std::to_string(h.maxFALL), "Maximum Frame-Average Light Level",
                             fmt::format("{} cd/m2", h.maxFALL));
    Fill(s, "MaxFALL_Source", "Stream");
  }
  const std::string existing = MatroskaStreamDisplay("HDR format", s);
  const auto combine = [&](const std::string& text, std::string_view marker) {
    if (existing.empty()) return text;
    if (existing.find(marker) != std::string::npos) return existing;
    return existing + " / " + text;
  };
  if (h.hdr10Plus) {
    const std::string text = FormatHDR10Plus(h);
    PlaceBeforeTier(s, "HDR format", combine(text, text));
  } else if (luminance) {
    PlaceBeforeTier(s, "HDR format", combine("SMPTE ST 2086, HDR10 compatible", "SMPTE ST 2086"));
  }
}

// A transfer of "BT.2020 (10-bit)" is named HLG-compatible only when the stream's
// alternative-transfer SEI says HLG (18); the container's range and matrix are kept.
void ApplyBT2020TenBit(Stream& s, const HEVCHDRInfo& h) {
  const std::string transfer = MatroskaStreamScalar("transfer_characteristics", s);
  if ((transfer == "BT.2020 10-bit" || transfer == "BT.2020 (10-bit)") && h.alternativeTransfer == 18) {
    Fill(s, "transfer_characteristics", "BT.2020 (10-bit)");
    Fill(s, "transfer_characteristics_Original", "HLG / BT.2020 (10-bit)");
    Fill(s, "transfer_characteristics_Original_Source", "Stream");
    Fill(s, "transfer_characteristics_Source", "Container");
    Fill(s, "Standard", "Component", "Standard");
  }
  if (MatroskaStreamScalar("transfer_characteristics", s) == "HLG") Fill(s, "Standard", "Component", "Standard");
}

void CompleteColorText(Stream& s, const HEVCHDRInfo& h) {
  const bool metadata = !h.masteringPrimaries.empty() || h.maxCLL != 0 || h.hdr10Plus;
  const auto missing = [&](std::string_view label) { return MatroskaStreamDisplay(label, s).empty(); };
  if (!h.masteringPrimaries.empty() && missing("Color primaries")) {
    ReplaceCanonicalSeedText(&s, "Color primaries", h.masteringPrimaries);
  }
  if (metadata && missing("Transfer characteristics")) ReplaceCanonicalSeedText(&s, "Transfer characteristics", "PQ");
  if (h.masteringPrimaries == "BT.2020" && missing("Matrix coefficients")) {
    ReplaceCanonicalSeedText(&s, "Matrix coefficients", "BT.2020 non-constant");
  }
  if (metadata && missing("Color range")) ReplaceCanonicalSeedText(&s, "Color range", "Limited");
  if (missing("Color space") && (!missing("Color range") || !missing("Color primaries") ||
                                 !missing("Transfer characteristics") || !missing("Matrix coefficients"))) {
    ReplaceCanonicalSeedText(&s, "Color space", "YUV");
  }
  if (const std::string hdr = MatroskaStreamDisplay("HDR format", s); !hdr.empty()) PlaceBeforeTier(s, "HDR format", hdr);
}

}  // namespace

int64_t MatroskaCarryStereoMode(const Stream& stream) {
  return stream.mkvTrack ? static_cast<int64_t>(stream.mkvTrack->stereoMode) : 0;
}

bool MatroskaAFD8MatchesCinemaGeometry(const Stream& stream) {
  if (const auto dar = VideoResultsDouble(MatroskaStreamScalar("DisplayAspectRatio", stream))) {
    return std::fabs(*dar - 2.35) <= 0.01;
  }
  const auto w = VideoResultsDouble(MatroskaStreamScalar("Width", stream));
  const auto h = VideoResultsDouble(MatroskaStreamScalar("Height", stream));
  return w && h && *w > 0 && *h > 0 && std::fabs(*w / *h - 2.35) <= 0.01;
}

void ApplyMatroskaVideoProbes(std::vector<Stream>& streams, const MatroskaVideoProbes& probes) {
  if (probes.empty()) return;
  for (Stream& s : streams) {
    if (s.Kind != "Video") continue;
    const auto it = probes.find(StreamTrackNumber(s));
    if (it == probes.end()) continue;
    const MatroskaVideoProbe& p = it->second;
    if (p.codec == "AVC") ApplyAVC(s, p);
    if (p.codec == "HEVC") ApplyHEVC(s, p);
    ApplyHDR(s, p.hdrInfo);
    ApplyBT2020TenBit(s, p.hdrInfo);
    CompleteColorText(s, p.hdrInfo);
  }
}

}  // namespace strev::mediaanalyzer
