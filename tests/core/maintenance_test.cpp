// The runtime maintenance: the cleanup loop's start, ticks, warnings and stop; the record's
// Close, warnings and vault cleanup; and the core's activation, shutdown and Close.
#include "core/maintenance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/core_test_access.h"
#include "core/history.h"
#include "releaseworkflow/coordinator.h"
#include "releaseworkflow/engine_fixture.h"
#include "releaseworkflow/private_vault.h"
#include "services/db/test_support.h"

namespace strev::core {
namespace maintenance_test {

using namespace std::chrono_literals;

// Generous: the waits below end as soon as what they wait for has happened.
constexpr auto kPatience = 60s;

// Counts cleanups; fails the ones the test asks to fail.
class ScriptedCleanup {
 public:
  Result<void> operator()(const Time&) {
    std::lock_guard lock(mu_);
    ++calls_;
    cv_.notify_all();
    if (fail_from_ > 0 && calls_ >= fail_from_) return Errorf("disk on fire {}", calls_);
    return Ok();
  }
  void FailFrom(int call) {
    std::lock_guard lock(mu_);
    fail_from_ = call;
  }
  int Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // True once at least `n` cleanups ran.
  bool WaitFor(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kPatience, [&] { return calls_ >= n; });
  }
  std::function<Result<void>(const Time&)> Fn() {
    return [this](const Time& t) { return (*this)(t); };
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int calls_ = 0;
  int fail_from_ = 0;
};

class Warnings {
 public:
  void operator()(std::string message) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(message));
    cv_.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kPatience, [&] { return lines_.size() >= n; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::function<void(std::string)> Fn() {
    return [this](std::string m) { (*this)(std::move(m)); };
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

bool WaitDone(const std::shared_ptr<releaseworkflow::DoneSignal>& done) {
  Context bounded = Context::Background().WithTimeout(kPatience);
  return done && done->Wait(bounded).has_value();
}

TEST(CleanupLoopTest, RefusesItsArgumentsInOrderAndStartsNothing) {
  Context live = Context::Background();
  Context ended = Context::Background().WithCancel();
  ended.Cancel();
  struct Case {
    const char* name;
    const Context* ctx;
    Duration interval;
    bool first_fails;
    const char* want;
    int want_calls;
  };
  const Case cases[] = {
      {"no context before a bad interval", nullptr, Duration::zero(), false,
       "private artifact cleanup context is required", 0},
      {"ended context before a bad interval", &ended, -1ms, false, "private artifact cleanup context: context canceled",
       0},
      {"zero interval", &live, Duration::zero(), false, "private artifact cleanup interval must be positive", 0},
      {"negative interval", &live, -5ms, false, "private artifact cleanup interval must be positive", 0},
      {"first cleanup fails", &live, 1ms, true, "clean expired private artifacts at startup: disk on fire 1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCleanup cleanup;
    if (c.first_fails) cleanup.FailFrom(1);
    auto loop = startWorkflowPrivateVaultCleanupLoop(c.ctx, cleanup.Fn(), c.interval, nullptr);
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().message(), c.want);
    EXPECT_EQ(cleanup.Calls(), c.want_calls);
  }
  ScriptedCleanup cleanup;
  auto loop = startWorkflowPrivateVaultCleanupLoop(&ended, cleanup.Fn(), 1ms, nullptr);
  ASSERT_FALSE(loop);
  EXPECT_TRUE(loop.error().Is(ErrCanceled));
}

TEST(CleanupLoopTest, CleansAtOnceThenOnEveryTickWarningOfFailedTicks) {
  ScriptedCleanup cleanup;
  cleanup.FailFrom(2);
  Warnings warnings;
  Context ctx = Context::Background();
  auto loop = startWorkflowPrivateVaultCleanupLoop(&ctx, cleanup.Fn(), 1ms, warnings.Fn());
  ASSERT_TRUE(loop) << loop.error().message();
  EXPECT_GE(cleanup.Calls(), 1);  // the first cleanup ran before the start returned
  ASSERT_TRUE(warnings.WaitFor(2));
  ASSERT_TRUE(cleanup.WaitFor(4));  // a failed tick does not end the loop
  loop->stop();
  ASSERT_TRUE(WaitDone(loop->done));

  const auto lines = warnings.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], fmt::format("core: expired workflow private artifact cleanup failed: disk on fire 2"));
  EXPECT_EQ(lines[1], fmt::format("core: expired workflow private artifact cleanup failed: disk on fire 3"));
}

TEST(CleanupLoopTest, OutlivesTheContextItWasStartedUnder) {
  ScriptedCleanup cleanup;
  Context ctx = Context::Background().WithTimeout(1h);
  auto loop = startWorkflowPrivateVaultCleanupLoop(&ctx, cleanup.Fn(), 1ms, nullptr);
  ASSERT_TRUE(loop) << loop.error().message();
  ctx.Cancel();
  const int before = cleanup.Calls();
  ASSERT_TRUE(cleanup.WaitFor(before + 3));
  EXPECT_FALSE(loop->done->Closed());
  loop->stop();
  ASSERT_TRUE(WaitDone(loop->done));
}

// A durable test value the vault writes to disk under its own kind.
class DiskNote final : public releaseworkflow::DurablePrivateResource {
 public:
  Result<Encoded> MarshalPrivateResource() const override { return Encoded{"test/maintenance-note/v1", "note"}; }
};

std::unique_ptr<releaseworkflow::PrivateArtifactVault> NoteVault(const std::string& root) {
  releaseworkflow::PrivateResourceCodec codec;
  codec.Kind = "test/maintenance-note/v1";
  codec.Decode = [](std::string_view) -> Result<releaseworkflow::PrivateValue> {
    return releaseworkflow::PrivateValue(std::make_shared<DiskNote>());
  };
  auto vault = releaseworkflow::PrivateArtifactVault::New(root, {codec});
  EXPECT_TRUE(vault) << vault.error().message();
  return vault ? std::move(*vault) : nullptr;
}

size_t FilesUnder(const std::string& root) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) n += entry.is_regular_file();
  return n;
}

