// Pieces of the start-up store shared by its files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "services/db/repository.h"

namespace strev::configstore::internal {

// Opens (creating when missing) and migrates the database at `db_path`. Unwrapped failures.
Result<std::unique_ptr<db::SQLiteRepository>> openRepository(const Context& ctx, std::string_view db_path);

// The stored configuration for a merge: the database is inspected first and never created;
// a missing file, or a database without a stored configuration, is ErrNotFound. Loaded with
// the defaults laid under it and missing tracker defaults added; nothing is saved and no
// environment override is applied.
Result<config::Config> loadStoredConfigForProvidedMerge(const Context& ctx, const std::string& db_path);

// The provided file's bytes laid over the stored configuration key by key when the file is
// YAML or JSON; any other format replaces it with the imported configuration.
Result<config::Config> mergeProvidedConfig(std::string_view path, std::string_view bytes,
                                           const config::Config& stored, const config::Config& imported);

// The configuration a persisting start saves for a provided file: the file merged over what
// is stored (or the imported configuration alone), with `db_path` set, validated.
Result<config::Config> prepareProvidedConfigForSave(const Context& ctx, std::string_view path, std::string_view bytes,
                                                    const config::Config& imported, const std::string& db_path);

}  // namespace strev::configstore::internal
