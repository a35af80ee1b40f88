#include "mediaanalyzer/internal/mpeg_ts_dolby.h"

#include <fmt/format.h>

#include "mediaanalyzer/internal/eac3_joc.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts_audio.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/truehd.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_dolby_detail {

int64_t Nearest(double x) { return static_cast<int64_t>(RoundHalfAwayFromZero(x)); }

void Add(std::vector<Field>& fields, std::string_view label, std::string_view value) {
  if (!value.empty()) fields.push_back({std::string(label), std::string(value)});
}

void AC3Fields(const TSStream& s, const TSScanState& scan, double d, TSStreamDescription& desc) {
  const bool bdav = scan.isBDAV;
  const bool mlp = bdav && (s.hasTrueHD || s.streamType == 0x83);
  const bool dep = bdav && s.format == "E-AC-3" && s.ac3Info.hasEAC3Dependent;
  const AC3Info& a = s.ac3Info;
  const bool joc = s.format == "E-AC-3" && AC3HasJOCInfo(a);
  MPEGTSStructuredFacts& f = desc.facts;
  std::vector<Field>& t = desc.fields;

  f.Set("Format_Settings_Endianness", "Big");
  f.Set("Format_Settings_Mode", AC3FormatSettingsMode(dep, a));
  TrueHDAtmosPresentation atmos;
  if (mlp && s.hasTrueHDInfo) atmos = TrueHDAtmosPresentationInfo(s.trueHDInfo);
  if (mlp) {
    std::string name = "Dolby TrueHD";
    if (atmos.ok) {
      f.Set("Format_AdditionalFeatures", "AC-3 " + atmos.additionalFeatures);
      name = "Dolby TrueHD with Dolby Atmos";
    }
    f.Set("Format_Commercial_IfAny", name);
    f.Set("MuxingMode", "Stream extension");
    f.Set("BitRate_Mode", "VBR");
    f.Set("Compression_Mode", "Lossless");
  } else if (s.format == "AC-3") {
    f.Set("Format_Commercial_IfAny", "Dolby Digital");
  } else if (s.format == "E-AC-3") {
    SetEAC3CommercialFacts(f, bdav, a);
    if (dep) {
      f.Set("Format", "AC-3");
      f.Set("Format_Profile", "Blu-ray Disc");
      f.Set("Format_AdditionalFeatures", "Dep");
      f.Set("MuxingMode", "Stream extension");
    }
  }
  if (a.spf > 0) f.Set("SamplesPerFrame", std::to_string(a.spf));
  if (a.sampleRate > 0 && d > 0) {
    const double dd = mlp ? RoundHalfAwayFromZero(d * 1000) / 1000 : d;
    if (const int64_t n = Nearest(dd * a.sampleRate); n > 0) f.Set("SamplingCount", std::to_string(n));
  }
  f.Set("ServiceKind", AC3ServiceKindCode(a.bsmod));

  const AC3JOCComplexityResult complexity = joc ? AC3JOCComplexity(a) : AC3JOCComplexityResult{};
  Add(t, "Service kind", a.serviceKind);
  if (complexity.ok) Add(t, "Complexity index", std::to_string(complexity.complexity));
  if (joc && a.hasJOCDyn) Add(t, "Number of dynamic objects", std::to_string(a.jocDynObjects));
  if (joc && a.hasJOCBed) {
    Add(t, "Bed channel count", FormatChannels(a.jocBedCount));
    Add(t, "Bed channel configuration", a.jocBedLayout);
  }
  if (a.hasDialnorm) Add(t, "Dialog Normalization", fmt::format("{} dB", a.dialnorm));
  if (a.hasCompr) Add(t, "compr", fmt::format("{:.2f} dB", a.comprDB));
  if (a.hasCmixlev) Add(t, "cmixlev", fmt::format("{:.1f} dB", a.cmixlevDB));
  if (a.hasSurmixlev) Add(t, "surmixlev", fmt::format("{:.0f} dB", a.surmixlevDB));
  if (a.hasDmixmod) Add(t, "dmixmod", a.dmixmod);
  if (a.hasLtrtcmixlev) Add(t, "ltrtcmixlev", fmt::format("{:.1f} dB", a.ltrtcmixlevDB));
  if (a.hasLtrtsurmixlev) Add(t, "ltrtsurmixlev", fmt::format("{:.1f} dB", a.ltrtsurmixlevDB));
  if (a.hasLorocmixlev) Add(t, "lorocmixlev", fmt::format("{:.1f} dB", a.lorocmixlevDB));
  if (a.hasLorosurmixlev) Add(t, "lorosurmixlev", fmt::format("{:.1f} dB", a.lorosurmixlevDB));

  if (!scan.windowed && !bdav && scan.hasMPEG2Video && s.audioFrames != 0 &&
      f.facts().Canonical("FrameCount").empty()) {
    f.Set("FrameCount", std::to_string(s.audioFrames));
  }
  if (mlp) {
    const int64_t peak = s.hasTrueHDInfo && s.trueHDInfo.maxBitRate > 0 ? s.trueHDInfo.maxBitRate : 3822000;
    f.Set("BitRate_Maximum", std::to_string(peak));
  }

  std::vector<JsonKV> x;
  x.reserve(32);
  if (atmos.ok) {
    if (atmos.hasDynamicObjects) x.push_back({"NumberOfDynamicObjects", std::to_string(atmos.dynamicObjects)});
    if (atmos.bedChannels > 0 && !atmos.bedLayout.empty()) {
      x.push_back({"BedChannelCount", std::to_string(atmos.bedChannels)});
      x.push_back({"BedChannelConfiguration", atmos.bedLayout});
    }
  }
  if (a.bsid > 0) x.push_back({"bsid", dep ? "16" : std::to_string(a.bsid)});
  if (a.hasDialnorm) x.push_back({"dialnorm", std::to_string(a.dialnorm)});
  if (a.hasCompr) x.push_back({"compr", fmt::format("{:.2f}", a.comprDB)});
  if (a.hasDynrng && (bdav || a.acmod != 2)) x.push_back({"dynrng", fmt::format("{:.2f}", a.dynrngDB)});
  if (a.hasDsurmod) x.push_back({"dsurmod", std::to_string(a.dsurmod)});
  const bool joined = dep && a.hasDependentACMod;
  if (a.acmod > 0) {
    x.push_back({"acmod", joined ? fmt::format("{} / {}", a.acmod, a.dependentACMod) : std::to_string(a.acmod)});
  }
  if (a.lfeon >= 0) {
    x.push_back({"lfeon", joined ? fmt::format("{} / {}", a.lfeon, a.dependentLFE) : std::to_string(a.lfeon)});
  }
  if (a.hasCmixlev) x.push_back({"cmixlev", fmt::format("{:.1f}", a.cmixlevDB)});
  if (a.hasSurmixlev) x.push_back({"surmixlev", fmt::format("{:.0f} dB", a.surmixlevDB)});
  if (a.hasDmixmod) x.push_back({"dmixmod", a.dmixmod});
  if (a.hasLtrtcmixlev) x.push_back({"ltrtcmixlev", fmt::format("{:.1f}", a.ltrtcmixlevDB)});
  if (a.hasLtrtsurmixlev) x.push_back({"ltrtsurmixlev", fmt::format("{:.1f}", a.ltrtsurmixlevDB)});
  if (a.hasLorocmixlev) x.push_back({"lorocmixlev", fmt::format("{:.1f}", a.lorocmixlevDB)});
  if (a.hasLorosurmixlev) x.push_back({"lorosurmixlev", fmt::format("{:.1f}", a.lorosurmixlevDB)});
  if (a.hasAdconvtyp) x.push_back({"adconvtyp", "HDCD"});

  if (const AC3DialnormStats st = DialnormStats(s.ac3Stats); st.ok) {
    x.push_back({"dialnorm_Average", std::to_string(st.average)});
    x.push_back({"dialnorm_Minimum", std::to_string(st.minimum)});
    Add(t, "dialnorm_Average", fmt::format("{} dB", st.average));
    Add(t, "dialnorm_Minimum", fmt::format("{} dB", st.minimum));
    Add(t, "dialnorm_Maximum", fmt::format("{} dB", st.maximum));
  }
  auto gain = [&](const char* name, const AC3GainStats& st) {
    if (!st.ok) return;
    x.push_back({fmt::format("{}_Average", name), fmt::format("{:.2f}", st.average)});
    x.push_back({fmt::format("{}_Minimum", name), fmt::format("{:.2f}", st.minimum)});
    x.push_back({fmt::format("{}_Maximum", name), fmt::format("{:.2f}", st.maximum)});
    x.push_back({fmt::format("{}_Count", name), std::to_string(st.count)});
    Add(t, fmt::format("{}_Average", name), fmt::format("{:.2f} dB", st.average));
    Add(t, fmt::format("{}_Minimum", name), fmt::format("{:.2f} dB", st.minimum));
    Add(t, fmt::format("{}_Maximum", name), fmt::format("{:.2f} dB", st.maximum));
  };
  gain("compr", ComprStats(s.ac3Stats));
  if ((!bdav && a.acmod != 2) || (bdav && a.acmod != 1)) gain("dynrng", DynrngStats(s.ac3Stats));
  if (joc) {
    if (complexity.ok) x.push_back({"ComplexityIndex", std::to_string(complexity.complexity)});
    if (a.hasJOCDyn) x.push_back({"NumberOfDynamicObjects", std::to_string(a.jocDynObjects)});
    if (a.hasJOCBed) {
      x.push_back({"BedChannelCount", std::to_string(a.jocBedCount)});
      x.push_back({"BedChannelConfiguration", a.jocBedLayout});
    }
  }
  x.push_back({"format_identifier", dep ? "AC-3" : s.format});
  desc.extra = StructuredObjectFromKVs(x);
}

