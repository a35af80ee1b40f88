// Configuration export and import on real database files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "config/defaults.h"
#include "config_env.h"
#include "config_load.h"
#include "configstore/configstore.h"
#include "services/db/config_activation.h"

namespace strev::cli {
namespace config_transfer_test {

using config_env::ConfigEnv;

std::string ConfigFile(const std::string& db_path, bool anon, bool check_for_rules = false,
                       std::string_view extra = "") {
  return fmt::format(
      "main_settings:\n"
      "  db_path: \"{}\"\n"
      "trackers:\n"
      "  default_trackers: [\"AITHER\"]\n"
      "  AITHER:\n"
      "    anon: {}\n"
      "    check_for_rules: {}\n"
      "{}",
      db_path, anon, check_for_rules, extra);
}

class ConfigTransferTest : public ::testing::Test {
 protected:
  // Runs an import with captured streams.
  Result<void> Import(const std::string& file, std::string_view config_path, bool config_given) {
    out_.str("");
    err_.str("");
    cliIO io;
    io.out = &out_;
    io.errOut = &err_;
    return importConfig(ctx_, file, config_path, config_given, io);
  }

  const Context ctx_ = Context::Background();
  ConfigEnv env_;
  const std::string db_ = env_.File("data/run.sqlite");
  const std::string config_ = env_.File("strev.yaml");
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ConfigTransferTest, ExportingAnEmptyDatabaseWritesTheEmbeddedDefaultByteForByte) {
  config_env::WriteFile(config_, ConfigFile(db_, true));
  const std::string target = env_.File("out/nested/config.yaml");
  auto exported = exportConfigToYAML(ctx_, config_, true, target, false);
  ASSERT_TRUE(exported) << exported.error().message();
  EXPECT_EQ(config_env::ReadFile(target), std::string(config::EmbeddedDefaultYAMLText()));
  EXPECT_EQ(config_env::Mode(target), 0600u);
  EXPECT_EQ(config_env::Mode(env_.File("out/nested")), 0755u);
  EXPECT_FALSE(config_env::Stored(db_));

  // An earlier, world-readable file is replaced by one only its owner can read.
  config_env::WriteFile(target, "old");
  std::filesystem::permissions(target, std::filesystem::perms(0644));
  ASSERT_TRUE(exportDefaultConfigToYAML(target));
  EXPECT_EQ(config_env::Mode(target), 0600u);
}

TEST_F(ConfigTransferTest, ExportSealsSecretsUnlessPlaintextIsAsked) {
  config_env::WriteWebAuth(db_);
  config_env::WriteFile(config_, ConfigFile(db_, true, false, "    api_key: \"sekrit-aither-key\"\n"));
  ASSERT_TRUE(Import(config_, config_, true)) << err_.str();

  const std::string sealed = env_.File("sealed.yaml");
  const std::string plain = env_.File("plain.yaml");
  ASSERT_TRUE(exportConfigToYAML(ctx_, config_, true, sealed, false));
  ASSERT_TRUE(exportConfigToYAML(ctx_, config_, true, plain, true));
  EXPECT_EQ(config_env::ReadFile(sealed).find("sekrit-aither-key"), std::string::npos);
  EXPECT_NE(config_env::ReadFile(sealed).find("strev-enc:v1:"), std::string::npos);
  EXPECT_NE(config_env::ReadFile(plain).find("sekrit-aither-key"), std::string::npos);
  EXPECT_EQ(config_env::Mode(plain), 0600u);
}

TEST_F(ConfigTransferTest, ImportStoresAndActivatesOnlyWhenWorkflowSettingsChange) {
  struct Step {
    const char* name;
    bool anon;
    bool check_for_rules;
    uint64_t generation;
  };
  // An empty database activates generation 1; the same file again, or a setting that cannot
  // change a workflow, is stored under the current generation; a workflow setting raises it.
  const std::vector<Step> steps = {
      {"first import", true, false, 1},
      {"same again", true, false, 1},
      {"only a neutral setting", true, true, 1},
      {"a workflow setting", false, true, 2},
  };
  config_env::WriteFile(config_, ConfigFile(db_, true));
  const std::string file = env_.File("import.yaml");
  for (const Step& step : steps) {
    config_env::WriteFile(file, ConfigFile("", step.anon, step.check_for_rules));
    auto imported = Import(file, config_, true);
    ASSERT_TRUE(imported) << step.name << ": " << imported.error().message();
    EXPECT_EQ(out_.str(), "imported config from [local path]\n") << step.name;
    auto stored = config_env::Stored(db_);
    ASSERT_TRUE(stored) << step.name;
    EXPECT_EQ(stored->MainSettings.DBPath, db_) << step.name;
    EXPECT_EQ(stored->Trackers.Trackers.at("AITHER").Anon, step.anon) << step.name;
    EXPECT_EQ(stored->Trackers.Trackers.at("AITHER").CheckForRules, step.check_for_rules) << step.name;
    const api::ConfigActivation record = config_env::Activation(db_);
    EXPECT_EQ(record.ActiveGeneration, step.generation) << step.name;
    EXPECT_FALSE(record.Fingerprint.empty()) << step.name;
  }
  // The stored configuration is the one a run with it is allowed under.
  config_env::WriteFile(config_, ConfigFile(db_, false, true));
  auto loaded = loadCLIConfigWithSeed(ctx_, config_, true);
  ASSERT_TRUE(loaded) << loaded.error().message();
  auto authority = cliConfigActivation(ctx_, loaded->DBPath, nullptr, loaded->Config);
  ASSERT_TRUE(authority) << authority.error().message();
  EXPECT_EQ(authority->Generation, 2u);
}

TEST_F(ConfigTransferTest, AnImportWhileAnActivationIsPendingWritesNothing) {
  config_env::WriteFile(config_, ConfigFile(db_, true));
  ASSERT_TRUE(Import(config_, config_, true));
  std::string id;
  {
    auto repo = config_env::OpenMigrated(db_);
    auto pending = db::SavePendingConfigActivation(*repo, ctx_, "web", "{}", {});
    ASSERT_TRUE(pending) << pending.error().message();
    id = pending->ActivationID;
    (void)repo->Close();
  }
  const std::string file = env_.File("import.yaml");
  config_env::WriteFile(file, ConfigFile("", false));
  auto refused = Import(file, config_, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "activate imported config: config activation: pending: " + id);
  EXPECT_TRUE(refused.error().Is(api::ErrConfigActivationPending));
  EXPECT_TRUE(config_env::Stored(db_)->Trackers.Trackers.at("AITHER").Anon);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ConfigTransferTest, WarningsAreShownEvenWhenTheImportThenFails) {
  const std::string file = env_.File("import.yaml");
  // The older nested tracker table with an address the system no longer reads.
  config_env::WriteFile(file,
                        ConfigFile("", true, false, "  trackers:\n    OLD:\n      url: \"https://old.example/a\"\n"));
  auto failed = Import(file, "  ", true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "resolve database path: strev: config path is required when --config is provided");
  EXPECT_EQ(err_.str(), "warning: ignored deprecated tracker URL: trackers.trackers.OLD.url\n");

  config_env::WriteFile(config_, ConfigFile(db_, true));
  ASSERT_TRUE(Import(file, config_, true));
  EXPECT_EQ(out_.str(), "imported config from [local path] (1 warnings)\n");
}

TEST_F(ConfigTransferTest, ImportFailuresNameTheirStepAndStoreNothing) {
  config_env::WriteFile(config_, ConfigFile(db_, true));
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    std::string want;  // the start of the error
  };
  const std::vector<Case> cases = {
      {"one byte over the limit", "big.yaml", std::string(2097153, '#'),
       "strev: import config: file is too large (2097153 bytes, limit 2097152)"},
      {"unsupported format", "config.toml", "x = 1\n", "strev: import config: unsupported file extension"},
      {"invalid configuration", "invalid.yaml", "torrent_clients:\n  qbit:\n    torrent_client: \"qbit\"\n",
       "validate imported config: config: "},
  };
  for (const Case& c : cases) {
    const std::string path = env_.File(c.file);
    config_env::WriteFile(path, c.content);
    auto failed = Import(path, config_, true);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_TRUE(failed.error().message().starts_with(c.want)) << c.name << ": " << failed.error().message();
    EXPECT_EQ(out_.str(), "") << c.name;
    EXPECT_FALSE(config_env::Stored(db_)) << c.name;
  }
}

TEST_F(ConfigTransferTest, TheDatabaseOfTheConfigurationModes) {
  config_env::WriteFile(env_.File("named.yaml"), ConfigFile(db_, true));
  config_env::WriteFile(env_.File("blank.yaml"), ConfigFile("  ", true));
  struct Case {
    const char* name;
    std::string path;
    bool given;
    std::string want;  // a path, or "error: " and the message
  };
  const std::vector<Case> cases = {
      {"not given", "ignored.yaml", false, env_.DefaultDB()},
      {"file names a database", env_.File("named.yaml"), true, db_},
      {"file with a blank db_path", env_.File("blank.yaml"), true, env_.DefaultDB()},
      {"blank path", " ", true, "error: strev: config path is required when --config is provided"},
      {"missing file", env_.File("missing.yaml"), true, "error: load config for database path: not found"},
  };
  for (const Case& c : cases) {
    auto path = resolveExportDBPath(c.path, c.given);
    EXPECT_EQ(path ? *path : "error: " + path.error().message(), c.want) << c.name;
  }
  // The environment override of the file's database counts; without --config it does not.
  env_.SetEnv("JQX_DEFAULT_DB_PATH", env_.File("env/db.sqlite"));
  EXPECT_EQ(*resolveExportDBPath(env_.File("blank.yaml"), true), env_.File("env/db.sqlite"));
  EXPECT_EQ(*resolveExportDBPath("", false), env_.DefaultDB());
}

}  // namespace config_transfer_test
}  // namespace strev::cli
