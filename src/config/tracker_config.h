// The "trackers" section: the default tracker list, the preferred tracker and one settings
// entry per tracker, keyed by the tracker's identifier as the user wrote it.
//
// An entry keeps the keys that the model does not know in `Unknown` and writes them back
// unchanged. For a tracker whose key stands exactly so in the embedded default file, the
// writers emit the keys of its default entry, the seven global keys, every other setting
// the entry actually holds (a set value is never dropped) and its unknown keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/lists.h"
#include "json/fwd.h"
#include "json/value.h"

namespace strev::config {

struct TrackerConfig {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerConfig() = default;
  TrackerConfig(const TrackerConfig&);
  TrackerConfig(TrackerConfig&&) noexcept;
  TrackerConfig& operator=(const TrackerConfig&);
  TrackerConfig& operator=(TrackerConfig&&) noexcept;
  ~TrackerConfig();

  std::string LinkDirName;             // "link_dir_name"
  std::string APIKey;                  // "api_key"
  std::string PTPAPIUser;              // "ApiUser"
  std::string PTPAPIKey;               // "ApiKey"
  std::string Username;                // "username"
  std::string Password;                // "password"
  std::string Passkey;                 // "passkey"
  std::string AnnounceURL;             // "announce_url"
  std::string MyAnnounceURL;           // "my_announce_url"
  std::string FaviconURL;              // "favicon_url"
  bool GuruTrump = false;              // "guru_trump"
  bool UploaderStatus = false;         // "uploader_status"
  std::string CustomLayout;            // "custom_layout"
  std::string TagForCustomRelease;     // "tag_for_custom_release"
  bool CheckForRules = false;          // "check_for_rules"
  bool ModQ = false;                   // "modq"
  bool Draft = false;                  // "draft"
  bool DraftDefault = false;           // "draft_default"
  bool Anon = false;                   // "anon"
  bool ShowGroupIfAnon = false;        // "show_group_if_anon"
  std::string BhdRSSKey;               // "bhd_rss_key"
  bool CheckRequests = false;          // "check_requests"
  bool FullDudivedod = false;          // "full_dudivedod"
  std::string UploaderName;            // "uploader_name"
  bool ImgRehost = false;              // "img_rehost"
  std::string ImageHost;               // "image_host"
  std::string TorrentClient;           // "torrent_client"
  bool UseSpanishTitle = false;        // "use_spanish_title"
  bool UseItalianTitle = false;        // "use_italian_title"
  std::string OTPURI;                  // "otp_uri"
  bool SkipIfRehash = false;           // "skip_if_rehash"
  std::string PTGenAPI;                // "ptgen_api"
  bool AddWebSourceToDesc = false;     // "add_web_source_to_desc"
  bool UseMetadataName = false;        // "use_metadata_name"
  std::optional<int64_t> InjectDelay;  // "inject_delay"; absent differs from 0
  int64_t ImageCount = 0;              // "image_count"
  std::string Channel;                 // "channel"
  std::string ImgAPI;                  // "img_api"
  bool APIUpload = false;              // "api_upload"
  bool Exclusive = false;              // "exclusive"
  std::string LoginQuestion;           // "login_question"
  std::string LoginAnswer;             // "login_answer"
  std::string UserID;                  // "user_id"
  bool Internal = false;               // "internal"
  CSVList DupeBypassGroups;            // "dupe_bypass_groups"
  CSVList PersonalReleaseGroups;       // "personal_release_groups"
  CSVList InternalGroups;              // "internal_groups"
  // Keys of the entry outside the model, with their values; absent when there are none.
  std::optional<std::map<std::string, json::Value>> Unknown;

  bool operator==(const TrackerConfig&) const;
};

struct TrackersConfig {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackersConfig() = default;
  TrackersConfig(const TrackersConfig&);
  TrackersConfig(TrackersConfig&&) noexcept;
  TrackersConfig& operator=(const TrackersConfig&);
  TrackersConfig& operator=(TrackersConfig&&) noexcept;
  ~TrackersConfig();

  CSVList DefaultTrackers;
  std::string PreferredTracker;
  std::map<std::string, TrackerConfig> Trackers;

  bool operator==(const TrackersConfig&) const;
};

// The plain JSON form of one entry: its 47 settings under their JSON keys (no `Unknown`).
STREV_JSON_DECLARE(TrackerConfig);
// The section's JSON form: {"DefaultTrackers", "PreferredTracker", "Trackers"}.
STREV_JSON_DECLARE_CUSTOM(TrackersConfig);

// Names derived from the field list: every YAML key, every JSON key, and YAML key to JSON key.
struct TrackerKeyMetadata {
  std::set<std::string> yaml_keys;
  std::set<std::string> json_keys;
  std::map<std::string, std::string> yaml_to_json;
  // A key in either set.
  bool IsKnown(std::string_view key) const;
};
const TrackerKeyMetadata& trackerKeyMetadata();

// The seven keys every tracker may carry.
const std::vector<std::string>& trackerGlobalYAMLKeys();

// The keys of the embedded default entry stored under exactly `tracker`, plus the global
// keys; nullopt for a tracker outside the default file (letter case matters).
std::optional<std::set<std::string>> trackerAllowedYAMLKeys(std::string_view tracker);
// The same set as JSON keys; nullopt when the YAML set is absent or empty.
std::optional<std::set<std::string>> trackerAllowedJSONKeys(std::string_view tracker);

// Trim, drop one leading "-", trim again, drop blanks and later duplicates ignoring case.
std::vector<std::string> normalizeTrackerGroupList(const std::vector<std::string>& list);
void normalizeTrackerGroupLists(TrackerConfig& entry);

bool isRemovedTracker(std::string_view name);
bool isDeprecatedTrackerField(std::string_view key);
// Drops retired trackers from the map, the default list and the preferred tracker, and
// deprecated fields from every entry's unknown keys.
void RemoveRetiredTrackerSettings(TrackersConfig& trackers);

// All 47 settings of an entry as a map of YAML keys or of JSON keys (`Unknown` left out).
Result<json::Value> trackerConfigToYAMLMap(const TrackerConfig& entry);
Result<json::Value> trackerConfigToJSONMap(const TrackerConfig& entry);

// One entry from a generic map (an object). Deprecated fields are deleted from `map`.
// YAML keys match exactly, JSON keys ignoring letter case; a known key written in the
// other format's form is dropped; other keys land in `Unknown`.
Result<TrackerConfig> decodeTrackerConfigFromYAML(json::Value& map);
Result<TrackerConfig> decodeTrackerConfigFromJSON(json::Value& map);

// Refuses tracker keys that name the same tracker: equal after trimming and case folding.
// Such a pair cannot be stored, since a later load folds them onto one entry.
Result<void> CheckTrackerKeyCollisions(const std::map<std::string, TrackerConfig>& trackers);

}  // namespace strev::config
