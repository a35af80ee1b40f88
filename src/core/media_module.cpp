#include "core/media_module.h"

namespace strev::core {

std::shared_ptr<mediaModule> newMediaModule(config::Config cfg, std::shared_ptr<api::Logger> logger,
                                            std::shared_ptr<api::DVDMenuService> dvd_menus,
                                            std::shared_ptr<api::ImageHostingService> image_hosting,
                                            std::shared_ptr<api::MediaAssetRepository> hosted_images,
                                            std::shared_ptr<api::MediaReuseRepository> media_reuse,
                                            std::shared_ptr<const trackers::Registry> registry,
                                            std::shared_ptr<preparedrelease::Module> prepared_facts) {
  auto module = std::make_shared<mediaModule>();
  module->cfg = std::move(cfg);
  module->logger = std::move(logger);
  module->dvd_menus = std::move(dvd_menus);
  module->image_hosting = std::move(image_hosting);
  module->hosted_images = std::move(hosted_images);
  module->media_reuse = std::move(media_reuse);
  module->registry = std::move(registry);
  module->prepared_facts = std::move(prepared_facts);
  return module;
}

}  // namespace strev::core