void BluRayDTS(const TSStream& s, double d, TSStreamDescription& desc) {
  MPEGTSStructuredFacts& f = desc.facts;
  f.Set("Format_Settings_Mode", "16");
  f.Set("Format_Settings_Endianness", "Big");
  if (s.dtsHD) {
    const DTSHDLabels labels = DTSHDFormatLabels(&s);
    f.Set("Format_Commercial_IfAny", labels.commercialName);
    f.Set("Format_AdditionalFeatures", labels.additionalFeatures);
    f.Set("MuxingMode", "Stream extension");
    f.Set("BitRate_Mode", "VBR");
  } else {
    f.Set("BitRate_Mode", "CBR");
  }
  // The counted channels: a 7.1 lossless stream without DTS:X still has eight.
  if (s.audioChannels != 0) f.Set("Channels", std::to_string(s.audioChannels));
  const double d3 = d > 0 ? RoundHalfAwayFromZero(d * 1000) / 1000 : d;
  if (s.audioSpf > 0) f.Set("SamplesPerFrame", std::to_string(s.audioSpf));
  if (s.audioRate > 0) {
    f.Set("SamplingRate", std::to_string(Nearest(s.audioRate)));
    if (d3 > 0) {
      if (const int64_t n = Nearest(d3 * s.audioRate); n > 0) f.Set("SamplingCount", std::to_string(n));
    }
    if (s.audioSpf > 0) {
      if (const double rate = s.audioRate / s.audioSpf; rate > 0) {
        f.Set("FrameRate", fmt::format("{:.3f}", rate));
        if (d3 > 0) f.Set("FrameCount", std::to_string(Nearest(d3 * rate)));
      }
    }
  }
  if (s.audioBitDepth > 0 && s.dtsHD) f.Set("BitDepth", std::to_string(s.audioBitDepth));
  if (!s.dtsHD && s.audioBitRateKbps > 0 && d3 > 0) {
    if (const int64_t n = Nearest(d3 * static_cast<double>(s.audioBitRateKbps) * 1000 * 0.125); n > 0) {
      f.Set("StreamSize", std::to_string(n));
    }
  }
}

}  // namespace mpeg_ts_dolby_detail

