#include "mediaanalyzer/internal/matroska_track_elements.h"

#include <fmt/format.h>

#include "mediaanalyzer/internal/matroska_values.h"

namespace strev::mediaanalyzer {

std::optional<double> ReadMatroskaNumber(EbmlBytes payload) {
  if (payload.size() == 4 || payload.size() == 8) return ReadEbmlFloat(payload);
  if (const auto v = ReadEbmlUnsigned(payload)) return static_cast<double>(*v);
  return std::nullopt;
}

MatroskaCompression ParseMatroskaContentCompression(EbmlBytes payload) {
  MatroskaCompression out;
  out.ok = true;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id == 0x4254) {
      if (const auto v = ReadEbmlUnsigned(e.data)) out.algorithm = *v;
    } else if (e.id == 0x4255) {
      out.settings.assign(e.data.begin(), e.data.end());
    }
  });
  return out;
}

MatroskaCompression ParseMatroskaContentEncoding(EbmlBytes payload) {
  uint64_t type = 0;
  std::optional<MatroskaCompression> compression;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id == 0x5033) {
      if (const auto v = ReadEbmlUnsigned(e.data)) type = *v;
    } else if (e.id == 0x5034) {
      compression = ParseMatroskaContentCompression(e.data);
    }
  });
  if (type != 0 || !compression) return {};
  return std::move(*compression);
}

MatroskaCompression ParseMatroskaTrackCompression(EbmlBytes payload) {
  MatroskaCompression out;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (out.ok || e.id != 0x6240) return;
    out = ParseMatroskaContentEncoding(e.data);
  });
  return out;
}

MatroskaMasteringInfo ParseMatroskaMasteringMetadata(EbmlBytes payload) {
  MatroskaMasteringInfo m;
  WalkEbml(payload, [&](const EbmlElement& e) {
    double* target = nullptr;
    switch (e.id) {
      case 0x55D1: target = &m.redX; break;
      case 0x55D2: target = &m.redY; break;
      case 0x55D3: target = &m.greenX; break;
      case 0x55D4: target = &m.greenY; break;
      case 0x55D5: target = &m.blueX; break;
      case 0x55D6: target = &m.blueY; break;
      case 0x55D7: target = &m.whiteX; break;
      case 0x55D8: target = &m.whiteY; break;
      case 0x55D9: target = &m.luminanceMax; break;
      case 0x55DA: target = &m.luminanceMin; break;
      default: return;
    }
    if (const auto v = ReadMatroskaNumber(e.data)) *target = *v, m.present = true;
  });
  m.complete = m.redX > 0 && m.redY > 0 && m.greenX > 0 && m.greenY > 0 && m.blueX > 0 && m.blueY > 0 &&
               m.whiteX > 0 && m.whiteY > 0;
  return m;
}

MatroskaColourInfo ParseMatroskaColour(EbmlBytes payload) {
  MatroskaColourInfo c;
  WalkEbml(payload, [&](const EbmlElement& e) {
    const auto value = ReadEbmlUnsigned(e.data);
    switch (e.id) {
      case 0x55B1:
        if (value) c.matrix = MatroskaMatrixName(static_cast<int64_t>(*value));
        break;
      case 0x55BA:
        if (value) c.transfer = MatroskaTransferName(static_cast<int64_t>(*value));
        break;
      case 0x55BB:
        if (value) c.primaries = MatroskaColorPrimariesName(static_cast<int64_t>(*value));
        break;
      case 0x55B9:
        if (value == 1u) c.range = "Limited";
        if (value == 2u) c.range = "Full";
        break;
      case 0x55BC:
        if (value) c.maxCLL = *value;
        break;
      case 0x55BD:
        if (value) c.maxFALL = *value;
        break;
      case 0x55D0: {
        const MatroskaMasteringInfo m = ParseMatroskaMasteringMetadata(e.data);
        if (!m.present) break;
        c.masteringPresent = true;
        c.masteringLuminanceMin = m.luminanceMin;
        c.masteringLuminanceMax = m.luminanceMax;
        if (m.complete) {
          c.masteringPrimaries =
              fmt::format("R: x={:.6f} y={:.6f}, G: x={:.6f} y={:.6f}, B: x={:.6f} y={:.6f}, White point: x={:.6f} y={:.6f}",
                          m.redX, m.redY, m.greenX, m.greenY, m.blueX, m.blueY, m.whiteX, m.whiteY);
        }
        break;
      }
      default:
        break;
    }
  });
  if (c.masteringPresent && c.masteringPrimaries.empty() && !c.primaries.empty()) c.masteringPrimaries = c.primaries;
  return c;
}