TEST(RuntimeMaintenanceTest, CloseStopsTheLoopOnceAndKeepsTheStartupMark) {
  RuntimeMaintenance idle;
  idle.Close();  // no loop: nothing to wait for
  idle.Close();

  ScriptedCleanup cleanup;
  RuntimeMaintenance m;
  Context ctx = Context::Background();
  auto loop = startWorkflowPrivateVaultCleanupLoop(&ctx, cleanup.Fn(), 1ms, nullptr);
  ASSERT_TRUE(loop);
  m.stop = loop->stop;
  m.done = loop->done;
  m.startup_complete = true;
  ASSERT_TRUE(cleanup.WaitFor(2));
  m.Close();
  EXPECT_TRUE(loop->done->Closed());
  EXPECT_FALSE(m.stop);
  EXPECT_FALSE(m.done);
  EXPECT_TRUE(m.startup_complete);
  m.Close();
}

TEST(RuntimeMaintenanceTest, WarningsReachTheActiveLoggerOnly) {
  RuntimeMaintenance m;
  m.warnf("dropped without a logger");
  auto logger = std::make_shared<db::testing::RecordingLogger>();
  m.logger = logger;
  m.warnf("core: something 100% odd {}");
  EXPECT_EQ(logger->Lines(),
            (std::vector<db::testing::LogLine>{{api::LogLevel::kWarn, "core: something 100% odd {}"}}));
}

TEST(RuntimeMaintenanceTest, CleanupExpiredUsesTheActiveVault) {
  RuntimeMaintenance m;
  EXPECT_TRUE(m.cleanupExpired(Time::Now()));  // no vault: nothing to do

  db::testing::TempDir dir;
  std::shared_ptr<releaseworkflow::PrivateArtifactVault> vault = NoteVault(dir.File("vault"));
  ASSERT_TRUE(vault);
  const Time now = Time::Now();
  ASSERT_TRUE(vault->Put("cli", api::WorkflowID("wf_1"), "old", std::make_shared<DiskNote>(), now.Add(-1h)));
  ASSERT_TRUE(vault->Put("cli", api::WorkflowID("wf_1"), "new", std::make_shared<DiskNote>(), now.Add(1h)));
  const size_t stored = FilesUnder(vault->root());
  m.vault = vault;

  auto failed = m.cleanupExpired(Time());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "clean expired runtime resources: private artifact vault cleanup time is required");

  ASSERT_TRUE(m.cleanupExpired(now));
  EXPECT_EQ(FilesUnder(vault->root()), stored / 2);
  EXPECT_TRUE(vault->Get("cli", api::WorkflowID("wf_1"), "new", now));
}