void SetEAC3CommercialFacts(MPEGTSStructuredFacts& facts, bool bluRay, const AC3Info& info) {
  if (AC3HasJOCInfo(info)) {
    facts.Set("Format_Commercial_IfAny", "Dolby Digital Plus with Dolby Atmos");
    if (bluRay) {
      facts.Set("Format_Profile", "Blu-ray Disc");
      facts.Set("MuxingMode", "Stream extension");
    }
  } else {
    facts.Set("Format_Commercial_IfAny", "Dolby Digital Plus");
  }
}

std::string AC3FormatSettingsMode(bool extendedSurround, const AC3Info& info) {
  if (extendedSurround && info.hasDsurexmod) {
    if (info.dsurexmod == 2) return "Dolby Surround EX";
    if (info.dsurexmod == 3) return "Dolby Pro Logic IIz";
  }
  if (info.acmod == 2 && info.hasDsurmod && info.dsurmod == 2) return "Dolby Surround";
  return {};
}

void TSDolbyAndDTSFields(const TSStream& s, const TSScanState& scan, double d, TSStreamDescription& desc) {
  if (s.hasAC3) mpeg_ts_dolby_detail::AC3Fields(s, scan, d, desc);
  if (scan.isBDAV && s.format == "DTS") mpeg_ts_dolby_detail::BluRayDTS(s, d, desc);
}

}  // namespace strev::mediaanalyzer
