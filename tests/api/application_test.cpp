#include "api/application.h"

#include <gtest/gtest.h>

#include "api/failure.h"
#include "json/codec.h"

namespace strev::api {
namespace application_test {

TEST(OperationFailureTest, FoundThroughWrapsAndKeepsItsCause) {
  const Error sentinel = Error::Sentinel("api: release workflow revision conflict");
  OperationFailure f{FailureStaleReview, OperationKindMedia, {}, {}, "The input changed. Review it again.",
                     RecoveryReviewAgain};
  Error err = Wrap(Wrap(NewOperationError(f, sentinel), "core"), "strev");
  auto found = AsOperationFailure(err);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Code, FailureStaleReview);
  EXPECT_EQ(*found, f);
  EXPECT_TRUE(err.Is(sentinel)) << "the cause stays matchable";
  EXPECT_EQ(err.message(), "strev: core: The input changed. Review it again.");
  EXPECT_FALSE(AsOperationFailure(sentinel));
  // An empty message is the failure's own text; "operation failed" stands only for no error.
  EXPECT_EQ(NewOperationError(OperationFailure{}).message(), "");
}

TEST(OperationFailureTest, JsonUsesFieldNamesAndOmitsEmptyAnalysisCodes) {
  OperationFailure f{FailureInternal, OperationKindUnknown, {}, {}, "The operation could not be completed.",
                     RecoveryRetry};
  EXPECT_EQ(*json::Marshal(f),
            R"({"Code":"internal","Operation":"unknown","Message":"The operation could not be completed.",)"
            R"("Recovery":"retry"})");
  f.HDRAnalysisCode = HDRAnalysisFailureCode("stale_source");
  EXPECT_EQ(*json::Marshal(WorkflowFailure{f, TrackerID("BHD"), ""}),
            R"({"failure":{"Code":"internal","Operation":"unknown","HDRAnalysisCode":"stale_source",)"
            R"("Message":"The operation could not be completed.","Recovery":"retry"},"trackerId":"BHD"})");
}

TEST(OperationFailureTest, TerminalStatuses) {
  for (const auto& s : {StageStatusCompleted, StageStatusPartial, StageStatusFailed, StageStatusInterrupted,
                        StageStatusExecuted, StageStatusCanceled, StageStatusBlocked, StageStatusStale,
                        StageStatusUnavailable}) {
    EXPECT_TRUE(IsTerminalOperationStatus(s)) << s.str();
  }
  for (const auto& s : {StageStatusPending, StageStatusQueued, StageStatusReady, StageStatusRunning,
                        StageStatusSkipped, StageStatus("bogus")}) {
    EXPECT_FALSE(IsTerminalOperationStatus(s)) << s.str();
  }
}

TEST(ApplicationInfoTest, UptimeText) {
  struct Case {
    int64_t seconds;
    std::string want;
  } cases[] = {{0, "0s"}, {-5, "0s"}, {61, "1m 1s"}, {3601, "1h 0m 1s"}, {86400, "1d 0h 0m 0s"}, {59, "59s"},
               {90061, "1d 1h 1m 1s"}};
  for (const auto& c : cases) EXPECT_EQ(FormatUptime(c.seconds), c.want) << c.seconds;
}

TEST(ApplicationInfoTest, ModuleVersionDisplay) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"v0.0.0-20240501134500-abcdef012345", "abcdef012345 (2024-05-01 13:45:00 UTC)"},
      {"v1.2.4-0.20240501134500-abcdef012345", "abcdef012345 (2024-05-01 13:45:00 UTC)"},
      {"v1.2.3", "v1.2.3"},
      {"v2.0.0+incompatible", "v2.0.0+incompatible"},
      {"v0.0.0-20241301134500-abcdef012345", "v0.0.0-20241301134500-abcdef012345"},
      {"v1.0.0-rc1-abcdef01234", "v1.0.0-rc1-abcdef01234"},
  };
  for (const auto& c : cases) EXPECT_EQ(ModuleVersionDisplay(c.in), c.want) << c.in;
}

