// The configuration module's repository ports, served by the database's section store.
#pragma once

#include <map>
#include <string>

#include "config/store.h"
#include "services/db/config_sections.h"

namespace strev::configstore {

// Offers every port of config/store.h over one open repository (not owned).
class RepositoryConfigStore final : public config::FullConfigLoader,
                                    public config::DatabasePathProvider,
                                    public config::ConfigSectionSaver,
                                    public config::ConfigSectionsSaver,
                                    public config::ConfigSectionLoader {
 public:
  explicit RepositoryConfigStore(db::SQLiteRepository* repository) : store_(repository) {}

  Result<json::Value> LoadFullConfig(const Context& ctx) override;
  std::string DBPath() const override;
  Result<void> SaveConfigSection(const Context& ctx, const std::string& name, const json::Value& value) override;
  Result<void> SaveConfigSections(const Context& ctx, const std::map<std::string, json::Value>& sections,
                                  const config::StoredSectionsMerge& merge) override;
  Result<json::Value> LoadConfigSection(const Context& ctx, const std::string& name) override;

  db::ConfigSectionStore& sections() { return store_; }

 private:
  db::ConfigSectionStore store_;
};

}  // namespace strev::configstore
