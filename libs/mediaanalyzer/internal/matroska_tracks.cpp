#include "mediaanalyzer/internal/matroska_tracks.h"

#include <fmt/format.h>

#include <cmath>

#include "base/strings.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/language.h"
#include "mediaanalyzer/internal/matroska_codec_ids.h"
#include "mediaanalyzer/internal/matroska_text_seed.h"
#include "mediaanalyzer/internal/matroska_track_parse.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace matroska_track {

bool TextContains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
std::string Decimal(uint64_t n) { return std::to_string(n); }

namespace {

std::string WithoutTrailingNULs(EbmlBytes payload) {
  std::string text = EbmlText(payload);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

void ReadInto(EbmlBytes payload, uint64_t& to) {
  if (const auto v = ReadEbmlUnsigned(payload)) to = *v;
}

}  // namespace

EntryValues ReadEntryValues(EbmlBytes entry) {
  EntryValues v;
  WalkEbml(entry, [&](const EbmlElement& e) {
    const EbmlBytes d = e.data;
    switch (e.id) {
      case 0x83: ReadInto(d, v.trackType); break;
      case 0xD7: ReadInto(d, v.trackNumber); break;
      case 0x73C5: ReadInto(d, v.trackUID); break;
      case 0x536E: v.name = std::string(TrimSpace(WithoutTrailingNULs(d))); break;
      case 0x22B59C: v.language = WithoutTrailingNULs(d), v.hasLanguage = true; break;
      case 0x22B59D: v.languageBCP47 = WithoutTrailingNULs(d), v.hasLanguageBCP47 = true; break;
      case 0x86: v.codecID = EbmlText(d); break;
      case 0x63A2: v.codecPrivate = d; break;
      case 0x258688: v.codecName = EbmlText(d); break;
      case 0x56AA: v.codecDelay = ReadEbmlUnsigned(d).value_or(0); break;
      case 0x56BB: v.seekPreRoll = ReadEbmlUnsigned(d).value_or(0); break;
      case 0x6D80:
        if (MatroskaCompression c = ParseMatroskaTrackCompression(d); c.ok) {
          v.compressionAlgorithm = c.algorithm;
          v.compressionSettings = std::move(c.settings);
          v.hasCompression = true;
        }
        break;
      case 0x88:
        if (const auto f = ReadEbmlUnsigned(d)) v.flagDefault = *f != 0;
        break;
      case 0x55AA:
        if (const auto f = ReadEbmlUnsigned(d)) v.flagForced = *f != 0;
        break;
      case 0x55AB:
        if (const auto f = ReadEbmlUnsigned(d)) v.hearingImpaired = *f != 0;
        break;
      case 0x55AE:
        if (const auto f = ReadEbmlUnsigned(d)) v.original = *f != 0;
        break;
      case 0x55AF:
        if (const auto f = ReadEbmlUnsigned(d)) v.commentary = *f != 0;
        break;
      case 0x537F:
        if (const auto o = ReadEbmlSigned(d)) v.trackOffset = *o;
        break;
      case 0x6264:
        if (const auto b = ReadEbmlUnsigned(d)) {
          v.bitRate = *b;
        } else if (const auto f = ReadEbmlFloat(d); f && *f >= 0 && *f < 1.8e19) {
          v.bitRate = static_cast<uint64_t>(std::round(*f));
        }
        break;
      case 0x23E383: ReadInto(d, v.defaultDuration); break;
      case 0xE0: v.video = ParseMatroskaVideo(d); break;
      case 0xE1: {
        const MatroskaAudioInfo a = ParseMatroskaAudio(d);
        if (a.channels > 0) v.channels = a.channels, v.channelsKnown = true;
        if (a.bitDepth > 0) v.bitDepth = a.bitDepth;
        if (a.outputSamplingFrequency > 0) {
          v.samplingRate = a.outputSamplingFrequency;
        } else if (a.samplingFrequency > 0) {
          v.samplingRate = a.samplingFrequency;
        }
        if (a.samplingFrequency > 0) v.baseSamplingRate = a.samplingFrequency;
        break;
      }
      default: break;
    }
  });
  return v;
}

namespace {

void ComputeTrackDuration(TrackState& t) {
  if ((t.kind != "Video" && t.kind != "Audio") || !(t.durationSeconds > 0)) return;
  double seconds = t.durationSeconds;
  if (t.format == "MPEG Audio") {
    const uint64_t delay = t.v.codecDelay + t.v.seekPreRoll;
    if (delay != 0) {
      const double offset = std::abs(static_cast<double>(t.v.trackOffset));
      seconds -= (static_cast<double>(delay) + offset) / 1e9;
    }
  }
  t.trackDuration = seconds;
  t.roundedTrackDuration = std::round(seconds * 1000) / 1000;
}

void BuildCommonTextHead(TrackState& t) {
  t.fields.push_back({"Format", t.format});
  if (t.v.trackNumber != 0) t.fields.push_back({"ID", Decimal(t.v.trackNumber)});
  if (!t.codecID.empty()) t.fields.push_back({"Codec ID", t.codecID});
  if (t.v.compressionAlgorithm == 3) {
    t.fields = InsertFieldBefore(std::move(t.fields), "Muxing mode", "Header stripping", "Codec ID");
  } else if (t.kind == "Text" && t.v.hasCompression && t.v.compressionAlgorithm == 0) {
    t.fields = InsertFieldBefore(std::move(t.fields), "Muxing mode", "zlib", "Codec ID");
  }
  if (t.codecID == "S_TEXT/UTF8") t.fields.push_back({"Codec ID/Info", "UTF-8 Plain Text"});
  if (const std::string_view info = MapMatroskaFormatInfo(t.format); !info.empty()) {
    t.fields.push_back({"Format/Info", std::string(info)});
  }
}

void BuildCommonTextTail(TrackState& t) {
  t.fields.push_back({"Default", t.isDefault ? "Yes" : "No"});
  t.fields.push_back({"Forced", t.isForced ? "Yes" : "No"});
  if (!t.displayLanguage.empty()) {
    t.fields = InsertFieldBefore(std::move(t.fields), "Language", t.displayLanguage, "Default");
  }
  if (!t.v.name.empty()) {
    t.fields =
        InsertFieldBefore(std::move(t.fields), "Title", t.v.name, t.languageCode.empty() ? "Default" : "Language");
  }
}

bool HasNonEmptyField(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name && !f.Value.empty()) return true;
  }
  return false;
}