TEST(ApplicationInfoTest, ResolutionFromStoredTextsAndBuildRecord) {
  SetBuildRecord(std::nullopt);
  SetApplicationBuild("  ", "");
  EXPECT_EQ(CurrentApplicationInfo().Version, "dev") << "no record, nothing stored";

  BuildRecord r;
  r.main_version = "(devel)";
  r.vcs_revision = "0123456789abcdef";
  r.vcs_modified = "TRUE";
  r.vcs_time = "2024-05-06T07:08:09+02:00";
  r.modules = {{"strev/libs/metainfo", "", true, ""}, {"strev/libs/plenk", "v1.2.3", false, ""}};
  SetBuildRecord(r);
  ApplicationInfo info = CurrentApplicationInfo();
  EXPECT_EQ(info.Version, "dev");
  EXPECT_EQ(info.BuildIdentifier, "0123456789ab-dirty");
  EXPECT_EQ(info.BuildTime, "2024-05-06T07:08:09+02:00");
  ASSERT_EQ(info.Dependencies.size(), 2u);
  EXPECT_EQ(info.Dependencies[0].Version, "unknown (replacement: local build)");
  EXPECT_EQ(info.Dependencies[1].Version, "v1.2.3");

  SetApplicationBuild(" 1.4.0 ", " abc ");
  info = CurrentApplicationInfo();
  EXPECT_EQ(info.Version, "1.4.0");
  EXPECT_EQ(info.BuildIdentifier, "abc");
  EXPECT_FALSE(info.Uptime.empty());
  SetBuildRecord(std::nullopt);
  SetApplicationBuild("", "");
}

TEST(LiveTestPolicyTest, BoundsAndRejections) {
  EXPECT_TRUE(LiveTestPolicy::New("run", "/tmp/j.jsonl", 500));
  for (auto [run, journal, images] : {std::tuple{"run", "j", 501}, {"run", "j", -1}, {" ", "j", 1}, {"r", "", 1}}) {
    auto p = LiveTestPolicy::New(run, journal, images);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "live testing requires a run identity and image journal");
  }
  auto policy = *LiveTestPolicy::New("run", "j", 3);
  Error err = policy->RejectMutation(LiveTestEffect::kClientMutation);
  auto failure = AsOperationFailure(Wrap(err, "live-test injection"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Operation, OperationKindClientInjection);
  EXPECT_EQ(failure->Code, FailureLiveTestMutationDisabled);
  EXPECT_EQ(failure->Recovery, RecoveryNone);
  policy->RejectRequest(LiveTestEffect::kTrackerSubmission);
  auto counts = policy->Snapshot();
  EXPECT_EQ(counts.client_mutations, 1u);
  EXPECT_EQ(counts.tracker_requests, 1u);
  EXPECT_EQ(counts.client_requests, 0u);
  EXPECT_EQ(AsOperationFailure(policy->RejectRequest(LiveTestEffect::kTrackerSubmission))->Operation,
            OperationKindUploadExecute);
}

TEST(ConfigActivationTest, PendingErrorAndAuthority) {
  ConfigActivation a;
  a.Status = ConfigActivationPending;
  a.ActivationID = "act_1";
  Error err = Wrap(NewConfigActivationPendingError(a), "web");
  EXPECT_EQ(err.message(), "web: config activation: pending: act_1");
  EXPECT_TRUE(err.Is(ErrConfigActivationPending));
  EXPECT_EQ(err.As<ConfigActivationPendingError>()->Activation.ActivationID, "act_1");

  Context ctx = Context::Background();
  EXPECT_FALSE(ConfigActivationAuthorityFromContext(ctx));
  Context with = WithConfigActivationAuthority(ctx, {7, WorkflowFingerprint("f")});
  EXPECT_EQ(ConfigActivationAuthorityFromContext(with)->Generation, 7u);

  a.UpdatedAt = Time::FromUnix(0);
  EXPECT_EQ(*json::Marshal(a),
            R"({"status":"pending","activationId":"act_1","activeGeneration":0,"impacts":[],)"
            R"("updatedAt":"1970-01-01T00:00:00Z"})");
}

}  // namespace application_test
}  // namespace strev::api
