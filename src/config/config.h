// Config: the whole typed configuration in twelve sections.
//
// A Config is a plain value: copies are deep and independent, and nothing in it is shared
// with other copies. It carries no lock; share it read-only between threads or guard it.
//
// Two forms exist. YAML (what users edit) uses the lower-case keys ("main_settings",
// "screens", ...); JSON (stored sections, the web UI, fingerprints) uses the field names as
// member names, matched without regard to letter case with an exact match preferred. Keys
// outside the model are ignored in the first ten sections; tracker entries keep theirs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/lists.h"
#include "config/torrent_client.h"
#include "config/tracker_config.h"
#include "json/fwd.h"

namespace strev::config {

struct MainSettingsConfig {
  bool UpdateNotification = false;   // "update_notification"
  bool VerboseNotification = false;  // "verbose_notification"
  std::string TMDBAPI;               // "tmdb_api"
  int64_t TrackerPassChecks = 0;     // "tracker_pass_checks"
  int64_t InputHistoryLimit = 0;     // "input_history_limit"; decode default 20
  std::string DBPath;                // "db_path"; empty for the default location
  bool UseFavicons = false;          // "use_favicons"; decode default true
  bool FaviconOnly = false;          // "favicon_only"
  bool SceneDetection = false;       // "scene_detection"; decode default true

  // The start value of a decoded section: every key missing from the input takes it.
  static MainSettingsConfig DecodeDefaults();
  bool operator==(const MainSettingsConfig&) const = default;
};

struct ImageHostingConfig {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ImageHostingConfig() = default;
  ImageHostingConfig(const ImageHostingConfig&);
  ImageHostingConfig(ImageHostingConfig&&) noexcept;
  ImageHostingConfig& operator=(const ImageHostingConfig&);
  ImageHostingConfig& operator=(ImageHostingConfig&&) noexcept;
  ~ImageHostingConfig();

  std::string Host1, Host2, Host3, Host4, Host5, Host6;  // "img_host_1" … "img_host_6"
  std::string ImgBBAPI;                                  // "imgbb_api"
  std::string LensdumpAPI;                               // "lensdump_api"
  std::string PTScreensAPI;                              // "ptscreens_api"
  std::string OnlyImageAPI;                              // "onlyimage_api"
  std::string DalexniAPI;                                // "dalexni_api"
  std::string PassTheImageAPI;                           // "passtheima_ge_api"
  std::string ZiplineURL;                                // "zipline_url"
  std::string ZiplineAPIKey;                             // "zipline_api_key"
  std::string SeedpoolCDNAPI;                            // "seedpool_cdn_api"
  bool SamaritanoEnabled = false;                        // "samaritano_enabled"
  std::string SamaritanoAPI;                             // "samaritano_api_key"
  std::string ShareXURL;                                 // "sharex_url"
  std::string ShareXAPIKey;                              // "sharex_api_key"
  std::string UTPPMAPI;                                  // "utppm_api"
  bool LostimgEnabled = false;                           // "lostimg_enabled"
  std::string LostimgAPI;                                // "lostimg_api"
  bool ReelflixEnabled = false;                          // "reelflix_enabled"
  std::string ReelflixAPI;                               // "reelflix_api"

  // For the opt-in hosts "samaritano", "lostimg" and "reelflix" (trimmed, any case):
  // {flag set and key non-blank, true}. Any other name: {false, false}.
  std::pair<bool, bool> ConditionalHostConfigured(std::string_view name) const;
  bool operator==(const ImageHostingConfig&) const noexcept;
};

struct MetadataConfig {
  std::string BTNAPI;                      // "btn_api"
  bool SkipAutoTorrent = false;            // "skip_auto_torrent"
  bool SkipTrackerFilenameLookup = false;  // "skip_tracker_filename_lookup"
  bool UseLargestPlaylist = false;         // "use_largest_playlist"
  bool KeepImages = false;                 // "keep_images"
  bool OnlyID = false;                     // "only_id"
  bool UserOverrides = false;              // "user_overrides"
  bool PingUnit3D = false;                 // "ping_unit3d"
  bool GetBlurayInfo = false;              // "get_bluray_info"
  double BlurayScore = 0;                  // "bluray_score"
  double BluraySingleScore = 0;            // "bluray_single_score"
  bool CheckPredb = false;                 // "check_predb"
  bool operator==(const MetadataConfig&) const = default;
};

struct ScreenshotHandlingConfig {
  int64_t Screens = 0;                // "screens"
  int64_t MaxMenuItems = 0;           // "max_menu_items"; a decoded 0 becomes 6
  int64_t MinSuccessfulUploads = 0;   // "min_successful_image_uploads"
  int64_t CutoffScreens = 0;          // "cutoff_screens"
  bool FrameOverlay = false;          // "frame_overlay"
  int64_t OverlayTextSize = 0;        // "overlay_text_size"
  int64_t ProcessLimit = 0;           // "process_limit"
  int64_t MaxConcurrentUploads = 0;   // "max_concurrent_uploads"
  bool FFmpegLimit = false;           // "ffmpeg_limit"
  bool ToneMap = false;               // "tone_map"
  bool UseLibplacebo = false;         // "use_libplacebo"
  int64_t FFmpegCompression = 0;      // "ffmpeg_compression"
  std::string TonemapAlgorithm;       // "algorithm"
  double Desat = 0;                   // "desat"

