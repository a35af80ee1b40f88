#include <array>
#include <string_view>

#include "base/strings.h"
#include "config/config.h"
#include "config/internal/upload_hosts.h"

namespace strev::config {

namespace internal {

bool IsUploadHost(std::string_view name) {
  // The image-hosting policy's upload-capable hosts.
  static constexpr std::array<std::string_view, 16> kHosts = {
      "dalexni",   "hdb",        "imgbb",    "imgbox",     "lensdump", "lostimg", "onlyimage", "passtheimage",
      "pixhost",   "ptscreens",  "reelflix", "samaritano", "seedpool_cdn", "sharex", "utppm", "zipline"};
  const std::string host = ToLower(TrimSpace(name));
  for (std::string_view h : kHosts) {
    if (h == host) return true;
  }
  return false;
}

}  // namespace internal

namespace {

constexpr int64_t kMaxMenuItemsLimit = 32;

Result<void> ValidateTorrentClient(const std::string& name, const TorrentClientConfig& client) {
  const std::string type = ToLower(TrimSpace(ClientType(client)));
  if (type == "watch") {
    if (IsBlank(client.WatchFolder)) return Errorf("config: torrent_clients.{}.watch_folder is required", name);
  } else if (type == "qbit" || type == "qbittorrent") {
    if (IsBlank(QbitHost(client))) return Errorf("config: torrent_clients.{}.url or qbit_url is required", name);
    const std::string linking = ToLower(TrimSpace(client.Linking));
    if (linking != "" && linking != "none" && linking != "disabled" && linking != "symlink" &&
        linking != "hardlink" && linking != "reflink") {
      return Errorf("config: torrent_clients.{}.linking must be symlink, hardlink, reflink, or empty", name);
    }
    if (linking == "symlink" || linking == "hardlink" || linking == "reflink") {
      if (nonEmptyStrings(client.LinkedFolder).empty()) {
        return Errorf("config: torrent_clients.{}.linked_folder is required when linking is enabled", name);
      }
    }
  } else if (type == "vanto") {
    if (IsBlank(client.VantoProxyURL)) return Errorf("config: torrent_clients.{}.vanto_proxy_url is required", name);
  }
  return Ok();
}

Result<void> ValidateClientSelector(const std::map<std::string, TorrentClientConfig>& clients, std::string_view label,
                                    const std::string& value) {
  if (IsBlank(value) || EqualFold(TrimSpace(value), "none")) return Ok();
  if (ResolveTorrentClientName(clients, value)) return Ok();
  return Errorf("config: {} references unknown torrent client {}", label, Quote(value));
}

}  // namespace

Result<void> Config::Validate() const {
  if (MainSettings.InputHistoryLimit < 0) {
    return Error::New("config: main_settings.input_history_limit must be zero or greater");
  }
  if (ScreenshotHandling.Screens <= 0) {
    return Error::New("config: screenshot_handling.screens must be greater than zero");
  }
  if (ScreenshotHandling.MaxMenuItems < 0) {
    return Error::New("config: screenshot_handling.max_menu_items must be zero or greater");
  }
  if (ScreenshotHandling.MaxMenuItems > kMaxMenuItemsLimit) {
    return Errorf("config: screenshot_handling.max_menu_items must not exceed {}", kMaxMenuItemsLimit);
  }
  if (ScreenshotHandling.FFmpegCompression < 0 || ScreenshotHandling.FFmpegCompression > 9) {
    return Error::New("config: screenshot_handling.ffmpeg_compression must be between 0 and 9");
  }
  if (PostUpload.MaxConcurrentTrackers < 0) {
    return Error::New("config: post_upload.max_concurrent_tracker_uploads must be zero or greater");
  }
  if (Logging.FileEnabled) {
    if (Logging.MaxTotalSizeMB <= 0) return Error::New("config: logging.max_total_size_mb must be greater than zero");
    if (Logging.MaxFiles <= 0) return Error::New("config: logging.max_files must be greater than zero");
  }
  for (const auto& [name, client] : TorrentClients) TRY(ValidateTorrentClient(name, client));

  TRY(ValidateClientSelector(TorrentClients, "client_setup.default_torrent_client", ClientSetup.DefaultClient));
  for (const std::string& entry : ClientSetup.InjectClients) {
    TRY(ValidateClientSelector(TorrentClients, "client_setup.injecting_client_list", entry));
  }
  for (const std::string& entry : ClientSetup.SearchClients) {
    TRY(ValidateClientSelector(TorrentClients, "client_setup.searching_client_list", entry));
  }

  // Two keys for one tracker would be folded onto one entry by the next load, which refuses
  // them; refusing them here keeps such a configuration from ever being saved.
  TRY(CheckTrackerKeyCollisions(Trackers.Trackers));
  for (const auto& [name, entry] : Trackers.Trackers) {
    if (!IsBlank(entry.TorrentClient) && !ResolveTorrentClientName(TorrentClients, entry.TorrentClient)) {
      return Errorf("config: trackers.{}.torrent_client references unknown torrent client {}", name,
                    Quote(entry.TorrentClient));
    }
    if (!IsBlank(entry.ImageHost)) {
      if (!internal::IsUploadHost(entry.ImageHost)) {
        return Errorf("config: trackers.{}.image_host {} is not supported", name, Quote(entry.ImageHost));
      }
    }
  }
  return Ok();
}

}  // namespace strev::config
