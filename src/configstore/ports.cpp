#include "configstore/ports.h"

namespace strev::configstore {

Result<json::Value> RepositoryConfigStore::LoadFullConfig(const Context& ctx) { return store_.LoadFullConfig(ctx); }

std::string RepositoryConfigStore::DBPath() const { return store_.DBPath(); }

Result<void> RepositoryConfigStore::SaveConfigSection(const Context& ctx, const std::string& name,
                                                      const json::Value& value) {
  return store_.SaveConfigSection(ctx, name, value);
}

Result<void> RepositoryConfigStore::SaveConfigSections(const Context& ctx,
                                                       const std::map<std::string, json::Value>& sections,
                                                       const config::StoredSectionsMerge& merge) {
  return store_.SaveConfigSections(ctx, sections, merge);
}

Result<json::Value> RepositoryConfigStore::LoadConfigSection(const Context& ctx, const std::string& name) {
  json::Value value;
  TRY(store_.LoadConfigSection(ctx, name, value));
  return value;
}

}  // namespace strev::configstore
