#include "api/active_input.h"

#include <gtest/gtest.h>

#include "api/preparation_input.h"

#include <functional>

#include "api/active_input_requests.h"
#include "api/external_effects.h"
#include "base/crypto.h"

namespace strev::api {
namespace active_input_test {

using std::chrono::minutes;

const Time kNow = Time::FromCivil(2024, 7, 1, 10, 0, 0);

ActiveInputRecord heldRecord(ActiveInputState state) {
  ActiveInputRecord r;
  r.State = std::move(state);
  r.Revision = 5;
  r.Fence = 3;
  r.OwnerID = "cli";
  r.CoordinatorID = "process_a";
  r.LeaseExpiresAt = kNow.Add(minutes(1));
  if (r.State == ActiveInputActive || r.State == ActiveInputSwitchPending || r.State == ActiveInputRecovering) {
    r.InputID = "input_1";
    r.SourceVersion = "v1";
    r.WorkflowID = WorkflowID("workflow_1");
  }
  if (r.State == ActiveInputOpening || r.State == ActiveInputSwitchPending) {
    r.ReservationID = "reservation_1";
    r.RequestedPath = "/data/Movie";
    r.IdempotencyKey = "key_1";
  }
  return r;
}

// The next record under the same live lease.
ActiveInputRecord liveNext(const ActiveInputRecord& stored, ActiveInputState state) {
  ActiveInputRecord n = stored;
  n.State = std::move(state);
  n.Revision = stored.Revision + 1;
  return n;
}

// The next record of a new coordinator taking a free lease over.
ActiveInputRecord takeover(const ActiveInputRecord& stored, ActiveInputState state) {
  ActiveInputRecord n = liveNext(stored, std::move(state));
  n.Fence = stored.Fence + 1;
  n.CoordinatorID = "process_b";
  n.LeaseExpiresAt = kNow.Add(minutes(1));
  return n;
}

ActiveInputRecord expired(ActiveInputRecord r) {
  r.LeaseExpiresAt = kNow.Add(minutes(-1));
  return r;
}

void expectResult(const Result<void>& got, const std::string& want, const std::string& name) {
  if (want.empty()) {
    EXPECT_TRUE(got) << name << ": " << got.error().message();
  } else {
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), want) << name;
  }
}

