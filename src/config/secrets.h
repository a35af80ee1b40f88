// Sealed secret fields of the configuration.
//
// A secret field (API keys, user names and passwords, passkeys, announce addresses, login
// questions and answers, the torrent-client proxy address) holds its plain value or an
// envelope: "strev-enc:v1:" and the base64 of a compact JSON object carrying the argon2id
// salt and the AES-256-GCM nonce, ciphertext and tag. The key is derived for every value
// from a helper text that the web authentication record beside the database provides, and
// wiped as soon as the value is done; no key is cached or stored.
//
// Every operation returns a new configuration and leaves its argument as it was. No error
// text names a secret value: failures name the field's path ("Trackers.BLU.Passkey").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "config/webauth.h"

namespace strev::config {

// No helper can be had: no database path, or no usable web authentication record.
inline const Error ErrSecretHelperUnavailable = Error::Sentinel("config secret encryption helper unavailable");

inline constexpr std::string_view kSecretEnvelopePrefix = "strev-enc:v1:";

// A copy with every non-empty plain secret sealed under the helper of the configuration's
// database. Without a helper the copy keeps plain values, unless the configuration holds
// envelopes or arrived with them (`secretReencryptionRequired`): then the helper failure.
Result<Config> EncryptConfigSecrets(const Config& config);
// A copy with every envelope opened; a configuration without envelopes needs no helper.
Result<Config> DecryptConfigSecrets(const Config& config);
// As DecryptConfigSecrets; the result is marked `secretReencryptionRequired` when the
// argument held an envelope.
Result<Config> DecryptImportedConfigSecrets(const Config& config);
// Whether some secret field holds an envelope.
Result<bool> HasEncryptedSecrets(const Config& config);

// What re-encryption needs of the store.
class SecretRewrapRepository {
 public:
  virtual ~SecretRewrapRepository() = default;
  // All stored sections as one JSON object text ({"MainSettings": ..., ...}); the store's
  // not-found error when nothing is stored.
  virtual Result<std::string> LoadFullConfig(const Context& ctx) = 0;
  // Writes every section of `config` in one transaction, only while the stored sections
  // still equal `expected_raw` section by section; otherwise fails and writes nothing.
  virtual Result<void> SaveFullConfigIfUnchanged(const Context& ctx, const Config& config,
                                                 std::string_view expected_raw) = 0;
};

// Re-seals the stored configuration under the target material's helper. Envelopes are
// opened with the helpers of `sources`, tried in order; plain stored secrets are sealed as
// well. Nothing is written unless the final compare-and-save succeeds.
Result<void> RewrapSecretsInDatabaseWithFallback(const Context& ctx, SecretRewrapRepository* repository,
                                                 const std::vector<webauth::Material>& sources,
                                                 const webauth::Material& target);

// ---- Building blocks for the stored-configuration code of this module ----

// Visits every secret field in the fixed order with its path text ("MainSettings[0]",
// "ImageHosting[3]", "Trackers.BLU.Passkey", "TorrentClients.qbit.QbitPass", ...). The walk
// stops at the first failure and returns it.
using SecretFieldVisit = std::function<Result<void>(const std::string& path, std::string& value)>;
Result<void> walkSecretFields(Config& config, const SecretFieldVisit& visit);

// The JSON section a path text belongs to: the text before its first "." or "[".
std::string_view secretPathRoot(std::string_view path);

// The trimmed value begins with "strev-enc:v1:".
bool isSecretEnvelope(std::string_view value);
// Whether some secret field holds an envelope. Failure:
// "config secret encryption: inspect encrypted secrets: %w".
Result<bool> hasEncryptedSecretEnvelopes(const Config& config);

// A copy through the JSON form; `secretReencryptionRequired` is not carried.
Result<Config> cloneConfig(const Config& config);

// The helper of the configuration's database (see ErrSecretHelperUnavailable).
Result<std::string> resolveSecretHelper(const Config& config);

Result<Config> encryptConfigSecretsWithHelper(const Config& config, std::string_view helper);
Result<Config> decryptConfigSecretsWithHelper(const Config& config, std::string_view helper);
// Opens the envelopes of `config` itself.
Result<void> decryptConfigSecretsWithHelperInPlace(Config& config, std::string_view helper);
// Each envelope is opened by the first helper that can (blank and repeated helpers dropped).
Result<Config> decryptConfigSecretsWithHelpers(const Config& config, const std::vector<std::string>& helpers);

// One value: the envelope of `plain` (callers pass it trimmed), and back.
Result<std::string> encryptSecretString(std::string_view plain, std::string_view helper);
Result<std::string> decryptSecretString(std::string_view envelope, std::string_view helper);

}  // namespace strev::config
