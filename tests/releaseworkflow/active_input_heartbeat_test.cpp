// The active-input record as owners read it, and the heartbeat that keeps this process's
// lease alive: on a fake clock step by step, and across a real child process killed with
// SIGKILL on a shared database file.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "api/active_input.h"
#include "api/source_facts.h"
#include "base/strings.h"
#include "engine_fixture.h"
#include "json/codec.h"
#include "releaseworkflow/memory_private_store.h"

namespace strev::releaseworkflow {
namespace active_input_heartbeat_test {

using db::testing::BaseTime;
using db::testing::ChildEnv;
using db::testing::ChildProcess;
using testing::EngineTest;
using testing::kOwner;

InputVerifier NoVerifier() {
  return [](Context&, const api::PrepareInput&) { return Result<api::InputRecord>(Error::New("not used")); };
}

// The store with its renewals recorded and, on request, refused once with a given error.
class RecordingInputs final : public api::ActiveInputRepository {
 public:
  explicit RecordingInputs(std::shared_ptr<api::ActiveInputRepository> inner) : inner_(std::move(inner)) {}
  struct Renewal {
    Time now;
    Time lease_end;
    bool ok = false;
  };
  std::vector<Renewal> Renewals() const {
    std::lock_guard lock(mu_);
    return renewals_;
  }
  void FailNextRenewal(Error err) {
    std::lock_guard lock(mu_);
    fail_next_ = std::move(err);
  }

  Result<void> RenewActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence, const Time& now,
                                const Time& lease_end) override {
    std::optional<Error> fail;
    {
      std::lock_guard lock(mu_);
      fail.swap(fail_next_);
    }
    Result<void> result = fail ? Result<void>(*fail) : inner_->RenewActiveInput(ctx, coordinator_id, fence, now, lease_end);
    std::lock_guard lock(mu_);
    renewals_.push_back({now, lease_end, result.has_value()});
    return result;
  }
  Result<void> CloseIdleActiveInput(Context& ctx, const api::ActiveInputRecord& expected, const Time& now) override {
    return inner_->CloseIdleActiveInput(ctx, expected, now);
  }
  Result<void> CompareAndSwapActiveInput(Context& ctx, const api::ActiveInputRecord& expected,
                                         const api::ActiveInputRecord& next, const Time& now) override {
    return inner_->CompareAndSwapActiveInput(ctx, expected, next, now);
  }
  Result<void> FinalizeActiveInput(Context& ctx, const api::ActiveInputRecord& expected,
                                   const api::ActiveInputRecord& next, const api::InputRecord& input,
                                   const std::optional<api::ReleaseWorkflowStateRecord>& state, const Time& now,
                                   const std::optional<api::ActiveInputRetention>& retention) override {
    return inner_->FinalizeActiveInput(ctx, expected, next, input, state, now, retention);
  }
  Result<api::ActiveInputRecord> LoadActiveInput(Context& ctx) override { return inner_->LoadActiveInput(ctx); }
  Result<api::InputRecord> LoadInputRecord(Context& ctx, std::string_view path) override {
    return inner_->LoadInputRecord(ctx, path);
  }
  Result<api::InputRecord> LoadInputRecordByID(Context& ctx, std::string_view id) override {
    return inner_->LoadInputRecordByID(ctx, id);
  }
  Result<api::InputWorkflowAssociation> LoadInputWorkflowAssociation(Context& ctx, std::string_view path,
                                                                     std::string_view owner,
                                                                     std::string_view version) override {
    return inner_->LoadInputWorkflowAssociation(ctx, path, owner, version);
  }
  Result<void> RelinquishActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence,
                                     const Time& now) override {
    return inner_->RelinquishActiveInput(ctx, coordinator_id, fence, now);
  }
  Result<api::InputRecord> SaveInputRecord(Context& ctx, const api::InputRecord& record) override {
    return inner_->SaveInputRecord(ctx, record);
  }

 private:
  std::shared_ptr<api::ActiveInputRepository> inner_;
  mutable std::mutex mu_;
  std::vector<Renewal> renewals_;
  std::optional<Error> fail_next_;
};

