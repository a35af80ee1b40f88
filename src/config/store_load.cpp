// Loading the stored sections over the embedded defaults, with the repair report.
#include <algorithm>
#include <map>
#include <set>

#include "base/strings.h"
#include "config/catalog.h"
#include "config/internal/config_tree.h"
#include "config/secrets.h"
#include "config/store.h"
#include "config/tracker_config.h"
#include "json/writer.h"

namespace strev::config {

namespace {

using internal::Child;
using internal::configMapPath;
using internal::configMapRoot;
using internal::FindMember;
using internal::hasStoredValue;
using internal::TreePath;

struct MergeReport {
  std::vector<std::string> missing;
  std::vector<std::string> discarded;
  std::vector<std::string> removed;
  std::set<std::string> changed;
  std::set<std::string> invalid;

  void markChanged(const std::string& written) {
    std::string root = configMapRoot(written);
    if (!root.empty()) changed.insert(std::move(root));
  }
  void markInvalid(const std::string& written) {
    std::string root = configMapRoot(written);
    if (!root.empty()) invalid.insert(std::move(root));
  }
  void append(const MergeReport& child) {
    missing.insert(missing.end(), child.missing.begin(), child.missing.end());
    discarded.insert(discarded.end(), child.discarded.begin(), child.discarded.end());
    removed.insert(removed.end(), child.removed.begin(), child.removed.end());
    changed.insert(child.changed.begin(), child.changed.end());
    invalid.insert(child.invalid.begin(), child.invalid.end());
  }
  std::vector<std::string> changedRootSections() const {
    std::vector<std::string> out;
    for (const std::string& root : changed) {
      if (!invalid.contains(root)) out.push_back(root);  // std::set keeps them sorted
    }
    return out;
  }
};

// A list read by the default-tracker value rule: a list gives the text form of each scalar,
// trimmed, blanks dropped; a text is a comma list; anything else an empty list.
CSVList DefaultTrackersValue(const json::Value& value) {
  CSVList out;
  if (value.is_string()) return CSVList(splitCSV(value.as_string()));
  if (!value.is_array()) return out;
  for (const json::Value& item : value.as_array()) {
    std::string text;
    switch (item.kind()) {
      case json::Value::Kind::kString: text = item.as_string(); break;
      case json::Value::Kind::kBool: text = item.as_bool() ? "true" : "false"; break;
      case json::Value::Kind::kNumber: text = item.number_literal(); break;
      default: continue;
    }
    std::string trimmed(TrimSpace(text));
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

json::Value StringArray(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& item : items) out.push_back(json::Value::String(item));
  return json::Value::MakeArray(std::move(out));
}

bool IsRetainedStoredTrackerFieldAlias(const TreePath& path, std::string_view a, std::string_view b) {
  if (!internal::isTrackerEntry(path)) return false;
  const TrackerKeyMetadata& meta = trackerKeyMetadata();
  if (!meta.json_keys.contains(std::string(a)) || !meta.json_keys.contains(std::string(b))) return false;
  const auto allowed = trackerAllowedJSONKeys(path[2]);
  if (!allowed) return false;
  return allowed->contains(std::string(a)) != allowed->contains(std::string(b));
}

// Two kept stored keys that would land on one place of the defaults are refused, except a
// pair of tracker field aliases of which the tracker allows exactly one.
Result<void> ValidateStoredOverlayKeys(const json::Value& defaults, const std::vector<std::string>& keys,
                                       const TreePath& path) {
  const bool tracker_map = internal::isTrackerMap(path);
  const bool tracker_entry = internal::isTrackerEntry(path);
  if (!tracker_map && !tracker_entry) return Ok();
  std::map<std::string, std::string> first_by_folded;
  for (const std::string& key : keys) {
    std::string folded;
    if (tracker_map) {
      std::optional<std::string> match = TRY(internal::asciiConfigMapKey(defaults, key));
      folded = match ? *match : internal::asciiFoldKey(key);
    } else {
      std::optional<std::string> match = TRY(internal::trackerFieldConfigMapKey(defaults, key));
      folded = match ? *match : key;
    }
    auto seen = first_by_folded.find(folded);
    if (seen == first_by_folded.end()) {
      first_by_folded.emplace(std::move(folded), key);
      continue;
    }
    if (seen->second == key || IsRetainedStoredTrackerFieldAlias(path, seen->second, key)) continue;
    return Errorf("duplicate folded config keys {} and {} at {}", Quote(seen->second), Quote(key),
                  Quote(configMapPath(path)));
  }
  return Ok();
}

class StoredMerge {
 public:
  Result<MergeReport> Merge(json::Value& defaults, const json::Value& stored, const TreePath& path) {
    MergeReport report;
    for (const json::Member& m : defaults.as_object()) {
      if (stored.Find(m.key) == nullptr) {
        const std::string written = configMapPath(Child(path, m.key));
        report.missing.push_back(written);
        report.markChanged(written);
      }
    }

    std::vector<std::string> kept;
    for (const json::Member& m : stored.as_object()) {
      const std::string written = configMapPath(Child(path, m.key));
      if (internal::isDeprecatedStoredTrackerSetting(path, m.key)) {
        report.removed.push_back(written);
        report.markChanged(written);
        continue;
      }
      if (internal::shouldDiscardStoredTrackerField(path, m.key, stored)) {
        report.discarded.push_back(written);
        report.markChanged(written);
        continue;
      }
      if (std::find(kept.begin(), kept.end(), m.key) == kept.end()) kept.push_back(m.key);
    }
    std::sort(kept.begin(), kept.end());
    TRY(ValidateStoredOverlayKeys(defaults, kept, path));

    // At a tracker entry: the field each non-empty stored value landed in, so that an empty
    // alias of the same field met later cannot wipe a stored credential.
    std::map<std::string, std::string> filled;
    for (const std::string& key : kept) {
      json::Value value = *stored.Find(key);
      const std::string written = configMapPath(Child(path, key));

      if (internal::isTrackersSection(path)) {
        if (key == "DefaultTrackers") {
          TrackersConfig list_only;
          list_only.DefaultTrackers = DefaultTrackersValue(value);
          const size_t before = list_only.DefaultTrackers.size();
          RemoveRetiredTrackerSettings(list_only);
          if (list_only.DefaultTrackers.size() < before) {
            value = StringArray(list_only.DefaultTrackers);
            report.removed.push_back(written);
            report.markChanged(written);
          }
        } else if (key == "PreferredTracker" && value.is_string() && isRemovedTracker(value.as_string())) {
          value = json::Value::String("");
          report.removed.push_back(written);
          report.markChanged(written);
        }
      }

      if (json::Value* current = FindMember(defaults, key)) {
        if (!current->is_object()) {
          if (KeepsFilledAlias(path, key, key, value, filled, report)) continue;
          Note(path, key, key, value, filled);
          *current = std::move(value);
        } else if (value.is_object()) {
          report.append(TRY(Merge(*current, value, Child(path, key))));
        } else {
          report.discarded.push_back(written);
          report.markInvalid(written);
        }
        continue;
      }
      if (internal::isTrackerMap(path) || internal::isTorrentClients(path) || internal::isTrackerEntry(path)) {
        report.append(TRY(MergeDynamic(defaults, key, std::move(value), path, filled)));
      }
      // Anything else (a section or key the model no longer has) is dropped without a trace.
    }
    return report;
  }

 private:
  // A stored value that is empty must not replace a credential that another stored key of
  // the same tracker entry already put into this field; the empty one is reported as
  // discarded instead.
  static bool KeepsFilledAlias(const TreePath& path, std::string_view key, const std::string& target,
                               const json::Value& value, const std::map<std::string, std::string>& filled,
                               MergeReport& report) {
    if (!internal::isTrackerEntry(path)) return false;
    auto it = filled.find(target);
    if (it == filled.end() || it->second == key || hasStoredValue(&value)) return false;
    const std::string written = configMapPath(Child(path, key));
    report.discarded.push_back(written);
    report.markChanged(written);
    return true;
  }

  static void Note(const TreePath& path, std::string_view key, const std::string& target, const json::Value& value,
                   std::map<std::string, std::string>& filled) {
    if (internal::isTrackerEntry(path) && hasStoredValue(&value)) filled[target] = std::string(key);
  }

  Result<MergeReport> MergeDynamic(json::Value& defaults, const std::string& key, json::Value value,
                                   const TreePath& path, std::map<std::string, std::string>& filled) {
    MergeReport report;
    if (internal::isTrackerMap(path)) {
      std::optional<std::string> match = TRY(internal::asciiConfigMapKey(defaults, key));
      if (match) {
        json::Value* current = FindMember(defaults, *match);
        if (!current->is_object() && value.is_object()) {
          *current = std::move(value);
          report.markChanged(configMapPath(Child(path, *match)));
        } else if (current->is_object() && value.is_object()) {
          report.append(TRY(Merge(*current, value, Child(path, *match))));
        }
        return report;
      }
      if (value.is_object()) {
        json::Value entry = json::Value::MakeObject();
        report.append(TRY(Merge(entry, value, Child(path, key))));
        defaults.Set(key, std::move(entry));
      }
      return report;
    }
    if (internal::isTrackerEntry(path)) {
      std::optional<std::string> match = TRY(internal::trackerFieldConfigMapKey(defaults, key));
      if (match) {
        if (KeepsFilledAlias(path, key, *match, value, filled, report)) return report;
        Note(path, key, *match, value, filled);
        defaults.Set(*match, std::move(value));
        report.markChanged(configMapPath(Child(path, *match)));
        return report;
      }
      // A field the model does not know survives as it was stored.
      Note(path, key, key, value, filled);
      defaults.Set(key, std::move(value));
      return report;
    }
    // [TorrentClients]
    if (value.is_object()) defaults.Set(key, std::move(value));
    return report;
  }
};

struct OverlayResult {
  Config config;
  StoredConfigRepairReport report;
};

Result<OverlayResult> LoadFullConfigOverlayingDefaults(const Context& ctx, FullConfigLoader* repository) {
  auto defaults = LoadEmbeddedDefaultConfig();
  if (!defaults) return Wrap(defaults.error(), "config load from database: load defaults");
  Config base = std::move(*defaults);
  base.TorrentClients.clear();
  auto tree = internal::configJSONMap(base);
  if (!tree) return Wrap(tree.error(), "config load from database: marshal defaults");

  auto stored = repository->LoadFullConfig(ctx);
  if (!stored || !stored->is_object()) {
    // The stored sections could not be read as a tree: decode them straight into the
    // defaults instead and report the whole configuration as repaired.
    auto again = repository->LoadFullConfig(ctx);
    if (!again) return Wrap(again.error(), "config load from database");
    Config direct = base;
    json::Writer w;
    w.WriteValue(*again);
    auto text = w.Take();
    if (!text) return Wrap(text.error(), "config load from database");
    if (auto decoded = UnmarshalConfigJSON(*text, direct); !decoded) {
      return Wrap(decoded.error(), "config load from database");
    }
    OverlayResult out{std::move(direct), {}};
    out.report.Repaired = true;
    out.report.DiscardedPaths = {"raw-config"};
    return out;
  }

  StoredMerge merge;
  auto merged = merge.Merge(*tree, *stored, {});
  if (!merged) return Wrap(merged.error(), "config load from database: merge stored config");

  json::Writer w;
  w.WriteValue(*tree);
  auto text = w.Take();
  if (!text) return Wrap(text.error(), "config load from database: marshal merged defaults");
  Config loaded;
  if (auto decoded = UnmarshalConfigJSON(*text, loaded); !decoded) {
    return Wrap(decoded.error(), "config load from database: unmarshal merged defaults");
  }

  OverlayResult out{std::move(loaded), {}};
  out.report.Repaired = !merged->missing.empty() || !merged->discarded.empty() || !merged->removed.empty();
  out.report.ChangedRootSections = merged->changedRootSections();
  out.report.DiscardedPaths = merged->discarded;
  out.report.RemovedPaths = merged->removed;
  std::sort(out.report.RemovedPaths.begin(), out.report.RemovedPaths.end());
  return out;
}

// Opens the envelopes with the key material beside the configuration's own database, then
// beside the repository's database when that is another file.
Result<Config> DecryptConfigSecretsWithDBDir(const Config& config, std::string_view repository_path) {
  auto first = DecryptConfigSecrets(config);
  if (first) return first;
  const std::string repo(TrimSpace(repository_path));
  const std::string own(TrimSpace(config.MainSettings.DBPath));
  if (repo.empty() || repo == own) return first.error();
  Config retry = config;
  retry.MainSettings.DBPath = repo;
  auto second = DecryptConfigSecrets(retry);
  if (!second) return Join({first.error(), Wrap(second.error(), "runtime db path decrypt retry")});
  second->MainSettings.DBPath = config.MainSettings.DBPath;
  return second;
}

std::string RepositoryDBPath(FullConfigLoader* repository) {
  if (auto* paths = dynamic_cast<DatabasePathProvider*>(repository)) return std::string(TrimSpace(paths->DBPath()));
  return "";
}

}  // namespace

Result<std::pair<Config, StoredConfigRepairReport>> LoadFromDatabaseWithRepairReport(const Context& ctx,
                                                                                      FullConfigLoader* repository) {
  if (repository == nullptr) return Error::New("config load: nil repository");
  OverlayResult loaded = TRY(LoadFullConfigOverlayingDefaults(ctx, repository));
  auto opened = DecryptConfigSecretsWithDBDir(loaded.config, RepositoryDBPath(repository));
  if (!opened) return Wrap(opened.error(), "config load from database: decrypt secrets");
  return std::pair{std::move(*opened), std::move(loaded.report)};
}

Result<std::pair<Config, bool>> LoadFromDatabaseWithDefaultBackfill(const Context& ctx, FullConfigLoader* repository) {
  auto [config, report] = TRY(LoadFromDatabaseWithRepairReport(ctx, repository));
  return std::pair{std::move(config), report.Repaired};
}

Result<Config> LoadFromDatabase(const Context& ctx, FullConfigLoader* repository) {
  auto [config, repaired] = TRY(LoadFromDatabaseWithDefaultBackfill(ctx, repository));
  return std::move(config);
}

}  // namespace strev::config
