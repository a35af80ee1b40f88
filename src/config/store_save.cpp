// Saving chosen sections of a configuration, and single named sections.
#include <algorithm>
#include <set>

#include "base/strings.h"
#include "config/internal/config_tree.h"
#include "config/secrets.h"
#include "config/store.h"
#include "config/tracker_config.h"

namespace strev::config {

namespace {

using internal::Child;
using internal::FindMember;
using internal::TreePath;

// Each section's JSON name and YAML key, both accepted for the JSON name.
constexpr std::pair<std::string_view, std::string_view> kSectionAliases[] = {
    {"MainSettings", "main_settings"},       {"ImageHosting", "image_hosting"},
    {"Metadata", "metadata"},                {"ScreenshotHandling", "screenshot_handling"},
    {"Description", "description_settings"}, {"ClientSetup", "client_setup"},
    {"ArrIntegration", "arr_integration"},   {"TorrentCreation", "torrent_creation"},
    {"PostUpload", "post_upload"},           {"Logging", "logging"},
    {"Trackers", "trackers"},                {"TorrentClients", "torrent_clients"},
};

std::vector<std::string> SortedUniqueStrings(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const std::string& name : names) {
    std::string trimmed(TrimSpace(name));
    if (!trimmed.empty()) out.insert(std::move(trimmed));
  }
  return {out.begin(), out.end()};
}

json::Value WithoutDeprecatedTrackerFields(const json::Value& entry) {
  if (!entry.is_object()) return entry;
  json::Object kept;
  for (const json::Member& m : entry.as_object()) {
    if (!isDeprecatedTrackerField(m.key)) kept.push_back(m);
  }
  return json::Value::MakeObject(std::move(kept));
}

// Lays the stored keys that the new value lacks into it; the new value wins everywhere else.
Result<void> MergeStoredUnknownConfigValues(json::Value& fresh, const json::Value& stored, const TreePath& path) {
  if (!fresh.is_object() || !stored.is_object()) return Ok();
  for (const json::Member& m : stored.as_object()) {
    if (internal::isDeprecatedStoredTrackerSetting(path, m.key) ||
        internal::shouldDiscardStoredTrackerField(path, m.key, stored)) {
      continue;
    }
    std::optional<std::string> target;
    if (fresh.Find(m.key) != nullptr) {
      target = m.key;
    } else if (internal::isTrackerMap(path)) {
      target = TRY(internal::asciiConfigMapKey(fresh, m.key));
    } else if (internal::isTrackerEntry(path)) {
      target = TRY(internal::trackerFieldConfigMapKey(fresh, m.key));
    }
    if (target) {
      TRY(MergeStoredUnknownConfigValues(*FindMember(fresh, *target), m.value, Child(path, *target)));
      continue;
    }
    fresh.Set(m.key, internal::isTrackerMap(path) ? WithoutDeprecatedTrackerFields(m.value) : m.value);
  }
  return Ok();
}

std::string RepositoryDBPath(ConfigSectionSaver* repository) {
  if (auto* paths = dynamic_cast<DatabasePathProvider*>(repository)) return std::string(TrimSpace(paths->DBPath()));
  return "";
}

}  // namespace

std::string CanonicalConfigSectionName(std::string_view name) {
  for (const auto& [json_name, yaml_key] : kSectionAliases) {
    if (name == json_name || name == yaml_key) return std::string(json_name);
  }
  return "";
}

Result<Config> encryptConfigSecretsForSectionsWithDBDir(const Config& config, const std::vector<std::string>& sections,
                                                        std::string_view repository_db_path) {
  const std::string repo(TrimSpace(repository_db_path));
  const bool relocate = !repo.empty() && repo != TrimSpace(config.MainSettings.DBPath);
  Config work = config;
  if (relocate) work.MainSettings.DBPath = repo;

  Config copy = TRY(cloneConfig(work));
  const std::set<std::string, std::less<>> chosen(sections.begin(), sections.end());
  bool noted = false;
  TRY(walkSecretFields(copy, [&](const std::string& path, std::string& value) -> Result<void> {
    if (!chosen.contains(secretPathRoot(path))) {
      value.clear();
    } else if (!IsBlank(value)) {
      noted = true;
    }
    return Ok();
  }));
  copy.secretReencryptionRequired = work.secretReencryptionRequired && noted;
  Config sealed = TRY(EncryptConfigSecrets(copy));
  if (relocate) sealed.MainSettings.DBPath = config.MainSettings.DBPath;
  return sealed;
}