  static ScreenshotHandlingConfig DecodeDefaults();
  // MaxMenuItems, or 6 when it is 0.
  int64_t ResolvedMaxMenuItems() const;
  // MinSuccessfulUploads when above 0, else 0.
  int64_t ResolvedMinSuccessfulUploads() const;
  bool operator==(const ScreenshotHandlingConfig&) const = default;
};

struct DescriptionSettingsConfig {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  DescriptionSettingsConfig() = default;
  DescriptionSettingsConfig(const DescriptionSettingsConfig&);
  DescriptionSettingsConfig(DescriptionSettingsConfig&&) noexcept;
  DescriptionSettingsConfig& operator=(const DescriptionSettingsConfig&);
  DescriptionSettingsConfig& operator=(DescriptionSettingsConfig&&) noexcept;
  ~DescriptionSettingsConfig();

  bool AddLogo = false;                 // "add_logo"
  int64_t LogoSize = 0;                 // "logo_size"
  std::string LogoLanguage;             // "logo_language"
  int64_t ThumbnailSize = 0;            // "thumbnail_size"
  std::string ScreensPerRow;            // "screens_per_row" (a text)
  bool EpisodeOverview = false;         // "episode_overview"
  std::string TonemappedHeader;         // "tonemapped_header"
  int64_t MultiScreens = 0;             // "multiScreens"
  int64_t PackThumbSize = 0;            // "pack_thumb_size"
  int64_t CharLimit = 0;                // "charLimit"
  int64_t FileLimit = 0;                // "fileLimit"
  int64_t ProcessLimit = 0;             // "processLimit"
  std::string CustomDescriptionHeader;  // "custom_description_header"
  std::string ScreenshotHeader;         // "screenshot_header"
  std::string DiscMenuHeader;           // "disc_menu_header"
  std::string CustomSignature;          // "custom_signature"
  bool AddBlurayLink = false;           // "add_bluray_link"
  bool UseBlurayImages = false;         // "use_bluray_images"
  int64_t BlurayImageSize = 0;          // "bluray_image_size"
  bool operator==(const DescriptionSettingsConfig&) const noexcept;
};

struct ClientSetupConfig {
  std::string DefaultClient;  // "default_torrent_client"
  CSVList InjectClients;      // "injecting_client_list"
  CSVList SearchClients;      // "searching_client_list"
  bool operator==(const ClientSetupConfig&) const = default;
};

struct ArrIntegrationConfig {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ArrIntegrationConfig() = default;
  ArrIntegrationConfig(const ArrIntegrationConfig&);
  ArrIntegrationConfig(ArrIntegrationConfig&&) noexcept;
  ArrIntegrationConfig& operator=(const ArrIntegrationConfig&);
  ArrIntegrationConfig& operator=(ArrIntegrationConfig&&) noexcept;
  ~ArrIntegrationConfig();

