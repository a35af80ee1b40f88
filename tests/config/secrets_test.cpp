#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/catalog.h"
#include "config/internal/base64.h"
#include "config/secrets.h"
#include "json/codec.h"

namespace strev::config {
namespace secrets_test {

namespace fs = std::filesystem;

constexpr std::string_view kHelper = "helper-text-of-some-length";

// A database directory with (optionally) a web authentication record beside the database.
class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() /
           ("strev-config-secrets-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string DBPath() const { return (dir_ / "db.sqlite").string(); }

  void WriteAuth(std::string_view json) {
    std::ofstream out(dir_ / "web-auth.json");
    out << json;
  }
  void WriteDefaultAuth() {
    WriteAuth(R"({"username":" admin ","password_hash":"$argon2id$hash","encryption_key_seed":"seed-1"})");
  }

  // A configuration with secrets in every group of fields.
  Config WithSecrets() {
    Config cfg;
    cfg.MainSettings.DBPath = DBPath();
    cfg.MainSettings.TMDBAPI = "  tmdb-secret  ";
    cfg.ImageHosting.ReelflixAPI = "reelflix-secret";
    cfg.ImageHosting.ZiplineURL = "https://zipline.example";  // not a secret field
    cfg.ArrIntegration.RadarrAPIKey3 = "radarr-secret";
    cfg.Metadata.BTNAPI = "btn-secret";
    cfg.Trackers.Trackers["BLU"].Passkey = "blu-passkey";
    cfg.Trackers.Trackers["BLU"].LinkDirName = "blu-dir";  // not a secret field
    cfg.Trackers.Trackers["PTP"].PTPAPIKey = "ptp-key";
    cfg.Trackers.Trackers["PTP"].LoginAnswer = "answer";
    cfg.TorrentClients["q"].QbitPass = "qbit-pass";
    cfg.TorrentClients["q"].QbitURL = "http://127.0.0.1";
    return cfg;
  }

  fs::path dir_;
};

std::map<std::string, std::string> SecretValues(Config cfg) {
  std::map<std::string, std::string> out;
  EXPECT_TRUE(walkSecretFields(cfg, [&](const std::string& path, std::string& value) -> Result<void> {
    if (!value.empty()) out[path] = value;
    return Ok();
  }));
  return out;
}

std::string EnvelopeWith(std::string_view json_text) {
  return std::string(kSecretEnvelopePrefix) + internal::Base64Encode(json_text);
}

TEST(SecretWalk, PathsInOrder) {
  Config cfg;
  cfg.Trackers.Trackers["b"] = {};
  cfg.Trackers.Trackers["A"] = {};
  cfg.TorrentClients["q"] = {};
  std::vector<std::string> paths;
  ASSERT_TRUE(walkSecretFields(cfg, [&](const std::string& path, std::string&) -> Result<void> {
    paths.push_back(path);
    return Ok();
  }));
  ASSERT_EQ(paths.size(), 1u + 13 + 8 + 1 + 2 * 14 + 5);
  EXPECT_EQ(paths[0], "MainSettings[0]");
  EXPECT_EQ(paths[1], "ImageHosting[0]");
  EXPECT_EQ(paths[13], "ImageHosting[12]");
  EXPECT_EQ(paths[14], "ArrIntegration[0]");
  EXPECT_EQ(paths[22], "Metadata[0]");
  EXPECT_EQ(paths[23], "Trackers.A.APIKey");
  EXPECT_EQ(paths[24], "Trackers.A.ApiKey");
  EXPECT_EQ(paths[36], "Trackers.A.LoginAnswer");
  EXPECT_EQ(paths[37], "Trackers.b.APIKey");
  EXPECT_EQ(paths.back(), "TorrentClients.q.QbitPass");
  EXPECT_EQ(secretPathRoot(paths[13]), "ImageHosting");
  EXPECT_EQ(secretPathRoot(paths.back()), "TorrentClients");
}

TEST(SecretString, SealOpenAndTamper) {
  auto a = encryptSecretString("value", kHelper);
  auto b = encryptSecretString("value", kHelper);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b) << "fresh salt and nonce per value";
  EXPECT_TRUE(isSecretEnvelope(*a));
  EXPECT_EQ(decryptSecretString(*a, kHelper).value(), "value");
  EXPECT_EQ(decryptSecretString(*b, kHelper).value(), "value");

  auto wrong = decryptSecretString(*a, "another-helper-text");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "secrets: decrypt value: cipher: message authentication failed");