// The heartbeat's wait, driven by the test: each wait is recorded and returns only when the
// test grants a step, which moves the fake clock by the waited duration. A wait whose
// context ends returns at once, unless `ignore_stop` makes it deaf to its stop.
class SteppedSleep {
 public:
  explicit SteppedSleep(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
  Result<void> Wait(const Context& ctx, Duration d) {
    std::unique_lock lock(mu_);
    waits_.push_back(d);
    cv_.notify_all();
    if (ignore_stop_) {
      cv_.wait(lock, [&] { return granted_ > 0 || released_; });
    } else if (!cv_.wait(lock, ctx.StopToken(), [&] { return granted_ > 0; })) {
      return ctx.Err().value_or(ErrCanceled);
    }
    if (granted_ > 0) {
      granted_--;
      clock_->Advance(d);
    }
    return Ok();
  }
  void Step() {
    std::lock_guard lock(mu_);
    granted_++;
    cv_.notify_all();
  }
  // Lets a deaf wait go for good.
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  void IgnoreStop() {
    std::lock_guard lock(mu_);
    ignore_stop_ = true;
  }
  // Waits (in real time, bounded) until `n` waits have begun; the waits so far.
  std::vector<Duration> WaitForWaits(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return waits_.size() >= n; });
    return waits_;
  }

 private:
  std::shared_ptr<FakeClock> clock_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<Duration> waits_;
  int granted_ = 0;
  bool ignore_stop_ = false;
  bool released_ = false;
};

api::ActiveInputRecord ActiveRecord(std::string_view owner, std::string_view coordinator, uint64_t fence,
                                    Time expires) {
  api::ActiveInputRecord r;
  r.State = api::ActiveInputActive;
  r.Revision = 3;
  r.Fence = fence;
  r.OwnerID = std::string(owner);
  r.CoordinatorID = std::string(coordinator);
  r.LeaseExpiresAt = expires;
  r.InputID = "input_00000000000000000000000000000001";
  r.SourceVersion = std::string(64, 'a');
  r.WorkflowID = api::WorkflowID("workflow_1");
  return r;
}

class ActiveInputReadTest : public EngineTest {
 protected:
  void SetUp() override { module_ = NewModule({WithActiveInputs(db_.shared_store(), NoVerifier())}); }
  std::unique_ptr<Module> module_;
};

TEST_F(ActiveInputReadTest, OwnersSeeTheirRecordAndNothingOfOtherOwners) {
  auto blank = module_->ActiveInput(ctx_, "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "release workflow: active input capability and owner are required");
  auto without = NewModule();
  EXPECT_FALSE(without->ActiveInput(ctx_, kOwner));

  // The first record: empty, fence 0, no owner.
  auto first = module_->ActiveInput(ctx_, kOwner);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->State, api::ActiveInputEmpty);
  EXPECT_EQ(first->Fence, 0u);

  // Left empty by "cli": "cli" sees its own id, another owner an empty record without it.
  api::ActiveInputRecord closed = ActiveRecord("cli", module_->coordinator().ProcessEpoch(), 2, BaseTime(60));
  closed.State = api::ActiveInputEmpty;
  closed.InputID.clear();
  closed.SourceVersion.clear();
  closed.WorkflowID = api::WorkflowID();
  db_.SetActiveInput(closed);
  auto own = module_->ActiveInput(ctx_, "cli");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->OwnerID, "cli");
  auto other = module_->ActiveInput(ctx_, "web:5f1c");
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(other->State, api::ActiveInputEmpty);
  EXPECT_EQ(other->OwnerID, "");
  EXPECT_EQ(other->Fence, 2u);

  // Held by "cli": busy for anyone else.
  db_.SetActiveInput(ActiveRecord("cli", module_->coordinator().ProcessEpoch(), 2, BaseTime(60)));
  auto held = module_->ActiveInput(ctx_, "cli");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->State, api::ActiveInputActive);
  auto busy = module_->ActiveInput(ctx_, "web:5f1c");
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().SameAs(api::ErrActiveInputBusy)) << busy.error().message();
}

TEST_F(ActiveInputReadTest, OwnershipNeedsThisCoordinatorAFenceAndAHeldState) {
  const std::string epoch = module_->coordinator().ProcessEpoch();
  struct Case {
    const char* name;
    api::ActiveInputState state;
    uint64_t fence;
    std::string coordinator;
    bool owns;
  };
  const Case cases[] = {
      {"active here", api::ActiveInputActive, 1, epoch, true},
      {"opening here", api::ActiveInputOpening, 4, epoch, true},
      {"recovering here", api::ActiveInputRecovering, 2, epoch, true},
      {"empty here", api::ActiveInputEmpty, 1, epoch, false},
      {"never fenced", api::ActiveInputActive, 0, epoch, false},
      {"another process", api::ActiveInputActive, 1, "process_ffffffffffffffffffffffffffffffff", false},
  };
  for (const auto& c : cases) {
    auto record = ActiveRecord(kOwner, c.coordinator, c.fence, BaseTime(60));
    record.State = c.state;
    EXPECT_EQ(module_->OwnsActiveInput(record), c.owns) << c.name;
  }
}

