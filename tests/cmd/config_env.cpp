#include "config_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/store.h"
#include "configstore/ports.h"
#include "services/db/config_activation.h"

extern char** environ;

namespace strev::cli::config_env {

namespace fs = std::filesystem;

ConfigEnv::ConfigEnv() {
  static std::atomic<int> counter{0};
  dir_ =
      (fs::temp_directory_path() / ("strev-cmd-config-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
          .string();
  fs::create_directories(dir_);
  std::vector<std::string> overrides;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("JQX_")) overrides.emplace_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& name : overrides) {
    saved_.emplace(name, std::string(std::getenv(name.c_str())));
    ::unsetenv(name.c_str());
  }
  SetEnv("XDG_CONFIG_HOME", File("xdg"));
  SetEnv("HOME", File("home"));
}

ConfigEnv::~ConfigEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void ConfigEnv::SetEnv(const std::string& name, const std::string& value) {
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  ::setenv(name.c_str(), value.c_str(), 1);
}

void WriteFile(const std::string& path, std::string_view content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

unsigned Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

std::optional<config::Config> Stored(const std::string& db_path) {
  if (!fs::exists(db_path)) return std::nullopt;
  auto repo = OpenMigrated(db_path);
  configstore::RepositoryConfigStore store(repo.get());
  auto loaded = config::LoadFromDatabase(Context::Background(), &store);
  (void)repo->Close();
  if (!loaded) return std::nullopt;
  return *loaded;
}

api::ConfigActivation Activation(const std::string& db_path) {
  auto repo = OpenMigrated(db_path);
  auto record = db::LoadConfigActivation(*repo, Context::Background());
  EXPECT_TRUE(record) << record.error().message();
  (void)repo->Close();
  return record ? *record : api::ConfigActivation{};
}

}  // namespace strev::cli::config_env
