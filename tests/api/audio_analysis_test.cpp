#include "api/audio_analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "api/failure.h"
#include "json/codec.h"

namespace strev::api {
namespace audio_analysis_test {

std::string ErrorText(const Result<void>& r) { return r ? std::string("<ok>") : r.error().message(); }

TEST(AudioAnalysisFailureTest, ValidatesCodeExactlyAndMessageNotBlank) {
  EXPECT_TRUE(validateAudioAnalysisFailure(AudioFailureNoAudio, "No audio track."));
  EXPECT_EQ(ErrorText(validateAudioAnalysisFailure(AudioAnalysisFailureCode("No_Audio"), "x")),
            "failure code is invalid");
  EXPECT_EQ(ErrorText(validateAudioAnalysisFailure(AudioAnalysisFailureCode(""), "x")), "failure code is invalid");
  EXPECT_EQ(ErrorText(validateAudioAnalysisFailure(AudioFailureDecodeFailed, " \t\n")), "failure message is required");
}

TEST(AudioAnalysisFailureTest, ErrorNeverHoldsAnInvalidFailureAndKeepsItsCause) {
  const Error cause = Error::Sentinel("ffmpeg exited 1");
  struct Case {
    std::string name;
    AudioAnalysisFailureCode code;
    std::string message;
    AudioAnalysisFailure want;
  };
  const std::vector<Case> cases = {
      {"valid", AudioFailureDecodeFailed, "Decoding failed.", {AudioFailureDecodeFailed, "Decoding failed."}},
      {"unknown code",
       AudioAnalysisFailureCode("exploded"),
       "Boom.",
       {AudioFailureResourceUnavailable, "audio analysis resources are unavailable"}},
      {"blank message",
       AudioFailureNoAudio,
       "  ",
       {AudioFailureResourceUnavailable, "audio analysis resources are unavailable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error err = NewAudioAnalysisError(c.code, c.message, cause);
    EXPECT_EQ(err.message(), c.want.Message);
    EXPECT_TRUE(err.Is(cause));
    const Error wrapped = Wrap(Wrap(err, "stage"), "core");
    auto failure = AsAudioAnalysisFailure(wrapped);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, c.want);
    EXPECT_TRUE(wrapped.Is(cause));
  }
  EXPECT_FALSE(AsAudioAnalysisFailure(Error::New("plain")).has_value());
  // An operation failure carrying a cause still exposes the audio failure below it.
  const Error op = NewOperationError(OperationFailure{FailureAudioAnalysisFailed},
                                     NewAudioAnalysisError(AudioFailureNoAudio, "None."));
  ASSERT_TRUE(AsAudioAnalysisFailure(op).has_value());
  EXPECT_EQ(AsAudioAnalysisFailure(op)->Code, AudioFailureNoAudio);
}

TEST(AudioAnalysisResourceLimitsTest, DefaultsAndBounds) {
  EXPECT_EQ(AudioAnalysisResourceLimits{0}.normalize()->DecoderThreads, 2);
  EXPECT_EQ(AudioAnalysisResourceLimits{1}.normalize()->DecoderThreads, 1);
  EXPECT_EQ(AudioAnalysisResourceLimits{16}.normalize()->DecoderThreads, 16);
  for (int64_t bad : {int64_t{17}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
    auto r = AudioAnalysisResourceLimits{bad}.normalize();
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "audio analysis decoder threads must be between 1 and 16");
  }
}

AudioAnalysisInstructions Instructions() {
  AudioAnalysisInstructions in;
  in.Release = ReleaseRef{"/media/Film.2020.mkv", 3};
  in.ResourceID = " file:1 ";
  in.Selection = AudioAnalysisSelectionSelected;
  in.TrackIDs = {" a1 ", "a2"};
  in.Variants = {AudioAnalysisVariantStats, AudioAnalysisVariantWaveform};
  return in;
}

TEST(AudioAnalysisInstructionsTest, NormalizeTrimsAndFillsDefaultsWithoutChangingReceiver) {
  const AudioAnalysisInstructions in = Instructions();
  auto out = in.Normalize();
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->ResourceID, "file:1");
  EXPECT_EQ(out->TrackIDs, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(out->ProfileVersion, "audio-analysis-v3");
  EXPECT_EQ(out->ResourceLimits.DecoderThreads, 2);
  EXPECT_EQ(in, Instructions());
  EXPECT_EQ(*json::Marshal(*out),
            R"({"release":{"SourcePath":"/media/Film.2020.mkv","Generation":3},"resourceId":"file:1",)"
            R"("selection":"selected","trackIds":["a1","a2"],"variants":["stats","waveform"],)"
            R"("profileVersion":"audio-analysis-v3","resourceLimits":{"decoderThreads":2}})");
  // Unset decoder threads are left out of the instructions' JSON.
  EXPECT_NE(json::Marshal(in)->find(R"("resourceLimits":{})"), std::string::npos);
}

TEST(AudioAnalysisInstructionsTest, NormalizeRulesInOrder) {
  struct Case {
    std::string name;
    std::function<void(AudioAnalysisInstructions&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"threads before release",
       [](auto& i) {
         i.ResourceLimits.DecoderThreads = 17;
         i.Release = {};
       },
       "audio analysis decoder threads must be between 1 and 16"},
      {"generation zero", [](auto& i) { i.Release.Generation = 0; }, "audio analysis release reference is required"},
      {"blank source path", [](auto& i) { i.Release.SourcePath = "  "; },
       "audio analysis release reference is required"},
      {"blank resource", [](auto& i) { i.ResourceID = " \t"; }, "audio analysis resource ID is required"},
      {"no selection", [](auto& i) { i.Selection = {}; }, "audio analysis selection mode is invalid"},
      {"selection case", [](auto& i) { i.Selection = AudioAnalysisSelectionMode("All"); },
       "audio analysis selection mode is invalid"},
      {"blank track",
       [](auto& i) {
         i.TrackIDs = {"a1", " "};
       },
       "audio analysis track IDs must not be empty"},
      {"tracks equal after trim",
       [](auto& i) {
         i.TrackIDs = {"a1", " a1"};
       },
       "audio analysis track IDs must be unique"},
      {"no tracks", [](auto& i) { i.TrackIDs.clear(); }, "audio analysis requires at least one track"},
      {"unknown variant", [](auto& i) { i.Variants = {AudioAnalysisVariant("histogram")}; },
       "audio analysis output variant is invalid"},
      {"repeated variant",
       [](auto& i) {
         i.Variants = {AudioAnalysisVariantStats, AudioAnalysisVariantStats};
       },
       "audio analysis variants must be unique"},
      {"no variants", [](auto& i) { i.Variants.clear(); }, "audio analysis requires at least one output variant"},
      {"old profile", [](auto& i) { i.ProfileVersion = "audio-analysis-v2"; }, "audio analysis profile is unsupported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioAnalysisInstructions in = Instructions();
    c.mutate(in);
    auto out = in.Normalize();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), c.want);
  }
  AudioAnalysisInstructions padded = Instructions();
  padded.ProfileVersion = " audio-analysis-v3 ";
  EXPECT_TRUE(padded.Normalize());
}

AudioAnalysisArtifact Completed(std::string id, AudioAnalysisVariant variant) {
  AudioAnalysisArtifact a;
  a.ID = PublicResourceID(std::move(id));
  a.Variant = variant;
  a.Status = StageStatusCompleted;
  if (variant == AudioAnalysisVariantStats) {
    a.Text = "peak -1.0 dBFS";
  } else {
    a.Width = 1200;
    a.Height = 900;
  }
  return a;
}

AudioAnalysisArtifact FailedArtifact(AudioAnalysisVariant variant) {
  AudioAnalysisArtifact a;
  a.Variant = variant;
  a.Status = StageStatusFailed;
  a.Failure = AudioAnalysisFailure{AudioFailureOutputFailed, "Writing the image failed."};
  return a;
}

AudioAnalysisTrackResult Track(std::string id, int64_t ordinal) {
  AudioAnalysisTrackResult t;
  t.TrackID = id;
  t.Ordinal = ordinal;
  t.Channels = 2;
  t.SampleRate = 48000;
  t.SampleFrames = 96000;
  t.Duration = 2.0;
  t.Status = StageStatusCompleted;
  t.Artifacts = {Completed(id + "-stats", AudioAnalysisVariantStats),
                 Completed(id + "-wave", AudioAnalysisVariantWaveform)};
  return t;
}

AudioAnalysisResult Result2() {
  AudioAnalysisResult r;
  r.ID = AudioAnalysisResultID("audio_1");
  r.WorkflowID = WorkflowID("workflow_1");
  r.Revision = 4;
  r.Release = ReleaseRef{"/media/Film.2020.mkv", 3};
  r.ResourceID = "file:1";
  r.ManifestFingerprint = "manifest";
  r.AttemptID = "attempt_1";
  r.Selection = AudioAnalysisSelectionSelected;
  r.TrackIDs = {"a1", "a2"};
  r.Variants = {AudioAnalysisVariantStats, AudioAnalysisVariantWaveform};
  r.ProfileVersion = "audio-analysis-v3";
  r.ResourceLimits.DecoderThreads = 2;
  r.Status = StageStatusCompleted;
  r.Tracks = {Track("a1", 1), Track("a2", 5)};
  r.CreatedAt = Time::FromUnix(1700000000);
  r.CompletedAt = Time::FromUnix(1700000060);
  return r;
}

TEST(AudioAnalysisResultTest, ValidBaselineAndAcceptedVariants) {
  struct Case {
    std::string name;
    std::function<void(AudioAnalysisResult&)> mutate;
  };
  const std::vector<Case> cases = {
      {"baseline", [](auto&) {}},
      {"stored v2 profile", [](auto& r) { r.ProfileVersion = "audio-analysis-v2"; }},
      {"padded v2 profile", [](auto& r) { r.ProfileVersion = " audio-analysis-v2 "; }},
      {"empty profile", [](auto& r) { r.ProfileVersion = ""; }},
      {"completion equals creation", [](auto& r) { r.CompletedAt = r.CreatedAt; }},
      {"rate zero track fails cleanly",
       [](auto& r) {
         auto& t = r.Tracks[1];
         t.Channels = 0;
         t.SampleRate = 0;
         t.SampleFrames = 0;
         t.Duration = 0;
         t.Status = StageStatusFailed;
         t.Artifacts.clear();
         t.Failure = AudioAnalysisFailure{AudioFailureUnsupportedCodec, "The codec is not supported."};
         r.Status = StageStatusPartial;
       }},
      {"partial track",
       [](auto& r) {
         r.Tracks[1].Artifacts[1] = FailedArtifact(AudioAnalysisVariantWaveform);
         r.Tracks[1].Status = StageStatusPartial;
         r.Status = StageStatusPartial;
       }},
      {"every track failed",
       [](auto& r) {
         for (auto& t : r.Tracks) {
           t.Artifacts = {FailedArtifact(AudioAnalysisVariantStats)};
           t.Status = StageStatusFailed;
         }
         r.Status = StageStatusFailed;
       }},
      {"canceled whatever its counts", [](auto& r) { r.Status = StageStatusCanceled; }},
      {"interrupted", [](auto& r) { r.Status = StageStatusInterrupted; }},
      {"unavailable", [](auto& r) { r.Status = StageStatusUnavailable; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioAnalysisResult r = Result2();
    c.mutate(r);
    EXPECT_EQ(ErrorText(r.Validate()), "<ok>");
  }
}

TEST(AudioAnalysisResultTest, EachRuleHasAFailingCase) {
  struct Case {
    std::string name;
    std::function<void(AudioAnalysisResult&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"blank id", [](auto& r) { r.ID = AudioAnalysisResultID(" "); }, "audio analysis: snapshot id is required"},
      {"revision zero", [](auto& r) { r.Revision = 0; }, "audio analysis: snapshot revision must be positive"},
      {"no creation time", [](auto& r) { r.CreatedAt = Time(); }, "audio analysis: snapshot creation time is required"},
      {"blank workflow", [](auto& r) { r.WorkflowID = WorkflowID(" "); },
       "audio analysis requires workflow and release identity"},
      {"generation zero", [](auto& r) { r.Release.Generation = 0; },
       "audio analysis requires workflow and release identity"},
      {"blank attempt", [](auto& r) { r.AttemptID = ""; },
       "audio analysis requires resource, manifest, and attempt identity"},
      {"blank manifest", [](auto& r) { r.ManifestFingerprint = " "; },
       "audio analysis requires resource, manifest, and attempt identity"},
      {"other profile", [](auto& r) { r.ProfileVersion = "audio-analysis-v1"; },
       "audio analysis selection: audio analysis profile is unsupported"},
      {"bad selection", [](auto& r) { r.Selection = {}; },
       "audio analysis selection: audio analysis selection mode is invalid"},
      {"bad limits", [](auto& r) { r.ResourceLimits.DecoderThreads = 99; },
       "audio analysis selection: audio analysis decoder threads must be between 1 and 16"},
      {"no completion", [](auto& r) { r.CompletedAt.reset(); }, "terminal audio analysis requires completion time"},
      {"completion first", [](auto& r) { r.CompletedAt = Time::FromUnix(1699999999); },
       "audio analysis completion time precedes creation"},
      {"track count", [](auto& r) { r.Tracks.pop_back(); },
       "audio analysis result must contain one result per selected track"},
      {"id differs uses position", [](auto& r) { r.Tracks[1].TrackID = "a3"; },
       "audio analysis track 2 has invalid identity or decoded facts"},
      {"ordinal zero", [](auto& r) { r.Tracks[0].Ordinal = 0; },
       "audio analysis track 1 has invalid identity or decoded facts"},
      {"nine channels", [](auto& r) { r.Tracks[0].Channels = 9; },
       "audio analysis track 1 has invalid identity or decoded facts"},
      {"negative frames", [](auto& r) { r.Tracks[0].SampleFrames = -1; },
       "audio analysis track 1 has invalid identity or decoded facts"},
      {"NaN duration", [](auto& r) { r.Tracks[0].Duration = std::numeric_limits<double>::quiet_NaN(); },
       "audio analysis track 1 has invalid identity or decoded facts"},
      {"frames without rate",
       [](auto& r) {
         r.Tracks[1].SampleRate = 0;
         r.Tracks[1].SampleFrames = 1;
         r.Tracks[1].Duration = 0;
       },
       "audio analysis track 5 has duration without a sample rate"},
      {"duration off by a millisecond", [](auto& r) { r.Tracks[1].Duration = 2.001; },
       "audio analysis track 5 duration does not match its sample-frame count"},
      {"invalid track failure",
       [](auto& r) {
         r.Tracks[1].Failure = AudioAnalysisFailure{AudioAnalysisFailureCode("x"), "m"};
       },
       "audio analysis track 5 failure: failure code is invalid"},
      {"unrequested variant",
       [](auto& r) { r.Tracks[0].Artifacts[1] = Completed("a1-spec", AudioAnalysisVariantSpectrogram); },
       "audio analysis track 1 contains an unrequested artifact"},
      {"duplicate variant",
       [](auto& r) { r.Tracks[0].Artifacts[1] = Completed("a1-stats-2", AudioAnalysisVariantStats); },
       "audio analysis track 1 contains a duplicate artifact variant"},
      {"failed artifact without failure",
       [](auto& r) {
         r.Tracks[0].Artifacts[1] = FailedArtifact(AudioAnalysisVariantWaveform);
         r.Tracks[0].Artifacts[1].Failure.reset();
       },
       "audio analysis track 1 failed artifact requires failure detail"},
      {"failed artifact with invalid failure",
       [](auto& r) {
         r.Tracks[0].Artifacts[1] = FailedArtifact(AudioAnalysisVariantWaveform);
         r.Tracks[0].Artifacts[1].Failure->Message = "";
       },
       "audio analysis track 1 artifact failure: failure message is required"},
      {"completed artifact without id", [](auto& r) { r.Tracks[0].Artifacts[0].ID = PublicResourceID(); },
       "audio analysis track 1 completed artifact is invalid"},
      {"completed artifact with failure",
       [](auto& r) {
         r.Tracks[0].Artifacts[0].Failure = AudioAnalysisFailure{AudioFailureDecodeFailed, "x"};
       },
       "audio analysis track 1 completed artifact is invalid"},
      {"statistics too long", [](auto& r) { r.Tracks[0].Artifacts[0].Text = std::string(65537, 'x'); },
       "audio analysis track 1 completed statistics are invalid"},
      {"blank statistics", [](auto& r) { r.Tracks[0].Artifacts[0].Text = " \n"; },
       "audio analysis track 1 completed statistics are invalid"},
      {"statistics with size", [](auto& r) { r.Tracks[0].Artifacts[0].Width = 1; },
       "audio analysis track 1 completed statistics are invalid"},
      {"waveform with text", [](auto& r) { r.Tracks[0].Artifacts[1].Text = "x"; },
       "audio analysis track 1 completed image is invalid"},
      {"waveform without height", [](auto& r) { r.Tracks[0].Artifacts[1].Height = 0; },
       "audio analysis track 1 completed image is invalid"},
      {"artifact id reused across tracks", [](auto& r) { r.Tracks[1].Artifacts[0].ID = r.Tracks[0].Artifacts[0].ID; },
       "audio analysis artifact IDs must be unique"},
      {"artifact known non-terminal status", [](auto& r) { r.Tracks[0].Artifacts[0].Status = StageStatusRunning; },
       "audio analysis track 1 artifact has invalid terminal status \"running\""},
      {"artifact unknown status", [](auto& r) { r.Tracks[0].Artifacts[0].Status = StageStatus("done"); },
       "audio analysis track 1 artifact has unknown status \"done\""},
      {"failed track with completed output",
       [](auto& r) {
         r.Tracks[1].Status = StageStatusFailed;
         r.Tracks[1].Failure = AudioAnalysisFailure{AudioFailureDecodeFailed, "Decoding failed."};
       },
       "audio analysis track 5 failed without failure detail"},
      {"failed track without any detail",
       [](auto& r) {
         r.Tracks[1].Status = StageStatusFailed;
         r.Tracks[1].Artifacts.clear();
       },
       "audio analysis track 5 failed without failure detail"},
      {"partial track missing a variant",
       [](auto& r) {
         r.Tracks[1].Artifacts = {FailedArtifact(AudioAnalysisVariantWaveform)};
         r.Tracks[1].Status = StageStatusPartial;
       },
       "audio analysis track 5 partial result is incomplete"},
      {"partial track with everything completed", [](auto& r) { r.Tracks[1].Status = StageStatusPartial; },
       "audio analysis track 5 partial result is incomplete"},
      {"completed track missing a variant", [](auto& r) { r.Tracks[1].Artifacts.pop_back(); },
       "audio analysis track 5 completed without every requested artifact"},
      {"completed track without channels", [](auto& r) { r.Tracks[1].Channels = 0; },
       "audio analysis track 5 completed without every requested artifact"},
      {"completed track with failure",
       [](auto& r) {
         r.Tracks[1].Failure = AudioAnalysisFailure{AudioFailureDecodeFailed, "Decoding failed."};
       },
       "audio analysis track 5 completed without every requested artifact"},
      {"track non-terminal status", [](auto& r) { r.Tracks[1].Status = StageStatusSkipped; },
       "audio analysis track 5 has invalid terminal status \"skipped\""},
      {"track unknown status", [](auto& r) { r.Tracks[1].Status = StageStatus(""); },
       "audio analysis track 5 has unknown status \"\""},
      {"completed aggregate with failed work",
       [](auto& r) {
         r.Tracks[1].Artifacts[1] = FailedArtifact(AudioAnalysisVariantWaveform);
         r.Tracks[1].Status = StageStatusPartial;
       },
       "completed audio analysis requires only successful artifacts"},
      {"partial aggregate with only success", [](auto& r) { r.Status = StageStatusPartial; },
       "partial audio analysis requires successful and failed work"},
      {"failed aggregate with success", [](auto& r) { r.Status = StageStatusFailed; },
       "failed audio analysis requires only failed work"},
      {"aggregate not terminal", [](auto& r) { r.Status = StageStatusExecuted; },
       "audio analysis result must be terminal"},
      {"aggregate unknown", [](auto& r) { r.Status = StageStatus("Completed"); },
       "audio analysis result has unknown status \"Completed\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioAnalysisResult r = Result2();
    c.mutate(r);
    EXPECT_EQ(ErrorText(r.Validate()), c.want);
  }
}

TEST(AudioAnalysisResultTest, JsonUsesDocumentedKeysAndRoundTrips) {
  AudioAnalysisResult r = Result2();
  const std::string text = *json::Marshal(r);
  EXPECT_NE(text.find(R"("durationSeconds":2,"status":"completed")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("resourceLimits":{"decoderThreads":2})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("completedAt":"2023-11-14T22:14:20Z")"), std::string::npos) << text;
  AudioAnalysisResult back;
  ASSERT_TRUE(json::Unmarshal(text, back));
  EXPECT_EQ(back, r);
  EXPECT_TRUE(back.Validate());
}

}  // namespace audio_analysis_test
}  // namespace strev::api
