#include <cmath>
#include <cstdio>

#include "mediaanalyzer/internal/mpeg2_video.h"

namespace strev::mediaanalyzer {

namespace {

int64_t HistogramSum(const MPEG2Histogram& h) {
  int64_t sum = 0;
  for (const auto& [value, count] : h) sum += count;
  return sum;
}

bool IsStandardDefinition(uint64_t width, uint64_t height) {
  return (width == 352 || width == 704 || width == 720) && (height == 480 || height == 576);
}

}  // namespace

int64_t ModeValue(const MPEG2Histogram& h) {
  int64_t best = 0;
  int64_t bestCount = -1;
  for (const auto& [value, count] : h) {
    if (count > bestCount) {
      best = value;
      bestCount = count;
    }
  }
  return best;
}

std::string MapMPEG1DisplayAspectRatio(uint64_t width, uint64_t height, uint64_t code) {
  static const double kPixelAspect[15] = {0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                          0.9375, 0.9815, 1.0255, 1.0695, 1.125,  1.1575, 1.2015};
  if (width == 0 || height == 0 || code == 0 || code >= 15) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(width) / static_cast<double>(height) / kPixelAspect[code]);
  return text;
}

std::string MapMPEG2Standard(double x) {
  if (x > 50) return "Component";
  if (x > 0 && (std::abs(x - 29.97) < 0.01 || std::abs(x - 30) < 0.01)) return "NTSC";
  if (x > 0 && std::abs(x - 25) < 0.01) return "PAL";
  return "";
}

MPEG2VideoInfo Finalize(MPEG2VideoParser& parser) { return FinalizeWithProgressivePictureThreshold(parser, false); }

MPEG2VideoInfo FinalizeWithProgressivePictureThreshold(MPEG2VideoParser& p, bool usePictureThreshold) {
  MPEG2VideoInfo& info = p.info;
  if (p.sawGOP && p.currentGOPCount > 0 && !p.finalGOPRecorded) {
    if (p.gopLength == 0) p.gopLength = p.currentGOPCount;
    ++p.gopLengthCounts[p.currentGOPCount];
    p.finalGOPRecorded = true;
  }
  if (p.gopLengthCounts.empty()) {
    if (p.gopLength > 0) info.GOPLength = p.gopLength;
  } else {
    const int64_t d = ModeValue(p.gopLengthCounts);
    const int64_t sum = HistogramSum(p.gopLengthCounts);
    info.GOPSamples = static_cast<int>(sum);
    if (p.gopLengthCounts.size() == 1 || static_cast<double>(p.gopLengthCounts.at(d)) / static_cast<double>(sum) >= 0.5) {
      info.GOPLength = static_cast<int>(d);
    } else {
      info.GOPVariable = true;
    }
  }
  if (info.GOPM == 0 && !p.gopMCounts.empty()) {
    info.GOPM = static_cast<int>(ModeValue(p.gopMCounts));
    p.gopMVariable = p.gopMCounts.size() > 1;
  }
  if (info.GOPN == 0 && !p.gopNCounts.empty()) {
    info.GOPN = static_cast<int>(ModeValue(p.gopNCounts));
    p.gopNVariable = p.gopNCounts.size() > 1;
  }
  if (p.gopMVariable || p.gopNVariable) {
    info.GOPM = 0;
    info.GOPN = 0;
  }
  if (!p.gotSeqExt) {
    if (!p.gopMCounts.empty()) info.GOPM = static_cast<int>(ModeValue(p.gopMCounts));
    if (!p.gopNCounts.empty()) info.GOPN = static_cast<int>(ModeValue(p.gopNCounts));
  }
  if (p.maxBitRateSet) {
    info.MaxBitRateKbps = p.maxBitRateMixed && !IsStandardDefinition(info.Width, info.Height) ? 0 : p.maxBitRateKbps;
  }
  if (info.GOPLengthFirst == 0 && p.gopLength > 0) info.GOPLengthFirst = p.gopLength;
  if (!info.BVOP) info.BVOP = false;
  if (p.vbvDelaySeen) info.BitRateMode = p.vbvDelayVariable ? "Variable" : "Constant";
  if (info.GOPOpenClosed.empty()) {
    if (p.anyOpenGOP) {
      info.GOPOpenClosed = "Open";
      if (p.firstGOPClosed == true) info.GOPFirstClosed = "Closed";
    } else if (p.firstGOPClosed.has_value()) {
      info.GOPOpenClosed = "Closed";
    }
  }
  if (info.Matrix.empty()) info.Matrix = "Default";
  if (info.PictureStructure.empty() && !p.pictureStructures.empty()) {
    const int64_t structure = ModeValue(p.pictureStructures);
    info.PictureStructure = structure == 1 || structure == 2 ? "Field" : structure == 3 ? "Frame" : "";
  }
  if (!p.intraDCCounts.empty()) info.IntraDCPrecision = static_cast<int>(ModeValue(p.intraDCCounts)) + 8;
  if (p.lastIntraDCOk) info.IntraDCPrecisionLast = p.lastIntraDC + 8;
  if (p.firstIntraDCOk) info.IntraDCPrecisionFirst = p.firstIntraDC + 8;
  if (info.ColorSpace.empty()) info.ColorSpace = "YUV";
  if (info.ChromaSubsampling.empty()) info.ChromaSubsampling = "4:2:0";
  if (info.BitDepth.empty()) info.BitDepth = "8 bits";
  if (p.gotSeqExt) {
    info.AspectRatio = p.sequenceAspectCode == 2 ? "4:3" : p.sequenceAspectCode == 3 ? "16:9" : p.sequenceAspectCode == 4 ? "2.21:1" : "";
  } else if (p.sawSequence) {
    info.Version = "Version 1";
    info.AspectRatio = MapMPEG1DisplayAspectRatio(info.Width, info.Height, p.sequenceAspectCode);
  }
  const bool mostlyProgressive = usePictureThreshold && p.pictureCount > 0 &&
                                 int64_t{p.progressiveFrames} * 100 >= int64_t{p.pictureCount} * 95;
  if ((p.sawSequence && !p.gotSeqExt) || p.progressiveSeq || mostlyProgressive) {
    info.ScanType = "Progressive";
  } else if (info.ScanType.empty()) {
    info.ScanType = "Interlaced";
  }
  if (info.ScanType == "Interlaced" && p.repeatFirstField > 0) info.PictureStructure.clear();
  if (info.ScanOrder.empty() && p.topFieldFirst > 0 && p.pictureCount > 0) info.ScanOrder = "TFF";
  if ((p.progressiveSeq || mostlyProgressive) && p.repeatFirstField > 0 && info.FrameRate > 0 &&
      ((info.FrameRateNumer == 30000 && info.FrameRateDenom == 1001) || std::abs(info.FrameRate - 29.97) < 0.02)) {
    info.FrameRate = 24000.0 / 1001;
    info.FrameRateNumer = 24000;
    info.FrameRateDenom = 1001;
    info.ScanOrder = "2:3 Pulldown";
    info.ScanType = "Progressive";
  }
  return info;
}