TEST_F(ActiveInputReadTest, InputSourcePathKeepsTheUsersSpellingOnlyWhileManifestAndVersionAgree) {
  const std::string digest(64, 'b');
  struct Case {
    const char* name;
    std::string canonical;
    std::string manifest_path;
    std::string identity_digest;
    std::string want;  // empty: "active input: changed"
  };
  const Case cases[] = {
      {"same path and version", "/media/a", "/media/./a/", digest, "/media/./a/"},
      {"manifest names no path", "/media/b", "", digest, "/media/b"},
      {"another version", "/media/c", "/media/c", std::string(64, 'c'), ""},
      {"another path", "/media/d", "/media/other", digest, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    api::VerifiedInputSource source;
    source.Manifest.SourcePath = c.manifest_path;
    source.Identity.Digest = c.identity_digest;
    api::InputRecord record;
    record.ID = fmt::format("input_{:032x}", ++n);
    record.CanonicalPath = c.canonical;
    record.SourceVersion = digest;
    record.Manifest = json::Marshal(source).value();
    record.UpdatedAt = BaseTime();
    auto saved = db_.store().SaveInputRecord(ctx_, record);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().message();
    auto path = module_->InputSourcePath(ctx_, saved->ID);
    if (c.want.empty()) {
      ASSERT_FALSE(path) << c.name;
      EXPECT_TRUE(path.error().SameAs(api::ErrActiveInputChanged)) << c.name << ": " << path.error().message();
    } else {
      ASSERT_TRUE(path) << c.name << ": " << path.error().message();
      EXPECT_EQ(*path, c.want) << c.name;
    }
  }
  auto unknown = module_->InputSourcePath(ctx_, "input_ffffffffffffffffffffffffffffffff");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(api::ErrInputRecordNotFound)) << unknown.error().message();
  EXPECT_TRUE(HasPrefix(unknown.error().message(), "release workflow read input source: ")) << unknown.error().message();
}

class HeartbeatTest : public EngineTest {
 protected:
  void SetUp() override {
    inputs_ = std::make_shared<RecordingInputs>(db_.shared_store());
    sleep_ = std::make_shared<SteppedSleep>(clock_);
    ActiveInputTimings timings;
    timings.ReplaceWait = std::chrono::milliseconds(200);
    timings.Sleep = [sleep = sleep_](const Context& ctx, Duration d) { return sleep->Wait(ctx, d); };
    module_ = NewModule({WithActiveInputs(inputs_, NoVerifier()), WithActiveInputTimings(timings)});
    epoch_ = module_->coordinator().ProcessEpoch();
    db_.SetActiveInput(ActiveRecord(kOwner, epoch_, 1, clock_->Now().Add(std::chrono::seconds(60))));
  }
  void TearDown() override {
    sleep_->Release();
    if (module_) (void)module_->coordinator().Shutdown(Context::Background().WithTimeout(std::chrono::seconds(5)));
  }

  Result<void> Start(uint64_t fence = 1) {
    std::lock_guard lock(module_->coordinator().ActiveMutex());
    return module_->startActiveInputHeartbeat(ctx_, fence);
  }
  std::shared_ptr<DoneSignal> Done() {
    std::lock_guard lock(module_->coordinator().ActiveMutex());
    return module_->coordinator().ActiveStateLocked().HeartbeatDone;
  }
  Time StoredExpiry() {
    auto stored = db_.store().LoadActiveInput(ctx_);
    EXPECT_TRUE(stored);
    return stored ? stored->LeaseExpiresAt : Time();
  }

  std::shared_ptr<RecordingInputs> inputs_;
  std::shared_ptr<SteppedSleep> sleep_;
  std::unique_ptr<Module> module_;
  std::string epoch_;
};

