// A configuration file given with --config, laid over the stored configuration.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/sentinels.h"
#include "base/strings.h"
#include "config/catalog.h"
#include "config/secrets.h"
#include "config/store.h"
#include "config/tree.h"
#include "config/files.h"
#include "configstore/internal/store.h"
#include "configstore/ports.h"
#include "json/writer.h"

namespace strev::configstore::internal {

namespace {

bool IsClientCollection(std::string_view parent) { return parent == "torrent_clients" || parent == "TorrentClients"; }

bool AllowsDynamicConfigEntry(std::string_view parent) {
  return parent == "trackers" || parent == "Trackers.Trackers" || IsClientCollection(parent);
}

bool AllowsTrackerExtensionField(std::string_view parent) {
  return HasPrefix(parent, "trackers.") || HasPrefix(parent, "Trackers.Trackers.");
}

Error CannotReplace(const std::string& path, const json::Value& value, bool yaml) {
  return Errorf("cannot replace config object {} with {}", Quote(path), config::TreeTypeName(value, yaml));
}

Result<void> MergeConfigMapAt(json::Value& dst, const json::Value& src, const std::string& parent, bool yaml);

// A new entry of a dynamic collection: a torrent client is checked against the client record's
// keys, a tracker entry is taken as given. Null and empty maps add nothing.
Result<void> MergeDynamicConfigEntry(json::Value& dst, const std::string& parent, const std::string& key,
                                     const json::Value& value, bool yaml) {
  const std::string entry_path = parent + "." + key;
  if (value.is_null()) return Ok();
  if (!value.is_object()) return CannotReplace(entry_path, value, yaml);
  if (value.as_object().empty()) return Ok();
  if (!IsClientCollection(parent)) {
    dst.Set(key, value);
    return Ok();
  }
  json::Value entry = config::TorrentClientSchemaMap(parent == "torrent_clients");
  TRY(MergeConfigMapAt(entry, value, entry_path, yaml));
  dst.Set(key, std::move(entry));
  return Ok();
}

// Every field of the client record is a key the file may set on a stored client, including
// the ones the stored form leaves out because they are empty.
void FillClientSchema(json::Value& entry, bool yaml_keys) {
  const json::Value schema = config::TorrentClientSchemaMap(yaml_keys);
  for (const json::Member& m : schema.as_object()) {
    if (entry.Find(m.key) == nullptr) entry.Set(m.key, json::Value());
  }
}

Result<void> MergeConfigMapAt(json::Value& dst, const json::Value& src, const std::string& parent, bool yaml) {
  for (const json::Member& m : src.as_object()) {
    const std::string path = parent.empty() ? m.key : parent + "." + m.key;
    if (json::Value* current = dst.FindMutable(m.key)) {
      if (!current->is_object()) {
        *current = m.value;
        continue;
      }
      if (m.value.is_null()) continue;
      if (!m.value.is_object()) return CannotReplace(path, m.value, yaml);
      if (IsClientCollection(parent)) FillClientSchema(*current, parent == "torrent_clients");
      TRY(MergeConfigMapAt(*current, m.value, path, yaml));
      continue;
    }
    if (parent.empty()) return Errorf("unknown config section {}", Quote(m.key));
    if (AllowsDynamicConfigEntry(parent)) {
      TRY(MergeDynamicConfigEntry(dst, parent, m.key, m.value, yaml));
    } else if (AllowsTrackerExtensionField(parent)) {
      dst.Set(m.key, m.value);
    } else {
      return Errorf("unknown config field {}", Quote(path));
    }
  }
  return Ok();
}

Result<json::Value> ParseTree(std::string_view text, bool yaml) {
  json::Value tree;
  if (yaml) {
    tree = TRY(config::ParseYAMLTree(text));
    if (tree.is_null()) return json::Value::MakeObject();
  } else {
    tree = TRY(json::Parse(text, json::ParseOptions{.max_depth = 64}));
  }
  if (!tree.is_object()) return Errorf("cannot unmarshal {} into a mapping", config::TreeTypeName(tree, yaml));
  return tree;
}

Result<config::Config> FinalizeMergedConfig(const config::Config& merged) {
  auto opened = config::DecryptImportedConfigSecrets(merged);
  if (!opened) return Wrap(opened.error(), "config store: decrypt merged config");
  if (auto added = config::MergeMissingTrackerDefaults(*opened); !added) {
    return Wrap(added.error(), "config store: merge tracker defaults");
  }
  return opened;
}

Result<config::Config> MergeFormattedConfig(std::string_view bytes, const config::Config& stored, bool yaml) {
  auto stored_text = yaml ? config::MarshalConfigYAML(stored) : config::MarshalConfigJSON(stored);
  if (!stored_text) return Wrap(stored_text.error(), "config store: marshal stored config");
  auto stored_tree = ParseTree(*stored_text, yaml);
  if (!stored_tree) return Wrap(stored_tree.error(), "config store: unmarshal stored config");
  auto provided = ParseTree(bytes, yaml);
  if (!provided) return Wrap(provided.error(), "config store: unmarshal provided config");
  if (auto merged = MergeConfigMapAt(*stored_tree, *provided, "", yaml); !merged) {
    return Wrap(merged.error(), "config store: merge provided config");
  }
  Result<std::string> merged_text = [&]() -> Result<std::string> {
    if (yaml) return config::MarshalYAMLTree(*stored_tree);
    json::Writer w;
    w.WriteValue(*stored_tree);
    return w.Take();
  }();
  if (!merged_text) return Wrap(merged_text.error(), "config store: marshal merged config");
  config::Config out;
  auto decoded = yaml ? config::UnmarshalConfigYAML(*merged_text, out) : config::UnmarshalConfigJSON(*merged_text, out);
  if (!decoded) return Wrap(decoded.error(), "config store: unmarshal merged config");
  return FinalizeMergedConfig(out);
}

}  // namespace

Result<config::Config> loadStoredConfigForProvidedMerge(const Context& ctx, const std::string& db_path) {
  struct stat st {};
  if (::stat(db_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return ErrNotFound;
    return Wrap(Errorf("stat {}: {}", db_path, std::strerror(errno)), "config store: stat database");
  }
  auto repo = openRepository(ctx, db_path);
  if (!repo) return Wrap(repo.error(), "config store");
  RepositoryConfigStore store(repo->get());
  auto loaded = config::LoadFromDatabaseWithDefaultBackfill(ctx, &store);
  (void)(*repo)->Close();
  if (!loaded) return Wrap(loaded.error(), "config store");
  config::Config stored = std::move(loaded->first);
  if (auto added = config::MergeMissingTrackerDefaults(stored); !added) return Wrap(added.error(), "config store");
  return stored;
}

Result<config::Config> mergeProvidedConfig(std::string_view path, std::string_view bytes,
                                           const config::Config& stored, const config::Config& imported) {
  const std::string ext = config::FileExtension(path);
  if (ext == ".yaml" || ext == ".yml") return MergeFormattedConfig(bytes, stored, true);
  if (ext == ".json") return MergeFormattedConfig(bytes, stored, false);
  return imported;
}

Result<config::Config> prepareProvidedConfigForSave(const Context& ctx, std::string_view path, std::string_view bytes,
                                                    const config::Config& imported, const std::string& db_path) {
  auto stored = loadStoredConfigForProvidedMerge(ctx, db_path);
  if (!stored && !stored.error().Is(ErrNotFound)) return stored.error();
  config::Config merged = stored ? TRY(mergeProvidedConfig(path, bytes, *stored, imported)) : imported;
  merged.MainSettings.DBPath = db_path;
  // An invalid result is refused outright: the stored configuration stays as it was, and the
  // caller learns why instead of running on something other than what it was given.
  if (auto valid = merged.Validate(); !valid) return Wrap(valid.error(), "config store: validate provided config");
  return merged;
}

}  // namespace strev::configstore::internal