MatroskaVideoInfo ParseMatroskaVideo(EbmlBytes payload) {
  MatroskaVideoInfo v;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id == 0x55B0) {
      const MatroskaColourInfo c = ParseMatroskaColour(e.data);
      const auto copy = [](const std::string& text, std::string& to, std::string& source) {
        if (!text.empty()) to = text, source = "Container";
      };
      copy(c.range, v.colourRange, v.colourRangeSource);
      copy(c.primaries, v.colourPrimaries, v.colourPrimariesSource);
      copy(c.transfer, v.transfer, v.transferSource);
      copy(c.matrix, v.matrix, v.matrixSource);
      if (c.masteringPresent) {
        v.masteringPrimaries = c.masteringPrimaries;
        v.masteringLuminanceMin = c.masteringLuminanceMin;
        v.masteringLuminanceMax = c.masteringLuminanceMax;
        v.masteringPresent = true;
      }
      if (c.maxCLL != 0) v.maxCLL = c.maxCLL;
      if (c.maxFALL != 0) v.maxFALL = c.maxFALL;
      return;
    }
    const auto value = ReadEbmlUnsigned(e.data);
    if (!value) return;
    switch (e.id) {
      case 0xB0: v.pixelWidth = *value; break;
      case 0xBA: v.pixelHeight = *value; break;
      case 0x54B0: v.displayWidth = *value, v.displayWidthPresent = true; break;
      case 0x54BA: v.displayHeight = *value, v.displayHeightPresent = true; break;
      case 0x54B2: v.displayUnit = *value; break;
      case 0x54B3: v.aspectRatioType = *value; break;
      case 0x53B8: v.stereoMode = *value; break;
      case 0x54AA: v.cropBottom = *value; break;
      case 0x54BB: v.cropTop = *value; break;
      case 0x54CC: v.cropLeft = *value; break;
      case 0x54DD: v.cropRight = *value; break;
      default: break;
    }
  });
  return v;
}

MatroskaAudioInfo ParseMatroskaAudio(EbmlBytes payload) {
  MatroskaAudioInfo a;
  WalkEbml(payload, [&](const EbmlElement& e) {
    switch (e.id) {
      case 0x9F:
        if (const auto v = ReadEbmlUnsigned(e.data)) a.channels = *v;
        break;
      case 0x6264:
        if (const auto v = ReadEbmlUnsigned(e.data)) a.bitDepth = *v;
        break;
      case 0xB5:
        if (const auto v = ReadMatroskaNumber(e.data)) a.samplingFrequency = *v;
        break;
      case 0x78B5:
        if (const auto v = ReadMatroskaNumber(e.data)) a.outputSamplingFrequency = *v;
        break;
      default:
        break;
    }
  });
  return a;
}

std::string FormatHDRLuminance(double value) {
  if (value >= 100) return fmt::format("{:.0f}", value);
  if (value >= 10) return fmt::format("{:.1f}", value);
  if (value >= 1) return fmt::format("{:.2f}", value);
  return fmt::format("{:.4f}", value);
}

std::string FormatHDRLuminanceMaximum(double value) { return value == 0 ? "0" : FormatHDRLuminance(value); }

std::string FormatMasteringLuminance(double minimum, double maximum) {
  return "min: " + FormatHDRLuminance(minimum) + " cd/m2, max: " + FormatHDRLuminanceMaximum(maximum) + " cd/m2";
}

namespace {

bool AnyColourSourceNames(const MatroskaVideoInfo& info, std::string_view source) {
  for (const std::string* s : {&info.colourRangeSource, &info.colourPrimariesSource, &info.transferSource,
                               &info.matrixSource}) {
    if (s->find(source) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool MatroskaHasStreamColor(const MatroskaVideoInfo& info) { return AnyColourSourceNames(info, "Stream"); }
bool MatroskaHasContainerColor(const MatroskaVideoInfo& info) { return AnyColourSourceNames(info, "Container"); }

}  // namespace strev::mediaanalyzer
