// The AC-3 / E-AC-3 probe results of a Matroska track written into its canonical seed.
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/strings.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/eac3_joc.h"
#include "mediaanalyzer/internal/matroska_audio_seeds.h"
#include "mediaanalyzer/internal/matroska_codec_ids.h"
#include "mediaanalyzer/internal/matroska_probes.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {
namespace {

bool AC3ObjectAudio(const MatroskaAudioProbe& probe, const AC3Info& r) {
  return probe.format == "E-AC-3" && (r.hasJOC || r.jocObjects >= 1 || r.hasJOCDyn || r.hasJOCBed);
}

std::optional<int> AC3ComplexityIndex(const AC3Info& r) {
  const AC3JOCComplexityResult c = AC3JOCComplexity(r);
  return c.ok ? std::optional<int>(c.complexity) : std::nullopt;
}

std::string_view AC3PositionsOfLayout(std::string_view layout) {
  static constexpr std::pair<std::string_view, std::string_view> kRows[] = {
      {"M", "Front: C"},
      {"L R", "Front: L R"},
      {"M M", "Dual mono"},
      {"C LFE", "Front: C, LFE"},
      {"L R C", "Front: L C R"},
      {"L R S", "Front: L R, Back: C"},
      {"1+1 LFE", "Dual mono, LFE"},
      {"L R LFE", "Front: L R, LFE"},
      {"L R C Cs", "Front: L C R, Back: C"},
      {"L R C LFE", "Front: L C R, LFE"},
      {"L R Ls Rs", "Front: L R, Side: L R"},
      {"L R S LFE", "Front: L R, Back: C, LFE"},
      {"L R C Ls Rs", "Front: L C R, Side: L R"},
      {"L R C LFE Cs", "Front: L C R, Back: C, LFE"},
      {"L R LFE Ls Rs", "Front: L R, Side: L R, LFE"},
      {"L R C LFE Ls Rs", "Front: L C R, Side: L R, LFE"},
  };
  for (const auto& [raw, positions] : kRows) {
    if (raw == layout) return positions;
  }
  return {};
}

std::string_view PositionsOfSingleDigitCount(uint64_t channels) {
  switch (channels) {
    case 1: return "Front: C";
    case 2: return "Front: L R";
    case 3: return "Front: L C R";
    case 5: return "Front: L C R, Side: L R";
    case 6: return "Front: L C R, Side: L R, LFE";
    default: return {};
  }
}

void FillPositionsShownInXML(Stream* s, std::string_view positions) {
  if (positions.empty()) return;
  ReplaceCanonicalSeedFill(s, "ChannelPositions", positions, "", "");
  for (FieldEntry& e : s->canonicalSeed) {
    if (e.Options.ShowStructured && e.Key() == "ChannelPositions") e.Options.ShowXML = true;
  }
}

void FillSame(Stream* s, std::string_view key, std::string_view value, std::string_view label) {
  ReplaceCanonicalSeedFill(s, key, value, label, value);
}

std::optional<int64_t> StoredInteger(const Stream* s, std::string_view key) {
  const auto v = CanonicalSeedValue(key, s);
  if (!v) return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return n;
}

std::optional<double> StoredReal(const Stream* s, std::string_view key) {
  const auto v = CanonicalSeedValue(key, s);
  if (!v || v->empty()) return std::nullopt;
  double d = 0;
  const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), d);
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return d;
}

}  // namespace

std::string MatroskaAC3ChannelLayout(std::string_view layout) {
  std::string out;
  for (std::string_view word : Fields(layout)) {
    if (word == "S" || word == "Cs") word = "Cb";
    out += (out.empty() ? "" : " ") + std::string(word);
  }
  return out;
}

void ApplyMatroskaAC3CanonicalJOCText(Stream* s, const AC3Info& r) {
  if (const auto index = AC3ComplexityIndex(r)) ReplaceCanonicalSeedText(s, "Complexity index", std::to_string(*index));
  if (r.hasJOCDyn) ReplaceCanonicalSeedText(s, "Number of dynamic objects", std::to_string(r.jocDynObjects));
  if (r.hasJOCBed) {
    ReplaceCanonicalSeedText(s, "Bed channel count", FormatChannels(r.jocBedCount));
    ReplaceCanonicalSeedText(s, "Bed channel configuration", r.jocBedLayout);
  }
}

