// The web authentication record "web-auth.json" beside the database, read only as far as
// the key material of sealed configuration secrets needs it.
//
// The material yields the key helper from which secret keys are derived; no key and no key
// material is built into the program.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace strev::config::webauth {

// The record is missing or unusable: matched by identity, returned unwrapped.
inline const Error ErrMaterialUnavailable = Error::Sentinel("web auth material unavailable");

struct Material {
  std::string Username;           // trimmed
  std::string PasswordHash;       // trimmed
  std::string EncryptionKeySeed;  // trimmed
  bool AllowUnencryptedExport = false;

  // The key helper and the SHA-256 fingerprint of it (64 lower-case hexadecimal digits).
  // With a user name and a seed the stable helper built from both; otherwise the helper of
  // the user name and the password hash; ErrMaterialUnavailable when either is blank.
  Result<std::pair<std::string, std::string>> PrimaryHelper() const;

  friend bool operator==(const Material&, const Material&) = default;
};

// "web-auth.json" in the directory of the trimmed database path.
std::string AuthFilePath(std::string_view db_path);

// The material of the record beside the database. A blank path, a missing file, or a
// record whose trimmed user name or password hash is blank gives ErrMaterialUnavailable.
// Other failures: "failed to open web auth file %q: %w", "failed to stat web auth file
// %q: %w", "failed to read web auth file: %w", "failed to parse web auth file: %s".
Result<Material> LoadFromDBPath(std::string_view db_path);

}  // namespace strev::config::webauth