  // Flip one byte of each of the ciphertext, nonce and tag in turn.
  const std::string body = internal::Base64Decode(a->substr(kSecretEnvelopePrefix.size())).value();
  json::Value env = *json::Parse(body);
  for (const char* member : {"c", "n", "t"}) {
    json::Value changed = env;
    std::string raw = internal::Base64Decode(changed.Find(member)->as_string()).value();
    raw[0] = static_cast<char>(raw[0] ^ 0x01);
    changed.Set(member, json::Value::String(internal::Base64Encode(raw)));
    json::Writer w;
    w.WriteValue(changed);
    auto r = decryptSecretString(EnvelopeWith(w.Take().value()), kHelper);
    ASSERT_FALSE(r) << member;
    EXPECT_EQ(r.error().message(), "secrets: decrypt value: cipher: message authentication failed") << member;
  }
}

TEST(SecretString, EnvelopeShapeAndVersions) {
  auto sealed = encryptSecretString("abc", kHelper).value();
  const json::Value env = *json::Parse(internal::Base64Decode(sealed.substr(kSecretEnvelopePrefix.size())).value());
  std::vector<std::string> keys;
  for (const json::Member& m : env.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "s", "c", "n", "t"}));
  EXPECT_EQ(env.Find("v")->number_literal(), "2");
  EXPECT_EQ(env.Find("s")->as_string().size(), 24u);
  EXPECT_EQ(env.Find("n")->as_string().size(), 16u);
  EXPECT_EQ(env.Find("t")->as_string().size(), 24u);
  EXPECT_EQ(internal::Base64Decode(env.Find("c")->as_string())->size(), 3u);

  struct Case {
    std::string envelope;
    std::string want;
  };
  const Case cases[] = {
      {EnvelopeWith(R"({"v":1,"s":"AAAAAAAAAAAAAAAAAAAAAA==","c":"AA==","n":"AA==","t":"AA=="})"),
       "unsupported secret envelope version: 1"},
      {EnvelopeWith(R"({"v":0,"s":"x","c":"x","n":"x","t":"x"})"), "invalid secret envelope: missing V"},
      {EnvelopeWith(R"({"s":"x","c":"x","n":"x","t":"x"})"), "invalid secret envelope: missing V"},
      {EnvelopeWith(R"({"v":2,"s":" ","c":"x","n":"x","t":"x"})"), "invalid secret envelope: missing S"},
      {EnvelopeWith(R"({"v":2,"s":"x","c":"x","n":"x"})"), "invalid secret envelope: missing T"},
      {std::string(kSecretEnvelopePrefix), "unmarshal secret envelope: unexpected end of JSON input"},
      {std::string(kSecretEnvelopePrefix) + "not base64!", "decode secret envelope: illegal base64 data at input byte 3"},
      {EnvelopeWith("Zsecret"), "unmarshal secret envelope: invalid character looking for beginning of value"},
  };
  for (const Case& c : cases) {
    auto r = decryptSecretString(c.envelope, kHelper);
    ASSERT_FALSE(r) << c.envelope;
    EXPECT_EQ(r.error().message(), c.want);
  }

  auto short_helper = encryptSecretString("abc", "  1234567  ");
  ASSERT_FALSE(short_helper);
  EXPECT_EQ(short_helper.error().message(), "secret helper must be at least 8 characters");
  EXPECT_EQ(decryptSecretString(sealed, "1234567").error().message(), "secret helper must be at least 8 characters");
}

TEST_F(SecretsTest, EncryptAndDecryptAWholeConfiguration) {
  WriteDefaultAuth();
  const Config plain = WithSecrets();
  auto sealed = EncryptConfigSecrets(plain);
  ASSERT_TRUE(sealed) << sealed.error().message();
  for (const auto& [path, value] : SecretValues(*sealed)) EXPECT_TRUE(isSecretEnvelope(value)) << path;
  EXPECT_EQ(sealed->ImageHosting.ZiplineURL, "https://zipline.example");
  EXPECT_EQ(sealed->Trackers.Trackers["BLU"].LinkDirName, "blu-dir");
  EXPECT_EQ(sealed->MainSettings.TMDBAPI.find("tmdb"), std::string::npos);
  EXPECT_EQ(plain.MainSettings.TMDBAPI, "  tmdb-secret  ") << "the argument is not changed";
  EXPECT_TRUE(HasEncryptedSecrets(*sealed).value());
  EXPECT_FALSE(HasEncryptedSecrets(plain).value());

  auto opened = DecryptConfigSecrets(*sealed);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->MainSettings.TMDBAPI, "tmdb-secret") << "sealed trimmed";
  EXPECT_EQ(opened->Trackers.Trackers["BLU"].Passkey, "blu-passkey");
  EXPECT_EQ(opened->TorrentClients["q"].QbitPass, "qbit-pass");
  EXPECT_EQ(opened->Trackers.Trackers["PTP"].LoginAnswer, "answer");
  EXPECT_EQ(opened->Trackers.Trackers["BLU"].APIKey, "") << "blank fields stay blank";
}

