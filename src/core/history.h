// The core's history module: the read side of the release history (the list, one release's
// overview) and the guarded deletion of stored releases with the start-up orphan cleanup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/active_input.h"
#include "api/history.h"
#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::db {
class SQLiteRepository;
}
namespace strev::preparedrelease {
class Module;
}
namespace strev::releaseworkflow {
class PrivateArtifactVault;
}

namespace strev::core {

// Every file-system access of the history module.
class historyFilesystem {
 public:
  struct FileInfo {
    bool is_dir = false;
  };
  struct DirEntry {
    std::string name;
  };
  virtual ~historyFilesystem() = default;
  virtual Result<FileInfo> Stat(std::string_view path) = 0;
  virtual Result<std::vector<DirEntry>> ReadDir(std::string_view path) = 0;
  virtual Result<void> Remove(std::string_view path) = 0;
  virtual Result<void> RemoveAll(std::string_view path) = 0;
};

// The operating system's file system.
std::shared_ptr<historyFilesystem> osHistoryFilesystem();

class historyModule {
 public:
  Result<std::vector<api::HistoryEntry>> List(Context& ctx);
  Result<api::HistoryOverview> Overview(Context& ctx, std::string_view source_path);
  Result<void> Delete(Context& ctx, std::string_view source_path);
  Result<int64_t> DeleteAll(Context& ctx);
  Result<void> cleanupOrphanedHistory(Context& ctx, db::SQLiteRepository& repository);

  std::shared_ptr<api::HistoryRepository> repo;
  std::string db_path;
  std::shared_ptr<historyFilesystem> fs;
  std::shared_ptr<api::Logger> logger;
  std::shared_ptr<preparedrelease::Module> prepared_facts;
  std::shared_ptr<api::ActiveInputRepository> active_inputs;
  std::shared_ptr<releaseworkflow::PrivateArtifactVault> private_vault;
};

std::shared_ptr<historyModule> newHistoryModule(std::shared_ptr<api::HistoryRepository> repo, std::string db_path,
                                                std::shared_ptr<historyFilesystem> fs,
                                                std::shared_ptr<api::Logger> logger);

}  // namespace strev::core
