#include "trackers/impl/catalogue.h"

#include <cstdio>
#include <cstdlib>

#include "base/error.h"

namespace strev::trackers::impl {

const std::vector<std::string>& defaultPriorityOrder() {
  static const std::vector<std::string> order = {"aither", "ulcx", "lst", "blu", "oe",  "btn", "bhd", "hdb",
                                                 "ant",    "rf",   "otw", "yus", "dp",  "sp",  "ptp"};
  return order;
}

std::vector<std::shared_ptr<const Definition>> builtInDefinitions() {
  std::vector<std::shared_ptr<const Definition>> out;
  for (auto* family : {&unit3DProfiles, &azFamilyProfiles, &standaloneProfiles})
    for (auto& profile : (*family)()) out.push_back(std::make_shared<PendingDefinition>(std::move(profile)));
  return out;
}

Result<std::shared_ptr<Registry>> NewRegistry() {
  auto registry = Registry::New();
  for (auto& definition : builtInDefinitions()) {
    if (auto registered = registry->Register(std::move(definition)); !registered)
      return std::unexpected(Wrap(registered.error(), "trackers"));
  }
  registry->SetPriorityOrder(defaultPriorityOrder());
  return registry;
}

std::shared_ptr<Registry> MustNewRegistry() {
  auto registry = NewRegistry();
  if (!registry) {
    std::fprintf(stderr, "trackers: invalid built-in registry: %s\n", registry.error().message().c_str());
    std::abort();
  }
  return *registry;
}

}  // namespace strev::trackers::impl
