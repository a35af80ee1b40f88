// The configuration rows of the database: one row of "config_settings" per top-level section
// (`section` name, `data` the section's JSON text, `updated_at`).
//
// A section name is used exactly as given (not trimmed); an empty one is ErrInvalidInput,
// unwrapped. Multi-section writes run in one write transaction of the repository and store
// all their sections with one shared `updated_at`, or none of them. Rows that a write does
// not name are left as they are; nothing here deletes a row.
//
// The store holds no state of its own beyond the repository pointer; it is as safe to share
// between threads as the repository.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/context.h"
#include "base/result.h"
#include "json/codec.h"
#include "json/value.h"
#include "services/db/errors.h"
#include "services/db/repository.h"

namespace strev::db {

// A step that runs inside a full save's write transaction before any section is written. It
// may read and write any table through `tx`; its failure rolls everything back and is
// returned unchanged. It may run more than once (once per busy retry).
using ConfigPreSave = std::function<Result<void>(const Context& ctx, Conn& tx)>;

// Runs inside a multi-section save's write transaction: receives what is stored (the joined
// object as LoadFullConfig reads it, or its failure; ErrNotFound when no row exists) and may
// change the values about to be written. Its failure rolls back and is returned unchanged.
using StoredConfigMerge =
    std::function<Result<void>(const Result<json::Value>& stored, std::map<std::string, json::Value>& sections)>;

// Defined with the configuration activation (config_activation.h).
Result<void> requireFullConfigUnchanged(const Context& ctx, Conn& tx, std::string_view expected_snapshot);

class ConfigSectionStore {
 public:
  // `repository` may be null: every operation then fails with "db: repository not initialized".
  explicit ConfigSectionStore(SQLiteRepository* repository) : repo_(repository) {}

  // The repository's database path; empty without a repository.
  std::string DBPath() const;

  // Upserts one section as the compact JSON of `value` (one autocommitted statement).
  // Failures: "db save config: marshal section %s: ...", "db save config section %s: ...".
  template <class T>
  Result<void> SaveConfigSection(const Context& ctx, std::string_view section, const T& value) {
    if (auto ready = checkReady(); !ready) return ready;
    if (section.empty()) return ErrInvalidInput;
    auto text = json::Marshal(value);
    if (!text) return Wrapf(text.error(), "db save config: marshal section {}", section);
    return saveConfigSectionJSON(ctx, section, *text);
  }

  // Upserts several sections in one transaction, in ascending name order. An empty map does
  // nothing. With `merge`, the stored sections are read inside that same transaction and
  // handed to it before anything is written, so a write made by someone else between a
  // caller's read and this save cannot be lost. Failures: ErrInvalidInput for an empty name,
  // "db save config: marshal section %s: ...", "db save full config section %s: ...".
  Result<void> SaveConfigSections(const Context& ctx, const std::map<std::string, json::Value>& sections,
                                  const StoredConfigMerge& merge = nullptr);

  // Every stored section's text in its compact form (white space outside strings dropped;
  // member order and number forms as stored), by name; empty when none is stored. Failures:
  // "db load full config: ...", "db load full config section %s: invalid JSON".
  Result<std::map<std::string, std::string>> LoadFullConfigSectionTexts(const Context& ctx);

  // Decodes the stored section into `destination` by the JSON decoding rules (members it
  // does not declare are ignored). ErrNotFound, unwrapped, when the section has no row.
  // Failures: "db load config section %s: ...", "db load config section %s: unmarshal: ...".
  template <class T>
  Result<void> LoadConfigSection(const Context& ctx, std::string_view section, T& destination) {
    if (auto ready = checkReady(); !ready) return ready;
    if (section.empty()) return ErrInvalidInput;
    std::string text = TRY(loadConfigSectionJSON(ctx, section));
    if constexpr (std::is_same_v<T, json::Value>) {
      // A generic destination keeps the stored number literals as they are.
      auto parsed = json::Parse(text);
      if (!parsed) return Wrapf(parsed.error(), "db load config section {}: unmarshal", section);
      destination = std::move(*parsed);
    } else if (auto decoded = json::Unmarshal(text, destination); !decoded) {
      return Wrapf(decoded.error(), "db load config section {}: unmarshal", section);
    }
    return Ok();
  }