TEST(ActiveInputTransitionTest, Rules) {
  struct Case {
    std::string name;
    ActiveInputRecord stored;
    std::function<ActiveInputRecord(const ActiveInputRecord&)> next;
    ActiveInputTransitionFacts facts;
    std::string want;
  } cases[] = {
      {"revision skips a number", heldRecord(ActiveInputActive),
       [](const auto& c) {
         auto n = liveNext(c, ActiveInputActive);
         n.Revision += 1;
         return n;
       },
       {}, "active input: changed"},
      {"empty to opening takes the lease", ActiveInputRecord{ActiveInputEmpty},
       [](const auto& c) {
         auto n = takeover(c, ActiveInputOpening);
         n.OwnerID = "cli";
         n.ReservationID = "r";
         n.RequestedPath = "/p";
         n.IdempotencyKey = "k";
         return n;
       },
       {}, ""},
      {"empty to opening without fence bump", ActiveInputRecord{ActiveInputEmpty},
       [](const auto& c) {
         auto n = takeover(c, ActiveInputOpening);
         n.Fence = c.Fence;
         n.OwnerID = "cli";
         return n;
       },
       {}, "active input: coordinator lease lost"},
      {"empty to active is not a takeover", ActiveInputRecord{ActiveInputEmpty},
       [](const auto& c) {
         auto n = takeover(c, ActiveInputActive);
         n.OwnerID = "cli";
         return n;
       },
       {}, "active input: changed"},
      {"live lease of another coordinator", heldRecord(ActiveInputActive),
       [](const auto& c) { return takeover(c, ActiveInputRecovering); }, {}, "active input: busy"},
      {"opening to active", heldRecord(ActiveInputOpening),
       [](const auto& c) {
         auto n = liveNext(c, ActiveInputActive);
         n.InputID = "input_2";
         n.SourceVersion = "v2";
         n.WorkflowID = WorkflowID("workflow_2");
         n.ReservationID.clear();
         n.RequestedPath.clear();
         return n;
       },
       {}, ""},
      {"switch only from active", heldRecord(ActiveInputOpening),
       [](const auto& c) { return liveNext(c, ActiveInputSwitchPending); }, {}, "active input: changed"},
      {"switch with operations running", heldRecord(ActiveInputActive),
       [](const auto& c) {
         auto n = liveNext(c, ActiveInputSwitchPending);
         n.ReservationID = "r";
         n.RequestedPath = "/other";
         n.IdempotencyKey = "k";
         return n;
       },
       ActiveInputTransitionFacts{.ActiveOperations = true}, ""},
      {"release with unsettled effects", heldRecord(ActiveInputActive),
       [](const auto& c) {
         auto n = liveNext(c, ActiveInputEmpty);
         n.InputID.clear();
         n.SourceVersion.clear();
         n.WorkflowID = {};
         return n;
       },
       ActiveInputTransitionFacts{.UnsettledEffects = true},
       "api: release workflow external effect outcome is unknown"},
      {"release with operations", heldRecord(ActiveInputActive),
       [](const auto& c) {
         auto n = liveNext(c, ActiveInputEmpty);
         n.InputID.clear();
         n.SourceVersion.clear();
         n.WorkflowID = {};
         return n;
       },
       ActiveInputTransitionFacts{.ActiveOperations = true}, "active input: busy"},
      {"recovering under a live lease", heldRecord(ActiveInputActive),
       [](const auto& c) { return liveNext(c, ActiveInputRecovering); }, {}, "active input: changed"},
      {"legacy claim", ActiveInputRecord{ActiveInputEmpty},
       [](const auto& c) {
         auto n = takeover(c, ActiveInputRecovering);
         n.OwnerID = "cli";
         n.WorkflowID = WorkflowID("workflow_old");
         return n;
       },
       ActiveInputTransitionFacts{.LegacyWorkflowHasOpenEffect = true}, ""},
      {"legacy claim with live work", ActiveInputRecord{ActiveInputEmpty},
       [](const auto& c) {
         auto n = takeover(c, ActiveInputRecovering);
         n.OwnerID = "cli";
         n.WorkflowID = WorkflowID("workflow_old");
         return n;
       },
       ActiveInputTransitionFacts{.LiveWorkLease = true, .LegacyWorkflowHasOpenEffect = true}, "active input: busy"},
      {"legacy claim of a settled workflow", ActiveInputRecord{ActiveInputEmpty},
       [](const auto& c) {
         auto n = takeover(c, ActiveInputRecovering);
         n.OwnerID = "cli";
         n.WorkflowID = WorkflowID("workflow_old");
         return n;
       },
       {}, "active input: changed"},
      {"legacy claim of a missing workflow", ActiveInputRecord{ActiveInputEmpty},
       [](const auto& c) {
         auto n = takeover(c, ActiveInputRecovering);
         n.OwnerID = "cli";
         n.WorkflowID = WorkflowID("workflow_old");
         return n;
       },
       ActiveInputTransitionFacts{.LegacyWorkflowLoadError = Error::New("api: release workflow state not found")},
       "api: release workflow state not found"},
      {"expired lease can only become recovering", expired(heldRecord(ActiveInputActive)),
       [](const auto& c) { return takeover(c, ActiveInputActive); }, {}, "active input: coordinator lease lost"},
  };
  for (auto& c : cases) {
    ActiveInputRecord next = c.next(c.stored);
    expectResult(ValidateActiveInputTransition(c.stored, c.stored, next, kNow, c.facts), c.want, c.name);
  }
}

// A coordinator killed in any state leaves its lease to run out; another one must then be
// able to take the record over and settle it, even while work and effects are unfinished.
class ActiveInputTakeoverTest : public testing::TestWithParam<std::string> {};

TEST_P(ActiveInputTakeoverTest, ExpiredRecordIsRecoverableInEveryState) {
  ActiveInputRecord dead = expired(heldRecord(ActiveInputState(GetParam())));
  if (GetParam() == "recovering") {
    dead.InputID.clear();  // a legacy recovery binds only a workflow
    dead.SourceVersion.clear();
  }
  const ActiveInputTransitionFacts busyWorld{.LiveWorkLease = true, .UnsettledEffects = true, .ActiveOperations = true};

  ActiveInputRecord recovering = takeover(dead, ActiveInputRecovering);
  expectResult(ValidateActiveInputTransition(dead, dead, recovering, kNow, busyWorld), "", "take over");

  if (!dead.InputID.empty()) {
    // It rebinds what it holds.
    ActiveInputRecord active = liveNext(recovering, ActiveInputActive);
    active.ReservationID.clear();
    active.RequestedPath.clear();
    expectResult(ValidateActiveInputTransition(recovering, recovering, active, kNow, busyWorld), "", "rebind");
  } else {
    // It holds no input: it lets go.
    ActiveInputRecord empty = liveNext(recovering, ActiveInputEmpty);
    empty.WorkflowID = {};
    empty.ReservationID.clear();
    empty.RequestedPath.clear();
    expectResult(ValidateActiveInputTransition(recovering, recovering, empty, kNow, busyWorld), "", "let go");
  }

  // And a second takeover of an expired "recovering" record works too.
  ActiveInputRecord again = takeover(expired(recovering), ActiveInputRecovering);
  again.Fence = recovering.Fence + 1;
  expectResult(ValidateActiveInputTransition(expired(recovering), expired(recovering), again, kNow, busyWorld), "",
               "second takeover");
}