TEST_F(HeartbeatTest, RenewsEveryPeriodToALeaseLengthAheadAndRetriesABusyStore) {
  const Time t = clock_->Now();
  ASSERT_TRUE(Start());
  auto waits = sleep_->WaitForWaits(1);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], std::chrono::seconds(20));

  sleep_->Step();
  waits = sleep_->WaitForWaits(2);
  ASSERT_EQ(waits.size(), 2u);
  auto renewals = inputs_->Renewals();
  ASSERT_EQ(renewals.size(), 1u);
  EXPECT_EQ(renewals[0].now, t.Add(std::chrono::seconds(20)));
  EXPECT_EQ(renewals[0].lease_end, t.Add(std::chrono::seconds(80)));
  EXPECT_EQ(StoredExpiry(), t.Add(std::chrono::seconds(80)));
  EXPECT_EQ(waits[1], std::chrono::seconds(20));

  // A busy database refuses the next renewal: the task keeps going and tries again soon.
  inputs_->FailNextRenewal(Error::New("database is locked"));
  sleep_->Step();
  waits = sleep_->WaitForWaits(3);
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_EQ(waits[2], std::chrono::seconds(5));
  EXPECT_FALSE(Done()->Closed());
  EXPECT_EQ(StoredExpiry(), t.Add(std::chrono::seconds(80)));
  sleep_->Step();
  waits = sleep_->WaitForWaits(4);
  renewals = inputs_->Renewals();
  ASSERT_EQ(renewals.size(), 3u);
  EXPECT_FALSE(renewals[1].ok);
  EXPECT_TRUE(renewals[2].ok);
  EXPECT_EQ(renewals[2].now, t.Add(std::chrono::seconds(45)));
  EXPECT_EQ(StoredExpiry(), t.Add(std::chrono::seconds(105)));
  EXPECT_EQ(waits[3], std::chrono::seconds(20));
}

TEST_F(HeartbeatTest, PassingErrorsAreRetriedOnlyUntilTheLeaseRunsOut) {
  ASSERT_TRUE(Start());
  // Every renewal fails: at 20 s, then every 5 s until the lease (60 s) is gone.
  for (size_t i = 0; i < 9; ++i) {
    ASSERT_EQ(sleep_->WaitForWaits(i + 1).size(), i + 1);
    inputs_->FailNextRenewal(Error::New("database is locked"));
    sleep_->Step();
  }
  ASSERT_TRUE(Done()->Wait(Context::Background().WithTimeout(std::chrono::seconds(5))));
  auto renewals = inputs_->Renewals();
  ASSERT_FALSE(renewals.empty());
  EXPECT_EQ(renewals.back().now, BaseTime(60));
  EXPECT_EQ(renewals.size(), 9u);  // 20, 25, ..., 60 s
}

TEST_F(HeartbeatTest, ALostLeaseEndsTheTaskAndANewStartDoesNotWait) {
  ASSERT_TRUE(Start());
  sleep_->WaitForWaits(1);
  // The slot was closed meanwhile: the renewal is refused for good.
  auto closed = ActiveRecord(kOwner, epoch_, 1, clock_->Now().Add(std::chrono::seconds(60)));
  closed.State = api::ActiveInputEmpty;
  closed.InputID.clear();
  closed.SourceVersion.clear();
  closed.WorkflowID = api::WorkflowID();
  db_.SetActiveInput(closed);
  auto first = Done();
  sleep_->Step();
  ASSERT_TRUE(first->Wait(Context::Background().WithTimeout(std::chrono::seconds(5))));
  ASSERT_EQ(inputs_->Renewals().size(), 1u);
  EXPECT_FALSE(inputs_->Renewals()[0].ok);

  db_.SetActiveInput(ActiveRecord(kOwner, epoch_, 2, clock_->Now().Add(std::chrono::seconds(60))));
  ASSERT_TRUE(Start(2));
  EXPECT_NE(Done(), first);
}

TEST_F(HeartbeatTest, AReplacedHeartbeatThatDoesNotStopFailsTheStart) {
  sleep_->IgnoreStop();
  ASSERT_TRUE(Start());
  sleep_->WaitForWaits(1);
  auto old = Done();
  auto replaced = Start(1);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(HasPrefix(replaced.error().message(), "release workflow replace input heartbeat: "))
      << replaced.error().message();
  EXPECT_EQ(Done(), old);  // no new heartbeat runs
  sleep_->Release();
  ASSERT_TRUE(old->Wait(Context::Background().WithTimeout(std::chrono::seconds(5))));
}

TEST_F(HeartbeatTest, ShutdownStopsTheHeartbeatAndRefusesANewOne) {
  ASSERT_TRUE(Start());
  sleep_->WaitForWaits(1);
  auto done = Done();
  ASSERT_TRUE(module_->coordinator().Shutdown(Context::Background().WithTimeout(std::chrono::seconds(5))));
  EXPECT_TRUE(done->Closed());
  auto refused = Start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "release workflow coordinator is shutting down");
}

// ---- a real process that holds the lease and is killed ----

