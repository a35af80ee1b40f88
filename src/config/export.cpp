#include "config/export.h"

#include <mutex>
#include <shared_mutex>

#include "base/sentinels.h"
#include "base/strings.h"
#include "config/catalog.h"
#include "config/files.h"
#include "config/internal/config_tree.h"
#include "config/secrets.h"

namespace strev::config {

namespace {

// Guards the configuration files this module writes and reads.
std::shared_mutex& ConfigFileLock() {
  static std::shared_mutex mu;
  return mu;
}

// Whether some secret field holds a non-empty value that is not an envelope.
Result<bool> HasPlainSecrets(const Config& config) {
  Config copy = config;
  bool plain = false;
  TRY(walkSecretFields(copy, [&](const std::string&, std::string& value) -> Result<void> {
    if (!IsBlank(value) && !isSecretEnvelope(value)) plain = true;
    return Ok();
  }));
  return plain;
}

Result<Config> ExportableConfig(const Config& config, bool sealed) {
  if (!sealed) return cloneConfig(config);
  auto encrypted = EncryptConfigSecrets(config);
  if (!encrypted) return Wrap(encrypted.error(), "config export: encrypt secrets");
  // Without key material the copy comes back plain; a sealed export must not then carry
  // secrets in the clear as if they were sealed. The caller asks for a plain export instead.
  auto plain = HasPlainSecrets(*encrypted);
  if (!plain) return Wrap(plain.error(), "config export: encrypt secrets");
  if (*plain) return Wrap(ErrSecretHelperUnavailable, "config export: encrypt secrets");
  return encrypted;
}

Result<void> ExportToFile(const Config& config, std::string_view path, bool sealed) {
  if (path.empty()) return Error::New("config export: empty path");
  const std::string target(path);
  const size_t slash = target.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto made = MakeDirs(target.substr(0, slash), 0755); !made) {
      return Wrap(made.error(), "config export: mkdir");
    }
  }
  Config copy = TRY(ExportableConfig(config, sealed));
  auto text = MarshalConfigYAML(copy);
  if (!text) return Wrap(text.error(), "config export: marshal yaml");
  std::unique_lock lock(ConfigFileLock());
  if (auto written = WriteFileAtomic(target, *text, 0600); !written) {
    return Wrap(written.error(), "config export: write file");
  }
  return Ok();
}

Result<std::string> ExportToJSONText(const Config& config, bool sealed) {
  Config copy = TRY(ExportableConfig(config, sealed));
  auto text = MarshalConfigJSON(copy);
  if (!text) return Wrap(text.error(), "config export: marshal json");
  return IndentJSON(*text);
}

// The older RF image-hosting keys: the tracker entry's image API key and "reelflix" image
// host move to the image-hosting section.
void MigrateLegacyReelflixImageHosting(Config& config) {
  auto& trackers = config.Trackers.Trackers;
  if (trackers.empty()) return;
  std::string key = "RF";
  if (!trackers.contains(key)) {
    std::vector<std::string> aliases = sortedASCIITrackerAliases(trackers, "RF");
    if (aliases.empty()) return;
    key = aliases.front();
  }
  TrackerConfig& entry = trackers[key];
  ImageHostingConfig& hosting = config.ImageHosting;
  if (IsBlank(hosting.ReelflixAPI) && !IsBlank(entry.ImgAPI)) hosting.ReelflixAPI = entry.ImgAPI;
  const bool host_is_reelflix = EqualFold(TrimSpace(entry.ImageHost), "reelflix");
  if (!hosting.ReelflixEnabled && host_is_reelflix) hosting.ReelflixEnabled = true;
  entry.ImgAPI.clear();
  if (host_is_reelflix) entry.ImageHost.clear();
}

Result<Config> ImportFromJSONText(std::string_view text, bool open) {
  if (text.empty()) return Error::New("config import: empty json");
  Config config;
  if (auto utf8 = internal::RequireUTF8JSON(text); !utf8) return Wrap(utf8.error(), "config import: unmarshal json");
  if (auto decoded = UnmarshalConfigJSON(text, config); !decoded) {
    return Wrap(decoded.error(), "config import: unmarshal json");
  }
  if (!open) return config;
  auto opened = DecryptConfigSecrets(config);
  if (!opened) return Wrap(opened.error(), "config import: decrypt secrets");
  return opened;
}

}  // namespace

Result<void> ExportToYAML(const Config& config, std::string_view path) { return ExportToFile(config, path, true); }

Result<void> ExportToPlaintextYAML(const Config& config, std::string_view path) {
  return ExportToFile(config, path, false);
}

Result<std::string> ExportToJSON(const Config& config) { return ExportToJSONText(config, true); }

Result<std::string> ExportToPlaintextJSON(const Config& config) { return ExportToJSONText(config, false); }

Result<Config> ImportFromYAML(std::string_view path) {
  if (path.empty()) return Error::New("config import: empty path");
  Result<BoundedRead> read = [&] {
    std::shared_lock lock(ConfigFileLock());
    return ReadFileBounded(std::string(path), SIZE_MAX);
  }();
  if (!read) {
    if (read.error().SameAs(ErrNotFound)) return ErrNotFound;
    return Wrap(read.error(), "config import: read file");
  }
  Config config;
  if (auto decoded = UnmarshalConfigYAML(*read->data, config); !decoded) {
    return Wrap(decoded.error(), "config import: unmarshal yaml");
  }
  auto opened = DecryptConfigSecrets(config);
  if (!opened) return Wrap(opened.error(), "config import: decrypt secrets");
  MigrateLegacyReelflixImageHosting(*opened);
  return opened;
}

Result<Config> ImportFromJSON(std::string_view text) { return ImportFromJSONText(text, false); }

Result<Config> ImportFromJSONEncrypted(std::string_view text) { return ImportFromJSONText(text, true); }

}  // namespace strev::config
