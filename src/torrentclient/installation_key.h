// The per-installation key under which torrent-client settings are fingerprinted.
//
// Destination fingerprints are stored with the workflow's external effects. They must change
// with every setting of a destination, passwords included, yet must not let anyone who reads
// the database test guesses of a password against them. So they are HMAC-SHA-256 values
// under a random key that lives beside the database in a file only its owner can read, and
// never a bare hash of the settings. The key is never logged or shown.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::torrentclient {

inline constexpr std::string_view kInstallationKeyFileName = "client-fingerprint.key";
inline constexpr size_t kInstallationKeySize = 32;

// Reads the key file, or creates it with 32 random bytes and mode 0600 when it is missing.
// Creation is atomic: the bytes are written to a private temporary file that is then linked
// under the final name, so a concurrent creator's key wins and is read back, and no reader
// ever sees a partial key. An existing file of another size is refused and left alone, since
// replacing it would change every fingerprint made so far.
Result<std::string> LoadOrCreateInstallationKey(const std::string& path);

// 64 lower-case hexadecimal digits of HMAC-SHA-256(key, message).
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// The key of one service, loaded on first use and then kept; a failed load is retried.
// `path` names the key file; it is asked once per load, so that nothing is created on disk
// before a fingerprint is needed.
class InstallationKey {
 public:
  using PathFunc = std::function<Result<std::string>()>;
  explicit InstallationKey(PathFunc path) : path_(std::move(path)) {}
  explicit InstallationKey(std::string path)
      : path_([p = std::move(path)]() -> Result<std::string> { return p; }) {}
  Result<std::string> Get();

 private:
  PathFunc path_;
  std::mutex mu_;  // guards key_
  std::optional<std::string> key_;
};

}  // namespace strev::torrentclient
