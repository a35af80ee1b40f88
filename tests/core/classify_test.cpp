// Failure classification: the fourteen ordered rules, the HDR and audio rules, and the
// core's error prefix.
#include <gtest/gtest.h>

#include <functional>

#include "api/active_input.h"
#include "api/audio_analysis.h"
#include "api/external_effects.h"
#include "api/hdr_failure.h"
#include "api/identity.h"
#include "api/preparation_input.h"
#include "api/source_facts.h"
#include "base/sentinels.h"
#include "core/classify.h"
#include "core/tracker_auth_errors.h"
#include "preparedrelease/content_identity.h"
#include "preparedrelease/errors.h"
#include "sourcelayout/sourcelayout.h"

namespace strev::core {
namespace classify_test {

const api::OperationKind kPrep{"preparation"};
const api::OperationKind kAudio = api::OperationKindAnalyzeAudio;

struct Case {
  std::string name;
  std::function<Error()> make;
  api::OperationKind operation;
  std::string code;
  std::string message;
  std::string recovery;
  std::string hdr_code = "";
  std::string audio_code = "";
};
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

Error wrapped(const Error& e) { return Wrap(Wrap(e, "inner step"), "outer step"); }

class ClassifyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ClassifyTest, Classifies) {
  const Case& c = GetParam();
  Error cause = c.make();
  Error got = classifyOperationError(c.operation, cause);
  auto failure = api::AsOperationFailure(got);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Code.str(), c.code);
  EXPECT_EQ(failure->Operation, c.operation);
  EXPECT_EQ(failure->Message, c.message);
  EXPECT_EQ(failure->Recovery.str(), c.recovery);
  EXPECT_EQ(failure->HDRAnalysisCode.str(), c.hdr_code);
  EXPECT_EQ(failure->AudioAnalysisCode.str(), c.audio_code);
  // The classified error stays in the chain.
  EXPECT_TRUE(got.Is(cause));
}

Error missing(api::RequirementKind kind, api::IdentityProvider provider) {
  return api::NewMissingRequirementError(api::MissingRequirementError{std::move(kind), std::move(provider)});
}

