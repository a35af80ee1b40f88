// Lets tests assemble a Core from parts without running the whole construction.
#pragma once

#include "core/core.h"

namespace strev::core {

struct coreTestAccess {
  static std::shared_ptr<api::LiveTestPolicy>& liveTest(Core& c) { return c.live_test_; }
  static std::shared_ptr<api::Logger>& logger(Core& c) { return c.logger_; }
  static config::MetadataConfig& metadataDefaults(Core& c) { return c.metadata_defaults_; }
  static std::shared_ptr<api::RepositoryOwner>& repoOwner(Core& c) { return c.repo_owner_; }
  static bool& ownsRepo(Core& c) { return c.owns_repo_; }
  static std::shared_ptr<RuntimeMaintenance>& maintenance(Core& c) { return c.maintenance_; }
  static bool& ownsMaintenance(Core& c) { return c.owns_maintenance_; }
  static std::shared_ptr<historyModule>& history(Core& c) { return c.history_; }
  static std::shared_ptr<preparedrelease::Module>& preparedFacts(Core& c) { return c.prepared_facts_; }
  static std::shared_ptr<releaseworkflow::Module>& workflow(Core& c) { return c.workflow_; }
  static std::shared_ptr<mediaModule>& media(Core& c) { return c.media_; }
  static auto& searchProviderCandidates(Core& c) { return c.search_provider_candidates_; }
  static size_t pendingInputOpens(Core& c) {
    std::lock_guard lock(c.input_open_mu_);
    size_t n = 0;
    for (const auto& [key, opens] : c.input_opens_) n += opens.size();
    return n;
  }
};

}  // namespace strev::core
