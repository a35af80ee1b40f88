// The start-up reconcile of the activation record on a real database file.
#include "webserver/runtime_activation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "api/active_input.h"
#include "api/external_effects.h"
#include "config/catalog.h"
#include "config/effective.h"
#include "configstore/configstore.h"
#include "services/db/active_input_guards.h"
#include "services/db/config_activation.h"

namespace strev::webserver {
namespace runtime_activation_test {

namespace fs = std::filesystem;

class CapturingLogger final : public api::Logger {
 public:
  void Log(api::LogLevel, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(message);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines that contain `part`.
  std::vector<std::string> With(std::string_view part) {
    std::vector<std::string> out;
    for (auto &line : Lines()) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class RuntimeActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = (fs::temp_directory_path() /
            ("strev-webserver-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
               .string();
    fs::create_directories(dir_);
    path_ = dir_ + "/db.sqlite";
    auto opened = db::OpenContext(ctx_, path_);
    ASSERT_TRUE(opened) << opened.error().message();
    repo_ = std::move(*opened);
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
  }
  void TearDown() override {
    if (repo_) (void)repo_->Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  config::Config Config(const std::function<void(config::Config &)> &edit = nullptr) {
    auto base = config::LoadEmbeddedDefaultConfig();
    EXPECT_TRUE(base) << base.error().message();
    config::Config c = base ? *base : config::Config{};
    c.MainSettings.DBPath = path_;
    c.TorrentClients.clear();
    if (edit) edit(c);
    return c;
  }
  void Store(const config::Config &c) {
    auto saved = configstore::SaveToRepository(ctx_, c, repo_.get(), path_);
    ASSERT_TRUE(saved) << saved.error().message();
  }
  api::ConfigActivation Record() {
    auto record = db::LoadConfigActivation(*repo_, ctx_);
    EXPECT_TRUE(record) << record.error().message();
    return record ? *record : api::ConfigActivation{};
  }
  std::string Fingerprint(const config::Config &c) { return *config::EffectiveConfigFingerprint(c); }
  // An input being opened by another process whose lease is still live.
  void HoldInput() {
    api::ActiveInputRecord record;
    record.State = api::ActiveInputOpening;
    record.Revision = 1;
    record.Fence = 1;
    record.OwnerID = "cli";
    record.CoordinatorID = "another-process";
    record.LeaseExpiresAt = Time::Now().Add(std::chrono::hours(1));
    record.InputID = "input_1";
    auto written = repo_->withWriteTx(ctx_, "test hold input",
                                      [&](db::Conn &tx) { return db::writeActiveInput(ctx_, tx, record); });
    ASSERT_TRUE(written) << written.error().message();
  }
  Result<api::ConfigActivation> Init(const config::Config &c, const Context &ctx,
                                     runtimeActivationTiming timing = {std::chrono::milliseconds(400),
                                                                       std::chrono::milliseconds(50)}) {
    return initializeRuntimeConfigActivationWithTiming(ctx, repo_.get(), &log_, c, timing);
  }

  const Context ctx_ = Context::Background();
  std::string dir_;
  std::string path_;
  std::unique_ptr<db::SQLiteRepository> repo_;
  CapturingLogger log_;
};

TEST_F(RuntimeActivationTest, FirstStartRecordsTheFingerprintAndARestartChangesNothing) {
  const config::Config c = Config();
  auto first = InitializeRuntimeConfigActivation(ctx_, repo_.get(), &log_, c);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->ActiveGeneration, 0u);
  EXPECT_EQ(first->Fingerprint.str(), Fingerprint(c));
  EXPECT_TRUE(log_.With("startup reconcile").empty());

  Store(c);
  auto again = InitializeRuntimeConfigActivation(ctx_, repo_.get(), &log_, c);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->ActiveGeneration, 0u);
  EXPECT_EQ(again->Fingerprint.str(), Fingerprint(c));
}

TEST_F(RuntimeActivationTest, AConfigurationOtherThanTheStoredOneIsRefusedUnwrapped) {
  Store(Config());
  const config::Config other = Config([](config::Config &c) { c.Trackers.Trackers["AAA"].Password = "changed"; });
  auto refused = InitializeRuntimeConfigActivation(ctx_, repo_.get(), &log_, other);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(api::ErrConfigActivationGenerationChanged));
  EXPECT_EQ(refused.error().message(), "config activation: generation changed");
  EXPECT_TRUE(Record().Fingerprint.empty());
}

TEST_F(RuntimeActivationTest, AChangeMadeWhileNoProcessRanRaisesTheGeneration) {
  const config::Config before = Config();
  Store(before);
  ASSERT_TRUE(Init(before, ctx_));

  const config::Config after = Config([](config::Config &c) { c.ScreenshotHandling.Screens += 2; });
  Store(after);
  auto reconciled = Init(after, ctx_);
  ASSERT_TRUE(reconciled) << reconciled.error().message();
  EXPECT_EQ(reconciled->ActiveGeneration, 1u);
  EXPECT_EQ(reconciled->Fingerprint.str(), Fingerprint(after));
  ASSERT_EQ(reconciled->Impacts.size(), 1u);
  EXPECT_EQ(reconciled->Impacts[0].str(), "provider");
  EXPECT_EQ(log_.With("state=started generation=0").size(), 1u);
  EXPECT_EQ(log_.With("state=completed generation=1 attempts=1 elapsed=0s").size(), 1u);
}

TEST_F(RuntimeActivationTest, OnlyTheFingerprintRuleChangingRaisesTheGenerationWithoutImpact) {
  const config::Config c = Config();
  Store(c);
  auto legacy = config::LegacyEffectiveConfigFingerprint(c);
  ASSERT_TRUE(legacy);
  ASSERT_TRUE(db::InitializeConfigActivationFingerprint(*repo_, ctx_, *legacy));
  auto reconciled = Init(c, ctx_);
  ASSERT_TRUE(reconciled) << reconciled.error().message();
  EXPECT_EQ(reconciled->ActiveGeneration, 1u);
  EXPECT_TRUE(reconciled->Impacts.empty());
}

TEST_F(RuntimeActivationTest, ALiveLeaseOfAnotherProcessIsWaitedForUntilTheDeadline) {
  const config::Config before = Config();
  Store(before);
  ASSERT_TRUE(Init(before, ctx_));
  const config::Config after = Config([](config::Config &c) { c.MainSettings.TMDBAPI = "other"; });
  Store(after);
  HoldInput();

  auto failed = Init(after, ctx_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("reconcile runtime config activation: active input: busy"))
      << failed.error().message();
  EXPECT_TRUE(failed.error().Is(api::ErrActiveInputBusy));
  EXPECT_EQ(log_.With("state=waiting stage=reconcile attempts=1 ").size(), 1u);
  ASSERT_EQ(log_.With("state=failed").size(), 1u);
  EXPECT_NE(log_.With("state=failed")[0].find("stage=reconcile"), std::string::npos);
  EXPECT_NE(log_.With("state=failed")[0].find("busy=true"), std::string::npos);
  EXPECT_EQ(Record().ActiveGeneration, 0u);
}

TEST_F(RuntimeActivationTest, AnEffectOfUnknownOutcomeFailsAtOnceWithTheRecoveryAdvice) {
  const config::Config before = Config();
  Store(before);
  ASSERT_TRUE(Init(before, ctx_));
  const config::Config after = Config([](config::Config &c) { c.MainSettings.TMDBAPI = "other"; });
  Store(after);
  // An effect row alone, without the workflow it would belong to.
  auto inserted = [&]() -> Result<void> {
    auto lease = TRY(repo_->readConn(ctx_));
    TRY(lease.conn().Exec(ctx_, "PRAGMA foreign_keys = OFF"));
    TRY(lease.conn().Exec(ctx_,
                          "INSERT INTO release_workflow_effects (owner_id, workflow_id, "
                          "operation_id, effect_id, kind, "
                          "scope_id, semantic_fingerprint, status, started_at, updated_at) "
                          "VALUES ('cli', 'wf-a', 'op-0', "
                          "'effect_a', 'image_hosting', 'imgbox', 'fp', 'unknown', 't', 't')"));
    TRY(lease.conn().Exec(ctx_, "PRAGMA foreign_keys = ON"));
    return Ok();
  }();
  ASSERT_TRUE(inserted) << inserted.error().message();

  auto failed = Init(after, ctx_, {std::chrono::seconds(65), std::chrono::milliseconds(50)});
  ASSERT_FALSE(failed);
  const std::string &text = failed.error().message();
  EXPECT_TRUE(text.starts_with("reconcile runtime config activation: ")) << text;
  EXPECT_TRUE(
      text.ends_with("; run 'strev recover' with the same database "
                     "configuration to reconcile interrupted "
                     "effects after checking their remote outcome"))
      << text;
  EXPECT_TRUE(failed.error().Is(api::ErrExternalEffectOutcomeUnknown));
  EXPECT_EQ(log_.With("state=waiting").size(), 0u);
  EXPECT_EQ(log_.With("busy=false").size(), 1u);
}

TEST_F(RuntimeActivationTest, CancellingWhileWaitingEndsAtOnce) {
  const config::Config before = Config();
  Store(before);
  ASSERT_TRUE(Init(before, ctx_));
  const config::Config after = Config([](config::Config &c) { c.MainSettings.TMDBAPI = "other"; });
  Store(after);
  HoldInput();

  Context cancellable = ctx_.WithCancel();
  // Cancels once the reconcile has begun to wait (the line is logged just before the wait).
  std::jthread canceller([&] {
    for (int i = 0; i < 2000 && log_.With("state=waiting").empty(); ++i) {
      (void)ctx_.Sleep(std::chrono::milliseconds(5));
    }
    cancellable.Cancel();
  });
  auto failed = Init(after, cancellable, {std::chrono::seconds(65), std::chrono::seconds(30)});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "reconcile runtime config activation: context canceled");
  EXPECT_TRUE(failed.error().Is(ErrCanceled));
  EXPECT_EQ(log_.With("state=canceled").size(), 1u);
}

TEST_F(RuntimeActivationTest, ChecksBeforeTheRecordIsTouched) {
  EXPECT_EQ(InitializeRuntimeConfigActivation(ctx_, nullptr, &log_, Config()).error().message(),
            "runtime activation: repository is required");
  // The embedded example torrent client has no address.
  const config::Config invalid =
      Config([](config::Config &c) { c.TorrentClients = config::LoadEmbeddedDefaultConfig()->TorrentClients; });
  auto refused = InitializeRuntimeConfigActivation(ctx_, repo_.get(), nullptr, invalid);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("validate runtime config: ")) << refused.error().message();
  EXPECT_TRUE(Record().Fingerprint.empty());
}

TEST(ElapsedSecondsTest, RoundsToWholeSeconds) {
  struct Case {
    Duration in;
    const char *want;
  };
  for (const Case &c : std::vector<Case>{{std::chrono::milliseconds(0), "0s"},
                                         {std::chrono::milliseconds(1499), "1s"},
                                         {std::chrono::milliseconds(1500), "2s"},
                                         {std::chrono::seconds(65), "1m5s"},
                                         {std::chrono::seconds(3602), "1h0m2s"}}) {
    EXPECT_EQ(formatElapsedSeconds(c.in), c.want);
  }
}

}  // namespace runtime_activation_test
}  // namespace strev::webserver
