#include "webserver/application_info.h"

#include <chrono>

#include "base/strings.h"

namespace strev::webserver {

api::ApplicationInfo CurrentApplicationInfo(Context* ctx, api::DVDMenuCapabilityProvider* provider) {
  api::ApplicationInfo info = api::CurrentApplicationInfo();
  info.DVDMenuCapabilityStatus = std::string(kDVDMenuCapabilityUnavailable);
  info.DVDMenuCapabilityMessage = "DVD menu capture capability could not be checked.";
  if (provider == nullptr || ctx == nullptr) return info;

  Context check = ctx->WithTimeout(std::chrono::seconds(10));
  auto got = provider->DVDMenuCapability(check);
  if (!got) {
    // A failed check carries the engine information it had gathered as the error's payload.
    if (const auto* engine = got.error().As<api::DVDMenuEngineInfo>()) info.DVDMenuEngine = *engine;
    if (!info.DVDMenuEngine.MissingFFmpegOptions.empty()) {
      info.DVDMenuCapabilityStatus = std::string(kDVDMenuCapabilityIncompatible);
      info.DVDMenuCapabilityMessage =
          "FFmpeg lacks required dvdvideo menu options: " + Join(info.DVDMenuEngine.MissingFFmpegOptions, ", ");
    } else {
      info.DVDMenuCapabilityMessage = "FFmpeg was not found or its dvdvideo menu capability could not be inspected.";
    }
    return info;
  }
  info.DVDMenuEngine = *got;
  if (got->FFmpegDVDVideo) {
    info.DVDMenuCapabilityStatus = std::string(kDVDMenuCapabilityAvailable);
    info.DVDMenuCapabilityMessage = "Compatible FFmpeg dvdvideo menu support detected.";
  } else {
    info.DVDMenuCapabilityStatus = std::string(kDVDMenuCapabilityIncompatible);
    info.DVDMenuCapabilityMessage = "FFmpeg lacks required dvdvideo menu support.";
  }
  return info;
}

}  // namespace strev::webserver