TEST_F(SecretsTest, EnvelopesAreNeverSealedTwice) {
  WriteDefaultAuth();
  Config cfg = WithSecrets();
  const std::string other = encryptSecretString("foreign", "a-different-helper").value();
  cfg.Trackers.Trackers["BLU"].Passkey = other;
  cfg.Trackers.Trackers["BLU"].Password = std::string(kSecretEnvelopePrefix);
  auto sealed = EncryptConfigSecrets(cfg);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->Trackers.Trackers["BLU"].Passkey, other);
  EXPECT_EQ(sealed->Trackers.Trackers["BLU"].Password, std::string(kSecretEnvelopePrefix));

  auto opened = DecryptConfigSecrets(*sealed);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "config secret decryption: Trackers.BLU.Password: unmarshal secret envelope: unexpected end of JSON input");
}

TEST_F(SecretsTest, FlippedByteNamesTheFieldNotTheValue) {
  WriteDefaultAuth();
  Config sealed = EncryptConfigSecrets(WithSecrets()).value();
  std::string& passkey = sealed.Trackers.Trackers["BLU"].Passkey;
  json::Value env = *json::Parse(internal::Base64Decode(passkey.substr(kSecretEnvelopePrefix.size())).value());
  std::string c = internal::Base64Decode(env.Find("c")->as_string()).value();
  c[c.size() / 2] = static_cast<char>(c[c.size() / 2] ^ 0x80);
  env.Set("c", json::Value::String(internal::Base64Encode(c)));
  json::Writer w;
  w.WriteValue(env);
  passkey = EnvelopeWith(w.Take().value());
  auto r = DecryptConfigSecrets(sealed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "config secret decryption: Trackers.BLU.Passkey: secrets: decrypt value: cipher: message authentication "
            "failed");
}

TEST_F(SecretsTest, WithoutKeyMaterialSecretsStayPlain) {
  Config cfg = WithSecrets();
  auto no_record = EncryptConfigSecrets(cfg);
  ASSERT_TRUE(no_record);
  EXPECT_EQ(no_record->Trackers.Trackers["BLU"].Passkey, "blu-passkey");
  cfg.MainSettings.DBPath = "  ";
  ASSERT_TRUE(EncryptConfigSecrets(cfg));
  EXPECT_TRUE(DecryptConfigSecrets(cfg)) << "nothing sealed: no helper needed";
}

TEST_F(SecretsTest, ImportedEnvelopesAreNeverSavedPlain) {
  WriteDefaultAuth();
  Config sealed = EncryptConfigSecrets(WithSecrets()).value();
  Config imported = DecryptImportedConfigSecrets(sealed).value();
  EXPECT_TRUE(imported.secretReencryptionRequired);
  EXPECT_EQ(imported.Metadata.BTNAPI, "btn-secret");
  fs::remove(dir_ / "web-auth.json");
  auto r = EncryptConfigSecrets(imported);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrSecretHelperUnavailable));

  auto sealed_without_helper = EncryptConfigSecrets(sealed);
  ASSERT_FALSE(sealed_without_helper) << "a configuration holding envelopes is not saved without its helper";
  EXPECT_TRUE(sealed_without_helper.error().Is(ErrSecretHelperUnavailable));
}

TEST_F(SecretsTest, HelperResolution) {
  Config cfg = WithSecrets();
  EXPECT_TRUE(resolveSecretHelper(cfg).error().SameAs(ErrSecretHelperUnavailable));
  WriteAuth(R"({"username":"admin","password_hash":""})");
  EXPECT_TRUE(resolveSecretHelper(cfg).error().SameAs(ErrSecretHelperUnavailable));
  WriteAuth(R"({"username":"admin","password_hash":"h"})");
  const std::string legacy = resolveSecretHelper(cfg).value();
  EXPECT_EQ(legacy, "admin:h");
  WriteAuth(R"({"USERNAME":"admin","Password_Hash":"h","encryption_key_seed":"s"})");
  const std::string stable = resolveSecretHelper(cfg).value();
  EXPECT_NE(stable, legacy);
  EXPECT_NE(stable.find("admin"), std::string::npos);
  WriteAuth("{not json: hunter2secret");
  auto bad = resolveSecretHelper(cfg);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("config secret helper: failed to parse web auth file: ", 0), 0u);
  EXPECT_EQ(bad.error().message().find("hunter2"), std::string::npos);
}