std::vector<JsonKV> MatroskaAC3CanonicalExtraFields(const MatroskaAudioProbe& probe, bool dependent,
                                                    std::string_view sourceMedium, const AC3Info& r) {
  std::vector<JsonKV> out;
  const auto add = [&](std::string key, std::string value) { out.push_back({std::move(key), std::move(value), false}); };
  if (AC3ObjectAudio(probe, r)) {
    if (const auto index = AC3ComplexityIndex(r)) add("ComplexityIndex", std::to_string(*index));
    if (r.hasJOCDyn) add("NumberOfDynamicObjects", std::to_string(r.jocDynObjects));
    if (r.hasJOCBed && r.jocBedCount != 0) add("BedChannelCount", std::to_string(r.jocBedCount));
    if (r.hasJOCBed && !r.jocBedLayout.empty()) add("BedChannelConfiguration", r.jocBedLayout);
  }
  const bool eac3 = probe.format == "E-AC-3";
  if (r.bsid > 0) add("bsid", dependent ? "16" : std::to_string(r.bsid));
  if (r.hasDialnorm) add("dialnorm", std::to_string(r.dialnorm));
  if (r.hasCompr) add("compr", fmt::format("{:.2f}", r.comprDB));
  if (r.hasDynrng && (r.dynrngFirst || sourceMedium == "DVD-Video")) add("dynrng", fmt::format("{:.2f}", r.dynrngDB));
  if (r.acmod == 2 && (r.hasDsurmod || eac3)) add("dsurmod", std::to_string(r.dsurmod));
  const bool withDependent = dependent && r.hasDependentACMod;
  if (r.acmod > 0) add("acmod", withDependent ? fmt::format("{} / {}", r.acmod, r.dependentACMod) : std::to_string(r.acmod));
  if (r.lfeon >= 0) add("lfeon", withDependent ? fmt::format("{} / {}", r.lfeon, r.dependentLFE) : std::to_string(r.lfeon));
  if (r.acmod != 2 && r.hasCmixlev) add("cmixlev", fmt::format("{:.1f}", r.cmixlevDB));
  if (r.acmod != 2 && r.hasSurmixlev) {
    add("surmixlev", fmt::format("{:.0f}", r.surmixlevDB) + (probe.format == "AC-3" || dependent ? " dB" : ""));
  }
  if (r.hasMixlevel && r.mixlevelFirst) add("mixlevel", std::to_string(r.mixlevel));
  if (r.hasRoomtyp && r.roomtypFirst && r.roomtyp != "Not indicated") add("roomtyp", r.roomtyp);
  if (r.acmod != 2 && r.hasDmixmod) add("dmixmod", r.dmixmod);
  if (r.hasAdconvtyp) add("adconvtyp", "HDCD");
  if (const AC3DialnormStats d = DialnormStats(r); d.ok) {
    add("dialnorm_Average", std::to_string(d.average));
    add("dialnorm_Minimum", std::to_string(d.minimum));
    if (d.maximum != d.minimum && d.maximum != r.dialnorm) add("dialnorm_Maximum", std::to_string(d.maximum));
  }
  for (const auto& [name, stats] : {std::pair{"compr", ComprStats(r)}, std::pair{"dynrng", DynrngStats(r)}}) {
    if (!stats.ok) continue;
    const std::string prefix = name;
    add(prefix + "_Average", fmt::format("{:.2f}", stats.average));
    add(prefix + "_Minimum", fmt::format("{:.2f}", stats.minimum));
    add(prefix + "_Maximum", fmt::format("{:.2f}", stats.maximum));
    add(prefix + "_Count", std::to_string(stats.count));
  }
  return out;
}

