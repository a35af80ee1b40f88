#include "config/secrets.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/crypto.h"
#include "base/strings.h"
#include "config/internal/base64.h"
#include "json/record.h"
#include "redaction/secret_settings.h"

namespace strev::config {

namespace {

constexpr int64_t kEnvelopeVersion = 2;
constexpr size_t kSaltBytes = 16;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kKeyBytes = 32;
constexpr uint32_t kArgonTimeCost = 2;
constexpr uint32_t kArgonMemoryKiB = 19456;
constexpr uint32_t kArgonParallelism = 1;

struct SecretEnvelope {
  int64_t V = 0;
  std::string S;
  std::string C;
  std::string N;
  std::string T;
};
STREV_JSON_RECORD(SecretEnvelope,
                  STREV_JSON_FIELD(V, "v"),
                  STREV_JSON_FIELD(S, "s"),
                  STREV_JSON_FIELD(C, "c"),
                  STREV_JSON_FIELD(N, "n"),
                  STREV_JSON_FIELD(T, "t"))

// A derived key, overwritten with zero bytes when it goes out of scope.
class SecretKey {
 public:
  SecretKey() = default;
  ~SecretKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::array<unsigned char, kKeyBytes> bytes_{};
};

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

Result<void> DeriveSecretKey(std::string_view helper, std::string_view salt_text, SecretKey& key) {
  const std::string_view password = TrimSpace(helper);
  if (password.size() < 8) return Error::New("secret helper must be at least 8 characters");
  if (IsBlank(salt_text)) return Error::New("secret salt cannot be empty");
  auto salt = internal::Base64Decode(salt_text);
  if (!salt) return Wrap(salt.error(), "decode secret salt");
  const int rc = argon2id_hash_raw(kArgonTimeCost, kArgonMemoryKiB, kArgonParallelism, password.data(),
                                   password.size(), salt->data(), salt->size(), key.data(), key.size());
  if (rc != ARGON2_OK) return Errorf("derive secret key: {}", argon2_error_message(rc));
  return Ok();
}

struct Sealed {
  std::string ciphertext;
  std::string nonce;
  std::string tag;
};

Result<Sealed> EncryptSecretValue(const SecretKey& key, std::string_view plain) {
  if (key.size() != kKeyBytes) return Error::New("secret key must be 32 bytes");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) {
    return Wrap(Error::New("cipher setup failed"), "secrets: create GCM cipher");
  }
  auto nonce = RandomBytes(kNonceBytes);
  if (!nonce) return Wrap(nonce.error(), "generate random bytes");
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(),
                         reinterpret_cast<const unsigned char*>(nonce->data())) != 1) {
    return Wrap(Error::New("cipher setup failed"), "secrets: create AES cipher");
  }
  Sealed out;
  out.nonce = std::move(*nonce);
  out.ciphertext.resize(plain.size());
  int len = 0;
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.ciphertext.data()), &len,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1) {
    return Error::New("invalid encrypted payload");
  }
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.ciphertext.data()) + len, &final_len) != 1) {
    return Error::New("invalid encrypted payload");
  }
  out.tag.resize(kTagBytes);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), out.tag.data()) != 1) {
    return Error::New("invalid encrypted payload");
  }
  return out;
}

Result<std::string> DecryptSecretValue(const SecretKey& key, const std::string& ciphertext, const std::string& nonce,
                                       const std::string& tag) {
  if (key.size() != kKeyBytes) return Error::New("secret key must be 32 bytes");
  if (nonce.size() != kNonceBytes) return Error::New("secret nonce must be 12 bytes");
  if (tag.size() != kTagBytes) return Error::New("secret auth tag must be 16 bytes");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) {
    return Wrap(Error::New("cipher setup failed"), "secrets: create GCM cipher");
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(),
                         reinterpret_cast<const unsigned char*>(nonce.data())) != 1) {
    return Wrap(Error::New("cipher setup failed"), "secrets: create AES cipher");
  }
  const Error auth_failed = Wrap(Error::New("cipher: message authentication failed"), "secrets: decrypt value");
  std::string plain(ciphertext.size(), '\0');
  int len = 0;
  if (!ciphertext.empty() &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        reinterpret_cast<const unsigned char*>(ciphertext.data()),
                        static_cast<int>(ciphertext.size())) != 1) {
    return auth_failed;
  }
  std::string tag_copy = tag;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag_copy.data()) != 1) {
    return auth_failed;
  }
  int final_len = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &final_len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return auth_failed;
  }
  return plain;
}

