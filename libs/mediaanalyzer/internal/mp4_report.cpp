#include "mediaanalyzer/internal/mp4_report.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/language.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/mp4_canonical.h"
#include "mediaanalyzer/internal/mp4_meta.h"
#include "mediaanalyzer/internal/mp4_probe.h"
#include "mediaanalyzer/internal/mp4_timing.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"
#include "mediaanalyzer/internal/writing_app.h"
#include "mediaanalyzer/internal/x264_scan.h"

namespace strev::mediaanalyzer {

namespace {

// The shortest digits that read back as the same double, never with an exponent.
std::string MP4ShortestPlainDecimal(double value) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return fmt::format("{:.3f}", value);
  return std::string(buffer, result.ptr);
}

bool MP4IsBAMTech(const MP4Track& track) { return track.HandlerName.starts_with("BAMTech "); }

std::string MP4TrimBlanks(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

void MP4MergeExtraMembers(MP4TrackRun& run, const std::vector<JsonKV>& members) {
  MergeStructuredExtraNode(&run.extra, StructuredObjectFromKVs(members));
}

}  // namespace

StructuredNode MergeStructuredExtraNode(std::optional<StructuredNode>* target, const StructuredNode& node) {
  StructuredNode copy = node;
  if (target == nullptr || node.Kind != StructuredNodeKind::kObject) return copy;
  if (target->has_value() && (*target)->Kind == StructuredNodeKind::kObject) {
    for (const StructuredMember& member : node.Object) (*target)->Object.push_back(member);
  } else {
    *target = copy;
  }
  return copy;
}

bool MP4ShouldExposeMediaHeaderDuration(const MP4Track& track, std::string_view writingApplication) {
  if (track.mediaDurationTicks > 0 && track.sampleDurationTicks > 0 &&
      track.mediaDurationTicks != track.sampleDurationTicks) {
    return true;
  }
  return track.Kind == kKindVideo && writingApplication.starts_with("GPAC-");
}

MP4TrackRun StartMP4Track(const MP4Track& track, const MP4BranchState& state) {
  MP4TrackRun run;
  run.track = &track;
  run.builder = CanonicalStreamBuilder::New(track.Kind);
  const double p = MP4PresentationDurationSeconds(track);
  run.d = p;
  if (track.EditDuration > 0 && track.DurationSeconds > 0 && std::fabs(track.EditDuration - track.DurationSeconds) > 0.0005) {
    run.d = track.trackDurationTicks != 0 ? p : track.EditDuration;
    run.s = track.EditMediaTime > 0 ? track.DurationSeconds : 0;
  }
  if (MP4IsBAMTech(track)) {
    if (track.Kind == kKindAudio) {
      run.d = state.overallDuration;
    } else if (track.trackDurationTicks == 0) {
      run.d = track.DurationSeconds;
    }
  }
  if (run.s == 0 && track.EditMediaTime <= 0 && MP4HasDistinctSampleDuration(track)) {
    run.s = MP4SampleDurationSeconds(track);
  }
  if (track.Kind == kKindAudio && (track.sampleEntryType == "ac-3" || track.sampleEntryType == "ec-3") &&
      state.overallDuration > 0 && std::fabs(state.overallDuration - run.d) < 0.05) {
    run.d = state.overallDuration;
  }
  run.lookup = track.Fields;
  if (!track.Format.empty()) {
    bool replaced = false;
    for (Field& field : run.lookup) {
      if (field.Name == "Format") {
        field.Value = track.Format;
        replaced = true;
      }
    }
    if (!replaced) run.lookup.push_back(Field{"Format", track.Format});
  }
  return run;
}

void MP4TrackIdentity(MP4TrackRun& run) {
  const MP4Track& t = *run.track;
  if (t.ID != 0) {
    const std::string id = std::to_string(t.ID);
    run.builder.Fill("ID", id, "ID", id);
  }
  if (!t.Format.empty()) {
    const auto [format, features] = SplitAACFormat(t.Format);
    run.builder.Fill("Format", format, "Format", t.Format);
    if (!features.empty()) run.builder.Structured("Format_AdditionalFeatures", features);
  }
  const std::string title = MP4TrimBlanks(t.trackTitle.empty() ? t.HandlerName : t.trackTitle);
  if (!title.empty() && title != "SoundHandler" && title != "VideoHandler" && title != "MetaHandler" &&
      title != "SubtitleHandler") {
    run.builder.Fill("Title", title, "Title", title);
  }
  if (!t.LanguageCode.empty()) {
    const std::string code = NormalizeLanguageCode(t.LanguageCode);
    const std::string name = FormatLanguage(code);
    if (!name.empty()) run.builder.Fill("Language", code, "Language", name);
  }
}

void MP4TextCodecIdentity(MP4TrackRun& run) {
  const MP4Track& t = *run.track;
  if (t.Kind != kKindText || t.sampleEntryType.empty()) return;
  run.builder.Fill("CodecID", t.sampleEntryType, "Codec ID", t.sampleEntryType);
  if (!t.HandlerType.empty()) run.builder.Fill("MuxingMode", t.HandlerType, "Muxing mode", t.HandlerType);
}

void MP4VideoRotation(MP4TrackRun& run) {
  if (run.track->Kind != kKindVideo) return;
  run.facts.Set("Rotation", "0.000");
  run.builder.Structured("Rotation", "0.000");
}

void MP4TrackDates(MP4TrackRun& run) {
  const std::string encoded = FormatMP4UTCTime(run.track->CreationTime);
  if (encoded.empty()) return;
  run.builder.Fill("Encoded_Date", encoded, "Encoded date", encoded);
  const std::string tagged = FormatMP4UTCTime(run.track->ModificationTime);
  if (!tagged.empty()) run.builder.Fill("Tagged_Date", tagged, "Tagged date", tagged);
}

void MP4StructuredLanguage(MP4TrackRun& run) {
  if (run.track->LanguageCode.empty()) return;
  const std::string code = NormalizeLanguageCode(run.track->LanguageCode);
  if (code.empty()) return;
  run.facts.Set("Language", code);
  run.builder.OverrideStructured("Language", code);
}

namespace {

// The signed milliseconds between the last and the first sample delta; 0 when not computable.
int64_t MP4LastFrameMilliseconds(const MP4Track& t) {
  if (t.SampleDelta == 0 || t.LastSampleDelta == 0 || t.Timescale == 0 || t.SampleDelta == t.LastSampleDelta) return 0;
  const double diff = static_cast<double>(t.LastSampleDelta) - static_cast<double>(t.SampleDelta);
  return ClampToInt64(RoundHalfAwayFromZero(diff * 1000 / t.Timescale));
}

}  // namespace

void MP4DurationAndBitRate(MP4TrackRun& run) {
  const MP4Track& t = *run.track;
  if (!(run.d > 0)) return;
  const double basis = run.s > 0 && !MP4IsBAMTech(t) ? run.s : run.d;
  run.u = t.SampleBytes > 0 ? static_cast<double>(t.SampleBytes) * 8 / basis : 0;
  const std::string seconds = FormatJSONSeconds(run.d);
  run.facts.Set("Duration", seconds);
  run.builder.Fill("Duration", MP4ShortestPlainDecimal(run.d * 1000), "Duration", FormatDuration(run.d));
  run.builder.OverrideStructured("Duration", seconds);
  if (run.s > 0) {
    const std::string source = FormatJSONSeconds(run.s);
    run.facts.Set("Source_Duration", source);
    run.builder.Fill("Source_Duration", MP4ShortestPlainDecimal(run.s * 1000), "Source duration", FormatDuration(run.s));
    run.builder.OverrideStructured("Source_Duration", source);
    if (const int64_t lf = MP4LastFrameMilliseconds(t); lf != 0) {
      const std::string value = FormatJSONSeconds(static_cast<double>(lf) / 1000);
      run.facts.Set("Source_Duration_LastFrame", value);
      run.builder.Fill("Source_Duration_LastFrame", std::to_string(lf), "Source_Duration_LastFrame",
                       fmt::format("{} ms", lf));
      run.builder.OverrideStructured("Source_Duration_LastFrame", value);
    }
  }
  if (MP4IsBAMTech(t) && t.SampleDelta != 0 && t.LastSampleDelta != 0 && t.Timescale != 0 &&
      t.SampleDelta != t.LastSampleDelta) {
    if (const int64_t lf = MP4LastFrameMilliseconds(t); lf != 0) {
      const std::string value = FormatJSONSeconds(static_cast<double>(lf) / 1000);
      run.facts.Set("Duration_LastFrame", value);
      run.builder.Fill("Duration_LastFrame", std::to_string(lf), "Duration_LastFrame/String", fmt::format("{}ms", lf));
      run.builder.OverrideStructured("Duration_LastFrame", value);
    } else if (t.LastSampleDelta < t.SampleDelta) {
      run.facts.Set("Duration_LastFrame", "-0.000");
      run.builder.DirectStructured("Duration_LastFrame", "-0.000");
    }
  }
  if (run.u > 0 && MP4LookupField(run.lookup, "Bit rate").empty() && run.facts.Get("BitRate").empty()) {
    if (t.Kind != kKindVideo) run.builder.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Variable");
    const double rounded = t.Kind == kKindVideo || t.Kind == kKindText ? RoundHalfAwayFromZero(run.u) : std::floor(run.u);
    const std::string value = std::to_string(ClampToInt64(rounded));
    run.facts.Set("BitRate", value);
    run.builder.Fill("BitRate", value, "Bit rate", FormatBitrate(run.u));
  }
}

void MP4StreamSize(MP4TrackRun& run, const MP4BranchState& state) {
  const MP4Track& t = *run.track;
  if (t.SampleBytes == 0) return;
  const double bytes = static_cast<double>(t.SampleBytes);
  double size = bytes;
  double frames = 0;
  const bool timed = t.SampleDelta != 0 && t.SampleCount != 0 && t.Timescale != 0;
  if (run.s > 0 && run.d > 0) {
    if (MP4IsBAMTech(t)) {
      frames = static_cast<double>(t.SampleCount);
    } else if (t.Kind == kKindAudio && timed) {
      frames = run.d * t.Timescale / t.SampleDelta;
      const int64_t surplus = static_cast<int64_t>(t.SampleCount) - ClampToInt64(RoundHalfAwayFromZero(frames));
      if (surplus > 0 && t.SampleSizeTail.size() >= static_cast<size_t>(surplus)) {
        uint64_t sum = 0;
        for (size_t i = t.SampleSizeTail.size() - static_cast<size_t>(surplus); i < t.SampleSizeTail.size(); ++i) {
          sum += t.SampleSizeTail[i];
        }
        size = sum < t.SampleBytes ? static_cast<double>(t.SampleBytes - sum) : bytes;
      } else {
        size = RoundHalfAwayFromZero(bytes * run.d / run.s);
      }
    } else if (t.Kind == kKindAudio) {
      size = RoundHalfAwayFromZero(bytes * run.d / run.s);
    } else if (timed) {
      frames = run.d * t.Timescale / t.SampleDelta;
      if (RoundHalfAwayFromZero(frames) < static_cast<double>(t.SampleCount)) {
        if (frames > 0) {
          size = RoundHalfAwayFromZero(bytes * frames / static_cast<double>(t.SampleCount));
        } else if (run.u > 0) {
          size = RoundHalfAwayFromZero(run.d * run.u / 8);
        }
      }
    } else {
      size = run.u > 0 ? RoundHalfAwayFromZero(run.d * run.u * 0.125) : bytes;
    }
  }
  const int64_t streamSize = ClampToInt64(size);
  if (streamSize > 0) {
    const std::string value = std::to_string(streamSize);
    run.facts.Set("StreamSize", value);
    run.builder.Fill("StreamSize", value, "Stream size", FormatStreamSize(streamSize, state.fileSize));
  }
  if (t.Kind == kKindAudio && MP4LookupField(run.lookup, "Format").find("AAC") != std::string::npos &&
      t.DurationSeconds > 0 && streamSize > 0) {
    const double r = static_cast<double>(streamSize) * 8 / t.DurationSeconds;
    const double f = std::floor(r);
    const std::optional<int64_t> b = ParseInt(run.facts.Get("BitRate"));
    const bool same = b && *b == ClampToInt64(RoundHalfAwayFromZero(r));
    if (!same && (!b || *b < 1 || (*b % 1000 == 0 && *b % 8000 != 0) || MP4IsBAMTech(t)) && f > 0) {
      const std::string value = std::to_string(ClampToInt64(f));
      run.facts.Set("BitRate", value);
      run.builder.ReplaceText("Bit rate", FormatBitrate(f));
      run.builder.DirectStructured("BitRate", value);
    }
  }
  if (run.s > 0) {
    const std::string value = std::to_string(t.SampleBytes);
    run.facts.Set("Source_StreamSize", value);
    run.builder.Fill("Source_StreamSize", value, "Source stream size",
                     FormatStreamSize(static_cast<int64_t>(t.SampleBytes), state.fileSize));
    if (t.Kind == kKindAudio) {
      if (frames > 0) {
        const std::string count = std::to_string(ClampToInt64(RoundHalfAwayFromZero(frames)));
        run.facts.Set("FrameCount", count);
        run.builder.Structured("FrameCount", count);
      }
      if (t.SampleCount != 0) {
        run.facts.Set("Source_FrameCount", std::to_string(t.SampleCount));
        run.builder.Structured("Source_FrameCount", std::to_string(t.SampleCount));
      }
    }
  } else if (t.Kind == kKindAudio && t.SampleCount != 0 && run.facts.Get("FrameCount").empty()) {
    run.facts.Set("FrameCount", std::to_string(t.SampleCount));
    run.builder.Structured("FrameCount", std::to_string(t.SampleCount));
  }
}

void MP4AlternateGroupAndDefault(MP4TrackRun& run) {
  const MP4Track& t = *run.track;
  if (t.AlternateGroup == 0) return;
  const std::string group = std::to_string(t.AlternateGroup);
  run.builder.Fill("AlternateGroup", group, "Alternate group", group);
  if (t.Kind != kKindVideo) {
    const std::string yes = t.Default ? "Yes" : "No";
    run.builder.Fill("Default", yes, "Default", yes);
  }
}

void MP4SourceDelay(MP4TrackRun& run) {
  if (run.track->Kind != kKindAudio) return;
  const int64_t delay = ClampToInt64(RoundHalfAwayFromZero(MP4EditSourceDelaySeconds(*run.track) * 1000));
  if (delay == 0) return;
  MP4MergeExtraMembers(run, {{"Source_Delay", std::to_string(delay)}, {"Source_Delay_Source", "Container"}});
}

void MP4TimingExtras(MP4TrackRun& run, const MP4BranchState& state) {
  const MP4Track& t = *run.track;
  std::vector<JsonKV> members;
  if (t.DurationSeconds > 0 && MP4ShouldExposeMediaHeaderDuration(t, state.writingApplication)) {
    members.push_back({"mdhd_Duration", std::to_string(MP4RoundedDurationMilliseconds(t.DurationSeconds))});
  }
  if (t.Kind == kKindVideo) {
    if (!t.chapterTrackRefs.empty()) members.push_back({"Menus", std::to_string(t.chapterTrackRefs.front())});
    const std::string box = MP4LookupField(run.lookup, "Codec configuration box");
    if (!members.empty() && !box.empty()) {
      members.push_back({"CodecConfigurationBox", t.hasDolbyVision ? std::string("hvcC+dvvC") : box});
    }
  }
  if (!members.empty()) MP4MergeExtraMembers(run, members);
}

Stream FinishMP4Track(MP4TrackRun& run) {
  run.facts.facts().Apply(&run.builder);
  if (run.extra) {
    if (run.track->Kind == kKindAudio && !run.track->canonicalSeed.empty()) {
      Stream seedOnly;
      seedOnly.Kind = run.track->Kind;
      seedOnly.canonicalSeed = run.track->canonicalSeed;
      if (const StructuredNode* node = CanonicalSeedStructuredNode(&seedOnly, "extra")) {
        MergeStructuredExtraNode(&run.extra, *node);
      }
    }
    run.builder.OverrideStructuredNode("extra", *run.extra);
  }
  return run.builder.Snapshot(false, false, false, false);
}

Stream BuildMP4MovieChapterMenu(const std::vector<MP4Chapter>& chapters) {
  CanonicalStreamBuilder builder = CanonicalStreamBuilder::New(kKindMenu);
  std::vector<JsonKV> members;
  for (const MP4Chapter& chapter : chapters) {
    builder.Text(FormatMP4ChapterTimeText(chapter.startMs), chapter.title);
    members.push_back({"_" + FormatMP4ChapterTimeKey(chapter.startMs), chapter.title});
  }
  builder.StructuredNode("extra", StructuredObjectFromKVs(members));
  return builder.Snapshot(true, true, false, false);
}

Result<MP4BranchResult> AssembleMP4Report(MatroskaSource& file, int64_t fileSize, Stream& general) {
  MP4BranchResult result;
  const std::optional<MP4Info> parsed = TRY(ParseMP4(file, fileSize));
  if (!parsed) return result;
  const MP4Info& info = *parsed;

  MP4BranchState state;
  state.fileSize = fileSize;
  double overall = info.Container.DurationSeconds;
  for (const MP4Track& track : info.Tracks) {
    if (track.DurationSeconds > overall + 0.5) overall = track.DurationSeconds;
    if (track.EditDuration > overall + 0.5) overall = track.EditDuration;
  }
  state.overallDuration = overall;
  result.container.DurationSeconds = overall;

  CanonicalStructuredFacts facts;
  for (const Field& field : info.General) {
    AppendFieldUnique(general.Fields, field.Name, field.Value);
    if (field.Name == "Album") facts.SetSame("Album", field.Value);
    if (field.Name == "Title") {
      facts.SetSame("Title", field.Value);
      facts.SetSame("Movie", field.Value);
    }
    if (field.Name == "Comment") facts.SetSame("Comment", field.Value);
    if (field.Name == "Writing application") {
      state.writingApplication = field.Value;
      const WritingApplicationParts app = SplitWritingApplication(field.Value);
      if ((app.name == "DVDFab" && !app.version.empty()) || ExposeWritingApplicationComponents(app.name, app.version)) {
        facts.SetSame("Encoded_Application_Name", app.name);
        facts.SetSame("Encoded_Application_Version", app.version);
      }
    }
  }
  if (const std::string encoded = FormatMP4UTCTime(info.MovieCreationTime); !encoded.empty()) {
    AppendFieldUnique(general.Fields, "Encoded date", encoded);
    if (const std::string tagged = FormatMP4UTCTime(info.MovieModificationTime); !tagged.empty()) {
      AppendFieldUnique(general.Fields, "Tagged date", tagged);
    }
  }
  if (overall > 0) {
    facts.Set("Duration", std::to_string(ClampToInt64(RoundHalfAwayFromZero(overall * 1000))), FormatJSONSeconds(overall));
  }
  if (const auto rate = OverallBitRateValue(fileSize, overall)) facts.SetSame("OverallBitRate", *rate);
  if (const std::optional<MP4Layout> layout = TRY(MP4TopLevelSizes(file, fileSize))) {
    facts.SetSame("HeaderSize", std::to_string(layout->header));
    facts.SetSame("DataSize", std::to_string(layout->data));
    facts.SetSame("FooterSize", std::to_string(layout->footer));
    facts.SetSame("IsStreamable", layout->moovFirst ? "Yes" : "No");
  }

  state.x264 = TRY(ScanX264InfoAt(file, fileSize));

  std::string generalFrameCount;
  for (const MP4Track& track : info.Tracks) {
    if (track.Kind == kKindMenu) {
      result.streams.push_back(TRY(BuildMP4ChapterMenu(file, track)));
      continue;
    }
    MP4TrackRun run = StartMP4Track(track, state);
    MP4TrackIdentity(run);
    MP4TextCodecIdentity(run);
    if (!track.canonicalSeed.empty()) run.builder.ImportCanonicalSeed(track.canonicalSeed);
    run.facts = MP4StructuredFacts(track.canonicalSeed);
    MP4VideoRotation(run);
    MP4TrackDates(run);
    MP4StructuredLanguage(run);
    MP4DurationAndBitRate(run);
    MP4StreamSize(run, state);
    MP4VideoFrameFacts(run, &generalFrameCount);
    MP4TextFrameFacts(run);
    MP4PictureFacts(run);
    TRY(MP4AC3FirstSample(run, file, fileSize));
    TRY(MP4AC3ProbeStep(run, file));
    TRY(MP4HEVCProbeStep(run, file));
    TRY(MP4AVCProbeStep(run, file, state));
    MP4OpusFirstFrame(run);
    MP4AlternateGroupAndDefault(run);
    MP4SourceDelay(run);
    MP4WritingLibrary(run, state);
    MP4X264NominalBitRate(run, state);
    MP4AudioFinishing(run);
    MP4TimingExtras(run, state);
    result.streams.push_back(FinishMP4Track(run));
  }
  if (!info.Chapters.empty()) result.streams.push_back(BuildMP4MovieChapterMenu(info.Chapters));

  for (const Stream& stream : result.streams) {
    const std::string mode = CanonicalSeedValue("BitRate_Mode", &stream).value_or("");
    if (mode == "VBR" || mode == "Variable") {
      facts.SetSame("OverallBitRate_Mode", "VBR");
      AppendFieldUnique(general.Fields, "Overall bit rate mode", "Variable");
      break;
    }
  }
  if (!generalFrameCount.empty()) facts.SetSame("FrameCount", generalFrameCount);
  if (const auto remaining = RemainingStreamSizeValue(fileSize, SumCanonicalStreamSizes(result.streams))) {
    facts.SetSame("StreamSize", *remaining);
  }
  facts.ApplyToStream(&general);
  if (!info.GeneralExtra.empty()) {
    CanonicalStreamBuilder builder = CanonicalStreamBuilder::New(kKindGeneral);
    builder.ImportCanonicalSeed(general.canonicalSeed);
    builder.StructuredNode("extra", StructuredObjectFromKVs(info.GeneralExtra));
    general.canonicalSeed = builder.Snapshot(false, false, false, false).canonicalSeed;
  }
  return result;
}

}  // namespace strev::mediaanalyzer