void ApplyMatroskaAC3CanonicalProbe(Stream* s, const MatroskaAudioProbe* probe, bool dependent, const AC3Info& r) {
  if (s == nullptr || probe == nullptr || s->canonicalSeed.empty()) return;
  const bool object = AC3ObjectAudio(*probe, r);
  constexpr std::string_view kAtmos = "Dolby Digital Plus with Dolby Atmos";
  if (dependent) {
    const std::string text = object ? "E-AC-3 JOC" : "E-AC-3";
    ReplaceCanonicalSeedFill(s, "Format", "AC-3", "Format", text);
    ReplaceCanonicalSeedText(s, "Format/Info", MapMatroskaFormatInfo(text));
    FillSame(s, "Format_Profile", "Blu-ray Disc", "Format profile");
    ReplaceCanonicalSeedFill(s, "Format_AdditionalFeatures", object ? "Dep JOC" : "Dep", "", "");
    if (object) FillSame(s, "Format_Commercial_IfAny", kAtmos, "Commercial name");
  } else if (probe->format == "E-AC-3" && object) {
    ReplaceCanonicalSeedFill(s, "Format", "E-AC-3", "Format", "E-AC-3 JOC");
    ReplaceCanonicalSeedText(s, "Format/Info", "Enhanced AC-3 with Joint Object Coding");
    FillSame(s, "Format_Commercial_IfAny", kAtmos, "Commercial name");
    ReplaceCanonicalSeedFill(s, "Format_AdditionalFeatures", "JOC", "", "");
  }
  if (r.channels != 0) ReplaceCanonicalSeedFill(s, "Channels", std::to_string(r.channels), "Channel(s)", FormatChannels(r.channels));
  if (!r.layout.empty()) {
    FillSame(s, "ChannelLayout", MatroskaAC3ChannelLayout(r.layout), "Channel layout");
    std::string_view positions = AC3PositionsOfLayout(r.layout);
    if (positions.empty()) positions = PositionsOfSingleDigitCount(r.channels);
    FillPositionsShownInXML(s, positions);
  }
  if (dependent) {
    if (r.layout.find("Tfl") != std::string::npos || r.layout.find("Tfr") != std::string::npos) {
      FillPositionsShownInXML(s, "Front: L C R, Side: L R, LFE");
    } else if (r.channels == 8) {
      FillPositionsShownInXML(s, "Front: L C R, Side: L R, Back: L R, LFE");
    }
  }
  if (r.sampleRate > 0) {
    ReplaceCanonicalSeedFill(s, "SamplingRate", matroska_seed::ShortestDecimal(r.sampleRate), "Sampling rate",
                             FormatSampleRate(r.sampleRate));
  }
  if (r.frameRate > 0 && r.spf > 0) {
    ReplaceCanonicalSeedFill(s, "FrameRate", fmt::format("{:.3f}", r.frameRate), "Frame rate",
                             fmt::format("{:.3f} FPS ({} SPF)", r.frameRate, r.spf));
  }
  if (r.spf > 0) ReplaceCanonicalSeedFill(s, "SamplesPerFrame", std::to_string(r.spf), "", "");
  if (r.bitRateKbps > 0) {
    FillSame(s, "BitRate_Mode", "Constant", "Bit rate mode");
    const int64_t rate = r.bitRateKbps * 1000;
    const auto stored = StoredInteger(s, "BitRate");
    // A stored rate far from the frames' (one from statistics tags) is the better figure.
    if (!stored || *stored <= 0 || std::llabs(*stored - rate) <= 32) {
      ReplaceCanonicalSeedFill(s, "BitRate", std::to_string(rate), "Bit rate", FormatBitrate(static_cast<double>(rate)));
    }
  }
  FillSame(s, "Compression_Mode", "Lossy", "Compression mode");
  ReplaceCanonicalSeedFill(s, "Format_Settings_Endianness", "Big", "", "");
  std::string mode;
  if ((probe->format == "AC-3" || dependent) && r.hasDsurexmod) {
    if (r.dsurexmod == 2) mode = "Dolby Surround EX";
    if (r.dsurexmod == 3) mode = "Dolby Pro Logic IIz";
  }
  if (probe->format == "AC-3" && r.acmod == 2 && r.hasDsurmod && r.dsurmod == 2) mode = "Dolby Surround";
  if (!mode.empty()) FillSame(s, "Format_Settings_Mode", mode, "Format settings");
  if (!r.serviceKind.empty()) ReplaceCanonicalSeedText(s, "Service kind", r.serviceKind);
  static constexpr const char* kServiceCodes[] = {"CM", "ME", "VI", "HI", "D", "C", "E", "VO"};
  if (r.bsmod >= 0 && r.bsmod <= 7) {
    std::string value = kServiceCodes[r.bsmod];
    const auto stored = CanonicalSeedValue("ServiceKind", s);
    if (stored && !stored->empty() && *stored != value) value += " / " + *stored;
    ReplaceCanonicalSeedFill(s, "ServiceKind", value, "", "");
  }
  if (object) ApplyMatroskaAC3CanonicalJOCText(s, r);
  if (r.sampleRate > 0) {
    if (CanonicalSeedValue("Duration", s)) {
      if (const auto ms = StoredReal(s, "Duration"); ms && *ms > 0) {
        ReplaceCanonicalSeedFill(s, "SamplingCount", fmt::format("{:.0f}", std::round(r.sampleRate * *ms / 1000)), "", "");
      }
    } else if (r.spf > 0) {
      if (const auto frames = StoredInteger(s, "FrameCount")) {
        ReplaceCanonicalSeedFill(s, "SamplingCount", std::to_string(*frames * r.spf), "", "");
      }
    }
  }
  const std::string source = CanonicalSeedValue("OriginalSourceMedium", s).value_or("");
  const std::vector<JsonKV> extras = MatroskaAC3CanonicalExtraFields(*probe, dependent, source, r);
  if (!extras.empty()) {
    std::vector<StructuredMember> members;
    for (const JsonKV& kv : extras) members.push_back({kv.Key, StructuredNode::String(kv.Val)});
    AppendCanonicalSeedObjectMembers(s, "extra", members);
  }
}

}  // namespace strev::mediaanalyzer
