#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/sentinels.h"
#include "base/strings.h"
#include "config/catalog.h"
#include "config/export.h"
#include "config/secrets.h"

namespace strev::config {
namespace export_test {

namespace fs = std::filesystem;

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("strev-export-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteAuth() {
    std::ofstream(dir_ / "web-auth.json")
        << R"({"username":"admin","password_hash":"$argon2id$x","encryption_key_seed":"seed"})";
  }

  Config WithSecrets() const {
    Config c = *LoadEmbeddedDefaultConfig();
    c.TorrentClients.clear();
    c.MainSettings.DBPath = (dir_ / "db.sqlite").string();
    c.MainSettings.TMDBAPI = "tmdb-secret";
    c.Trackers.Trackers["BLU"].APIKey = "blu-secret";
    return c;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static unsigned Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  size_t EntriesIn(const fs::path& dir) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(ExportTest, SealedJSONRoundTrips) {
  WriteAuth();
  const Config original = WithSecrets();
  auto text = ExportToJSON(original);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(text->find("tmdb-secret"), std::string::npos);
  EXPECT_EQ(text->find("blu-secret"), std::string::npos);
  EXPECT_TRUE(HasPrefix(*text, "{\n  \"MainSettings\": {\n    \"UpdateNotification\": true,")) << text->substr(0, 80);

  auto opened = ImportFromJSONEncrypted(*text);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened, original);

  auto closed = ImportFromJSON(*text);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(isSecretEnvelope(closed->MainSettings.TMDBAPI));
  EXPECT_TRUE(*HasEncryptedSecrets(*closed));

  auto plain = ExportToPlaintextJSON(original);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("tmdb-secret"), std::string::npos);
}

TEST_F(ExportTest, SealedExportsNeverComeOutPlain) {
  // No key material beside the database: a sealed export of real secrets is refused rather
  // than written in the clear, and nothing is created.
  const fs::path target = dir_ / "out" / "config.yaml";
  auto refused = ExportToYAML(WithSecrets(), target.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "config export: encrypt secrets: config secret encryption helper unavailable");
  EXPECT_TRUE(refused.error().Is(ErrSecretHelperUnavailable));
  EXPECT_FALSE(fs::exists(target));
  auto refused_json = ExportToJSON(WithSecrets());
  ASSERT_FALSE(refused_json);
  EXPECT_TRUE(refused_json.error().Is(ErrSecretHelperUnavailable));

  // A configuration without secrets has nothing to seal.
  Config empty = WithSecrets();
  empty.MainSettings.TMDBAPI.clear();
  empty.Trackers.Trackers["BLU"].APIKey.clear();
  EXPECT_TRUE(ExportToYAML(empty, target.string()));

  // A configuration that arrived sealed must not be written plain either.
  Config marked = empty;
  marked.secretReencryptionRequired = true;
  auto marked_export = ExportToYAML(marked, target.string());
  ASSERT_FALSE(marked_export);
  EXPECT_EQ(marked_export.error().message(), "config export: encrypt secrets: config secret encryption helper unavailable");

  // A plain export has to be asked for, and writes the values as they are.
  ASSERT_TRUE(ExportToPlaintextYAML(WithSecrets(), target.string()));
  EXPECT_NE(Read(target).find("tmdb-secret"), std::string::npos);
}

TEST_F(ExportTest, FilesAreReplacedAtomicallyAndOwnerOnly) {
  WriteAuth();
  const fs::path target = dir_ / "nested" / "deeper" / "config.yaml";
  ASSERT_TRUE(ExportToYAML(WithSecrets(), target.string()));
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_TRUE(fs::is_directory(target.parent_path()));
  const std::string first = Read(target);
  EXPECT_EQ(first.find("tmdb-secret"), std::string::npos);
  EXPECT_NE(first.find("strev-enc:v1:"), std::string::npos);

  // An existing world-readable file is replaced by an owner-only one.
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(ExportToPlaintextYAML(WithSecrets(), target.string()));
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_NE(Read(target).find("tmdb-secret"), std::string::npos);
  EXPECT_EQ(EntriesIn(target.parent_path()), 1u);  // no temporary file left behind

  // A write that cannot complete leaves what was there and no temporary file.
  const fs::path blocked = dir_ / "blocked";
  fs::create_directories(blocked / "config.yaml");
  auto failed = ExportToPlaintextYAML(WithSecrets(), (blocked / "config.yaml").string());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(HasPrefix(failed.error().message(), "config export: write file: ")) << failed.error().message();
  EXPECT_TRUE(fs::is_directory(blocked / "config.yaml"));
  EXPECT_EQ(EntriesIn(blocked), 1u);

  EXPECT_EQ(ExportToYAML(WithSecrets(), "").error().message(), "config export: empty path");
}

TEST_F(ExportTest, YAMLImportOpensEnvelopesAndKeepsPlainExportsAsTheyAre) {
  WriteAuth();
  const Config original = WithSecrets();
  const fs::path sealed_file = dir_ / "sealed.yaml";
  ASSERT_TRUE(ExportToYAML(original, sealed_file.string()));
  auto imported = ImportFromYAML(sealed_file.string());
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->MainSettings.TMDBAPI, "tmdb-secret");
  EXPECT_EQ(imported->Trackers.Trackers.at("BLU").APIKey, "blu-secret");
  EXPECT_FALSE(imported->secretReencryptionRequired);