MPEG2VideoInfo FinalizeTS(MPEG2VideoParser& p) {
  MPEG2VideoInfo out = FinalizeWithProgressivePictureThreshold(p, true);
  if (!p.gopMCounts.empty()) out.GOPMDominant = static_cast<int>(ModeValue(p.gopMCounts));
  if (!p.gopNCounts.empty()) out.GOPNDominant = static_cast<int>(ModeValue(p.gopNCounts));
  if (!p.gopLengthCounts.empty()) {
    const int64_t d = ModeValue(p.gopLengthCounts);
    const int64_t sum = HistogramSum(p.gopLengthCounts);
    const bool steady = p.gopLengthCounts.size() == 1 ||
                        (sum > 0 && static_cast<double>(p.gopLengthCounts.at(d)) / static_cast<double>(sum) >= 0.95);
    out.GOPVariable = !steady;
    out.GOPLength = steady ? static_cast<int>(d) : 0;
  }
  if (p.lastIntraDCOk) {
    out.IntraDCPrecision = p.lastIntraDC + 8;
    out.IntraDCPrecisionLast = p.lastIntraDC + 8;
  }
  if (p.firstIntraDCOk) out.IntraDCPrecisionFirst = p.firstIntraDC + 8;
  if (out.ScanType == "Interlaced") {
    if (out.GOPM == 0 && !p.gopMCounts.empty()) out.GOPM = static_cast<int>(ModeValue(p.gopMCounts));
    if (out.GOPN == 0 && !p.gopNCounts.empty()) out.GOPN = static_cast<int>(ModeValue(p.gopNCounts));
    if (out.PictureStructure.empty() && !out.ScanOrder.empty()) out.PictureStructure = "Frame";
  }
  return out;
}

}  // namespace strev::mediaanalyzer

namespace strev::mediaanalyzer {

std::string FormatMPEG2GOPSetting(const MPEG2VideoInfo& info) {
  if (info.GOPVariable) return "Variable";
  if (info.ScanType == "Interlaced" && info.GOPM > 0 && info.GOPN > 0) {
    return "M=" + std::to_string(info.GOPM) + ", N=" + std::to_string(info.GOPN);
  }
  if (info.GOPLength > 0) return "N=" + std::to_string(info.GOPLength);
  return {};
}

}  // namespace strev::mediaanalyzer
