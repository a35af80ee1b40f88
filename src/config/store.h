// The configuration as stored in the database, one JSON document per section.
//
// A stored configuration is never used as it stands: every load lays the stored sections
// over a fresh embedded default configuration, so that defaults added later appear and values
// the model no longer accepts are dropped, reports what it repaired, and opens the sealed
// secrets. Saves write chosen sections with their secrets sealed and keep what the stored
// sections hold beyond the model.
//
// The store is reached through the one-method ports below; a repository offers the ones it
// has, and the operations look for the optional ones. Nothing here keeps state.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/sentinels.h"
#include "config/config.h"
#include "json/codec.h"
#include "json/value.h"

namespace strev::config {

// ---- Repository ports ----

// Reads every stored section as one JSON object (members: section names); ErrNotFound when
// no section is stored.
class FullConfigLoader {
 public:
  virtual ~FullConfigLoader() = default;
  virtual Result<json::Value> LoadFullConfig(const Context& ctx) = 0;
};

// The database file whose "web-auth.json" seals and opens the secrets.
class DatabasePathProvider {
 public:
  virtual ~DatabasePathProvider() = default;
  virtual std::string DBPath() const = 0;
};

// Writes one section.
class ConfigSectionSaver {
 public:
  virtual ~ConfigSectionSaver() = default;
  virtual Result<void> SaveConfigSection(const Context& ctx, const std::string& name, const json::Value& value) = 0;
};

// What a batch save hands to its merge step: the stored sections (or the failure to read
// them; ErrNotFound when none) and the values about to be written.
using StoredSectionsMerge =
    std::function<Result<void>(const Result<json::Value>& stored, std::map<std::string, json::Value>& sections)>;

// Writes several sections in one transaction. With a merge step, the stored sections are
// read inside that transaction and the step may change the values before they are written;
// the step's failure is returned unchanged and nothing is written.
class ConfigSectionsSaver {
 public:
  virtual ~ConfigSectionsSaver() = default;
  virtual Result<void> SaveConfigSections(const Context& ctx, const std::map<std::string, json::Value>& sections,
                                          const StoredSectionsMerge& merge) = 0;
};

// Reads one section; ErrNotFound when it has no row.
class ConfigSectionLoader {
 public:
  virtual ~ConfigSectionLoader() = default;
  virtual Result<json::Value> LoadConfigSection(const Context& ctx, const std::string& name) = 0;
};

// ---- Loading with repair ----

struct StoredConfigRepairReport {
  // Something was backfilled, discarded or removed.
  bool Repaired = false;
  // The sections to write back, sorted; a section holding a value whose shape did not fit is
  // never listed, so that an automatic write-back cannot overwrite what the user stored.
  std::vector<std::string> ChangedRootSections;
  // Dotted paths of stored values that were dropped (redundant tracker fields, values whose
  // shape did not fit); "raw-config" when the stored sections were decoded without a merge.
  std::vector<std::string> DiscardedPaths;
  // Dotted paths of retired trackers and deprecated tracker settings, sorted.
  std::vector<std::string> RemovedPaths;

  bool operator==(const StoredConfigRepairReport&) const = default;
};

// The stored sections over the embedded defaults, secrets opened, with what was repaired.
// The embedded example torrent client never reaches the result: stored clients alone count.
// A database without stored sections fails with ErrNotFound inside
// "config load from database: ..."; an absent repository with "config load: nil repository".
Result<std::pair<Config, StoredConfigRepairReport>> LoadFromDatabaseWithRepairReport(const Context& ctx,
                                                                                      FullConfigLoader* repository);
// The same, with only the report's `Repaired` flag.
Result<std::pair<Config, bool>> LoadFromDatabaseWithDefaultBackfill(const Context& ctx, FullConfigLoader* repository);
Result<Config> LoadFromDatabase(const Context& ctx, FullConfigLoader* repository);

// ---- Saving ----

// The accepted names of a section: its JSON name and its YAML key ("Trackers", "trackers").
// Returns the JSON name, or empty for an unknown name (letter case matters).
std::string CanonicalConfigSectionName(std::string_view name);

// Writes the named sections (trimmed, blanks and repeats dropped, aliases accepted) with the
// secrets of those sections sealed. Stored values that the new sections lack survive: keys
// outside the model at any depth and whole tracker or client entries, except retired
// trackers, deprecated and redundant tracker fields. With a batch-capable repository all
// sections are written in one transaction, and the stored values are read inside it; a
// repository without batch save writes exactly one section and preserves nothing.
Result<void> SaveSectionsToDatabase(const Context& ctx, const Config& config, const std::vector<std::string>& names,
                                    ConfigSectionSaver* repository);

// Stores any JSON value under a section name used exactly as given (for example
// "log_exclusions").
Result<void> SaveSectionToDatabase(const Context& ctx, const std::string& name, const json::Value& value,
                                   ConfigSectionSaver* repository);
template <class T>
Result<void> SaveSectionToDatabase(const Context& ctx, const std::string& name, const T& value,
                                   ConfigSectionSaver* repository) {
  auto text = json::Marshal(value);
  if (!text) return Wrapf(text.error(), "config save section {} to database: marshal", name);
  auto tree = json::Parse(*text);
  if (!tree) return Wrapf(tree.error(), "config save section {} to database: marshal", name);
  return SaveSectionToDatabase(ctx, name, *tree, repository);
}

// Reads a section stored under `name` into `destination` by the JSON decoding rules. A
// section without a row fails with ErrNotFound inside "config load section %s from
// database: ...".
Result<json::Value> LoadSectionFromDatabase(const Context& ctx, const std::string& name,
                                            ConfigSectionLoader* repository);
template <class T>
Result<void> LoadSectionFromDatabase(const Context& ctx, const std::string& name, T& destination,
                                     ConfigSectionLoader* repository) {
  json::Value value = TRY(LoadSectionFromDatabase(ctx, name, repository));
  T decoded = destination;
  if (auto done = json::Decode(value, decoded); !done) {
    return Wrapf(done.error(), "config load section {} from database", name);
  }
  destination = std::move(decoded);
  return Ok();
}

// A copy of `config` sealed for saving only `sections` (JSON names): secret fields of other
// sections are emptied, and the key material is looked up beside `repository_db_path` when
// that differs from the configuration's own database path (which the result keeps).
Result<Config> encryptConfigSecretsForSectionsWithDBDir(const Config& config, const std::vector<std::string>& sections,
                                                        std::string_view repository_db_path);

}  // namespace strev::config