// A repository owner that counts its closes and fails them when told.
class CountingOwner final : public api::RepositoryOwner {
 public:
  explicit CountingOwner(std::optional<Error> fail = std::nullopt) : fail_(std::move(fail)) {}
  Result<void> Close() override {
    ++closes;
    if (fail_) return *fail_;
    return Ok();
  }
  int closes = 0;

 private:
  std::optional<Error> fail_;
};

inline const Error ErrDiskGone = Error::Sentinel("disk gone");

// A maintenance whose loop cleans through the record itself, as the core starts it.
struct LoopedMaintenance {
  LoopedMaintenance() : m(std::make_shared<RuntimeMaintenance>()) {
    Context ctx = Context::Background();
    auto* raw = m.get();
    auto loop = startWorkflowPrivateVaultCleanupLoop(
        &ctx,
        [raw, this](const Time& t) {
          auto r = raw->cleanupExpired(t);
          ticks.fetch_add(1);
          return r;
        },
        1ms, [raw](std::string w) { raw->warnf(std::move(w)); });
    EXPECT_TRUE(loop);
    if (loop) {
      m->stop = loop->stop;
      m->done = loop->done;
    }
    done = m->done;
  }
  bool WaitTicks(int n) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (ticks.load() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  std::atomic<int> ticks{0};
  std::shared_ptr<RuntimeMaintenance> m;
  std::shared_ptr<releaseworkflow::DoneSignal> done;
};

TEST(CoreMaintenanceTest, AnEmptyCoreShutsDownAndClosesWithoutDoingAnything) {
  Core c;
  c.ActivateMaintenance();
  Context ctx = Context::Background();
  EXPECT_TRUE(c.ShutdownWorkflowCoordinator(ctx));
  EXPECT_TRUE(c.Close());
}

TEST(CoreMaintenanceTest, TheLoopCleansTheVaultOfTheCoreActivatedLast) {
  db::testing::TempDir dir;
  std::shared_ptr<releaseworkflow::PrivateArtifactVault> vault = NoteVault(dir.File("vault"));
  ASSERT_TRUE(vault);
  ASSERT_TRUE(vault->Put("cli", api::WorkflowID("wf_1"), "old", std::make_shared<DiskNote>(), Time::Now().Add(-1h)));
  ASSERT_GT(FilesUnder(vault->root()), 0u);

  LoopedMaintenance looped;
  auto logger = std::make_shared<db::testing::RecordingLogger>();

  Core with_vault;
  coreTestAccess::maintenance(with_vault) = looped.m;
  coreTestAccess::logger(with_vault) = logger;
  coreTestAccess::history(with_vault) = newHistoryModule(nullptr, "", nullptr, nullptr);
  coreTestAccess::history(with_vault)->private_vault = vault;
  with_vault.ActivateMaintenance();
  EXPECT_EQ(looped.m->logger, logger);
  EXPECT_EQ(looped.m->vault, vault);
  const int activated_at = looped.ticks.load();
  ASSERT_TRUE(looped.WaitTicks(activated_at + 2));
  EXPECT_EQ(FilesUnder(vault->root()), 0u);

  // A newer core without a vault: ticks find nothing to clean and report nothing.
  Core without_vault;
  auto newer_logger = std::make_shared<db::testing::RecordingLogger>();
  coreTestAccess::maintenance(without_vault) = looped.m;
  coreTestAccess::logger(without_vault) = newer_logger;
  without_vault.ActivateMaintenance();
  EXPECT_EQ(looped.m->vault, nullptr);
  EXPECT_EQ(looped.m->logger, newer_logger);
  ASSERT_TRUE(vault->Put("cli", api::WorkflowID("wf_1"), "later", std::make_shared<DiskNote>(), Time::Now().Add(-1h)));
  const int reactivated_at = looped.ticks.load();
  ASSERT_TRUE(looped.WaitTicks(reactivated_at + 2));
  EXPECT_GT(FilesUnder(vault->root()), 0u);
  EXPECT_TRUE(newer_logger->Lines().empty());
  looped.m->Close();
}

TEST(CoreMaintenanceTest, CloseReleasesOnlyWhatTheCoreOwns) {
  LoopedMaintenance looped;
  auto owner = std::make_shared<CountingOwner>();
  {
    Core guest;  // built with a shared maintenance and injected repositories
    coreTestAccess::maintenance(guest) = looped.m;
    coreTestAccess::repoOwner(guest) = owner;
    ASSERT_TRUE(guest.Close());
    EXPECT_EQ(owner->closes, 0);
    const int closed_at = looped.ticks.load();
    ASSERT_TRUE(looped.WaitTicks(closed_at + 2));  // the loop goes on
    EXPECT_FALSE(looped.done->Closed());
  }

  Core host;  // opened its repository and made its maintenance
  coreTestAccess::maintenance(host) = looped.m;
  coreTestAccess::ownsMaintenance(host) = true;
  coreTestAccess::repoOwner(host) = owner;
  coreTestAccess::ownsRepo(host) = true;
  ASSERT_TRUE(host.Close());
  EXPECT_TRUE(looped.done->Closed());
  EXPECT_EQ(owner->closes, 1);
}

TEST(CoreMaintenanceTest, AFailedRepositoryCloseComesAfterTheMaintenanceIsClosed) {
  LoopedMaintenance looped;
  auto owner = std::make_shared<CountingOwner>(Wrap(ErrDiskGone, "db: close sqlite"));
  Core c;
  coreTestAccess::maintenance(c) = looped.m;
  coreTestAccess::ownsMaintenance(c) = true;
  coreTestAccess::repoOwner(c) = owner;
  coreTestAccess::ownsRepo(c) = true;
  auto closed = c.Close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "core: db: close sqlite: disk gone");
  EXPECT_TRUE(closed.error().Is(ErrDiskGone));
  EXPECT_TRUE(looped.done->Closed());
  EXPECT_EQ(owner->closes, 1);
}