const Case kCases[] = {
    {"unknown_outcome", [] { return wrapped(api::ErrExternalEffectOutcomeUnknown); }, kPrep,
     "unknown_submission_outcome",
     "An earlier external operation has an unknown outcome. Recover the interrupted input and confirm its outcome "
     "before continuing.",
     "confirm"},
    {"unknown_outcome_wins_over_busy",
     [] { return Error::Wrapping("both", {api::ErrActiveInputBusy, api::ErrExternalEffectOutcomeUnknown}); }, kPrep,
     "unknown_submission_outcome",
     "An earlier external operation has an unknown outcome. Recover the interrupted input and confirm its outcome "
     "before continuing.",
     "confirm"},
    {"busy", [] { return wrapped(api::ErrActiveInputBusy); }, kPrep, "active_input_busy",
     "Another input is active. Close it or wait for its work to finish.", "review_again"},
    {"busy_under_audio", [] { return api::ErrActiveInputBusy; }, kAudio, "active_input_busy",
     "Another input is active. Close it or wait for its work to finish.", "review_again"},
    {"changed", [] { return wrapped(api::ErrActiveInputChanged); }, kPrep, "stale_review",
     "The active input changed. Reload its current state before continuing.", "review_again"},
    {"lease_lost", [] { return api::ErrActiveInputLeaseLost; }, kPrep, "stale_review",
     "The active input changed. Reload its current state before continuing.", "review_again"},
    {"source_changed", [] { return wrapped(preparedrelease::ErrSourceChanged); }, kPrep, "stale_generation",
     "The source changed. Open the input again.", "refresh_release"},
    {"source_path_required", [] { return api::ErrPreparationSourcePathRequired; }, kPrep, "invalid_source",
     "A source path is required.", "edit_input"},
    {"source_not_found", [] { return wrapped(sourcelayout::ErrSourceNotFound); }, kPrep, "invalid_source",
     "The source path is unavailable.", "edit_input"},
    {"playlist_required", [] { return wrapped(api::NewPlaylistSelectionRequiredError({})); }, kPrep,
     "missing_prerequisite", "Select at least one Blu-ray playlist before preparing the release.",
     "complete_prerequisite"},
    {"playlist_invalid", [] { return api::NewInvalidPlaylistSelectionError({}); }, kPrep, "invalid_input",
     "The Blu-ray playlist selection is invalid.", "edit_input"},
    {"rescan", [] { return api::NewBDMVRescanRequiredError({}); }, kPrep, "confirmation_required",
     "Blu-ray playlist changes require confirmation before rescanning.", "confirm"},
    {"stale_preparation",
     [] { return preparedrelease::NewStalePreparationError("/m", 2, preparedrelease::StaleReasonGeneration); }, kPrep,
     "stale_generation", "The prepared release changed. Refresh it before continuing.", "refresh_release"},
    {"incompatible", [] { return wrapped(preparedrelease::NewIncompatiblePreparationError("/m", "x")); }, kPrep,
     "incompatible_generation", "The prepared release is incompatible. Prepare it again.", "refresh_release"},
    {"missing_provider_id", [] { return missing(api::RequirementKind("provider_id"), api::IdentityProviderTMDB); },
     kPrep, "missing_prerequisite", "missing canonical tmdb provider ID", "complete_prerequisite"},
    {"missing_category", [] { return missing(api::RequirementKindCategory, api::IdentityProviderTMDB); }, kPrep,
     "missing_prerequisite", "missing canonical category", "complete_prerequisite"},
    {"auth_required", [] { return wrapped(NewAuthRequiredError("BLU")); }, kPrep, "tracker_auth_required",
     "Tracker authentication is required.", "authenticate_trackers"},
    {"two_factor", [] { return NewNeeds2FAError("BLU"); }, kPrep, "tracker_auth_required",
     "Tracker authentication is required.", "authenticate_trackers"},
    {"invalid_input", [] { return wrapped(ErrInvalidInput); }, kPrep, "invalid_input",
     "The operation input is invalid.", "edit_input"},
    {"a_text_equal_to_a_sentinel_is_not_it", [] { return Error::New("invalid input"); }, kPrep, "internal",
     "The operation could not be completed.", "retry"},
    {"unrecognised", [] { return Error::New("boom"); }, kPrep, "internal", "The operation could not be completed.",
     "retry"},
    {"unrecognised_audio", [] { return Error::New("boom"); }, kAudio, "audio_analysis_failed",
     "Audio analysis could not be completed.", "retry"},
    {"hdr_wins_everywhere",
     [] {
       return Error::Wrapping("x", {api::ErrActiveInputBusy,
                                    api::NewHDRAnalysisError(api::HDRFailureInvalidSelection, "pick targets")});
     },
     kAudio, "hdr_analysis_failed", "pick targets", "edit_input", "invalid_selection"},
    {"hdr_stale_source", [] { return api::NewHDRAnalysisError(api::HDRFailureStaleSource, "stale"); }, kPrep,
     "hdr_analysis_failed", "stale", "refresh_release", "stale_source"},
    {"hdr_other_code", [] { return api::NewHDRAnalysisError(api::HDRFailureReadFailed, "read"); }, kPrep,
     "hdr_analysis_failed", "read", "retry", "read_failed"},
    {"audio_unsupported",
     [] { return api::NewAudioAnalysisError(api::AudioAnalysisFailureCode("unsupported_codec"), "no codec"); }, kAudio,
     "audio_analysis_failed", "no codec", "none", "", "unsupported_codec"},
    {"audio_ambiguous",
     [] { return api::NewAudioAnalysisError(api::AudioAnalysisFailureCode("ambiguous_binding"), "which"); }, kAudio,
     "audio_analysis_failed", "which", "refresh_release", "", "ambiguous_binding"},
    {"audio_failure_outside_audio_falls_through",
     [] {
       return Error::Wrapping("x", {api::NewAudioAnalysisError(api::AudioAnalysisFailureCode("no_audio"), "none"),
                                    ErrInvalidInput});
     },
     kPrep, "invalid_input", "The operation input is invalid.", "edit_input"},
};

INSTANTIATE_TEST_SUITE_P(Rules, ClassifyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(ClassifyOnceTest, AClassifiedErrorPassesUnchanged) {
  EXPECT_FALSE(classifyOperationError(kPrep, std::optional<Error>{}));
  EXPECT_FALSE(classifyOperationError(kAudio, std::optional<Error>{}));
  Error first = classifyOperationError(kPrep, api::ErrActiveInputBusy);
  Error again = classifyOperationError(kAudio, Wrap(first, "later"));
  EXPECT_EQ(again.message(), "later: " + first.message());
  EXPECT_EQ(api::AsOperationFailure(again)->Operation, kPrep);
}

TEST(WrapCoreTest, PrefixAndValue) {
  Error e = wrapCoreError(api::ErrActiveInputBusy);
  EXPECT_EQ(e.message(), "core: active input: busy");
  EXPECT_TRUE(e.Is(api::ErrActiveInputBusy));
  auto [value, err] = wrapCoreResult(std::string("engine 7"), std::optional<Error>(Error::New("x")));
  EXPECT_EQ(value, "engine 7");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "core: x");
  auto [v2, none] = wrapCoreResult(3, std::nullopt);
  EXPECT_EQ(v2, 3);
  EXPECT_FALSE(none);
}

}  // namespace classify_test
}  // namespace strev::core