  bool UseSonarr = false;      // "use_sonarr"
  std::string SonarrURL;       // "sonarr_url"
  std::string SonarrAPIKey;    // "sonarr_api_key"
  std::string SonarrURL1;      // "sonarr_url_1"
  std::string SonarrAPIKey1;   // "sonarr_api_key_1"
  std::string SonarrURL2;      // "sonarr_url_2"
  std::string SonarrAPIKey2;   // "sonarr_api_key_2"
  std::string SonarrURL3;      // "sonarr_url_3"
  std::string SonarrAPIKey3;   // "sonarr_api_key_3"
  bool UseRadarr = false;      // "use_radarr"
  std::string RadarrURL;       // "radarr_url"
  std::string RadarrAPIKey;    // "radarr_api_key"
  std::string RadarrURL1;      // "radarr_url_1"
  std::string RadarrAPIKey1;   // "radarr_api_key_1"
  std::string RadarrURL2;      // "radarr_url_2"
  std::string RadarrAPIKey2;   // "radarr_api_key_2"
  std::string RadarrURL3;      // "radarr_url_3"
  std::string RadarrAPIKey3;   // "radarr_api_key_3"
  std::string EmbyDir;         // "emby_dir"
  std::string EmbyTVDir;       // "emby_tv_dir"
  bool operator==(const ArrIntegrationConfig&) const noexcept;
};

struct TorrentCreationConfig {
  int64_t PlenkThreads = 0;    // "plenk_threads"
  int64_t RehashCooldown = 0;  // "rehash_cooldown"
  bool operator==(const TorrentCreationConfig&) const = default;
};

struct PostUploadConfig {
  int64_t InjectDelay = 0;                // "inject_delay"
  bool ShowUploadDuration = false;        // "show_upload_duration"
  bool PrintTrackerMessages = false;      // "print_tracker_messages"
  bool PrintTrackerLinks = false;         // "print_tracker_links"
  int64_t MaxConcurrentTrackers = 0;      // "max_concurrent_tracker_uploads"
  bool SearchRequests = false;            // "search_requests"
  bool CrossSeeding = false;              // "cross_seeding"
  bool CrossSeedCheckEverything = false;  // "cross_seed_check_everything"
  bool operator==(const PostUploadConfig&) const = default;
};

struct LoggingConfig {
  std::string Level;           // "level"
  bool FileEnabled = false;    // "file_enabled"
  int64_t MaxTotalSizeMB = 0;  // "max_total_size_mb"
  int64_t MaxFiles = 0;        // "max_files"
  bool operator==(const LoggingConfig&) const = default;
};

struct Config {
  MainSettingsConfig MainSettings;                           // "main_settings"
  ImageHostingConfig ImageHosting;                           // "image_hosting"
  MetadataConfig Metadata;                                   // "metadata"
  ScreenshotHandlingConfig ScreenshotHandling;               // "screenshot_handling"
  DescriptionSettingsConfig Description;                     // "description_settings"
  ClientSetupConfig ClientSetup;                             // "client_setup"
  ArrIntegrationConfig ArrIntegration;                       // "arr_integration"
  TorrentCreationConfig TorrentCreation;                     // "torrent_creation"
  PostUploadConfig PostUpload;                               // "post_upload"
  LoggingConfig Logging;                                     // "logging"
  TrackersConfig Trackers;                                   // "trackers"
  std::map<std::string, TorrentClientConfig> TorrentClients;  // "torrent_clients"

  // Set when an imported configuration carried sealed secret values: such a configuration
  // is never saved with plain secrets. Has no YAML or JSON form.
  bool secretReencryptionRequired = false;

  // The first problem that makes the configuration unusable, or success. Messages begin
  // "config: " and a dotted key path; the record is not changed.
  Result<void> Validate() const;

  bool operator==(const Config&) const = default;
};

STREV_JSON_DECLARE(MainSettingsConfig);
Result<void> UnmarshalJson(const json::Value& j, MainSettingsConfig& v);
STREV_JSON_DECLARE(ImageHostingConfig);
STREV_JSON_DECLARE(MetadataConfig);
STREV_JSON_DECLARE(ScreenshotHandlingConfig);
Result<void> UnmarshalJson(const json::Value& j, ScreenshotHandlingConfig& v);
STREV_JSON_DECLARE(DescriptionSettingsConfig);
STREV_JSON_DECLARE(ClientSetupConfig);
STREV_JSON_DECLARE(ArrIntegrationConfig);
STREV_JSON_DECLARE(TorrentCreationConfig);
STREV_JSON_DECLARE(PostUploadConfig);
STREV_JSON_DECLARE(LoggingConfig);
STREV_JSON_DECLARE(Config);

// The JSON section names, in section order: "MainSettings" … "TorrentClients".
const std::vector<std::string>& ConfigSectionNames();

// Reads a YAML document over `config`. "main_settings" and "screenshot_handling" start from
// their decode defaults, "trackers" is replaced, torrent clients named in the document
// replace those of the same name, other sections keep the values the document does not
// set. On failure `config` is unchanged.
Result<void> UnmarshalConfigYAML(std::string_view text, Config& config);
// The YAML form: the twelve sections in order, every field of the first ten.
Result<std::string> MarshalConfigYAML(const Config& config);

// The JSON forms, by the module's JSON rules. On failure `config` is unchanged.
Result<void> UnmarshalConfigJSON(std::string_view text, Config& config);
Result<std::string> MarshalConfigJSON(const Config& config);

}  // namespace strev::config