std::vector<FieldEntry> TextSeed(const TrackState& t) {
  MatroskaTextSeedInput in;
  in.format = t.format;
  in.codecID = t.codecID;
  in.trackNumber = t.v.trackNumber;
  in.trackUID = t.v.trackUID;
  in.compressionAlgorithm = t.v.compressionAlgorithm;
  in.compressed = t.v.hasCompression;
  in.isDefault = t.isDefault;
  in.title = t.v.name;
  in.language = t.languageCode;
  in.languageTag = t.rawLanguage;
  in.forced = t.isForced;
  in.serviceKinds = t.serviceKinds;
  return MatroskaTextCanonicalSeed(in);
}

}  // namespace

}  // namespace matroska_track

using namespace matroska_track;

const MatroskaTrackCarry& MatroskaCarryOf(const Stream& stream) {
  static const MatroskaTrackCarry kEmpty;
  return stream.mkvTrack ? *stream.mkvTrack : kEmpty;
}

bool ParseCanonicalMatroskaTrackEntry(EbmlBytes entry, int durationPrecision, uint64_t timecodeScale,
                                      double durationSeconds, Stream& out) {
  out = Stream{};
  TrackState t;
  t.entry = entry;
  t.v = ReadEntryValues(entry);
  t.durationPrecision = durationPrecision;
  t.timecodeScale = timecodeScale;
  t.durationSeconds = durationSeconds;

  const EntryValues& v = t.v;
  std::string language = v.language;
  if (!v.hasLanguage && !v.hasLanguageBCP47) language = "eng";
  t.rawLanguage = v.hasLanguageBCP47 ? v.languageBCP47 : language;
  t.languageCode = NormalizeLanguageCode(t.rawLanguage);
  t.displayLanguage = FormatLanguage(t.rawLanguage);

  const MatroskaCodecKind mapped = MapMatroskaCodecID(v.codecID, v.trackType);
  if (mapped.kind.empty()) return false;
  t.kind = mapped.kind;
  t.format = mapped.format;
  t.codecID = v.codecID;
  t.isDefault = v.flagDefault.value_or(true);
  t.isForced = v.flagForced.value_or(false);
  if (v.hearingImpaired) t.serviceKinds.push_back("HI");
  if (v.original) t.serviceKinds.push_back("O");
  if (v.commentary) t.serviceKinds.push_back("C");
  if (t.kind == "Audio" && t.v.channels == 0) t.v.channels = 1;

  if (t.kind == "Video") {
    RefineVideo(t);
    MergeVideoColour(t);
  } else if (t.kind == "Audio") {
    RefineAudio(t);
  }
  ComputeTrackDuration(t);

  BuildCommonTextHead(t);
  if (t.kind == "Audio") AppendAudioCodecText(t);
  if (t.kind == "Video") {
    AppendVideoText(t);
  } else if (t.kind == "Audio") {
    AppendAudioText(t);
  }
  BuildCommonTextTail(t);
  if (t.kind == "Video" && t.roundedTrackDuration > 0 && !HasNonEmptyField(t.fields, "Duration")) {
    t.fields.push_back({"Duration", FormatDuration(t.roundedTrackDuration)});
  }
  const bool assLike = t.codecID == "S_TEXT/ASS" || t.codecID == "S_TEXT/SSA";
  if (t.kind == "Text" && assLike) {
    t.fields = InsertFieldBefore(std::move(t.fields), "Compression mode", "Lossless", "Default");
  }

  // Deferred facts, in their fixed order.
  MatroskaDeferredFacts& d = t.deferred;
  if (t.kind == "Audio") SetAudioDepthAndPCMFacts(t);
  if (t.format == "VC-1" && t.vc1.BufferSize >= 1) d.Set("BufferSize", std::to_string(t.vc1.BufferSize));
  if (v.trackNumber != 0) d.Set("StreamOrder", Decimal(v.trackNumber - 1));
  if (t.kind == "Audio") SetOpusLayoutFacts(t);
  if (v.trackUID != 0) d.Set("UniqueID", Decimal(v.trackUID));
  if (v.bitRate != 0 && t.kind != "Video") d.Set("BitRate", Decimal(v.bitRate));
  d.Set("Language", t.languageCode);
  std::string serviceKinds;
  for (const std::string& k : t.serviceKinds) serviceKinds += (serviceKinds.empty() ? "" : " / ") + k;
  d.Set("ServiceKind", serviceKinds);
  if (t.kind == "Audio") SetAACFacts(t);
  if (t.kind == "Text" && v.hasCompression && v.compressionAlgorithm == 0) d.Set("MuxingMode", "zlib");
  if (t.kind == "Audio") SetFLACAndVorbisFacts(t);
  if (t.kind == "Video" || t.kind == "Audio") {
    d.Set("Delay", "0.000");
    d.Set("Delay_Source", "Container");
    if (t.kind == "Audio") d.Set("Video_Delay", "0.000");
  }
  if (t.kind == "Video") SetVideoDeferredFacts(t);
  if (t.trackDuration > 0) {
    d.Set("Duration", t.durationPrecision >= 4 ? fmt::format("{:.9f}", t.trackDuration)
                                               : fmt::format("{:.3f}", t.roundedTrackDuration));
  }
  if (t.kind == "Text" && assLike) d.Set("Compression_Mode", "Lossless");

  // The stream.
  t.carry.trackOffsetNs = v.trackOffset;
  t.carry.stereoMode = v.video.stereoMode;
  t.carry.defaultDuration = v.defaultDuration;
  t.carry.timecodeScale = timecodeScale;
  if (v.compressionAlgorithm == 3 && !v.compressionSettings.empty()) t.carry.headerStripBytes = v.compressionSettings;
  if ((t.kind == "Video" && t.format == "MPEG Video") || (t.kind == "Audio" && t.codecID.starts_with("A_AAC"))) {
    t.carry.codecPrivate.assign(v.codecPrivate.begin(), v.codecPrivate.end());
  }
  out.Kind = t.kind;
  out.Fields = std::move(t.fields);
  out.mkvOmitDerivedFLACLayout = t.omitFLACLayout;
  out.matroskaDeferredFacts = std::move(t.deferred);
  if (t.kind == "Text") {
    out.canonicalSeed = TextSeed(t);
  } else if (t.kind == "Audio") {
    out.canonicalSeed = AudioSeed(t);
  } else {
    out.canonicalSeed = VideoSeed(t);
    AdjustVideoSeedAfterBuild(t, out);
  }
  out.mkvTrack = std::make_shared<const MatroskaTrackCarry>(std::move(t.carry));
  return true;
}

MatroskaTracks ParseMatroskaTracks(EbmlBytes payload, int durationPrecision, uint64_t timecodeScale,
                                   double durationSeconds) {
  MatroskaTracks result;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id != 0xAE) return;
    Stream stream;
    if (!ParseCanonicalMatroskaTrackEntry(e.data, durationPrecision, timecodeScale, durationSeconds, stream)) return;
    const std::string order = std::to_string(result.streams.size());
    ReplaceCanonicalSeedFill(&stream, "StreamOrder", order, "", "");
    if (stream.matroskaDeferredFacts) stream.matroskaDeferredFacts->Set("StreamOrder", order);
    result.streams.push_back(std::move(stream));
  });
  result.ok = !result.streams.empty();
  return result;
}

}  // namespace strev::mediaanalyzer
