#include "mediaanalyzer/internal/matroska_inband_sps.h"

#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_video_appliers.h"

namespace strev::mediaanalyzer {

namespace {

void InBandFill(Stream* s, std::string_view key, std::string_view value, std::string_view label = {},
                std::string_view text = {}) {
  if (!label.empty() && text.empty()) text = value;
  ReplaceCanonicalSeedFill(s, key, value, label, label.empty() ? std::string_view() : text);
}

std::string_view HEVCProfileName(uint8_t id) {
  switch (id) {
    case 1: return "Main";
    case 2: return "Main 10";
    case 3: return "Main Still";
    case 4: return "Range Extensions";
    case 5: return "High Throughput";
    default: return {};
  }
}

}  // namespace

void ApplyMatroskaInBandH264SPS(Stream* stream, bool mismatch, const H264SPSInfo& sps) {
  if (stream == nullptr || !sps.HasScanType) return;
  Stream* s = stream;
  ApplyMatroskaInBandH264HRD(s, sps);
  const char* scan = sps.Progressive ? "Progressive" : sps.MBAFF ? "MBAFF" : "Interlaced";
  InBandFill(s, "ScanType", scan, "Scan type");
  if (sps.MBAFF) InBandFill(s, "ScanOrder", "TFF", "Scan order");
  const bool variable = sps.HasFixedFrameRate && !sps.FixedFrameRate;
  if (!sps.MBAFF || sps.FrameRate <= 0 || !(mismatch || variable)) return;
  if (s->matroskaDeferredFacts) {
    std::erase_if(s->matroskaDeferredFacts->values, [](const MatroskaDeferredFact& f) {
      return f.name == "Duration" || f.name == "FrameCount" || f.name == "FrameRate" ||
             f.name == "FrameRate_Mode_Original";
    });
  }
  ClearCanonicalSeedField(s, "Duration", "Duration");
  ClearCanonicalSeedField(s, "FrameCount", "");
  ClearCanonicalSeedField(s, "FrameRate", "Frame rate");
  ClearCanonicalSeedField(s, "FrameRate_Mode_Original", "");
  InBandFill(s, "FrameRate_Mode", "VFR", "Frame rate mode", "Variable");
  InBandFill(s, "FrameRate_Original", fmt::format("{:.3f}", sps.FrameRate));
}

void ApplyMatroskaInBandHEVCSPS(Stream* stream, const H264SPSInfo& sps) {
  if (stream == nullptr) return;
  Stream* s = stream;
  const std::string hadProfile = MatroskaStreamScalar("Format_Profile", *s);
  const std::string hadLevel = MatroskaStreamScalar("Format_Level", *s);
  const std::string hadTier = MatroskaStreamScalar("Format_Tier", *s);
  bool changed = false;
  if (hadProfile.empty()) {
    if (const std::string_view name = HEVCProfileName(sps.ProfileID); !name.empty()) {
      InBandFill(s, "Format_Profile", name, "Format profile");
      changed = true;
    }
  }
  if (hadLevel.empty()) {
    if (const std::string level = HEVCLevelName(sps.LevelID); !level.empty()) {
      InBandFill(s, "Format_Level", level);
      changed = true;
    }
  }
  const bool bare = hadProfile.empty() && hadLevel.empty() && hadTier == "Main";
  if ((hadTier.empty() || bare) && !sps.HEVCTier.empty()) {
    InBandFill(s, "Format_Tier", sps.HEVCTier);
    changed = true;
  }
  if (changed) {
    const std::string profile = MatroskaStreamScalar("Format_Profile", *s);
    const std::string level = MatroskaStreamScalar("Format_Level", *s);
    const std::string tier = MatroskaStreamScalar("Format_Tier", *s);
    if (!profile.empty()) {
      std::string text = profile;
      if (!level.empty()) text += "@L" + level;
      if (!tier.empty()) text += "@" + tier;
      ReplaceCanonicalSeedText(s, "Format profile", text);
      ClearCanonicalSeedText(s, "Format tier");
    } else if (!tier.empty()) {
      ReplaceCanonicalSeedText(s, "Format tier", tier);
    }
  }
  if (sps.HasChromaLoc) {
    const std::string position = fmt::format("Type {}", sps.ChromaSampleLoc);
    InBandFill(s, "ChromaSubsampling_Position", position);
    const std::string chroma =
        sps.ChromaFormat.empty() ? MatroskaStreamScalar("ChromaSubsampling", *s) : sps.ChromaFormat;
    if (!chroma.empty()) {
      InBandFill(s, "ChromaSubsampling", chroma, "Chroma subsampling", fmt::format("{} ({})", chroma, position));
    }
  }
  ApplyMatroskaProbedColor(s, sps.HasColorDescription, sps.ColorRange, sps.ColorPrimaries,
                           sps.TransferCharacteristics, sps.MatrixCoefficients);
  ReplaceCanonicalSeedText(s, "Color range", sps.ColorRange);
  ReplaceCanonicalSeedText(s, "Color primaries", sps.ColorPrimaries);
  ReplaceCanonicalSeedText(s, "Transfer characteristics", sps.TransferCharacteristics);
  ReplaceCanonicalSeedText(s, "Matrix coefficients", sps.MatrixCoefficients);
}

}  // namespace strev::mediaanalyzer
