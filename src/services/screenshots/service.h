// The screenshot service: plans and captures frames of a release's main video with FFmpeg,
// previews single frames in memory and deletes captured images with their records.
//
// The service is read-only after construction; each call works on its own copies, so calls
// may run concurrently. Without a media repository no stored record is read or written and
// no media binding is checked.
#pragma once

#include <memory>
#include <string>

#include "api/content_repository.h"
#include "api/logger.h"
#include "api/service_ports.h"
#include "config/config.h"
#include "services/screenshots/runner.h"

namespace strev::trackers {
class Registry;
}

namespace strev::screenshots {

class Service final : public api::ScreenshotService {
 public:
  // `runner` defaults to CommandRunner and `logger` to a logger that discards everything.
  // Without a registry no tracker's imported images count as needing provenance.
  Service(const config::Config& cfg, std::shared_ptr<api::Logger> logger, std::string tmp_root,
          std::shared_ptr<Runner> runner, api::MediaAssetRepository* media, api::TrackerStateRepository* trackers,
          std::shared_ptr<const trackers::Registry> registry = nullptr);

  Result<api::ScreenshotPlan> Plan(Context& ctx, const api::ScreenshotSubject& subject, int64_t count) override;
  Result<api::ScreenshotResult> Capture(Context& ctx, const api::ScreenshotSubject& subject,
                                        const std::vector<api::ScreenshotSelection>& selections,
                                        const api::ScreenshotPurpose& purpose) override;
  Result<api::ScreenshotPreview> PreviewFrame(Context& ctx, const api::ScreenshotSubject& subject,
                                              std::string_view disc_id, double seconds) override;
  Result<void> Delete(Context& ctx, const api::ScreenshotSubject& subject, std::string_view path) override;

  // The images known from trackers' earlier uploads of the source whose downloaded files may
  // stand in for screenshots of the release. Claims the release working directory; failing
  // that is the only error ("screenshots: reusable tracker images: %w"). `disc_type` "DVD"
  // tolerates taller images.
  Result<std::vector<api::ScreenshotLinkedImage>> ReusableTrackerImageLinks(Context& ctx, std::string_view source_path,
                                                                           std::string_view disc_type,
                                                                           const api::ReleaseInfo& release);

  // The internal steps work on a copy of these with the call's logger.
  struct State {
    config::ScreenshotHandlingConfig cfg;
    std::shared_ptr<api::Logger> logger;
    std::string tmpRoot;
    std::shared_ptr<Runner> runner;
    api::MediaAssetRepository* media = nullptr;
    api::TrackerStateRepository* trackers = nullptr;
    std::shared_ptr<const trackers::Registry> registry;
  };

 private:
  State state_;
};

// The service as the application builds it: the FFmpeg command runner, `tmp_root` for the
// release working directories, the stored screenshots and tracker records, and the registry.
std::unique_ptr<Service> NewServiceWithRepo(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                            std::string tmp_root, api::MediaAssetRepository* media,
                                            api::TrackerStateRepository* trackers,
                                            std::shared_ptr<const trackers::Registry> registry);

}  // namespace strev::screenshots