class CoreShutdownTest : public releaseworkflow::testing::EngineTest {};

TEST_F(CoreShutdownTest, ShutdownStopsTheEngineAndWrapsItsFailure) {
  auto coordinator = releaseworkflow::Coordinator::New();
  ASSERT_TRUE(coordinator);
  Core c;
  coreTestAccess::workflow(c) =
      std::shared_ptr<releaseworkflow::Module>(NewModule({releaseworkflow::WithCoordinator(*coordinator)}));
  ASSERT_TRUE(coreTestAccess::workflow(c));

  // A heartbeat that never ends holds the shutdown until the caller's context ends.
  auto stuck = std::make_shared<releaseworkflow::DoneSignal>();
  {
    std::lock_guard lock((*coordinator)->ActiveMutex());
    (*coordinator)->ActiveStateLocked().HeartbeatCancel = [] {};
    (*coordinator)->ActiveStateLocked().HeartbeatDone = stuck;
  }
  Context ended = Context::Background().WithCancel();
  ended.Cancel();
  auto failed = c.ShutdownWorkflowCoordinator(ended);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "core: shutdown workflow coordinator: release workflow coordinator shutdown: context canceled");
  EXPECT_TRUE(failed.error().Is(ErrCanceled));
  EXPECT_TRUE((*coordinator)->ShuttingDown());

  stuck->Close();  // one attempt per call: a repeated call finishes once the heartbeat has
  Context live = Context::Background();
  EXPECT_TRUE(c.ShutdownWorkflowCoordinator(live));
}

}  // namespace maintenance_test
}  // namespace strev::core
