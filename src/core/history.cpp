#include "core/history.h"

#include "base/error.h"

namespace strev::core {

std::shared_ptr<historyFilesystem> osHistoryFilesystem() { return nullptr; }

std::shared_ptr<historyModule> newHistoryModule(std::shared_ptr<api::HistoryRepository> repo, std::string db_path,
                                                std::shared_ptr<historyFilesystem> fs,
                                                std::shared_ptr<api::Logger> logger) {
  auto module = std::make_shared<historyModule>();
  module->repo = std::move(repo);
  module->db_path = std::move(db_path);
  module->fs = std::move(fs);
  module->logger = std::move(logger);
  return module;
}

Result<std::vector<api::HistoryEntry>> historyModule::List(Context&) { return Errorf("core: history is not built"); }
Result<api::HistoryOverview> historyModule::Overview(Context&, std::string_view) {
  return Errorf("core: history is not built");
}
Result<void> historyModule::Delete(Context&, std::string_view) { return Errorf("core: history is not built"); }
Result<int64_t> historyModule::DeleteAll(Context&) { return Errorf("core: history is not built"); }
Result<void> historyModule::cleanupOrphanedHistory(Context&, db::SQLiteRepository&) { return Ok(); }

}  // namespace strev::core
