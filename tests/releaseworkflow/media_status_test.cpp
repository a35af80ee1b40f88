// The media stage's status rule on its own: what the selected screenshots and DVD menus give
// against the trackers' requirements, which failures and actions survive a refresh, and the
// image-hosting checks that decide whether hosted screenshots meet each tracker's needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/external_effects.h"
#include "api/media_binding.h"
#include "releaseworkflow/media_publication.h"

namespace strev::releaseworkflow {
namespace media_status_test {

api::TrackerReleaseProjection Needs(std::string tracker, int64_t screens, int64_t menus = 0) {
  api::TrackerReleaseProjection p;
  p.TrackerID = api::TrackerID(std::move(tracker));
  p.Artifacts.ScreenshotCount = screens;
  p.Artifacts.DVDMenuCount = menus;
  return p;
}

api::MediaArtifact Artifact(std::string id, const api::MediaArtifactKind& kind, bool selected = true,
                            std::string source = "") {
  api::MediaArtifact a;
  a.ID = api::PublicResourceID(std::move(id));
  a.Kind = kind;
  a.Purpose = api::ScreenshotPurposeFinal;
  a.Selected = selected;
  a.Source = std::move(source);
  return a;
}

// `selected` selected screenshots "s1".. and `unselected` more after them.
std::vector<api::MediaArtifact> Screens(int selected, int unselected = 0) {
  std::vector<api::MediaArtifact> out;
  for (int i = 1; i <= selected + unselected; ++i) {
    out.push_back(Artifact("s" + std::to_string(i), api::MediaArtifactScreenshot, i <= selected));
  }
  return out;
}

api::RequiredAction ActionOf(const api::RequiredActionKind& kind, std::string id) {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(std::move(id));
  a.Kind = kind;
  a.Status = api::RequiredActionStatusPending;
  return a;
}

api::WorkflowFailure Failure(const api::OperationKind& operation, std::string tracker = "") {
  api::WorkflowFailure f;
  f.Failure.Code = api::OperationFailureCode("host_rejected");
  f.Failure.Operation = operation;
  f.Failure.Message = "failed";
  f.TrackerID = api::TrackerID(std::move(tracker));
  return f;
}

std::vector<std::string> Kinds(const api::MediaArtifactSet& media) {
  std::vector<std::string> out;
  for (const auto& a : media.RequiredActions) out.push_back(a.Kind.str());
  return out;
}

const std::vector<api::TrackerReleaseProjection> kThreeAndFive = {Needs("AAA", 3), Needs("BBB", 5)};

TEST(MediaStatusTest, SelectedImagesAgainstRequirements) {
  struct Case {
    std::string name;
    std::vector<api::TrackerReleaseProjection> trackers;
    std::vector<api::MediaArtifact> artifacts;
    std::vector<api::RequiredAction> actions;
    std::string status;
    std::vector<std::string> kinds;
  };
  const auto menu = [](bool selected) { return Artifact("m1", api::MediaArtifactDVDMenu, selected); };
  std::vector<api::MediaArtifact> four_and_hosted = Screens(4);
  for (int i = 1; i <= 3; ++i) {
    four_and_hosted.push_back(
        Artifact("h" + std::to_string(i), api::MediaArtifactHostedImage, true, "s" + std::to_string(i)));
  }
  const std::vector<Case> cases = {
      {"the largest need is met", kThreeAndFive, Screens(5), {}, "completed", {}},
      {"one short, hosted images do not count", kThreeAndFive, four_and_hosted, {}, "blocked",
       {"provide_tracker_input"}},
      {"unselected screenshots do not count", kThreeAndFive, Screens(4, 3), {}, "blocked", {"provide_tracker_input"}},
      {"nothing needed, nothing captured", {Needs("AAA", 0)}, {}, {}, "skipped", {}},
      {"nothing needed, one unselected screenshot", {Needs("AAA", 0)}, Screens(0, 1), {}, "completed", {}},
      {"no trackers at all", {}, {}, {}, "skipped", {}},
      {"a selected menu meets the menu need", {Needs("AAA", 0, 1)}, {menu(true)}, {}, "completed", {}},
      {"an unselected menu counts for nothing", {Needs("AAA", 0, 1)}, {menu(false)}, {}, "blocked",
       {"provide_tracker_input"}},
      {"a selected menu is no screenshot", {Needs("AAA", 1)}, {menu(true)}, {}, "blocked", {"provide_tracker_input"}},
      {"an earlier requirement action goes once met", kThreeAndFive, Screens(5),
       {ActionOf(api::RequiredActionProvideTrackerInput, "old")}, "completed", {}},
      {"a reconciliation keeps the set blocked", kThreeAndFive, Screens(5),
       {ActionOf(api::RequiredActionReconcileSubmission, "rec")}, "blocked", {"reconcile_submission"}},
      {"a reconciliation and an unmet need", kThreeAndFive, Screens(2),
       {ActionOf(api::RequiredActionReconcileSubmission, "rec"),
        ActionOf(api::RequiredActionProvideTrackerInput, "old")},
       "blocked", {"reconcile_submission", "provide_tracker_input"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::MediaArtifactSet media;
    media.Artifacts = c.artifacts;
    media.RequiredActions = c.actions;
    media.Status = api::StageStatusFailed;
    refreshMutatedMediaStatus(media, c.trackers, c.trackers);
    EXPECT_EQ(media.Status.str(), c.status);
    EXPECT_EQ(Kinds(media), c.kinds);
  }
}

TEST(MediaStatusTest, TheRequirementActionIsBareAndOnlyHostingFailuresStay) {
  api::MediaArtifactSet media;
  media.Artifacts = Screens(1);
  media.RequiredActions = {ActionOf(api::RequiredActionProvideTrackerInput, "old"),
                           ActionOf(api::RequiredActionReconcileSubmission, "rec")};
  media.Failures = {Failure(api::OperationKind("capture")), Failure(api::OperationKindImageHosting, "AAA"),
                    Failure(api::OperationKind("capture"), "BBB"), Failure(api::OperationKindImageHosting)};
  refreshMutatedMediaStatus(media, kThreeAndFive, kThreeAndFive);

  ASSERT_EQ(media.Failures.size(), 2u);
  EXPECT_EQ(media.Failures[0].TrackerID.str(), "AAA");
  EXPECT_EQ(media.Failures[1].TrackerID.str(), "");
  ASSERT_EQ(media.RequiredActions.size(), 2u);
  EXPECT_EQ(media.RequiredActions[0].ID.str(), "rec");
  api::RequiredAction expected;
  expected.Kind = api::RequiredActionProvideTrackerInput;
  expected.Prompt = "Capture, select, or host the required release images before continuing.";
  EXPECT_EQ(media.RequiredActions[1], expected);
}

// `screens` selected local screenshots and, per tracker scope, an attempt hosting the first
// `hosted` of them.
struct Hosting {
  std::vector<api::MediaArtifact> artifacts;
  std::vector<api::HostedImageAttempt> attempts;

  Hosting& Host(std::vector<std::string> trackers, std::string scope, std::vector<std::string> locals,
                bool selected = true) {
    api::HostedImageAttempt attempt;
    attempt.UsageScope = std::move(scope);
    for (auto& t : trackers) attempt.TrackerIDs.emplace_back(t);
    for (auto& local : locals) {
      const std::string id = "h" + std::to_string(artifacts.size() + 1);
      api::MediaArtifact hosted = Artifact(id, api::MediaArtifactHostedImage, selected, " " + local + " ");
      artifacts.push_back(hosted);
      attempt.Results.push_back(hosted);
    }
    attempts.push_back(attempt);
    return *this;
  }
};

TEST(MediaStatusTest, PreparedHostingDecidesByWhatWasHostedForEachTracker) {
  struct Case {
    std::string name;
    std::vector<api::TrackerReleaseProjection> downstream;
    std::vector<api::TrackerReleaseProjection> all;
    Hosting hosting;
    std::vector<api::WorkflowFailure> failures;
    bool upload_skipped = false;
    std::string status;
  };
  const std::vector<api::TrackerReleaseProjection> two = {Needs("AAA", 2), Needs("BBB", 2)};
  const std::vector<api::TrackerReleaseProjection> two_and_other = {Needs("AAA", 2), Needs("BBB", 2), Needs("CCC", 2)};
  const std::vector<std::string> both = {"AAA", "BBB"};
  const std::vector<Case> cases = {
      {"a global attempt serves both", two, two, Hosting{}.Host(both, "global", {"s1", "s2"}), {}, false, "completed"},
      {"scopes compare ignoring case and spaces", two, two,
       Hosting{}.Host({" aaa "}, "Tracker:aaa", {"s1", "s2"}).Host({"BBB"}, " GLOBAL ", {"s1", "s2"}), {}, false,
       "completed"},
      {"another tracker's scoped attempt does not serve", two, two,
       Hosting{}.Host({"AAA"}, "global", {"s1", "s2"}).Host({"AAA", "BBB"}, "tracker:AAA", {"s1", "s2"}), {}, false,
       "blocked"},
      {"two copies of one screenshot count once", two, two, Hosting{}.Host(both, "", {"s1", "s1"}), {}, false,
       "blocked"},
      {"unselected hosted copies do not count", two, two, Hosting{}.Host(both, "", {"s1", "s2"}, false), {}, false,
       "blocked"},
      {"copies of an unselected screenshot do not count", two, two, Hosting{}.Host(both, "", {"s1", "s3"}), {}, false,
       "blocked"},
      {"nothing hosted", two, two, Hosting{}, {}, false, "blocked"},
      {"a failed tracker no longer needs its hosting", two, two, Hosting{}.Host({"AAA"}, "", {"s1", "s2"}),
       {Failure(api::OperationKindImageHosting, " bbb ")}, false, "completed"},
      {"every downstream tracker failed", two, two, Hosting{}.Host(both, "", {"s1", "s2"}),
       {Failure(api::OperationKindImageHosting, "AAA"), Failure(api::OperationKindImageHosting, "BBB")}, false,
       "blocked"},
      {"a failure without a tracker", two, two, Hosting{}.Host(both, "", {"s1", "s2"}),
       {Failure(api::OperationKindImageHosting)}, false, "blocked"},
      {"a failure of a tracker the projections do not have", two, two, Hosting{}.Host(both, "", {"s1", "s2"}),
       {Failure(api::OperationKindImageHosting, "ZZZ")}, false, "blocked"},
      {"a failure of a projected tracker outside the downstream set", two, two_and_other,
       Hosting{}.Host(both, "", {"s1", "s2"}), {Failure(api::OperationKindImageHosting, "CCC")}, false, "completed"},
      {"skipped hosting counts the selection only", two, two, Hosting{},
       {Failure(api::OperationKindImageHosting)}, true, "completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::MediaArtifactSet media;
    media.Artifacts = Screens(2, 1);
    media.Artifacts.insert(media.Artifacts.end(), c.hosting.artifacts.begin(), c.hosting.artifacts.end());
    media.HostAttempts = c.hosting.attempts;
    media.Failures = c.failures;
    media.ImageRequirementsPrepared = true;
    media.ImageHostUploadSkipped = c.upload_skipped;
    refreshMutatedMediaStatus(media, c.downstream, c.all);
    EXPECT_EQ(media.Status.str(), c.status);
  }
}

TEST(MediaStatusTest, HostingNotYetPreparedCountsTheSelectionOnly) {
  api::MediaArtifactSet media;
  media.Artifacts = Screens(5);
  media.Failures = {Failure(api::OperationKindImageHosting)};
  refreshMutatedMediaStatus(media, kThreeAndFive, kThreeAndFive);
  EXPECT_EQ(media.Status, api::StageStatusCompleted);
}

TEST(MediaStatusTest, HostedAttemptAppliesToTracker) {
  struct Case {
    std::vector<std::string> trackers;
    std::string scope;
    bool applies;
  };
  const std::vector<Case> cases = {
      {{"AAA"}, "", true},
      {{" aaa "}, "  ", true},
      {{"AAA"}, "Global", true},
      {{"AAA"}, " TRACKER:aaa ", true},
      {{"AAA", "BBB"}, "tracker:BBB", false},
      {{"BBB"}, "global", false},
      {{}, "global", false},
      {{"AAA"}, "tracker:", false},
      {{"AAA"}, "private", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    api::HostedImageAttempt attempt;
    for (const auto& t : c.trackers) attempt.TrackerIDs.emplace_back(t);
    attempt.UsageScope = c.scope;
    EXPECT_EQ(hostedAttemptAppliesToTracker("AAA", attempt), c.applies);
  }
}

}  // namespace media_status_test
}  // namespace strev::releaseworkflow