constexpr char kEnvDB[] = "STREV_HEARTBEAT_TEST_DB";
constexpr auto kLease = std::chrono::milliseconds(1500);
constexpr auto kPeriod = std::chrono::milliseconds(100);

TEST(HeartbeatChild, HoldsTheLeaseUntilKilled) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP() << "runs only as the child of HeartbeatKillTest";
  auto opened = db::OpenContext(Context::Background(), path);
  ASSERT_TRUE(opened) << opened.error().message();
  auto store = std::make_shared<db::WorkflowStore>(opened->get());
  auto repo = PersistentRepository::New(store);
  ASSERT_TRUE(repo);
  ActiveInputTimings timings;
  timings.LeaseLength = kLease;
  timings.HeartbeatPeriod = kPeriod;
  auto module = Module::New(*repo, std::make_shared<MemoryPrivateResourceStore>(),
                            std::make_shared<ReleasePreparerFunc>(),
                            {WithActiveInputs(store, NoVerifier()), WithActiveInputTimings(timings)});
  ASSERT_TRUE(module) << module.error().message();
  Context ctx = Context::Background();
  // Claim the slot as an open does: "empty" to "opening" with the next fence.
  auto empty = store->LoadActiveInput(ctx);
  ASSERT_TRUE(empty);
  api::ActiveInputRecord opening;
  opening.State = api::ActiveInputOpening;
  opening.Revision = empty->Revision + 1;
  opening.Fence = empty->Fence + 1;
  opening.OwnerID = "cli";
  opening.CoordinatorID = (*module)->coordinator().ProcessEpoch();
  opening.LeaseExpiresAt = Time::Now().UTC().Add(kLease);
  opening.ReservationID = "input_open_00000000000000000000000000000001";
  opening.RequestedPath = "/media/Film.2001.mkv";
  opening.IdempotencyKey = "open-1";
  auto claimed = store->CompareAndSwapActiveInput(ctx, *empty, opening, Time::Now().UTC());
  ASSERT_TRUE(claimed) << claimed.error().message();
  {
    std::lock_guard lock((*module)->coordinator().ActiveMutex());
    ASSERT_TRUE((*module)->startActiveInputHeartbeat(ctx, opening.Fence));
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(HeartbeatKillTest, AKilledHoldersLeaseRunsOutOneLeaseLengthAfterItsLastRenewal) {
  db::testing::TempDir dir;
  const std::string path = dir.File("db.sqlite");
  db::testing::WorkflowDB db(path);
  ChildProcess child("HeartbeatChild.HoldsTheLeaseUntilKilled", {{kEnvDB, path}});
  ASSERT_TRUE(child.WaitForLine("ready", std::chrono::seconds(20)));
  Context ctx = Context::Background();
  auto load = [&] {
    auto stored = db.store().LoadActiveInput(ctx);
    EXPECT_TRUE(stored) << stored.error().message();
    return stored ? *stored : api::ActiveInputRecord{};
  };
  const Time first = load().LeaseExpiresAt;
  Time renewed = first;
  for (int i = 0; i < 100 && !renewed.After(first); ++i) {
    std::this_thread::sleep_for(kPeriod);
    renewed = load().LeaseExpiresAt;
  }
  EXPECT_TRUE(renewed.After(first)) << "the child's heartbeat does not renew";

  const Time before_kill = Time::Now().UTC();
  child.Kill();
  child.Wait();
  const Time after_kill = Time::Now().UTC();
  const api::ActiveInputRecord last = load();
  const Time last_renewal = last.LeaseExpiresAt.Add(-std::chrono::duration_cast<Duration>(kLease));
  EXPECT_FALSE(last_renewal.After(after_kill));
  // A live holder renews well within one lease length.
  EXPECT_TRUE(last_renewal.After(before_kill.Add(-std::chrono::duration_cast<Duration>(kLease))));

  // Nothing renews it any more; the lease is live until its end and free from then on.
  std::this_thread::sleep_for(kPeriod * 3);
  const api::ActiveInputRecord later = load();
  EXPECT_EQ(later.LeaseExpiresAt, last.LeaseExpiresAt);
  EXPECT_EQ(later.State, api::ActiveInputOpening);
  EXPECT_FALSE(api::ActiveInputLeaseFree(later, last.LeaseExpiresAt.Add(-std::chrono::milliseconds(1))));
  EXPECT_TRUE(api::ActiveInputLeaseFree(later, last.LeaseExpiresAt));
}

}  // namespace active_input_heartbeat_test
}  // namespace strev::releaseworkflow