  // A plain export writes envelopes the configuration already holds unchanged.
  auto sealed = EncryptConfigSecrets(original);
  ASSERT_TRUE(sealed);
  const fs::path plain_file = dir_ / "plain.yaml";
  ASSERT_TRUE(ExportToPlaintextYAML(*sealed, plain_file.string()));
  EXPECT_NE(Read(plain_file).find(sealed->MainSettings.TMDBAPI), std::string::npos);

  // Envelopes that no key here opens fail the import, naming the field and not the value.
  fs::remove(dir_ / "web-auth.json");
  auto unopened = ImportFromYAML(plain_file.string());
  ASSERT_FALSE(unopened);
  EXPECT_TRUE(HasPrefix(unopened.error().message(), "config import: decrypt secrets: "));
  EXPECT_EQ(unopened.error().message().find("tmdb-secret"), std::string::npos);
}

TEST_F(ExportTest, ImportFailures) {
  auto missing = ImportFromYAML((dir_ / "absent.yaml").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().SameAs(ErrNotFound));
  EXPECT_EQ(ImportFromYAML("").error().message(), "config import: empty path");

  std::ofstream(dir_ / "bad.yaml") << "main_settings: [\n";
  auto bad = ImportFromYAML((dir_ / "bad.yaml").string());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(HasPrefix(bad.error().message(), "config import: unmarshal yaml: ")) << bad.error().message();

  EXPECT_EQ(ImportFromJSON("").error().message(), "config import: empty json");
  EXPECT_TRUE(HasPrefix(ImportFromJSON("{").error().message(), "config import: unmarshal json: "));
  auto zero = ImportFromJSON("{}");
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, Config{});  // no defaults are laid under an import

  // Text that is not UTF-8 is refused, not read with U+FFFD in its place.
  EXPECT_EQ(ImportFromJSONEncrypted("{\"MainSettings\":{\"TMDBAPI\":\"a\xff" "b\"}}").error().message(),
            "config import: unmarshal json: json: invalid UTF-8 at byte offset 29");
  std::ofstream(dir_ / "key.yaml") << "trackers:\n  NEW:\n    \"k\xba\x11\": 1\n";
  EXPECT_EQ(ImportFromYAML((dir_ / "key.yaml").string()).error().message(),
            R"(config import: unmarshal yaml: yaml: line 3: mapping key "k\xba\x11" is not valid UTF-8)");
}

TEST_F(ExportTest, YAMLImportMovesTheOlderReelflixKeys) {
  std::ofstream(dir_ / "rf.yaml") << "trackers:\n  RF:\n    img_api: rf-key\n    image_host: Reelflix\n";
  auto imported = ImportFromYAML((dir_ / "rf.yaml").string());
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->ImageHosting.ReelflixAPI, "rf-key");
  EXPECT_TRUE(imported->ImageHosting.ReelflixEnabled);
  EXPECT_EQ(imported->Trackers.Trackers.at("RF").ImgAPI, "");
  EXPECT_EQ(imported->Trackers.Trackers.at("RF").ImageHost, "");
}

}  // namespace export_test
}  // namespace strev::config