TEST_F(SecretsTest, FallbackHelpersAreTriedInOrder) {
  Config cfg;
  cfg.Trackers.Trackers["A"].APIKey = encryptSecretString("from-b", "helper-B-long").value();
  cfg.Trackers.Trackers["B"].APIKey = encryptSecretString("from-a", "helper-A-long").value();
  auto opened = decryptConfigSecretsWithHelpers(cfg, {"helper-A-long", " ", "helper-A-long", "helper-B-long"});
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->Trackers.Trackers["A"].APIKey, "from-b");
  EXPECT_EQ(opened->Trackers.Trackers["B"].APIKey, "from-a");

  auto none = decryptConfigSecretsWithHelpers(cfg, {" ", ""});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().SameAs(ErrSecretHelperUnavailable));
  auto wrong = decryptConfigSecretsWithHelpers(cfg, {"helper-C-long"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "config secret decryption: Trackers.A.APIKey: secrets: decrypt value: cipher: message authentication failed");
}

// The stored sections of one database, with a compare-and-save like the store's.
class MemoryRepository : public SecretRewrapRepository {
 public:
  Result<std::string> LoadFullConfig(const Context&) override {
    if (raw.empty()) return Error::New("not found");
    std::string loaded = raw;
    if (after_load) after_load(*this);
    return loaded;
  }
  Result<void> SaveFullConfigIfUnchanged(const Context&, const Config& config, std::string_view expected) override {
    if (*json::Parse(raw) != *json::Parse(expected)) return Error::New("config activation: generation changed");
    raw = json::Marshal(config).value();
    ++saves;
    return Ok();
  }

  std::string raw;
  int saves = 0;
  std::function<void(MemoryRepository&)> after_load;
};

TEST_F(SecretsTest, RewrapKeepsEveryValueAndSealsPlainOnes) {
  webauth::Material current{"admin", "hash-1", "", false};
  webauth::Material target{"admin", "hash-2", "seed-2", false};
  const std::string current_helper = current.PrimaryHelper().value().first;
  const std::string target_helper = target.PrimaryHelper().value().first;

  Config stored = encryptConfigSecretsWithHelper(WithSecrets(), current_helper).value();
  stored.Metadata.BTNAPI = "still-plain";
  // One value already moved by an interrupted earlier attempt.
  stored.TorrentClients["q"].QbitPass = encryptSecretString("qbit-pass", target_helper).value();
  MemoryRepository repo;
  repo.raw = json::Marshal(stored).value();

  Context ctx = Context::Background();
  auto r = RewrapSecretsInDatabaseWithFallback(ctx, &repo, {current, target}, target);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(repo.saves, 1);

  Config after;
  ASSERT_TRUE(UnmarshalConfigJSON(repo.raw, after));
  for (const auto& [path, value] : SecretValues(after)) EXPECT_TRUE(isSecretEnvelope(value)) << path;
  auto opened = decryptConfigSecretsWithHelper(after, target_helper);
  ASSERT_TRUE(opened) << opened.error().message();
  Config expected = WithSecrets();
  expected.MainSettings.TMDBAPI = "tmdb-secret";
  expected.Metadata.BTNAPI = "still-plain";
  EXPECT_EQ(SecretValues(*opened), SecretValues(expected));
  EXPECT_FALSE(decryptConfigSecretsWithHelper(after, current_helper)) << "the old helper no longer opens them";
}

TEST_F(SecretsTest, RewrapFailsWithoutWritingWhenTheStoreChanged) {
  webauth::Material current{"admin", "hash-1", "", false};
  webauth::Material target{"admin", "hash-2", "", false};
  MemoryRepository repo;
  repo.raw = json::Marshal(WithSecrets()).value();
  repo.after_load = [](MemoryRepository& r) {
    r.raw = R"({"MainSettings":{"TMDBAPI":"changed"}})";
    r.after_load = nullptr;
  };
  Context ctx = Context::Background();
  auto result = RewrapSecretsInDatabaseWithFallback(ctx, &repo, {current, target}, target);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "config secret rewrap: save config: config activation: generation changed");
  EXPECT_EQ(repo.raw, R"({"MainSettings":{"TMDBAPI":"changed"}})");
  EXPECT_EQ(repo.saves, 0);

  EXPECT_EQ(RewrapSecretsInDatabaseWithFallback(ctx, nullptr, {}, target).error().message(),
            "config secret rewrap: nil repository");
  webauth::Material blank;
  EXPECT_EQ(RewrapSecretsInDatabaseWithFallback(ctx, &repo, {blank}, target).error().message(),
            "config secret rewrap: derive source helper: web auth material unavailable");
}