INSTANTIATE_TEST_SUITE_P(States, ActiveInputTakeoverTest,
                         testing::Values("opening", "active", "switch_pending", "recovering"));

TEST(ActiveInputTransitionTest, StoredRecordMustMatchExpectation) {
  ActiveInputRecord stored = heldRecord(ActiveInputActive);
  ActiveInputRecord expected = stored;
  expected.Revision = 4;
  ActiveInputRecord next = liveNext(expected, ActiveInputActive);
  expectResult(ValidateActiveInputTransition(stored, expected, next, kNow, {}), "active input: changed", "stale");

  expected = stored;
  expected.CoordinatorID = "process_z";
  expectResult(ValidateActiveInputTransition(stored, expected, liveNext(stored, ActiveInputActive), kNow, {}),
               "active input: changed", "other coordinator");

  expected = stored;
  expected.Revision = (uint64_t{1} << 63) - 1;
  expectResult(validateActiveInputTransitionRequest(expected, liveNext(expected, ActiveInputActive)),
               "active input: changed", "counter overflow");
}

TEST(ActiveInputFinalizeTest, InputRecordMustMatchNext) {
  ActiveInputRecord next = heldRecord(ActiveInputActive);
  InputRecord input{"input_1", "/data/Movie", "v1", "{}", kNow};
  EXPECT_TRUE(validateActiveInputFinalize(next, input, std::nullopt));
  EXPECT_TRUE(validateActiveInputFinalize(next, input, ActiveInputRetention{{"/data/Movie", 2}, 1}));
  EXPECT_FALSE(validateActiveInputFinalize(next, input, ActiveInputRetention{{"/data/Other", 2}, 1}));
  input.Manifest.clear();
  EXPECT_FALSE(validateActiveInputFinalize(next, input, std::nullopt));
}

TEST(ActiveInputAuthorityTest, CarriedByContext) {
  Context ctx = Context::Background();
  EXPECT_FALSE(ActiveInputAuthorityFromContext(ctx));
  Context with = WithActiveInputAuthority(ctx, {"process_a", 3});
  auto got = ActiveInputAuthorityFromContext(with);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (ActiveInputAuthority{"process_a", 3}));
}

}  // namespace active_input_test
}  // namespace strev::api


namespace strev::api {
namespace active_input_test {

ContinueReleaseWorkflowRequest openContinue() {
  ContinueReleaseWorkflowRequest r;
  r.IdempotencyKey = "key";
  r.Goal = WorkflowGoalPrepared;
  PrepareInput input;
  input.SourcePath = "/data/Movie";
  r.Intent.Preparation = input;
  return r;
}

TEST(ActiveInputRequestsTest, Validate) {
  OpenActiveInputRequest open{1, openContinue()};
  EXPECT_TRUE(open.Validate());
  open.Request.Authority = WorkflowAuthority{WorkflowID("w"), 2};
  expectResult(open.Validate(), "open input requires preparation without workflow authority", "authority");
  open = {1, openContinue()};
  open.Request.Intent.Preparation->SourcePath = "  ";
  expectResult(open.Validate(), "preparation source path is required", "blank path");
  EXPECT_TRUE(open.Validate().error().Is(ErrPreparationSourcePathRequired))
      << "the same error value as preparation mapping";
  open = {1, openContinue()};
  open.Request.IdempotencyKey = "";
  expectResult(open.Validate(), "idempotency key is required", "continue rules");

  expectResult(CancelActiveInputOpenRequest{" "}.Validate(), "input open cancellation requires its idempotency key",
               "cancel");
  expectResult(RecoverLegacyActiveInputRequest{WorkflowID(" ")}.Validate(), "legacy recovery workflow is required",
               "recover");

  ReconcileActiveInputRequest reconcile{{WorkflowID("w"), 5}, {RequiredActionID("a"), 5, {}, {}, {}}, "key"};
  EXPECT_TRUE(reconcile.Validate());
  reconcile.Answer.WorkflowRevision = 6;
  expectResult(reconcile.Validate(),
               "input reconciliation requires exact workflow authority, action answer, and idempotency key",
               "answer revision off by one");
}

TEST(ActiveInputRequestsTest, PublicSourceVersion) {
  // SHA-256 of "input_1", one zero byte, "v1".
  const std::string got = ActiveInputPublicSourceVersion("input_1", "v1");
  EXPECT_EQ(got.size(), 64u);
  EXPECT_EQ(got, Sha256Hex(std::string("input_1\0v1", 10)));
  EXPECT_NE(got, ActiveInputPublicSourceVersion("input_1v", "1"));
}

}  // namespace active_input_test
}  // namespace strev::api
