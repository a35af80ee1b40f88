// Accepted intents, continuations and the event log on a real database file, and two real
// processes appending to one workflow's log at once.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "process_gate.h"
#include "workflow_records.h"

namespace strev::db {
namespace workflow_events_test {

using testing::ActiveInputFor;
using testing::BaseTime;
using testing::ChildEnv;
using testing::ChildProcess;
using testing::Event;
using testing::kOwner;
using testing::ProcessGate;
using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::TempDir;
using testing::WithAuthority;
using testing::WorkflowDB;

class DurabilityStoreTest : public ::testing::Test {
 protected:
  DurabilityStoreTest() : db_(dir_.File("db.sqlite")) {
    db_.CreateState("wf-a");
    db_.CreateState("wf-b");
  }
  WorkflowStore& store() { return db_.store(); }

  api::ReleaseWorkflowIntentRecord Intent(std::string_view key, std::string_view fingerprint, int64_t at = 0) {
    return {std::string(kOwner),
            api::WorkflowID("wf-a"),
            std::string(key),
            api::WorkflowFingerprint(fingerprint),
            api::WorkflowGoal("upload"),
            fmt::format(R"({{"at":{}}})", at),
            BaseTime(at)};
  }
  api::ReleaseWorkflowContinuationRecord Continuation(api::WorkflowRevision revision, std::string payload) {
    // The update time only has to differ between revisions; huge revisions must not overflow it.
    return {std::string(kOwner), api::WorkflowID("wf-a"), revision, std::move(payload),
            BaseTime(static_cast<int64_t>(revision % 1'000'000))};
  }
  Result<std::vector<api::WorkflowEvent>> Append(const std::vector<api::WorkflowEvent>& events,
                                                 std::string_view workflow = "wf-a") {
    return store().AppendReleaseWorkflowEvents(ctx_, kOwner, api::WorkflowID(workflow), events);
  }
  // "<workflow-wide number> <event key>" of every stored event of wf-a, in order.
  std::vector<std::string> Log() {
    return QueryTexts(db_.raw(),
                      "SELECT sequence || ' ' || event_key FROM release_workflow_events "
                      "WHERE workflow_id = 'wf-a' ORDER BY sequence");
  }
  static std::vector<uint64_t> Numbers(const std::vector<api::WorkflowEvent>& events) {
    std::vector<uint64_t> numbers;
    for (const auto& e : events) numbers.push_back(e.Sequence);
    return numbers;
  }

  TempDir dir_;
  WorkflowDB db_;
  Context ctx_ = Context::Background();
};

TEST_F(DurabilityStoreTest, IntentsReplayOnAnEqualFingerprint) {
  auto first = store().AcceptReleaseWorkflowIntent(ctx_, Intent("key-1", "fp-1", 1));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(first->Replayed);
  EXPECT_EQ(first->Record, Intent("key-1", "fp-1", 1));

  // The same request later: the first acceptance, its payload and time, nothing written.
  auto again = store().AcceptReleaseWorkflowIntent(ctx_, Intent("key-1", "fp-1", 9));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Replayed);
  EXPECT_EQ(again->Record, Intent("key-1", "fp-1", 1));

  auto other = store().AcceptReleaseWorkflowIntent(ctx_, Intent("key-1", "fp-2", 9));
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().SameAs(api::ErrWorkflowIdempotencyConflict));

  // A key belongs to its workflow.
  auto elsewhere = Intent("key-1", "fp-2", 9);
  elsewhere.WorkflowID = api::WorkflowID("wf-b");
  auto accepted = store().AcceptReleaseWorkflowIntent(ctx_, elsewhere);
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(accepted->Replayed);
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_intents"), 2);
  EXPECT_EQ(QueryText(db_.raw(),
                      "SELECT CAST(intent_json AS TEXT) || ' ' || accepted_at FROM release_workflow_intents "
                      "WHERE workflow_id = 'wf-a'"),
            R"({"at":1} 2026-03-14T12:00:01.000000000Z)");
}