// The envelope text's JSON parse errors quote a character of the decoded text; the fixed
// part is enough to tell what went wrong.
Error EnvelopeParseError(const Error& err) {
  const std::string& msg = err.message();
  if (HasPrefix(msg, "invalid character '")) {
    const size_t close = msg.find("' ", std::string_view("invalid character '").size() + 1);
    if (close != std::string::npos) return Error::New("invalid character " + msg.substr(close + 2));
  }
  return err;
}

Result<SecretEnvelope> ParseSecretEnvelope(std::string_view text) {
  std::string_view body = text;
  if (HasPrefix(body, kSecretEnvelopePrefix)) body.remove_prefix(kSecretEnvelopePrefix.size());
  auto decoded = internal::Base64Decode(body);
  if (!decoded) return Wrap(decoded.error(), "decode secret envelope");
  SecretEnvelope env;
  auto parsed = json::Parse(*decoded);
  if (!parsed) return Wrap(EnvelopeParseError(parsed.error()), "unmarshal secret envelope");
  auto read = json::Decode(*parsed, env);
  if (!read) return Wrap(read.error(), "unmarshal secret envelope");
  if (env.V == 0) return Error::New("invalid secret envelope: missing V");
  if (IsBlank(env.S)) return Error::New("invalid secret envelope: missing S");
  if (IsBlank(env.C)) return Error::New("invalid secret envelope: missing C");
  if (IsBlank(env.N)) return Error::New("invalid secret envelope: missing N");
  if (IsBlank(env.T)) return Error::New("invalid secret envelope: missing T");
  return env;
}

Result<bool> ContainsEnvelope(Config& config) {
  bool found = false;
  auto walked = walkSecretFields(config, [&](const std::string&, std::string& value) -> Result<void> {
    if (isSecretEnvelope(value)) found = true;
    return Ok();
  });
  if (!walked) return Wrap(walked.error(), "config secret encryption: inspect encrypted secrets");
  return found;
}

// Opens every envelope of `config` with the first helper that can.
Result<void> OpenEnvelopes(Config& config, const std::vector<std::string>& helpers) {
  auto walked = walkSecretFields(config, [&](const std::string& path, std::string& value) -> Result<void> {
    if (!isSecretEnvelope(value)) return Ok();
    const std::string envelope(TrimSpace(value));
    std::optional<Error> last;
    for (const std::string& helper : helpers) {
      auto plain = decryptSecretString(envelope, helper);
      if (plain) {
        value = std::move(*plain);
        return Ok();
      }
      last = plain.error();
    }
    if (!last) return Wrap(ErrSecretHelperUnavailable, path);
    return Wrap(*last, path);
  });
  if (!walked) return Wrap(walked.error(), "config secret decryption");
  return Ok();
}

