#include "config/config.h"

#include "base/strings.h"
#include "config/internal/codecs.h"
#include "config/internal/yaml_record.h"
#include "json/record.h"

namespace strev::config {

// Each section's fields in order with their YAML keys; the JSON member name is the field name.
#define STREV_MAIN_SETTINGS_FIELDS(X)          \
  X(UpdateNotification, "update_notification") \
  X(VerboseNotification, "verbose_notification") \
  X(TMDBAPI, "tmdb_api")                       \
  X(TrackerPassChecks, "tracker_pass_checks")  \
  X(InputHistoryLimit, "input_history_limit")  \
  X(DBPath, "db_path")                         \
  X(UseFavicons, "use_favicons")               \
  X(FaviconOnly, "favicon_only")               \
  X(SceneDetection, "scene_detection")

#define STREV_IMAGE_HOSTING_FIELDS(X)       \
  X(Host1, "img_host_1")                    \
  X(Host2, "img_host_2")                    \
  X(Host3, "img_host_3")                    \
  X(Host4, "img_host_4")                    \
  X(Host5, "img_host_5")                    \
  X(Host6, "img_host_6")                    \
  X(ImgBBAPI, "imgbb_api")                  \
  X(LensdumpAPI, "lensdump_api")            \
  X(PTScreensAPI, "ptscreens_api")          \
  X(OnlyImageAPI, "onlyimage_api")          \
  X(DalexniAPI, "dalexni_api")              \
  X(PassTheImageAPI, "passtheima_ge_api")   \
  X(ZiplineURL, "zipline_url")              \
  X(ZiplineAPIKey, "zipline_api_key")       \
  X(SeedpoolCDNAPI, "seedpool_cdn_api")     \
  X(SamaritanoEnabled, "samaritano_enabled") \
  X(SamaritanoAPI, "samaritano_api_key")    \
  X(ShareXURL, "sharex_url")                \
  X(ShareXAPIKey, "sharex_api_key")         \
  X(UTPPMAPI, "utppm_api")                  \
  X(LostimgEnabled, "lostimg_enabled")      \
  X(LostimgAPI, "lostimg_api")              \
  X(ReelflixEnabled, "reelflix_enabled")    \
  X(ReelflixAPI, "reelflix_api")

#define STREV_METADATA_FIELDS(X)                              \
  X(BTNAPI, "btn_api")                                        \
  X(SkipAutoTorrent, "skip_auto_torrent")                     \
  X(SkipTrackerFilenameLookup, "skip_tracker_filename_lookup") \
  X(UseLargestPlaylist, "use_largest_playlist")               \
  X(KeepImages, "keep_images")                                \
  X(OnlyID, "only_id")                                        \
  X(UserOverrides, "user_overrides")                          \
  X(PingUnit3D, "ping_unit3d")                                \
  X(GetBlurayInfo, "get_bluray_info")                         \
  X(BlurayScore, "bluray_score")                              \
  X(BluraySingleScore, "bluray_single_score")                 \
  X(CheckPredb, "check_predb")

#define STREV_SCREENSHOT_FIELDS(X)                           \
  X(Screens, "screens")                                      \
  X(MaxMenuItems, "max_menu_items")                          \
  X(MinSuccessfulUploads, "min_successful_image_uploads")    \
  X(CutoffScreens, "cutoff_screens")                         \
  X(FrameOverlay, "frame_overlay")                           \
  X(OverlayTextSize, "overlay_text_size")                    \
  X(ProcessLimit, "process_limit")                           \
  X(MaxConcurrentUploads, "max_concurrent_uploads")          \
  X(FFmpegLimit, "ffmpeg_limit")                             \
  X(ToneMap, "tone_map")                                     \
  X(UseLibplacebo, "use_libplacebo")                         \
  X(FFmpegCompression, "ffmpeg_compression")                 \
  X(TonemapAlgorithm, "algorithm")                           \
  X(Desat, "desat")

#define STREV_DESCRIPTION_FIELDS(X)                          \
  X(AddLogo, "add_logo")                                     \
  X(LogoSize, "logo_size")                                   \
  X(LogoLanguage, "logo_language")                           \
  X(ThumbnailSize, "thumbnail_size")                         \
  X(ScreensPerRow, "screens_per_row")                        \
  X(EpisodeOverview, "episode_overview")                     \
  X(TonemappedHeader, "tonemapped_header")                   \
  X(MultiScreens, "multiScreens")                            \
  X(PackThumbSize, "pack_thumb_size")                        \
  X(CharLimit, "charLimit")                                  \
  X(FileLimit, "fileLimit")                                  \
  X(ProcessLimit, "processLimit")                            \
  X(CustomDescriptionHeader, "custom_description_header")    \
  X(ScreenshotHeader, "screenshot_header")                   \
  X(DiscMenuHeader, "disc_menu_header")                      \
  X(CustomSignature, "custom_signature")                     \
  X(AddBlurayLink, "add_bluray_link")                        \
  X(UseBlurayImages, "use_bluray_images")                    \
  X(BlurayImageSize, "bluray_image_size")

#define STREV_CLIENT_SETUP_FIELDS(X)            \
  X(DefaultClient, "default_torrent_client")    \
  X(InjectClients, "injecting_client_list")     \
  X(SearchClients, "searching_client_list")

#define STREV_ARR_FIELDS(X)                 \
  X(UseSonarr, "use_sonarr")                \
  X(SonarrURL, "sonarr_url")                \
  X(SonarrAPIKey, "sonarr_api_key")         \
  X(SonarrURL1, "sonarr_url_1")             \
  X(SonarrAPIKey1, "sonarr_api_key_1")      \
  X(SonarrURL2, "sonarr_url_2")             \
  X(SonarrAPIKey2, "sonarr_api_key_2")      \
  X(SonarrURL3, "sonarr_url_3")             \
  X(SonarrAPIKey3, "sonarr_api_key_3")      \
  X(UseRadarr, "use_radarr")                \
  X(RadarrURL, "radarr_url")                \
  X(RadarrAPIKey, "radarr_api_key")         \
  X(RadarrURL1, "radarr_url_1")             \
  X(RadarrAPIKey1, "radarr_api_key_1")      \
  X(RadarrURL2, "radarr_url_2")             \
  X(RadarrAPIKey2, "radarr_api_key_2")      \
  X(RadarrURL3, "radarr_url_3")             \
  X(RadarrAPIKey3, "radarr_api_key_3")      \
  X(EmbyDir, "emby_dir")                    \
  X(EmbyTVDir, "emby_tv_dir")

#define STREV_TORRENT_CREATION_FIELDS(X) \
  X(PlenkThreads, "plenk_threads")       \
  X(RehashCooldown, "rehash_cooldown")

#define STREV_POST_UPLOAD_FIELDS(X)                              \
  X(InjectDelay, "inject_delay")                                 \
  X(ShowUploadDuration, "show_upload_duration")                  \
  X(PrintTrackerMessages, "print_tracker_messages")              \
  X(PrintTrackerLinks, "print_tracker_links")                    \
  X(MaxConcurrentTrackers, "max_concurrent_tracker_uploads")     \
  X(SearchRequests, "search_requests")                           \
  X(CrossSeeding, "cross_seeding")                               \
  X(CrossSeedCheckEverything, "cross_seed_check_everything")

#define STREV_LOGGING_FIELDS(X)             \
  X(Level, "level")                         \
  X(FileEnabled, "file_enabled")            \
  X(MaxTotalSizeMB, "max_total_size_mb")    \
  X(MaxFiles, "max_files")

#define STREV_SECTION_JSON_FIELD(member, yaml_key) STREV_JSON_FIELD(member, #member),

STREV_JSON_RECORD(MainSettingsConfig, STREV_MAIN_SETTINGS_FIELDS(STREV_SECTION_JSON_FIELD))
STREV_JSON_RECORD(ImageHostingConfig, STREV_IMAGE_HOSTING_FIELDS(STREV_SECTION_JSON_FIELD))
STREV_JSON_RECORD(MetadataConfig, STREV_METADATA_FIELDS(STREV_SECTION_JSON_FIELD))
STREV_JSON_RECORD(ScreenshotHandlingConfig, STREV_SCREENSHOT_FIELDS(STREV_SECTION_JSON_FIELD))
STREV_JSON_RECORD(DescriptionSettingsConfig, STREV_DESCRIPTION_FIELDS(STREV_SECTION_JSON_FIELD))
STREV_JSON_RECORD(ClientSetupConfig, STREV_CLIENT_SETUP_FIELDS(STREV_SECTION_JSON_FIELD))
STREV_JSON_RECORD(ArrIntegrationConfig, STREV_ARR_FIELDS(STREV_SECTION_JSON_FIELD))
STREV_JSON_RECORD(TorrentCreationConfig, STREV_TORRENT_CREATION_FIELDS(STREV_SECTION_JSON_FIELD))
STREV_JSON_RECORD(PostUploadConfig, STREV_POST_UPLOAD_FIELDS(STREV_SECTION_JSON_FIELD))
STREV_JSON_RECORD(LoggingConfig, STREV_LOGGING_FIELDS(STREV_SECTION_JSON_FIELD))

#undef STREV_SECTION_JSON_FIELD

STREV_JSON_RECORD(Config,
                  STREV_JSON_FIELD(MainSettings, "MainSettings"),
                  STREV_JSON_FIELD(ImageHosting, "ImageHosting"),
                  STREV_JSON_FIELD(Metadata, "Metadata"),
                  STREV_JSON_FIELD(ScreenshotHandling, "ScreenshotHandling"),
                  STREV_JSON_FIELD(Description, "Description"),
                  STREV_JSON_FIELD(ClientSetup, "ClientSetup"),
                  STREV_JSON_FIELD(ArrIntegration, "ArrIntegration"),
                  STREV_JSON_FIELD(TorrentCreation, "TorrentCreation"),
                  STREV_JSON_FIELD(PostUpload, "PostUpload"),
                  STREV_JSON_FIELD(Logging, "Logging"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(TorrentClients, "TorrentClients"))

namespace {

using internal::YamlField;
using internal::YamlFields;
using internal::YamlNode;

#define STREV_YAML_ENTRY(member, yaml_key) YamlField<&Self::member>(yaml_key),

template <class T>
const YamlFields<T>& SectionYamlFields();

#define STREV_DEFINE_SECTION_YAML(T, FIELDS)                  \
  template <>                                                 \
  const YamlFields<T>& SectionYamlFields<T>() {               \
    using Self = T;                                           \
    static const YamlFields<T> fields = {FIELDS(STREV_YAML_ENTRY)}; \
    return fields;                                            \
  }

STREV_DEFINE_SECTION_YAML(MainSettingsConfig, STREV_MAIN_SETTINGS_FIELDS)
STREV_DEFINE_SECTION_YAML(ImageHostingConfig, STREV_IMAGE_HOSTING_FIELDS)
STREV_DEFINE_SECTION_YAML(MetadataConfig, STREV_METADATA_FIELDS)
STREV_DEFINE_SECTION_YAML(ScreenshotHandlingConfig, STREV_SCREENSHOT_FIELDS)
STREV_DEFINE_SECTION_YAML(DescriptionSettingsConfig, STREV_DESCRIPTION_FIELDS)
STREV_DEFINE_SECTION_YAML(ClientSetupConfig, STREV_CLIENT_SETUP_FIELDS)
STREV_DEFINE_SECTION_YAML(ArrIntegrationConfig, STREV_ARR_FIELDS)
STREV_DEFINE_SECTION_YAML(TorrentCreationConfig, STREV_TORRENT_CREATION_FIELDS)
STREV_DEFINE_SECTION_YAML(PostUploadConfig, STREV_POST_UPLOAD_FIELDS)
STREV_DEFINE_SECTION_YAML(LoggingConfig, STREV_LOGGING_FIELDS)

#undef STREV_DEFINE_SECTION_YAML
#undef STREV_YAML_ENTRY

template <class T>
Result<void> DecodeSectionYAML(const YamlNode& node, T& out) {
  const auto& fields = SectionYamlFields<T>();
  return internal::DecodeYamlRecord<T>(node, fields, out);
}

template <class T>
YamlNode EncodeSectionYAML(const T& section) {
  const auto& fields = SectionYamlFields<T>();
  return internal::EncodeYamlRecord<T>(fields, section);
}

// Decodes a section that starts from fresh decode defaults and replaces the whole section.
template <class T>
Result<void> DecodeFreshSectionYAML(const YamlNode& node, T& out, std::string_view failure) {
  if (node.is_null()) return Ok();
  T fresh = T::DecodeDefaults();
  auto decoded = DecodeSectionYAML(node, fresh);
  if (!decoded) return Wrap(decoded.error(), failure);
  if constexpr (std::is_same_v<T, ScreenshotHandlingConfig>) {
    if (fresh.MaxMenuItems == 0) fresh.MaxMenuItems = 6;
  }
  out = std::move(fresh);
  return Ok();
}

Result<void> DecodeConfigNode(const YamlNode& root, Config& cfg) {
  if (root.is_null()) return Ok();
  if (!root.is_mapping()) {
    return internal::YamlErrorAt(root, "cannot unmarshal " + internal::ResolvedTag(root) + " into a mapping");
  }
  for (const YamlNode::Entry& entry : root.entries) {
    const std::string& key = entry.key;
    const YamlNode& node = entry.value;
    if (key == "main_settings") {
      TRY(DecodeFreshSectionYAML(node, cfg.MainSettings, "config: decode main settings yaml"));
    } else if (key == "image_hosting") {
      TRY(DecodeSectionYAML(node, cfg.ImageHosting));
    } else if (key == "metadata") {
      TRY(DecodeSectionYAML(node, cfg.Metadata));
    } else if (key == "screenshot_handling") {
      TRY(DecodeFreshSectionYAML(node, cfg.ScreenshotHandling, "config: decode screenshot handling yaml"));
    } else if (key == "description_settings") {
      TRY(DecodeSectionYAML(node, cfg.Description));
    } else if (key == "client_setup") {
      TRY(DecodeSectionYAML(node, cfg.ClientSetup));
    } else if (key == "arr_integration") {
      TRY(DecodeSectionYAML(node, cfg.ArrIntegration));
    } else if (key == "torrent_creation") {
      TRY(DecodeSectionYAML(node, cfg.TorrentCreation));
    } else if (key == "post_upload") {
      TRY(DecodeSectionYAML(node, cfg.PostUpload));
    } else if (key == "logging") {
      TRY(DecodeSectionYAML(node, cfg.Logging));
    } else if (key == "trackers") {
      if (!node.is_null()) TRY(internal::DecodeTrackersYAML(node, cfg.Trackers));
    } else if (key == "torrent_clients") {
      if (node.is_null()) {
        cfg.TorrentClients.clear();
        continue;
      }
      if (!node.is_mapping()) {
        return internal::YamlErrorAt(node, "cannot unmarshal " + internal::ResolvedTag(node) + " into a mapping");
      }
      for (const YamlNode::Entry& client : node.entries) {
        TorrentClientConfig c;
        TRY(internal::DecodeTorrentClientYAML(client.value, c));
        cfg.TorrentClients.insert_or_assign(client.key, std::move(c));
      }
    }
  }
  return Ok();
}

}  // namespace

MainSettingsConfig MainSettingsConfig::DecodeDefaults() {
  MainSettingsConfig m;
  m.InputHistoryLimit = 20;
  m.UseFavicons = true;
  m.SceneDetection = true;
  return m;
}

ScreenshotHandlingConfig ScreenshotHandlingConfig::DecodeDefaults() {
  ScreenshotHandlingConfig s;
  s.MaxMenuItems = 6;
  return s;
}

int64_t ScreenshotHandlingConfig::ResolvedMaxMenuItems() const { return MaxMenuItems == 0 ? 6 : MaxMenuItems; }

int64_t ScreenshotHandlingConfig::ResolvedMinSuccessfulUploads() const {
  return MinSuccessfulUploads > 0 ? MinSuccessfulUploads : 0;
}

std::pair<bool, bool> ImageHostingConfig::ConditionalHostConfigured(std::string_view name) const {
  const std::string host = ToLower(TrimSpace(name));
  if (host == "samaritano") return {SamaritanoEnabled && !IsBlank(SamaritanoAPI), true};
  if (host == "lostimg") return {LostimgEnabled && !IsBlank(LostimgAPI), true};
  if (host == "reelflix") return {ReelflixEnabled && !IsBlank(ReelflixAPI), true};
  return {false, false};
}

Result<void> UnmarshalJson(const json::Value& j, MainSettingsConfig& v) {
  MainSettingsConfig fresh = MainSettingsConfig::DecodeDefaults();
  auto decoded = json::DecodeRecord(j, JsonRecordInfo(&fresh), &fresh);
  if (!decoded) return Wrap(decoded.error(), "config: decode main settings json");
  v = std::move(fresh);
  return Ok();
}

Result<void> UnmarshalJson(const json::Value& j, ScreenshotHandlingConfig& v) {
  ScreenshotHandlingConfig fresh = ScreenshotHandlingConfig::DecodeDefaults();
  auto decoded = json::DecodeRecord(j, JsonRecordInfo(&fresh), &fresh);
  if (!decoded) return Wrap(decoded.error(), "config: decode screenshot handling json");
  if (fresh.MaxMenuItems == 0) fresh.MaxMenuItems = 6;
  v = std::move(fresh);
  return Ok();
}

const std::vector<std::string>& ConfigSectionNames() {
  static const std::vector<std::string> names = {
      "MainSettings", "ImageHosting",   "Metadata",        "ScreenshotHandling", "Description", "ClientSetup",
      "ArrIntegration", "TorrentCreation", "PostUpload", "Logging",            "Trackers",    "TorrentClients"};
  return names;
}

Result<void> UnmarshalConfigYAML(std::string_view text, Config& config) {
  YamlNode root = TRY(internal::ParseYaml(text));
  Config next = config;
  TRY(DecodeConfigNode(root, next));
  config = std::move(next);
  return Ok();
}

Result<std::string> MarshalConfigYAML(const Config& config) {
  YamlNode root = YamlNode::Mapping();
  root.Add("main_settings", EncodeSectionYAML(config.MainSettings));
  root.Add("image_hosting", EncodeSectionYAML(config.ImageHosting));
  root.Add("metadata", EncodeSectionYAML(config.Metadata));
  root.Add("screenshot_handling", EncodeSectionYAML(config.ScreenshotHandling));
  root.Add("description_settings", EncodeSectionYAML(config.Description));
  root.Add("client_setup", EncodeSectionYAML(config.ClientSetup));
  root.Add("arr_integration", EncodeSectionYAML(config.ArrIntegration));
  root.Add("torrent_creation", EncodeSectionYAML(config.TorrentCreation));
  root.Add("post_upload", EncodeSectionYAML(config.PostUpload));
  root.Add("logging", EncodeSectionYAML(config.Logging));
  root.Add("trackers", TRY(internal::EncodeTrackersYAML(config.Trackers)));
  YamlNode clients = YamlNode::Mapping();
  for (const auto& [name, client] : config.TorrentClients) clients.Add(name, internal::EncodeTorrentClientYAML(client));
  root.Add("torrent_clients", std::move(clients));
  return internal::EmitYaml(root);
}

Result<void> UnmarshalConfigJSON(std::string_view text, Config& config) {
  // The same nesting bound as the YAML reader's, so that whatever is read here can be
  // exported and read back in either format.
  json::Value root = TRY(json::Parse(text, json::ParseOptions{.max_depth = 64}));
  Config next = config;
  TRY(json::Decode(root, next));
  config = std::move(next);
  return Ok();
}

Result<std::string> MarshalConfigJSON(const Config& config) { return json::Marshal(config); }

}  // namespace strev::config

namespace strev::config {

ImageHostingConfig::ImageHostingConfig(const ImageHostingConfig&) = default;
ImageHostingConfig::ImageHostingConfig(ImageHostingConfig&&) noexcept = default;
ImageHostingConfig& ImageHostingConfig::operator=(const ImageHostingConfig&) = default;
ImageHostingConfig& ImageHostingConfig::operator=(ImageHostingConfig&&) noexcept = default;
ImageHostingConfig::~ImageHostingConfig() = default;
bool ImageHostingConfig::operator==(const ImageHostingConfig&) const noexcept = default;

DescriptionSettingsConfig::DescriptionSettingsConfig(const DescriptionSettingsConfig&) = default;
DescriptionSettingsConfig::DescriptionSettingsConfig(DescriptionSettingsConfig&&) noexcept = default;
DescriptionSettingsConfig& DescriptionSettingsConfig::operator=(const DescriptionSettingsConfig&) = default;
DescriptionSettingsConfig& DescriptionSettingsConfig::operator=(DescriptionSettingsConfig&&) noexcept = default;
DescriptionSettingsConfig::~DescriptionSettingsConfig() = default;
bool DescriptionSettingsConfig::operator==(const DescriptionSettingsConfig&) const noexcept = default;

ArrIntegrationConfig::ArrIntegrationConfig(const ArrIntegrationConfig&) = default;
ArrIntegrationConfig::ArrIntegrationConfig(ArrIntegrationConfig&&) noexcept = default;
ArrIntegrationConfig& ArrIntegrationConfig::operator=(const ArrIntegrationConfig&) = default;
ArrIntegrationConfig& ArrIntegrationConfig::operator=(ArrIntegrationConfig&&) noexcept = default;
ArrIntegrationConfig::~ArrIntegrationConfig() = default;
bool ArrIntegrationConfig::operator==(const ArrIntegrationConfig&) const noexcept = default;

}  // namespace strev::config