TEST_F(DurabilityStoreTest, IncompleteIntentsAndContinuations) {
  const std::vector<std::pair<std::string, std::function<void(api::ReleaseWorkflowIntentRecord&)>>> intents = {
      {"blank owner", [](auto& r) { r.OwnerID = " "; }},
      {"blank key", [](auto& r) { r.IdempotencyKey = "  "; }},
      {"no fingerprint", [](auto& r) { r.RequestFingerprint = api::WorkflowFingerprint(""); }},
      {"no goal", [](auto& r) { r.Goal = api::WorkflowGoal(""); }},
      {"no payload", [](auto& r) { r.IntentPayload.clear(); }},
      {"no time", [](auto& r) { r.AcceptedAt = Time(); }},
  };
  for (const auto& [name, change] : intents) {
    auto intent = Intent("key", "fp");
    change(intent);
    auto got = store().AcceptReleaseWorkflowIntent(ctx_, intent);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), "db: release workflow accepted intent is incomplete") << name;
  }
  const std::vector<std::pair<std::string, api::ReleaseWorkflowContinuationRecord>> continuations = {
      {"revision 0", Continuation(0, "{}")},
      {"top bit set", Continuation(uint64_t{1} << 63, "{}")},
      {"no payload", Continuation(1, "")},
      {"no time",
       [&] {
         auto c = Continuation(1, "{}");
         c.UpdatedAt = Time();
         return c;
       }()},
  };
  for (const auto& [name, continuation] : continuations) {
    auto got = store().SaveReleaseWorkflowContinuation(ctx_, continuation);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), "db: release workflow continuation is incomplete") << name;
  }
}

TEST_F(DurabilityStoreTest, AContinuationNeverMovesBack) {
  auto stored = [&] {
    return QueryText(db_.raw(),
                     "SELECT revision || ' ' || CAST(continuation_json AS TEXT) || ' ' || updated_at "
                     "FROM release_workflow_continuations");
  };
  ASSERT_TRUE(store().SaveReleaseWorkflowContinuation(ctx_, Continuation(5, "five")));
  ASSERT_TRUE(store().SaveReleaseWorkflowContinuation(ctx_, Continuation(4, "four")));  // succeeds, changes nothing
  EXPECT_EQ(stored(), "5 five 2026-03-14T12:00:05.000000000Z");
  ASSERT_TRUE(store().SaveReleaseWorkflowContinuation(ctx_, Continuation(5, "five again")));
  EXPECT_EQ(stored(), "5 five again 2026-03-14T12:00:05.000000000Z");
  ASSERT_TRUE(store().SaveReleaseWorkflowContinuation(ctx_, Continuation(6, "six")));
  EXPECT_EQ(stored(), "6 six 2026-03-14T12:00:06.000000000Z");
}

TEST_F(DurabilityStoreTest, EventsAreNumberedOncePerSourceIdentity) {
  // The first event ever gets 1, whatever its source number.
  auto first = Append({Event("wf-a", "op-1", 7), Event("wf-a", "op-1", 8), Event("wf-a", "op-1", 9)});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(Numbers(*first), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(first->front().Message, "op-1 step 7");

  // Handing the same three over again writes nothing and returns the stored copies.
  auto again = Append({Event("wf-a", "op-1", 7, "changed"), Event("wf-a", "op-1", 8), Event("wf-a", "op-1", 9)});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);

  // Two operations interleave in the order of the calls; a repeat within one call is one row.
  ASSERT_TRUE(Append({Event("wf-a", "op-2", 1), Event("wf-a", "op-1", 10)}));
  auto repeated = Append({Event("wf-a", "op-2", 2), Event("wf-a", "op-2", 2), Event("wf-a", "op-1", 9)});
  ASSERT_TRUE(repeated);
  EXPECT_EQ(Numbers(*repeated), (std::vector<uint64_t>{6, 6, 3}));
  EXPECT_EQ(Log(), (std::vector<std::string>{"1 op-1:7", "2 op-1:8", "3 op-1:9", "4 op-2:1", "5 op-1:10", "6 op-2:2"}));
  // Each workflow counts on its own; stored with the event's own time and number.
  auto other = Append({Event("wf-b", "op-1", 7)}, "wf-b");
  ASSERT_TRUE(other);
  EXPECT_EQ(Numbers(*other), std::vector<uint64_t>{1});
  EXPECT_EQ(QueryText(db_.raw(),
                      "SELECT created_at || ' ' || json_extract(CAST(event_json AS TEXT), '$.sequence') "
                      "FROM release_workflow_events WHERE event_key = 'op-2:1'"),
            "2026-03-14T12:00:01.000000000Z 4");

  auto empty = Append({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(DurabilityStoreTest, OneBadEventStoresNothing) {
  const std::string want = "db: release workflow event identity, source sequence, and timestamp are required";
  const std::vector<std::pair<std::string, std::function<void(api::WorkflowEvent&)>>> bad = {
      {"no operation", [](auto& e) { e.OperationID = api::WorkflowOperationID(""); }},
      {"no source sequence", [](auto& e) { e.Sequence = 0; }},
      {"no timestamp", [](auto& e) { e.Timestamp = Time(); }},
      {"another workflow", [](auto& e) { e.WorkflowID = api::WorkflowID("wf-b"); }},
  };
  for (const auto& [name, change] : bad) {
    auto event = Event("wf-a", "op-1", 2);
    change(event);
    auto got = Append({Event("wf-a", "op-1", 1), event});
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), want) << name;
  }
  EXPECT_TRUE(Log().empty());
  for (auto [owner, workflow] : std::vector<std::pair<std::string, std::string>>{{" ", "wf-a"}, {"cli", " "}}) {
    auto appended = store().AppendReleaseWorkflowEvents(ctx_, owner, api::WorkflowID(workflow), {});
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().message(), "db: release workflow event owner and workflow are required");
    auto loaded =
        store().LoadReleaseWorkflowEvents(ctx_, owner, api::WorkflowID(workflow == " " ? "" : workflow), 0, 1);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "db: release workflow event owner and workflow are required");
  }
}

