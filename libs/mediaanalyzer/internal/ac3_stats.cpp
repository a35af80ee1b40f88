#include <cmath>
#include <limits>

#include "mediaanalyzer/internal/ac3.h"

namespace strev::mediaanalyzer {

namespace {

// The first-seen facts both folds keep.
void MergeFirstSeen(AC3Info& acc, const AC3Info& f) {
  if (f.bitRateKbps > 0 && acc.bitRateKbps == 0) acc.bitRateKbps = f.bitRateKbps;
  if (f.sampleRate > 0 && acc.sampleRate == 0) acc.sampleRate = f.sampleRate;
  if (f.channels != 0 && acc.channels == 0) acc.channels = f.channels;
  if (!f.layout.empty() && acc.layout.empty()) acc.layout = f.layout;
  if (f.bsid > 0 && acc.bsid == 0) acc.bsid = f.bsid;
  if (f.bsmod > 0 && acc.bsmod == 0) acc.bsmod = f.bsmod;
  if (f.acmod > 0 && acc.acmod == 0) acc.acmod = f.acmod;
  if (f.hasDsurmod && !acc.hasDsurmod) {
    acc.dsurmod = f.dsurmod;
    acc.hasDsurmod = true;
  }
  if (f.hasDsurexmod && !acc.hasDsurexmod) {
    acc.dsurexmod = f.dsurexmod;
    acc.hasDsurexmod = true;
  }
  if (f.hasAdconvtyp) acc.hasAdconvtyp = true;
  if (f.hasLFE && !acc.hasLFE) {
    acc.lfeon = f.lfeon;
    acc.hasLFE = true;
  }
  if (!f.serviceKind.empty() && acc.serviceKind.empty()) acc.serviceKind = f.serviceKind;
  if (f.frameRate > 0 && acc.frameRate == 0) acc.frameRate = f.frameRate;
  if (f.spf > 0 && acc.spf == 0) acc.spf = f.spf;
  if (f.hasCmixlev && !acc.hasCmixlev) {
    acc.cmixlevDB = f.cmixlevDB;
    acc.hasCmixlev = true;
  }
  if (f.hasSurmixlev && !acc.hasSurmixlev) {
    acc.surmixlevDB = f.surmixlevDB;
    acc.hasSurmixlev = true;
  }
}

void MergeMixingFacts(AC3Info& acc, const AC3Info& f) {
  if (f.hasMixlevel && !acc.hasMixlevel) {
    acc.mixlevel = f.mixlevel;
    acc.hasMixlevel = true;
    acc.mixlevelFirst = acc.framesMerged == 0;
  }
  if (f.hasRoomtyp && !acc.hasRoomtyp) {
    acc.roomtyp = f.roomtyp;
    acc.hasRoomtyp = true;
    acc.roomtypFirst = acc.framesMerged == 0;
  }
}

void MergeObjectAudio(AC3Info& acc, const AC3Info& f) {
  if (f.hasJOC) acc.hasJOC = true;
  if (f.hasJOCComplex && !acc.hasJOCComplex) {
    acc.hasJOCComplex = true;
    acc.jocComplexity = f.jocComplexity;
  }
  if (f.jocObjects > 0 && acc.jocObjects == 0) acc.jocObjects = f.jocObjects;
  if (f.hasJOCDyn && !acc.hasJOCDyn) {
    acc.hasJOCDyn = true;
    acc.jocDynObjects = f.jocDynObjects;
  }
  if (f.hasJOCBed && !acc.hasJOCBed) {
    acc.hasJOCBed = true;
    acc.jocBedCount = f.jocBedCount;
    acc.jocBedLayout = f.jocBedLayout;
  }
}

void MergeDownmix(AC3Info& acc, const AC3Info& f) {
  if (f.hasDmixmod && !acc.hasDmixmod) {
    acc.dmixmod = f.dmixmod;
    acc.hasDmixmod = true;
  }
  const struct {
    double AC3Info::*value;
    bool AC3Info::*has;
  } levels[4] = {{&AC3Info::ltrtcmixlevDB, &AC3Info::hasLtrtcmixlev},
                 {&AC3Info::ltrtsurmixlevDB, &AC3Info::hasLtrtsurmixlev},
                 {&AC3Info::lorocmixlevDB, &AC3Info::hasLorocmixlev},
                 {&AC3Info::lorosurmixlevDB, &AC3Info::hasLorosurmixlev}};
  for (const auto& level : levels) {
    if (f.*level.has && !(acc.*level.has)) {
      acc.*level.value = f.*level.value;
      acc.*level.has = true;
    }
  }
}

void MergeChannelMap(AC3Info& acc, const AC3Info& f) {
  if (f.hasEAC3ChannelMap && !acc.hasEAC3ChannelMap) {
    acc.hasEAC3ChannelMap = true;
    acc.eac3ChannelMap = f.eac3ChannelMap;
    acc.eac3ChannelMapLayout = f.eac3ChannelMapLayout;
    acc.eac3ChannelMapChannel = f.eac3ChannelMapChannel;
  }
}

void FirstFrameGains(AC3Info& acc, const AC3Info& f) {
  acc.hasCompr = f.compre;
  if (f.compre) {
    acc.hasComprField = true;
    acc.comprFieldDB = f.comprDB;
    acc.comprDB = f.comprDB;
  }
  acc.hasDynrng = f.dynrnge;
  if (f.dynrnge) acc.dynrngDB = f.dynrngDB;
}

struct GainSummary {
  int count = 0;
  double power = 0;
  double minimum = std::numeric_limits<double>::infinity();
  double maximum = -std::numeric_limits<double>::infinity();
};

GainSummary Summarise(const std::vector<uint32_t>& histogram, double (*toDB)(uint8_t)) {
  GainSummary s;
  for (size_t code = 0; code < histogram.size() && code < 256; ++code) {
    const uint32_t n = histogram[code];
    if (n == 0) continue;
    const double db = toDB(static_cast<uint8_t>(code));
    s.count += static_cast<int>(n);
    s.minimum = std::min(s.minimum, db);
    s.maximum = std::max(s.maximum, db);
    s.power += n * std::pow(10.0, db / 10);
  }
  return s;
}

}  // namespace

void MergeFrame(AC3Info& acc, const AC3Info& f) {
  bool dynrngParsed = f.dynrngParsed;
  uint8_t dynrngCode = f.dynrngCode;
  if (f.eac3FrameType == 0 && !acc.hasEAC3Independent) {
    acc.hasEAC3Independent = true;
    acc.channels = f.channels;
    acc.layout = f.layout;
    acc.acmod = f.acmod;
    acc.lfeon = f.lfeon;
    acc.bsmod = f.bsmod;
    acc.serviceKind = f.serviceKind;
    acc.hasLFE = true;
  } else if (f.eac3FrameType == 1) {
    acc.hasEAC3Dependent = true;
    // A dependent substream carries no dynamic range word of its own: it counts as 0 dB.
    dynrngParsed = true;
    dynrngCode = 0;
    if (!acc.hasDependentACMod) {
      acc.dependentACMod = f.acmod;
      acc.dependentLFE = f.lfeon;
      acc.hasDependentACMod = true;
    }
  }
  if (acc.framesMerged == 0) {
    FirstFrameGains(acc, f);
    if (f.dynrnge) acc.dynrngFirst = true;
  }
  MergeFirstSeen(acc, f);

  if (acc.comprs.empty()) acc.comprs.assign(256, 0);
  if (acc.dynrngs.empty()) acc.dynrngs.assign(256, 0);
  if (f.compre && f.comprCode != 255) ++acc.comprs[f.comprCode];
  if (f.dynrnge) acc.dynrngeSeen = true;
  if (dynrngParsed && dynrngCode != 255) ++acc.dynrngs[dynrngCode];

  MergeMixingFacts(acc, f);
  if (f.hasDialnorm) {
    if (acc.dialnormCount != 0) {
      acc.dialnormSum += f.dialnormSum;
      acc.dialnormCount += f.dialnormCount;
      acc.dialnormMin = std::min(acc.dialnormMin, f.dialnormMin);
      acc.dialnormMax = std::max(acc.dialnormMax, f.dialnormMax);
    } else {
      acc.dialnorm = f.dialnorm;
      acc.dialnormSum = f.dialnormSum;
      acc.dialnormCount = f.dialnormCount;
      acc.dialnormMin = f.dialnormMin;
      acc.dialnormMax = f.dialnormMax;
    }
    acc.hasDialnorm = true;
  }
  MergeObjectAudio(acc, f);
  MergeDownmix(acc, f);
  MergeChannelMap(acc, f);
  ++acc.framesMerged;
}

void MergeFrameBase(AC3Info& acc, const AC3Info& f) {
  if (acc.framesMerged == 0) {
    FirstFrameGains(acc, f);
    if (f.hasDialnorm) {
      acc.dialnorm = f.dialnorm;
      acc.hasDialnorm = true;
    }
  }
  MergeFirstSeen(acc, f);
  MergeMixingFacts(acc, f);
  MergeObjectAudio(acc, f);
  MergeDownmix(acc, f);
  MergeChannelMap(acc, f);
  ++acc.framesMerged;
}

AC3DialnormStats DialnormStats(const AC3Info& info) {
  if (info.dialnormCount == 0) return {};
  const double average = 10 * std::log10(info.dialnormSum / info.dialnormCount);
  return {static_cast<int>(std::lround(average)), info.dialnormMin, info.dialnormMax, true};
}

AC3GainStats ComprStats(const AC3Info& info) {
  if (info.comprs.empty()) return {};
  const GainSummary s = Summarise(info.comprs, AC3ComprDB);
  if (s.count == 0) return {};
  double minimum = s.minimum;
  // Shown as "-0.00" by the fixed-point rendering of the report when code 0 is the minimum.
  if (info.comprs[0] != 0 && minimum == 0.0) minimum = -0.0;
  return {s.count, true, 10 * std::log10(s.power / s.count), minimum, s.maximum};
}

AC3GainStats DynrngStats(const AC3Info& info) {
  if (info.dynrngs.empty() || !info.dynrngeSeen) return {};
  const GainSummary s = Summarise(info.dynrngs, AC3DynrngDB);
  if (s.count == 0) return {};
  return {s.count, true, 10 * std::log10(s.power / s.count), s.minimum, s.maximum};
}

}  // namespace strev::mediaanalyzer