Result<void> SaveSectionsToDatabase(const Context& ctx, const Config& config, const std::vector<std::string>& names,
                                    ConfigSectionSaver* repository) {
  if (repository == nullptr) return Error::New("config save sections: nil repository");
  const std::vector<std::string> cleaned = SortedUniqueStrings(names);
  if (cleaned.empty()) return Ok();

  auto tree = internal::configJSONMap(config);
  if (!tree) return Wrap(tree.error(), "config save sections to database: section map");
  std::set<std::string> chosen;
  for (const std::string& name : cleaned) {
    std::string section = CanonicalConfigSectionName(name);
    if (section.empty()) section = name;
    if (tree->Find(section) == nullptr) {
      return Wrap(Errorf("unknown section {}", Quote(name)), "config save sections to database");
    }
    chosen.insert(std::move(section));
  }
  const std::vector<std::string> sections(chosen.begin(), chosen.end());

  auto sealed = encryptConfigSecretsForSectionsWithDBDir(config, sections, RepositoryDBPath(repository));
  if (!sealed) return Wrap(sealed.error(), "config save sections to database: encrypt secrets");
  auto sealed_tree = internal::configJSONMap(*sealed);
  if (!sealed_tree) return Wrap(sealed_tree.error(), "config save sections to database: section map");
  std::map<std::string, json::Value> values;
  for (const std::string& section : sections) {
    const json::Value* value = sealed_tree->Find(section);
    if (value == nullptr) return Errorf("config save sections to database: unknown section {}", Quote(section));
    values.emplace(section, *value);
  }

  if (auto* batch = dynamic_cast<ConfigSectionsSaver*>(repository)) {
    // The stored sections are read inside the batch's own write transaction, so a section
    // that another writer saved after this caller loaded its configuration is merged, not
    // overwritten.
    auto preserve = [](const Result<json::Value>& stored, std::map<std::string, json::Value>& fresh) -> Result<void> {
      if (!stored) {
        if (stored.error().Is(ErrNotFound)) return Ok();
        return Wrap(Wrap(stored.error(), "load stored sections"), "preserve stored fields");
      }
      for (auto& [section, value] : fresh) {
        const json::Value* old = stored->Find(section);
        if (old == nullptr) continue;
        if (auto merged = MergeStoredUnknownConfigValues(value, *old, {section}); !merged) {
          return Wrap(merged.error(), "preserve stored fields");
        }
      }
      return Ok();
    };
    auto saved = batch->SaveConfigSections(ctx, values, preserve);
    if (!saved) return Wrap(saved.error(), "config save sections to database");
    return Ok();
  }
  if (values.size() != 1) {
    return Error::New("config save sections to database: repository requires batch section save for multiple sections");
  }
  const auto& [section, value] = *values.begin();
  if (auto saved = repository->SaveConfigSection(ctx, section, value); !saved) {
    return Wrapf(saved.error(), "config save section {} to database", section);
  }
  return Ok();
}

Result<void> SaveSectionToDatabase(const Context& ctx, const std::string& name, const json::Value& value,
                                   ConfigSectionSaver* repository) {
  if (name.empty()) return Error::New("config save section: empty section name");
  if (repository == nullptr) return Error::New("config save section: nil repository");
  if (auto saved = repository->SaveConfigSection(ctx, name, value); !saved) {
    return Wrapf(saved.error(), "config save section {} to database", name);
  }
  return Ok();
}

Result<json::Value> LoadSectionFromDatabase(const Context& ctx, const std::string& name,
                                            ConfigSectionLoader* repository) {
  if (name.empty()) return Error::New("config load section: empty section name");
  if (repository == nullptr) return Error::New("config load section: nil repository");
  auto loaded = repository->LoadConfigSection(ctx, name);
  if (!loaded) return Wrapf(loaded.error(), "config load section {} from database", name);
  return std::move(*loaded);
}

}  // namespace strev::config