TEST_F(DurabilityStoreTest, PagesAndTheirLimits) {
  std::vector<api::WorkflowEvent> events;
  for (uint64_t i = 1; i <= 1001; ++i) events.push_back(Event("wf-a", "op-1", i));
  ASSERT_TRUE(Append(events));
  struct Row {
    uint64_t after;
    int limit;
    size_t want_count;
    uint64_t want_first;
  };
  const std::vector<Row> rows = {
      {0, 0, 1000, 1}, {0, -5, 1000, 1},   {0, 5000, 1000, 1},
      {0, 1, 1, 1},    {0, 1000, 1000, 1}, {1000, 0, 1, 1001},
      {3, 2, 2, 4},    {1001, 10, 0, 0},   {std::numeric_limits<uint64_t>::max(), 10, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("after {} limit {}", row.after, row.limit));
    auto page = store().LoadReleaseWorkflowEvents(ctx_, " cli ", api::WorkflowID("wf-a"), row.after, row.limit);
    ASSERT_TRUE(page) << page.error().message();
    ASSERT_EQ(page->size(), row.want_count);
    if (row.want_count > 0) {
      EXPECT_EQ(page->front().Sequence, row.want_first);
      EXPECT_EQ(page->back().Sequence, row.want_first + row.want_count - 1);
    }
  }
}

TEST_F(DurabilityStoreTest, TheCursorEndsAtTheGreatestSignedNumber) {
  const int64_t last = std::numeric_limits<int64_t>::max();
  ASSERT_TRUE(db_.raw().Exec(ctx_,
                             "INSERT INTO release_workflow_events VALUES ('cli', 'wf-a', ?, 'op-0:1', 'op-0', "
                             "CAST('{}' AS BLOB), 't')",
                             {static_cast<long long>(last - 1)}));
  auto one = Append({Event("wf-a", "op-1", 1)});
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(one->front().Sequence, static_cast<uint64_t>(last));
  auto replay = Append({Event("wf-a", "op-1", 1)});  // a stored event still answers
  ASSERT_TRUE(replay);
  auto exhausted = Append({Event("wf-a", "op-1", 2)});
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().message(), "db: release workflow event cursor exhausted");
  auto page =
      store().LoadReleaseWorkflowEvents(ctx_, "cli", api::WorkflowID("wf-a"), static_cast<uint64_t>(last - 1), 5);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ(page->front().Sequence, static_cast<uint64_t>(last));
}