// Damaged configuration texts and envelopes in every position: whatever fails, no error text
// carries a secret value or a piece of one.
TEST_F(SecretsTest, NoSecretInAnyErrorText) {
  const std::vector<std::string> secrets = {"Zq9xAlphaSecret01", "Wv7kBravoSecret02", "Yt5mCharlieSecret3"};
  auto leaks = [&](const std::string& message) {
    for (const std::string& s : secrets) {
      for (size_t i = 0; i + 6 <= s.size(); ++i) {
        if (message.find(s.substr(i, 6)) != std::string::npos) return true;
      }
    }
    return false;
  };

  // Small documents that hold the secrets in several kinds of place, damaged one character
  // at a time.
  const std::string yaml = "main_settings:\n  tmdb_api: \"" + secrets[0] +
                           "\"\ntrackers:\n  BLU:\n    passkey: " + secrets[1] + "\n    custom: [" + secrets[0] +
                           "]\ntorrent_clients:\n  q:\n    qbit_pass: '" + secrets[2] + "'\n    qbit_port: 8080\n";
  const std::string json_text = R"({"MainSettings":{"TMDBAPI":")" + secrets[0] +
                                R"("},"Trackers":{"Trackers":{"BLU":{"Passkey":")" + secrets[1] +
                                R"(","custom":[")" + secrets[0] + R"("]}}},"TorrentClients":{"q":{"QbitPass":")" +
                                secrets[2] + R"(","QbitPort":8080}}})";
  const std::string replacements = "\"'[]{}:,&*!|>\\\n#-?%@`1";
  int failures = 0;
  for (const std::string* text : {&yaml, &json_text}) {
    for (size_t i = 0; i < text->size(); ++i) {
      for (char r : replacements) {
        std::string damaged = *text;
        damaged[i] = r;
        Config out;
        auto decoded = text == &yaml ? UnmarshalConfigYAML(damaged, out) : UnmarshalConfigJSON(damaged, out);
        if (decoded) continue;
        ++failures;
        ASSERT_FALSE(leaks(decoded.error().message())) << decoded.error().message();
      }
    }
  }
  EXPECT_GT(failures, 1000);

  // Envelopes damaged one character at a time, opened with the right and a wrong helper.
  const std::string sealed = encryptSecretString(secrets[0], kHelper).value();
  for (size_t i = kSecretEnvelopePrefix.size(); i < sealed.size(); i += 11) {
    for (char r : std::string("A!")) {
      std::string damaged = sealed;
      damaged[i] = r;
      for (std::string_view helper : {kHelper, std::string_view("wrong-helper-text")}) {
        auto opened = decryptSecretString(damaged, helper);
        if (opened) continue;
        ASSERT_FALSE(leaks(opened.error().message())) << opened.error().message();
      }
    }
  }

  // Secrets placed where the model expects other kinds of value.
  const std::string misplaced[] = {
      "screenshot_handling:\n  screens: " + secrets[0] + "\n",
      "metadata:\n  keep_images: " + secrets[1] + "\n",
      "trackers:\n  BLU:\n    anon: '" + secrets[2] + "'\n",
      "trackers:\n  BLU:\n    inject_delay: [" + secrets[0] + "]\n",
      "torrent_clients:\n  q:\n    qbit_port: " + secrets[1] + "\n",
      "trackers: " + secrets[0] + "\n",
  };
  for (const std::string& doc : misplaced) {
    Config out;
    auto r = UnmarshalConfigYAML(doc, out);
    ASSERT_FALSE(r) << doc;
    EXPECT_FALSE(leaks(r.error().message())) << r.error().message();
  }
  const std::string misplaced_json[] = {
      R"({"ScreenshotHandling":{"Screens":")" + secrets[0] + R"("}})",
      R"({"Trackers":{"Trackers":{"BLU":{"Anon":")" + secrets[1] + R"("}}}})",
      R"({"Trackers":")" + secrets[2] + R"("})",
      R"({"Trackers":{"Trackers":")" + secrets[2] + R"("}})",
      R"({"TorrentClients":{"q":{"QbitPort":")" + secrets[0] + R"("}}})",
  };
  for (const std::string& doc : misplaced_json) {
    Config out;
    auto r = UnmarshalConfigJSON(doc, out);
    ASSERT_FALSE(r) << doc;
    EXPECT_FALSE(leaks(r.error().message())) << r.error().message();
  }
}

}  // namespace secrets_test
}  // namespace strev::config
