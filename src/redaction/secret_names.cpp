// Key names that mark a secret whatever sensitive-key set the caller passed: the names that
// end in a secret word or in the name of one of the configuration's own secret settings.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/strings.h"
#include "redaction/internal/redact.h"
#include "redaction/secret_settings.h"

namespace strev::redaction {
namespace {

// Canonical key endings that mark a secret ("db_password", "access_token", "client-secret",
// "c_secure_pass"). A key glued to other text ("xpass=") counts as well; so do a few harmless
// words that end alike ("bypass"), which costs a redacted flag now and then.
constexpr std::string_view kSecretKeyEndings[] = {
    "token",    "auth",     "authkey",     "apikey",     "authorization", "cookie",  "csrf",
    "passkey",  "password", "passwd",      "pass",       "pwd",           "rsskey",  "secret",
    "session",  "sessionid", "torrentpass", "credential", "credentials",
};

const std::vector<std::string>& CanonicalSettingKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (std::string_view key : SecretSettingKeys()) {
      std::string canonical = internal::CanonicalSensitiveKey(key);
      if (std::find(out.begin(), out.end(), canonical) == out.end()) out.push_back(std::move(canonical));
    }
    return out;
  }();
  return keys;
}

}  // namespace

std::span<const std::string_view> SecretSettingKeys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> out;
    auto add = [&](std::string_view key) {
      if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
    };
#define STREV_ADD_SECRET_SETTING(member, json_key, yaml_key) \
  add(json_key);                                             \
  add(yaml_key);
    STREV_MAIN_SETTINGS_SECRETS(STREV_ADD_SECRET_SETTING)
    STREV_IMAGE_HOSTING_SECRETS(STREV_ADD_SECRET_SETTING)
    STREV_ARR_INTEGRATION_SECRETS(STREV_ADD_SECRET_SETTING)
    STREV_METADATA_SECRETS(STREV_ADD_SECRET_SETTING)
    STREV_TRACKER_SECRETS(STREV_ADD_SECRET_SETTING)
    STREV_TORRENT_CLIENT_SECRETS(STREV_ADD_SECRET_SETTING)
#undef STREV_ADD_SECRET_SETTING
    return out;
  }();
  return keys;
}

namespace internal {

bool IsSecretKeyName(std::string_view key) {
  const std::string canonical = CanonicalSensitiveKey(key);
  if (canonical.empty()) return false;
  const auto ends_with = [&](std::string_view ending) { return HasSuffix(canonical, ending); };
  if (std::any_of(std::begin(kSecretKeyEndings), std::end(kSecretKeyEndings), ends_with)) return true;
  return std::any_of(CanonicalSettingKeys().begin(), CanonicalSettingKeys().end(), ends_with);
}

}  // namespace internal
}  // namespace strev::redaction