  // Writes every top-level member of the JSON form of `config` as one section, in one
  // transaction under the label "save full config": first `pre_save` (when given), then the
  // sections in ascending name order, all with one shared `updated_at`. Section texts are
  // compact, members in ascending key order, numbers re-encoded through doubles.
  template <class T>
  Result<void> SaveFullConfigWithPreSave(const Context& ctx, const T& config, const ConfigPreSave& pre_save) {
    if (auto ready = checkReady(); !ready) return ready;
    auto text = json::Marshal(config);
    if (!text) return Wrap(text.error(), "db save full config: marshal");
    std::map<std::string, std::string> sections = TRY(prepareFullConfigSections(*text));
    return saveFullConfigSections(ctx, sections, pre_save);
  }

  // SaveFullConfigWithPreSave whose pre-save step requires the stored configuration to be
  // still exactly `expected_snapshot` (requireFullConfigUnchanged): a concurrent change aborts
  // the save with ErrConfigActivationGenerationChanged and nothing written.
  template <class T>
  Result<void> SaveFullConfigIfUnchanged(const Context& ctx, const T& config, std::string expected_snapshot) {
    return SaveFullConfigWithPreSave(ctx, config, [snapshot = std::move(expected_snapshot)](const Context& c, Conn& tx) {
      return requireFullConfigUnchanged(c, tx, snapshot);
    });
  }

  // Every stored row joined into one object (members: section names in ascending order;
  // values: the stored JSON with number literals as written). Each row must be exactly one
  // JSON value without repeated member names in any object ("db load full config section %s:
  // ..."). ErrNotFound, unwrapped, when no row exists.
  Result<json::Value> LoadFullConfig(const Context& ctx);

  // The joined object decoded into `destination` by the JSON decoding rules: members it does
  // not declare are ignored, and members of it that the object lacks keep their values.
  template <class T>
  Result<void> LoadFullConfig(const Context& ctx, T& destination) {
    json::Value joined = TRY(LoadFullConfig(ctx));
    if constexpr (std::is_same_v<T, json::Value>) {
      destination = std::move(joined);
    } else {
      T decoded = destination;
      if (auto done = json::Decode(joined, decoded); !done) return Wrap(done.error(), "db load full config: unmarshal to dest");
      destination = std::move(decoded);
    }
    return Ok();
  }

  // The section texts of a full save from the JSON text of a whole configuration object.
  static Result<std::map<std::string, std::string>> prepareFullConfigSections(std::string_view config_json);
  // Writes prepared section texts in one transaction after `pre_save` (may be null).
  Result<void> saveFullConfigSections(const Context& ctx, const std::map<std::string, std::string>& sections,
                                      const ConfigPreSave& pre_save);

 private:
  Result<void> checkReady() const;
  Result<void> saveConfigSectionJSON(const Context& ctx, std::string_view section, const std::string& data);
  Result<std::string> loadConfigSectionJSON(const Context& ctx, std::string_view section);

  SQLiteRepository* repo_;
};

// The joined stored sections read through `conn` (a connection the caller holds, for
// example inside its write transaction). Same rules and failures as LoadFullConfig.
Result<json::Value> loadFullConfigOn(const Context& ctx, Conn& conn);

// Checks that `text` is exactly one JSON value in which no object names a member twice
// (names compared after unescaping, letter case significant). Failures: "duplicate JSON
// object key %q at %q" (or without " at %q" at the top level), "multiple JSON values",
// "read JSON token at %q: ...", "read JSON object key at %q: ...", "invalid JSON object key
// at %q", "unexpected JSON delimiter %q at %q", "read JSON delimiter %q: ...", "expected
// JSON delimiter %q", "read trailing JSON token: ...".
Result<void> validateJSONNoDuplicateObjectNames(std::string_view text);

}  // namespace strev::db