std::vector<std::string> HelperList(const std::vector<std::string>& helpers) {
  std::vector<std::string> out;
  for (const std::string& helper : helpers) {
    std::string trimmed(TrimSpace(helper));
    if (trimmed.empty() || std::find(out.begin(), out.end(), trimmed) != out.end()) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

}  // namespace

std::string_view secretPathRoot(std::string_view path) { return path.substr(0, path.find_first_of(".[")); }

bool isSecretEnvelope(std::string_view value) {
  const std::string_view trimmed = TrimSpace(value);
  return trimmed.size() >= kSecretEnvelopePrefix.size() && HasPrefix(trimmed, kSecretEnvelopePrefix);
}

// The lists of secret settings are shared with redaction, which must recognise their names
// in any text (redaction/secret_settings.h).
Result<void> walkSecretFields(Config& config, const SecretFieldVisit& visit) {
  auto numbered = [&](std::string_view group, std::initializer_list<std::string*> fields) -> Result<void> {
    int i = 0;
    for (std::string* field : fields) TRY(visit(fmt::format("{}[{}]", group, i++), *field));
    return Ok();
  };
#define STREV_SECRET_FIELD(member, json_key, yaml_key) &section.member,
  {
    MainSettingsConfig& section = config.MainSettings;
    TRY(numbered("MainSettings", {STREV_MAIN_SETTINGS_SECRETS(STREV_SECRET_FIELD)}));
  }
  {
    ImageHostingConfig& section = config.ImageHosting;
    TRY(numbered("ImageHosting", {STREV_IMAGE_HOSTING_SECRETS(STREV_SECRET_FIELD)}));
  }
  {
    ArrIntegrationConfig& section = config.ArrIntegration;
    TRY(numbered("ArrIntegration", {STREV_ARR_INTEGRATION_SECRETS(STREV_SECRET_FIELD)}));
  }
  {
    MetadataConfig& section = config.Metadata;
    TRY(numbered("Metadata", {STREV_METADATA_SECRETS(STREV_SECRET_FIELD)}));
  }
#undef STREV_SECRET_FIELD
#define STREV_SECRET_FIELD(member, json_key, yaml_key) {json_key, &section.member},
  for (auto& [key, section] : config.Trackers.Trackers) {
    const std::pair<const char*, std::string*> fields[] = {STREV_TRACKER_SECRETS(STREV_SECRET_FIELD)};
    for (const auto& [name, field] : fields) TRY(visit(fmt::format("Trackers.{}.{}", key, name), *field));
  }
  for (auto& [name, section] : config.TorrentClients) {
    const std::pair<const char*, std::string*> fields[] = {STREV_TORRENT_CLIENT_SECRETS(STREV_SECRET_FIELD)};
    for (const auto& [field_name, field] : fields) {
      TRY(visit(fmt::format("TorrentClients.{}.{}", name, field_name), *field));
    }
  }
#undef STREV_SECRET_FIELD
  return Ok();
}

Result<bool> hasEncryptedSecretEnvelopes(const Config& config) {
  Config copy = config;
  return ContainsEnvelope(copy);
}

Result<Config> cloneConfig(const Config& config) {
  auto text = json::Marshal(config);
  if (!text) return Wrap(text.error(), "config clone: marshal");
  Config copy;
  auto decoded = UnmarshalConfigJSON(*text, copy);
  if (!decoded) return Wrap(decoded.error(), "config clone: unmarshal");
  return copy;
}

Result<std::string> resolveSecretHelper(const Config& config) {
  const std::string db_path(TrimSpace(config.MainSettings.DBPath));
  if (db_path.empty()) return ErrSecretHelperUnavailable;
  const std::string auth_path = webauth::AuthFilePath(db_path);
  struct stat st {};
  if (::stat(auth_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return ErrSecretHelperUnavailable;
    return Wrap(Errorf("stat {}: {}", auth_path, std::strerror(errno)), "config secret helper: stat web auth");
  }
  auto material = webauth::LoadFromDBPath(db_path);
  if (!material) {
    const Error& err = material.error();
    if (!err.Is(webauth::ErrMaterialUnavailable)) return Wrap(err, "config secret helper");
    if (err.SameAs(webauth::ErrMaterialUnavailable) || err.causes().size() != 1) return ErrSecretHelperUnavailable;
    return Error::Wrapping(fmt::format("{}: {}", ErrSecretHelperUnavailable.message(), err.message()),
                           {ErrSecretHelperUnavailable, err});
  }
  auto helper = material->PrimaryHelper();
  if (!helper) {
    if (helper.error().Is(webauth::ErrMaterialUnavailable)) return ErrSecretHelperUnavailable;
    return Wrap(helper.error(), "config secret helper: derive helper");
  }
  return std::move(helper->first);
}

Result<std::string> encryptSecretString(std::string_view plain, std::string_view helper) {
  auto salt = RandomBytes(kSaltBytes);
  if (!salt) return Wrap(salt.error(), "generate random bytes");
  SecretEnvelope env;
  env.V = kEnvelopeVersion;
  env.S = internal::Base64Encode(*salt);
  SecretKey key;
  TRY(DeriveSecretKey(helper, env.S, key));
  Sealed sealed = TRY(EncryptSecretValue(key, plain));
  env.C = internal::Base64Encode(sealed.ciphertext);
  env.N = internal::Base64Encode(sealed.nonce);
  env.T = internal::Base64Encode(sealed.tag);
  auto text = json::Marshal(env);
  if (!text) return Wrap(text.error(), "secrets: marshal envelope");
  return std::string(kSecretEnvelopePrefix) + internal::Base64Encode(*text);
}

Result<std::string> decryptSecretString(std::string_view envelope, std::string_view helper) {
  SecretEnvelope env = TRY(ParseSecretEnvelope(envelope));
  if (env.V != kEnvelopeVersion) return Errorf("unsupported secret envelope version: {}", env.V);
  SecretKey key;
  TRY(DeriveSecretKey(helper, env.S, key));
  auto ciphertext = internal::Base64Decode(env.C);
  if (!ciphertext) return Wrap(ciphertext.error(), "secrets: decode ciphertext");
  auto nonce = internal::Base64Decode(env.N);
  if (!nonce) return Wrap(nonce.error(), "secrets: decode nonce");
  auto tag = internal::Base64Decode(env.T);
  if (!tag) return Wrap(tag.error(), "secrets: decode auth tag");
  return DecryptSecretValue(key, *ciphertext, *nonce, *tag);
}

Result<Config> encryptConfigSecretsWithHelper(const Config& config, std::string_view helper) {
  Config copy = TRY(cloneConfig(config));
  auto walked = walkSecretFields(copy, [&](const std::string&, std::string& value) -> Result<void> {
    const std::string_view trimmed = TrimSpace(value);
    if (trimmed.empty() || isSecretEnvelope(trimmed)) return Ok();
    value = TRY(encryptSecretString(trimmed, helper));
    return Ok();
  });
  if (!walked) return Wrap(walked.error(), "config secret encryption");
  return copy;
}

Result<void> decryptConfigSecretsWithHelperInPlace(Config& config, std::string_view helper) {
  if (!TRY(ContainsEnvelope(config))) return Ok();
  return OpenEnvelopes(config, {std::string(helper)});
}

Result<Config> decryptConfigSecretsWithHelper(const Config& config, std::string_view helper) {
  Config copy = TRY(cloneConfig(config));
  TRY(decryptConfigSecretsWithHelperInPlace(copy, helper));
  return copy;
}

Result<Config> decryptConfigSecretsWithHelpers(const Config& config, const std::vector<std::string>& helpers) {
  Config copy = TRY(cloneConfig(config));
  if (!TRY(ContainsEnvelope(copy))) return copy;
  const std::vector<std::string> list = HelperList(helpers);
  if (list.empty()) return ErrSecretHelperUnavailable;
  TRY(OpenEnvelopes(copy, list));
  return copy;
}

Result<bool> HasEncryptedSecrets(const Config& config) {
  Config copy = TRY(cloneConfig(config));
  return ContainsEnvelope(copy);
}

Result<Config> EncryptConfigSecrets(const Config& config) {
  auto helper = resolveSecretHelper(config);
  if (helper) return encryptConfigSecretsWithHelper(config, *helper);
  if (helper.error().Is(ErrSecretHelperUnavailable) && !config.secretReencryptionRequired) {
    const bool sealed = TRY(hasEncryptedSecretEnvelopes(config));
    if (!sealed) return cloneConfig(config);
  }
  return helper.error();
}

Result<Config> DecryptConfigSecrets(const Config& config) {
  Config copy = TRY(cloneConfig(config));
  if (!TRY(ContainsEnvelope(copy))) return copy;
  std::string helper = TRY(resolveSecretHelper(config));
  TRY(OpenEnvelopes(copy, {helper}));
  return copy;
}

Result<Config> DecryptImportedConfigSecrets(const Config& config) {
  const bool sealed = TRY(hasEncryptedSecretEnvelopes(config));
  Config out = TRY(DecryptConfigSecrets(config));
  if (sealed) out.secretReencryptionRequired = true;
  return out;
}

Result<void> RewrapSecretsInDatabaseWithFallback(const Context& ctx, SecretRewrapRepository* repository,
                                                 const std::vector<webauth::Material>& sources,
                                                 const webauth::Material& target) {
  if (repository == nullptr) return Error::New("config secret rewrap: nil repository");
  std::vector<std::string> helpers;
  for (const webauth::Material& source : sources) {
    auto helper = source.PrimaryHelper();
    if (!helper) return Wrap(helper.error(), "config secret rewrap: derive source helper");
    helpers.push_back(std::move(helper->first));
  }
  auto next = target.PrimaryHelper();
  if (!next) return Wrap(next.error(), "config secret rewrap: derive new helper");
  auto raw = repository->LoadFullConfig(ctx);
  if (!raw) return Wrap(raw.error(), "config secret rewrap: load config");
  Config stored;
  auto decoded = UnmarshalConfigJSON(*raw, stored);
  if (!decoded) return Wrap(decoded.error(), "config secret rewrap: decode config");
  auto opened = decryptConfigSecretsWithHelpers(stored, helpers);
  if (!opened) return Wrap(opened.error(), "config secret rewrap: decrypt");
  auto sealed = encryptConfigSecretsWithHelper(*opened, next->first);
  if (!sealed) return Wrap(sealed.error(), "config secret rewrap: encrypt");
  auto saved = repository->SaveFullConfigIfUnchanged(ctx, *sealed, *raw);
  if (!saved) return Wrap(saved.error(), "config secret rewrap: save config");
  return Ok();
}

}  // namespace strev::config
