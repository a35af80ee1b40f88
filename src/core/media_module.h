// The media module shared by the media stages and the private media codec, and the media
// artifact builder the engine is given.
#pragma once

#include <memory>

#include "api/content_repository.h"
#include "api/logger.h"
#include "api/service_ports.h"
#include "config/config.h"

namespace strev::preparedrelease {
class Module;
}
namespace strev::trackers {
class Registry;
}

namespace strev::core {

class mediaModule {
 public:
  config::Config cfg;
  std::shared_ptr<api::Logger> logger;  // may be empty
  std::shared_ptr<api::DVDMenuService> dvd_menus;
  std::shared_ptr<api::ImageHostingService> image_hosting;
  std::shared_ptr<api::MediaAssetRepository> hosted_images;
  std::shared_ptr<api::MediaReuseRepository> media_reuse;
  std::shared_ptr<const trackers::Registry> registry;
  std::shared_ptr<preparedrelease::Module> prepared_facts;
};

std::shared_ptr<mediaModule> newMediaModule(config::Config cfg, std::shared_ptr<api::Logger> logger,
                                            std::shared_ptr<api::DVDMenuService> dvd_menus,
                                            std::shared_ptr<api::ImageHostingService> image_hosting,
                                            std::shared_ptr<api::MediaAssetRepository> hosted_images,
                                            std::shared_ptr<api::MediaReuseRepository> media_reuse,
                                            std::shared_ptr<const trackers::Registry> registry,
                                            std::shared_ptr<preparedrelease::Module> prepared_facts);

struct workflowMediaBuilder {
  config::Config cfg;
  std::shared_ptr<preparedrelease::Module> subjects;
  std::shared_ptr<api::ScreenshotService> screenshots;
  std::shared_ptr<api::DVDMenuService> dvd_menus;
  std::shared_ptr<mediaModule> media;
};

}  // namespace strev::core
