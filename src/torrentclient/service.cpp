#include "torrentclient/service.h"

#include "pathing/filepath.h"
#include "services/db/paths.h"
#include "trackers/registry.h"

namespace strev::torrentclient {

std::shared_ptr<Service> Service::NewServiceWithRegistry(config::Config cfg, std::shared_ptr<api::Logger> logger,
                                                         std::shared_ptr<const trackers::Registry> registry,
                                                         std::shared_ptr<api::LiveTestPolicy> live_test) {
  std::shared_ptr<Service> s(new Service());
  s->live_test_ = std::move(live_test);
  s->cfg_ = std::move(cfg);
  s->logger_ = logger ? std::move(logger) : std::make_shared<api::NopLogger>();
  if (!registry) registry = trackers::Registry::New();
  s->tracker_patterns_ = BuildTrackerIDPatterns(*registry);
  s->tracker_priority_ = registry->Priority();
  s->key_ = std::make_shared<InstallationKey>([db = s->cfg_.MainSettings.DBPath]() -> Result<std::string> {
    auto root = db::RootDir(db);
    if (!root) return root.error();
    return pathing::filepath::Join({*root, kInstallationKeyFileName});
  });
  return s;
}

}  // namespace strev::torrentclient
