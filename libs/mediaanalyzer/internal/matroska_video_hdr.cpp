// The HDR and colour part of the Matroska video probe results, for every probed codec:
// mastering display and light levels from the bitstream, the "HDR format" line and its
// structured lists (Dolby Vision configurations of the track, HDR10+, SMPTE ST 2086), the fixed
// colour of Dolby Vision profile 5, BT.2020 10-bit/HLG and the completion of the colour lines.
#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/dolby_vision.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_track_elements.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/matroska_video_results.h"

namespace strev::mediaanalyzer {

namespace {

void HDRFill(Stream& s, std::string_view key, std::string_view value, std::string_view label = {}) {
  ReplaceCanonicalSeedFill(&s, key, value, label, label.empty() ? std::string_view() : value);
}

void HDRPlaceBeforeTier(Stream& s, std::string_view label, std::string_view value) {
  InsertCanonicalSeedTextBefore(&s, label, value, {"Format tier", "Codec ID"});
}

std::string HDRJoin(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : " / ") + parts[i];
  return out;
}

bool ValidMasteringLuminance(const HEVCHDRInfo& h) {
  return h.hasMastering && h.masteringLuminanceMin >= 0 && h.masteringLuminanceMax > 0;
}

// The number of Dolby Vision configurations a track's lists repeat for (at least 1).
int DolbyVisionRepeat(const MatroskaTrackCarry& carry) {
  return carry.dolbyVisionCount < 2 ? 1 : carry.dolbyVisionCount;
}

void ApplyMasteringAndLevels(Stream& s, const HEVCHDRInfo& h) {
  if (!h.masteringPrimaries.empty()) {
    const std::string container = MatroskaStreamDisplay("Mastering display color primaries", s);
    const bool fromContainer = container.size() >= 2 && container.starts_with("R:");
    HDRFill(s, "MasteringDisplay_ColorPrimaries", fromContainer ? container : h.masteringPrimaries,
            "Mastering display color primaries");
    HDRFill(s, "MasteringDisplay_ColorPrimaries_Source", fromContainer ? "Container" : "Stream");
  }
  if (ValidMasteringLuminance(h)) {
    HDRFill(s, "MasteringDisplay_Luminance", FormatMasteringLuminance(h.masteringLuminanceMin, h.masteringLuminanceMax),
            "Mastering display luminance");
    HDRFill(s, "MasteringDisplay_Luminance_Min", FormatHDRLuminance(h.masteringLuminanceMin));
    HDRFill(s, "MasteringDisplay_Luminance_Max", FormatHDRLuminance(h.masteringLuminanceMax));
    HDRFill(s, "MasteringDisplay_Luminance_Source", "Stream");
  }
  if (h.maxCLL != 0) {
    ReplaceCanonicalSeedFill(&s, "MaxCLL", std::to_string(h.maxCLL), "Maximum Content Light Level",
                             fmt::format("{} cd/m2", h.maxCLL));
    HDRFill(s, "MaxCLL_Source", "Stream");
  }
  if (h.maxFALL != 0) {
    ReplaceCanonicalSeedFill(&s, "MaxFALL", std::to_string(h.maxFALL), "Maximum Frame-Average Light Level",
                             fmt::format("{} cd/m2", h.maxFALL));
    HDRFill(s, "MaxFALL_Source", "Stream");
  }
}

void ApplyHDRFormatText(Stream& s, const HEVCHDRInfo& h, const MatroskaTrackCarry& carry) {
  const std::string existing = MatroskaStreamDisplay("HDR format", s);
  const auto combine = [&](const std::string& text, std::string_view marker) {
    if (existing.empty()) return text;
    if (existing.find(marker) != std::string::npos) return existing;
    return existing + " / " + text;
  };
  if (h.hdr10Plus) {
    const std::string text = FormatHDR10Plus(h);
    HDRPlaceBeforeTier(s, "HDR format", combine(text, text));
  } else if (ValidMasteringLuminance(h)) {
    HDRPlaceBeforeTier(s, "HDR format", combine("SMPTE ST 2086, HDR10 compatible", "SMPTE ST 2086"));
  } else if (carry.hasDolbyVision) {
    HDRPlaceBeforeTier(s, "HDR format", FormatDolbyVisionHDRWithoutCompatibility(carry.dolbyVision));
  }
}

void ApplyHDRStructured(Stream& s, const HEVCHDRInfo& h, const MatroskaTrackCarry& carry) {
  const bool streamHDR = h.hdr10Plus || ValidMasteringLuminance(h);
  if (!carry.hasDolbyVision && !streamHDR) return;
  std::vector<std::string> formats, versions, compatibilities;
  if (carry.hasDolbyVision) {
    const DolbyVisionConfig& dv = carry.dolbyVision;
    const int count = DolbyVisionRepeat(carry);
    const std::string compatibility = DolbyVisionCompatibilityName(dv.compatibilityID);
    for (int i = 0; i < count; ++i) {
      formats.push_back("Dolby Vision");
      versions.push_back(fmt::format("{}.{}", dv.versionMajor, dv.versionMinor));
      if (streamHDR && !compatibility.empty()) compatibilities.push_back(compatibility);
    }
    if (!streamHDR) HDRFill(s, "HDR_Format_Compression", RepeatMatroskaValue("None", count));
    if (const std::string prefix = DolbyVisionProfilePrefix(dv.profile); !prefix.empty()) {
      const std::string profile = fmt::format("{}.{:02d}", prefix, dv.profile);
      const std::string level = fmt::format("{:02d}", dv.level);
      const std::string layers = DolbyVisionLayers(dv);
      if (!streamHDR) {
        HDRFill(s, "HDR_Format_Profile", RepeatMatroskaValue(profile, count));
        HDRFill(s, "HDR_Format_Level", RepeatMatroskaValue(level, count));
        if (!layers.empty()) HDRFill(s, "HDR_Format_Settings", RepeatMatroskaValue(layers, count));
      } else {
        HDRFill(s, "HDR_Format_Profile", profile + " / ");
        HDRFill(s, "HDR_Format_Level", level + " / ");
        if (!layers.empty()) HDRFill(s, "HDR_Format_Settings", layers + " / ");
      }
    }
  }
  if (h.hdr10Plus) {
    formats.push_back("SMPTE ST 2094 App 4");
    versions.push_back(std::to_string(h.hdr10PlusVersion));
    if (h.hdr10PlusVersion >= 1) {
      compatibilities.push_back(h.hdr10PlusToneMapping ? "HDR10+ Profile B" : "HDR10+ Profile A");
    }
  } else if (ValidMasteringLuminance(h)) {
    formats.push_back("SMPTE ST 2086");
    versions.push_back("");
    compatibilities.push_back("HDR10");
  }
  if (!formats.empty()) HDRFill(s, "HDR_Format", HDRJoin(formats));
  if (versions.size() > 1 || (versions.size() == 1 && !versions[0].empty())) {
    HDRFill(s, "HDR_Format_Version", HDRJoin(versions));
  }
  if (!compatibilities.empty()) HDRFill(s, "HDR_Format_Compatibility", HDRJoin(compatibilities));
  if (carry.hasDolbyVision && streamHDR) HDRFill(s, "HDR_Format_Compression", "None / ");
}

// Profile 5 carries IPT-PQ-C2 in full range whatever the container says.
void ApplyDolbyVisionProfile5Colour(Stream& s, const MatroskaTrackCarry& carry) {
  if (!carry.hasDolbyVision || carry.dolbyVision.profile != 5) return;
  static constexpr std::pair<std::string_view, std::string_view> kColour[] = {
      {"colour_description_present", "Yes"},
      {"colour_description_present_Source", "Stream"},
      {"colour_range", "Full"},
      {"colour_range_Source", "Stream"},
      {"colour_primaries", "BT.2020"},
      {"colour_primaries_Source", "Container"},
      {"colour_primaries_Original_Source", "Stream"},
      {"transfer_characteristics", "PQ"},
      {"transfer_characteristics_Source", "Container"},
      {"transfer_characteristics_Original_Source", "Stream"},
      {"matrix_coefficients", "IPT-PQ-C2"},
      {"matrix_coefficients_Source", "Container"},
      {"matrix_coefficients_Original_Source", "Stream"},
  };
  for (const auto& [key, value] : kColour) HDRFill(s, key, value);
  HDRFill(s, "HDR_Format_Compression", RepeatMatroskaValue("None", DolbyVisionRepeat(carry)));
  for (const char* key : {"colour_description_present", "colour_description_present_Source",
                          "transfer_characteristics_Source"}) {
    SetCanonicalSeedXMLVisibility(&s, key);
  }
}

// A transfer of "BT.2020 (10-bit)" is named HLG-compatible only when the stream's
// alternative-transfer SEI says HLG (18); the container's range and matrix are kept.
void ApplyBT2020TenBit(Stream& s, const HEVCHDRInfo& h) {
  const std::string transfer = MatroskaStreamScalar("transfer_characteristics", s);
  if ((transfer == "BT.2020 10-bit" || transfer == "BT.2020 (10-bit)") && h.alternativeTransfer == 18) {
    HDRFill(s, "transfer_characteristics", "BT.2020 (10-bit)");
    HDRFill(s, "transfer_characteristics_Original", "HLG / BT.2020 (10-bit)");
    HDRFill(s, "transfer_characteristics_Original_Source", "Stream");
    HDRFill(s, "transfer_characteristics_Source", "Container");
    HDRFill(s, "colour_description_present", "Yes");
    HDRFill(s, "colour_description_present_Source", "Container / Stream");
    HDRFill(s, "colour_primaries_Source", "Container / Stream");
    HDRFill(s, "Standard", "Component", "Standard");
  }
  if (MatroskaStreamScalar("transfer_characteristics", s) == "HLG") HDRFill(s, "Standard", "Component", "Standard");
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
  if (const std::string hdr = MatroskaStreamDisplay("HDR format", s); !hdr.empty()) {
    HDRPlaceBeforeTier(s, "HDR format", hdr);
  }
}

}  // namespace

std::string RepeatMatroskaValue(std::string_view value, int count) {
  if (count < 2) return std::string(value);
  std::vector<std::string> parts(static_cast<size_t>(count), std::string(value));
  return HDRJoin(parts);
}

void ApplyMatroskaVideoHDR(Stream& s, const HEVCHDRInfo& h) {
  const MatroskaTrackCarry& carry = MatroskaCarryOf(s);
  ApplyMasteringAndLevels(s, h);
  ApplyHDRFormatText(s, h, carry);
  ApplyHDRStructured(s, h, carry);
  ApplyDolbyVisionProfile5Colour(s, carry);
  ApplyBT2020TenBit(s, h);
  CompleteColorText(s, h);
}

}  // namespace strev::mediaanalyzer
