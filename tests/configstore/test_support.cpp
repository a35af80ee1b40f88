#include "test_support.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/strings.h"
#include "config/catalog.h"
#include "json/writer.h"

namespace strev::configstore::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = (fs::temp_directory_path() /
           ("strev-configstore-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
              .string();
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv() {
  std::vector<std::string> jqx;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (HasPrefix(entry, "JQX_")) jqx.emplace_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& name : jqx) Unset(name);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::Remember(const std::string& name) {
  if (saved_.contains(name)) return;
  const char* old = std::getenv(name.c_str());
  saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  ::unsetenv(name.c_str());
}

void WriteFile(const std::string& path, std::string_view content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void WriteWebAuth(const std::string& db_path) {
  WriteFile((fs::path(db_path).parent_path() / "web-auth.json").string(),
            R"({"username":"admin","password_hash":"$argon2id$x","encryption_key_seed":"seed"})");
}

std::unique_ptr<db::SQLiteRepository> OpenMigrated(const std::string& path) {
  const Context ctx = Context::Background();
  auto repo = db::OpenContext(ctx, path);
  EXPECT_TRUE(repo) << repo.error().message();
  if (!repo) return nullptr;
  auto migrated = (*repo)->MigrateContext(ctx);
  EXPECT_TRUE(migrated) << migrated.error().message();
  return std::move(*repo);
}

Rows::Rows(const std::string& db_path) {
  auto conn = db::Conn::Open(db_path);
  EXPECT_TRUE(conn) << conn.error().message();
  if (conn) conn_ = std::move(*conn);
}

std::optional<std::string> Rows::Data(std::string_view section) {
  auto row = conn_->QueryRow(Context::Background(), "SELECT data FROM config_settings WHERE section = ?", {section});
  if (!row) return std::nullopt;
  return row->Text(0);
}

json::Value Rows::Tree(std::string_view section) {
  auto data = Data(section);
  EXPECT_TRUE(data) << "no row " << section;
  if (!data) return json::Value();
  auto tree = json::Parse(*data);
  EXPECT_TRUE(tree);
  return tree ? *tree : json::Value();
}

void Rows::Put(std::string_view section, std::string_view json) {
  auto ran = conn_->Exec(Context::Background(),
                         "INSERT INTO config_settings (section, data, updated_at) VALUES (?, ?, 'fixture')\n"
                         "ON CONFLICT(section) DO UPDATE SET data = excluded.data",
                         {section, json});
  EXPECT_TRUE(ran) << ran.error().message();
}

void Rows::Delete(std::string_view section) {
  auto ran = conn_->Exec(Context::Background(), "DELETE FROM config_settings WHERE section = ?", {section});
  EXPECT_TRUE(ran) << ran.error().message();
}

std::vector<std::string> Rows::SectionsInWriteOrder() {
  std::vector<std::string> out;
  auto rows = conn_->Query(Context::Background(), "SELECT section FROM config_settings ORDER BY rowid");
  EXPECT_TRUE(rows);
  while (rows && *rows->Next()) out.push_back(rows->Text(0));
  return out;
}

std::string Rows::UpdatedAt(std::string_view section) {
  auto row =
      conn_->QueryRow(Context::Background(), "SELECT updated_at FROM config_settings WHERE section = ?", {section});
  return row ? row->Text(0) : std::string();
}

int64_t Rows::Count() {
  auto row = conn_->QueryRow(Context::Background(), "SELECT COUNT(*) FROM config_settings");
  return row ? row->Int64(0) : -1;
}

config::Config Defaults() {
  auto defaults = config::LoadEmbeddedDefaultConfig();
  EXPECT_TRUE(defaults);
  config::Config c = defaults ? *defaults : config::Config{};
  c.TorrentClients.clear();
  return c;
}

std::string Text(const json::Value& tree) {
  json::Writer w;
  w.WriteValue(tree);
  auto text = w.Take();
  return text ? *text : std::string();
}

}  // namespace strev::configstore::testing
