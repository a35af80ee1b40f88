// Shared pieces of the start-up store's tests: temporary directories, a scoped environment,
// and raw access to the configuration rows of a database file.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "config/config.h"
#include "json/value.h"
#include "services/db/repository.h"
#include "services/db/sql.h"

namespace strev::configstore::testing {

// A directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Sets environment variables for the life of the object and restores them afterwards. Every
// JQX_ variable is cleared on construction so that overrides of the machine never leak in.
class ScopedEnv {
 public:
  ScopedEnv();
  ~ScopedEnv();
  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// Writes a web authentication record beside the database.
void WriteWebAuth(const std::string& db_path);
void WriteFile(const std::string& path, std::string_view content);

// Opens (creating) and migrates a database; fails the test on error.
std::unique_ptr<db::SQLiteRepository> OpenMigrated(const std::string& path);

// Raw access to config_settings through its own connection.
class Rows {
 public:
  explicit Rows(const std::string& db_path);
  // The stored JSON text of a section, or nullopt.
  std::optional<std::string> Data(std::string_view section);
  json::Value Tree(std::string_view section);
  void Put(std::string_view section, std::string_view json);
  void Delete(std::string_view section);
  std::vector<std::string> SectionsInWriteOrder();
  std::string UpdatedAt(std::string_view section);
  int64_t Count();

 private:
  std::unique_ptr<db::Conn> conn_;
};

// The embedded defaults without the example torrent client: what a load starts from.
config::Config Defaults();

// The JSON text of a generic tree.
std::string Text(const json::Value& tree);

}  // namespace strev::configstore::testing
