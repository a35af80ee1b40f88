// A private world for the configuration tests: a temporary directory that is the user's
// configuration home (so the default database lies inside it), no JQX_ overrides of the
// machine, and small helpers for configuration files and databases.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/application.h"
#include "config/config.h"
#include "services/db/repository.h"
#include "configstore/test_support.h"

namespace strev::cli::config_env {

class ConfigEnv {
 public:
  ConfigEnv();
  ~ConfigEnv();
  ConfigEnv(const ConfigEnv&) = delete;
  ConfigEnv& operator=(const ConfigEnv&) = delete;

  const std::string& dir() const { return dir_; }
  std::string File(std::string_view name) const { return dir_ + "/" + std::string(name); }
  // The default database of this world.
  std::string DefaultDB() const { return File("xdg/strev/db.sqlite"); }

  void SetEnv(const std::string& name, const std::string& value);

 private:
  std::string dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

void WriteFile(const std::string& path, std::string_view content);
std::string ReadFile(const std::string& path);
// The permission bits of a file.
unsigned Mode(const std::string& path);
// A web authentication record beside the database (so that secrets can be sealed), and a
// created and migrated database, as the configuration store's tests make them.
using configstore::testing::OpenMigrated;
using configstore::testing::WriteWebAuth;
// The configuration stored in a database, or nullopt.
std::optional<config::Config> Stored(const std::string& db_path);
api::ConfigActivation Activation(const std::string& db_path);

}  // namespace strev::cli::config_env