TEST_F(DurabilityStoreTest, WritesPassTheActiveInputGuard) {
  db_.SetActiveInput(ActiveInputFor("wf-a", 3));
  Context replaced = WithAuthority(ctx_, 2);
  Context held = WithAuthority(ctx_, 3);
  auto intent = store().AcceptReleaseWorkflowIntent(replaced, Intent("key", "fp"));
  ASSERT_FALSE(intent);
  EXPECT_TRUE(intent.error().SameAs(api::ErrActiveInputLeaseLost));
  auto continuation = store().SaveReleaseWorkflowContinuation(replaced, Continuation(1, "{}"));
  ASSERT_FALSE(continuation);
  EXPECT_TRUE(continuation.error().SameAs(api::ErrActiveInputLeaseLost));
  auto events =
      store().AppendReleaseWorkflowEvents(replaced, kOwner, api::WorkflowID("wf-a"), {Event("wf-a", "op-1", 1)});
  ASSERT_FALSE(events);
  EXPECT_TRUE(events.error().SameAs(api::ErrActiveInputLeaseLost));
  auto unbound = store().AppendReleaseWorkflowEvents(held, kOwner, api::WorkflowID("wf-b"), {Event("wf-b", "op-1", 1)});
  ASSERT_FALSE(unbound);
  EXPECT_TRUE(unbound.error().SameAs(api::ErrActiveInputChanged));
  EXPECT_TRUE(store().AcceptReleaseWorkflowIntent(held, Intent("key", "fp")));
  EXPECT_TRUE(store().SaveReleaseWorkflowContinuation(held, Continuation(1, "{}")));
  EXPECT_TRUE(store().AppendReleaseWorkflowEvents(held, " cli ", api::WorkflowID("wf-a"), {Event("wf-a", "op-1", 1)}));
  // Readers need no authority.
  auto page = store().LoadReleaseWorkflowEvents(ctx_, kOwner, api::WorkflowID("wf-a"), 0, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->size(), 1u);
}

// ---- two processes appending to one workflow at once ----

constexpr char kEnvDB[] = "STREV_EVENT_RACE_DB";
constexpr char kEnvGate[] = "STREV_EVENT_RACE_GATE";
constexpr char kEnvOperation[] = "STREV_EVENT_RACE_OPERATION";
constexpr uint64_t kEventsPerProcess = 60;

// Child: appends its operation's events one or two at a time once the gate opens, handing
// each batch over twice as a retrying engine would.
TEST(DISABLED_EventRaceChild, Append) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  auto repo = OpenContext(Context::Background(), path);
  ASSERT_TRUE(repo) << repo.error().message();
  WorkflowStore store(repo->get());
  Context held = WithAuthority(Context::Background());
  const std::string operation = ChildEnv(kEnvOperation);
  std::printf("\nCHILD-READY\n");
  std::fflush(stdout);
  ProcessGate::WaitOpen(ChildEnv(kEnvGate));
  for (uint64_t i = 1; i <= kEventsPerProcess; i += 2) {
    const std::vector<api::WorkflowEvent> batch = {Event("wf-a", operation, i), Event("wf-a", operation, i + 1)};
    for (int repeat = 0; repeat < 2; ++repeat) {
      auto appended = store.AppendReleaseWorkflowEvents(held, kOwner, api::WorkflowID("wf-a"), batch);
      ASSERT_TRUE(appended) << appended.error().message();
    }
  }
  std::printf("\nCHILD-DONE\n");
  std::fflush(stdout);
}

TEST_F(DurabilityStoreTest, TwoProcessesAppendingLeaveNoGapAndNoRepeat) {
  db_.SetActiveInput(ActiveInputFor("wf-a"));
  ProcessGate gate(dir_.File("gate"));
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (std::string_view operation : {"op-x", "op-y"}) {
    writers.push_back(std::make_unique<ChildProcess>(
        "DISABLED_EventRaceChild.Append",
        std::vector<std::pair<std::string, std::string>>{
            {kEnvDB, dir_.File("db.sqlite")}, {kEnvGate, gate.path()}, {kEnvOperation, std::string(operation)}}));
  }
  for (auto& writer : writers) ASSERT_TRUE(writer->WaitForLine("CHILD-READY", std::chrono::seconds(30)));
  gate.Open();
  for (auto& writer : writers) {
    EXPECT_TRUE(writer->WaitForLine("CHILD-DONE", std::chrono::seconds(60)));
    EXPECT_EQ(writer->Wait(), 0);
  }
  const uint64_t total = 2 * kEventsPerProcess;
  auto events = store().LoadReleaseWorkflowEvents(ctx_, kOwner, api::WorkflowID("wf-a"), 0, 1000);
  ASSERT_TRUE(events) << events.error().message();
  ASSERT_EQ(events->size(), total);
  std::map<std::string, uint64_t> next_source = {{"op-x", 1}, {"op-y", 1}};
  for (uint64_t i = 0; i < total; ++i) {
    const api::WorkflowEvent& e = (*events)[i];
    EXPECT_EQ(e.Sequence, i + 1);
    // Each process's events keep their own order within the shared log.
    const std::string op = e.OperationID.str();
    EXPECT_EQ(e.Message, fmt::format("{} step {}", op, next_source[op]++)) << "at " << e.Sequence;
  }
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(DISTINCT event_key) FROM release_workflow_events"),
            static_cast<int64_t>(total));
}

}  // namespace workflow_events_test
}  // namespace strev::db
