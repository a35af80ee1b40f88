// The configuration of an upload run: seeding an empty database from --config, and the
// activation that refuses a file whose workflow settings differ from the stored ones.
#include "config_load.h"

#include <gtest/gtest.h>

#include "config_env.h"
#include "configstore/configstore.h"
#include "services/db/config_activation.h"

namespace strev::cli {
namespace config_load_test {

using config_env::ConfigEnv;

// A --config file: its database and one tracker entry whose "anon" counts for workflows and
// whose "check_for_rules" does not.
std::string ConfigFile(const std::string& db_path, bool anon, bool check_for_rules = false) {
  return fmt::format(
      "main_settings:\n"
      "  db_path: \"{}\"\n"
      "trackers:\n"
      "  default_trackers: [\"AITHER\"]\n"
      "  AITHER:\n"
      "    anon: {}\n"
      "    check_for_rules: {}\n",
      db_path, anon, check_for_rules);
}

class ConfigLoadTest : public ::testing::Test {
 protected:
  const Context ctx_ = Context::Background();
  ConfigEnv env_;
  const std::string db_ = env_.File("data/run.sqlite");
  const std::string file_ = env_.File("strev.yaml");
};

TEST_F(ConfigLoadTest, AFirstRunWithConfigStoresTheFileAndASecondWithAChangedTrackerIsRefused) {
  config_env::WriteFile(file_, ConfigFile(db_, true));
  auto first = loadCLIConfigWithSeed(ctx_, file_, true);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->DBPath, db_);
  EXPECT_TRUE(first->Seeded);
  EXPECT_TRUE(first->Config.Trackers.Trackers.at("AITHER").Anon);
  auto stored = config_env::Stored(db_);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->Trackers.Trackers.at("AITHER").Anon);

  auto authority = cliConfigActivation(ctx_, first->DBPath, nullptr, first->Config);
  ASSERT_TRUE(authority) << authority.error().message();
  EXPECT_EQ(authority->Generation, 0u);
  EXPECT_FALSE(authority->Fingerprint.empty());

  // The same file again: nothing is stored, the run is allowed.
  auto again = loadCLIConfigWithSeed(ctx_, file_, true);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_FALSE(again->Seeded);
  auto same = cliConfigActivation(ctx_, again->DBPath, nullptr, again->Config);
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(*same, *authority);

  // A changed tracker setting: the file is used for the run, never stored, and activation refuses it.
  config_env::WriteFile(file_, ConfigFile(db_, false));
  auto changed = loadCLIConfigWithSeed(ctx_, file_, true);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_FALSE(changed->Seeded);
  EXPECT_FALSE(changed->Config.Trackers.Trackers.at("AITHER").Anon);
  EXPECT_TRUE(config_env::Stored(db_)->Trackers.Trackers.at("AITHER").Anon);
  auto refused = cliConfigActivation(ctx_, changed->DBPath, nullptr, changed->Config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "initialize CLI config activation: config activation: generation changed");
  EXPECT_TRUE(refused.error().Is(api::ErrConfigActivationGenerationChanged));

  // A setting that cannot change a workflow passes.
  config_env::WriteFile(file_, ConfigFile(db_, true, true));
  auto neutral = loadCLIConfigWithSeed(ctx_, file_, true);
  ASSERT_TRUE(neutral) << neutral.error().message();
  EXPECT_TRUE(cliConfigActivation(ctx_, neutral->DBPath, nullptr, neutral->Config));
}

TEST_F(ConfigLoadTest, AnInvalidFileIsRejectedBeforeAnythingIsStored) {
  config_env::WriteFile(file_, fmt::format("main_settings:\n  db_path: \"{}\"\n"
                                           "torrent_clients:\n  qbit:\n    torrent_client: \"qbit\"\n",
                                           db_));
  auto refused = loadCLIConfigWithSeed(ctx_, file_, true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("strev: config store: validate provided config: "))
      << refused.error().message();
  EXPECT_FALSE(config_env::Stored(db_));
}

TEST_F(ConfigLoadTest, WithoutConfigTheSeedBesideTheDefaultDatabaseIsStoredThereAndUsed) {
  config_env::WriteFile(env_.File("xdg/strev/config.yaml"), ConfigFile("", true));
  auto loaded = loadCLIConfigWithSeed(ctx_, *configstore::ResolveYAMLPath("", false), false);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->DBPath, env_.DefaultDB());
  EXPECT_FALSE(loaded->Seeded);
  EXPECT_TRUE(loaded->Config.Trackers.Trackers.at("AITHER").Anon);
  auto stored = config_env::Stored(env_.DefaultDB());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->Trackers.Trackers.at("AITHER").Anon);
  EXPECT_TRUE(cliConfigActivation(ctx_, loaded->DBPath, nullptr, loaded->Config));
}

TEST_F(ConfigLoadTest, WithoutConfigAStoredDatabasePathElsewhereIsRewrittenToTheDefault) {
  config_env::WriteFile(env_.File("xdg/strev/config.yaml"), ConfigFile("", true));
  ASSERT_TRUE(loadCLIConfigWithSeed(ctx_, *configstore::ResolveYAMLPath("", false), false));
  {
    config::Config moved = *config_env::Stored(env_.DefaultDB());
    moved.MainSettings.DBPath = db_;
    ASSERT_TRUE(configstore::SaveToDBPath(ctx_, moved, env_.DefaultDB()));
  }
  auto loaded = loadCLIConfigWithSeed(ctx_, *configstore::ResolveYAMLPath("", false), false);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->DBPath, env_.DefaultDB());
  EXPECT_EQ(config_env::Stored(env_.DefaultDB())->MainSettings.DBPath, env_.DefaultDB());
  EXPECT_FALSE(config_env::Stored(db_));
}

TEST_F(ConfigLoadTest, ARecordedActivationFailureStopsTheRunBeforeTheCore) {
  config_env::WriteFile(file_, ConfigFile(db_, true));
  auto loaded = loadCLIConfigWithSeed(ctx_, file_, true);
  ASSERT_TRUE(loaded) << loaded.error().message();
  {
    auto repo = config_env::OpenMigrated(db_);
    auto pending = db::SavePendingConfigActivation(*repo, ctx_, "web", "{}", {});
    ASSERT_TRUE(pending) << pending.error().message();
    auto failed =
        db::FailPendingConfigActivation(*repo, ctx_, pending->ActivationID, api::ConfigActivationFailureBuild);
    ASSERT_TRUE(failed) << failed.error().message();
    ASSERT_EQ(failed->Status, api::ConfigActivationFailed);
    (void)repo->Close();
  }
  auto refused = cliConfigActivation(ctx_, loaded->DBPath, nullptr, loaded->Config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "active config activation state is invalid");
}

}  // namespace config_load_test
}  // namespace strev::cli
