#include "config/tracker_config.h"

#include <algorithm>

#include "base/strings.h"
#include "config/defaults.h"
#include "config/internal/codecs.h"
#include "config/internal/redact.h"
#include "config/internal/yaml_record.h"
#include "json/record.h"

namespace strev::config {

// The settings of an entry: field, YAML key, JSON key, in field order.
#define STREV_TRACKER_FIELDS(X)                                  \
  X(LinkDirName, "link_dir_name", "LinkDirName")                 \
  X(APIKey, "api_key", "APIKey")                                 \
  X(PTPAPIUser, "ApiUser", "ApiUser")                            \
  X(PTPAPIKey, "ApiKey", "ApiKey")                               \
  X(Username, "username", "Username")                            \
  X(Password, "password", "Password")                            \
  X(Passkey, "passkey", "Passkey")                               \
  X(AnnounceURL, "announce_url", "AnnounceURL")                  \
  X(MyAnnounceURL, "my_announce_url", "MyAnnounceURL")           \
  X(FaviconURL, "favicon_url", "FaviconURL")                     \
  X(GuruTrump, "guru_trump", "GuruTrump")                        \
  X(UploaderStatus, "uploader_status", "UploaderStatus")         \
  X(CustomLayout, "custom_layout", "CustomLayout")               \
  X(TagForCustomRelease, "tag_for_custom_release", "TagForCustomRelease") \
  X(CheckForRules, "check_for_rules", "CheckForRules")           \
  X(ModQ, "modq", "ModQ")                                        \
  X(Draft, "draft", "Draft")                                     \
  X(DraftDefault, "draft_default", "DraftDefault")               \
  X(Anon, "anon", "Anon")                                        \
  X(ShowGroupIfAnon, "show_group_if_anon", "ShowGroupIfAnon")    \
  X(BhdRSSKey, "bhd_rss_key", "BhdRSSKey")                       \
  X(CheckRequests, "check_requests", "CheckRequests")            \
  X(FullDudivedod, "full_dudivedod", "FullDudivedod")            \
  X(UploaderName, "uploader_name", "UploaderName")               \
  X(ImgRehost, "img_rehost", "ImgRehost")                        \
  X(ImageHost, "image_host", "ImageHost")                        \
  X(TorrentClient, "torrent_client", "TorrentClient")            \
  X(UseSpanishTitle, "use_spanish_title", "UseSpanishTitle")     \
  X(UseItalianTitle, "use_italian_title", "UseItalianTitle")     \
  X(OTPURI, "otp_uri", "OTPURI")                                 \
  X(SkipIfRehash, "skip_if_rehash", "SkipIfRehash")              \
  X(PTGenAPI, "ptgen_api", "PTGenAPI")                           \
  X(AddWebSourceToDesc, "add_web_source_to_desc", "AddWebSourceToDesc") \
  X(UseMetadataName, "use_metadata_name", "UseMetadataName")     \
  X(InjectDelay, "inject_delay", "InjectDelay")                  \
  X(ImageCount, "image_count", "ImageCount")                     \
  X(Channel, "channel", "Channel")                               \
  X(ImgAPI, "img_api", "ImgAPI")                                 \
  X(APIUpload, "api_upload", "APIUpload")                        \
  X(Exclusive, "exclusive", "Exclusive")                         \
  X(LoginQuestion, "login_question", "LoginQuestion")            \
  X(LoginAnswer, "login_answer", "LoginAnswer")                  \
  X(UserID, "user_id", "UserID")                                 \
  X(Internal, "internal", "Internal")                            \
  X(DupeBypassGroups, "dupe_bypass_groups", "DupeBypassGroups")  \
  X(PersonalReleaseGroups, "personal_release_groups", "PersonalReleaseGroups") \
  X(InternalGroups, "internal_groups", "InternalGroups")

#define STREV_TRACKER_JSON_FIELD(member, yaml_key, json_key) STREV_JSON_FIELD(member, json_key),
STREV_JSON_RECORD(TrackerConfig, STREV_TRACKER_FIELDS(STREV_TRACKER_JSON_FIELD))
#undef STREV_TRACKER_JSON_FIELD

namespace {

struct TrackerField {
  std::string_view yaml_key;
  std::string_view json_key;
  internal::YamlFieldInfo<TrackerConfig> codec;
};

const std::vector<TrackerField>& TrackerFields() {
#define STREV_TRACKER_TABLE_ENTRY(member, yaml_key, json_key) \
  TrackerField{yaml_key, json_key, internal::YamlField<&TrackerConfig::member>(yaml_key)},
  static const std::vector<TrackerField> fields = {STREV_TRACKER_FIELDS(STREV_TRACKER_TABLE_ENTRY)};
#undef STREV_TRACKER_TABLE_ENTRY
  return fields;
}

const TrackerField* FieldByYAMLKey(std::string_view key) {
  for (const TrackerField& f : TrackerFields()) {
    if (f.yaml_key == key) return &f;
  }
  return nullptr;
}

const TrackerField* FieldByJSONKey(std::string_view key) {
  for (const TrackerField& f : TrackerFields()) {
    if (f.json_key == key) return &f;
  }
  return nullptr;
}

// A JSON member that the record decoder reads into a field: exact, or equal ignoring case.
bool DecodesIntoField(std::string_view key) {
  for (const TrackerField& f : TrackerFields()) {
    if (EqualFold(f.json_key, key)) return true;
  }
  return false;
}

const std::vector<std::string> kGlobalKeys = {"favicon_url",        "image_host",
                                              "torrent_client",     "internal",
                                              "dupe_bypass_groups", "personal_release_groups",
                                              "internal_groups"};

// The keys of every entry of the embedded default file's "trackers" section.
const std::map<std::string, std::set<std::string>>& AllowedKeysTable() {
  static const std::map<std::string, std::set<std::string>> table = [] {
    std::map<std::string, std::set<std::string>> out;
    auto root = internal::ParseYaml(EmbeddedDefaultYAMLText());
    if (!root || !root->is_mapping()) return out;
    const internal::YamlNode* trackers = root->Find("trackers");
    if (trackers == nullptr || !trackers->is_mapping()) return out;
    for (const internal::YamlNode::Entry& entry : trackers->entries) {
      if (EqualFold(entry.key, "default_trackers") || EqualFold(entry.key, "preferred_tracker")) continue;
      if (!entry.value.is_mapping()) continue;
      std::set<std::string> keys;
      for (const internal::YamlNode::Entry& field : entry.value.entries) keys.insert(field.key);
      out[entry.key] = std::move(keys);
    }
    return out;
  }();
  return table;
}

// Reduces a map to the allowed keys, keeping every setting that the entry holds: a value a
// user set is written even where the tracker's default entry does not list it.
void FilterToAllowed(json::Value& map, const std::optional<std::set<std::string>>& allowed,
                     const TrackerConfig& entry, bool json_keys) {
  if (!allowed || allowed->empty()) return;
  json::Object kept;
  for (json::Member& m : map.as_object()) {
    if (allowed->contains(m.key)) {
      kept.push_back(std::move(m));
      continue;
    }
    const TrackerField* f = json_keys ? FieldByJSONKey(m.key) : FieldByYAMLKey(m.key);
    if (f != nullptr && f->codec.is_set(entry)) kept.push_back(std::move(m));
  }
  map = json::Value::MakeObject(std::move(kept));
}

void MergeUnknownKeys(json::Value& map, const TrackerConfig& entry) {
  if (!entry.Unknown) return;
  for (const auto& [key, value] : *entry.Unknown) {
    if (isDeprecatedTrackerField(key) || map.Find(key) != nullptr) continue;
    map.Set(key, value);
  }
}

void DeleteDeprecatedMembers(json::Value& map) {
  json::Object& members = map.as_object();
  std::erase_if(members, [](const json::Member& m) { return isDeprecatedTrackerField(m.key); });
}

void FinishEntry(TrackerConfig& out, std::map<std::string, json::Value> unknown) {
  normalizeTrackerGroupLists(out);
  if (!unknown.empty()) out.Unknown = std::move(unknown);
}

Result<TrackerConfig> DecodeTrackerEntryYAML(const internal::YamlNode& node) {
  TrackerConfig out;
  std::map<std::string, json::Value> unknown;
  if (!node.is_mapping()) {
    return Wrap(internal::YamlErrorAt(node, "cannot unmarshal " + internal::ResolvedTag(node) + " into a mapping"),
                "config: unmarshal tracker config from yaml");
  }
  for (const internal::YamlNode::Entry& entry : node.entries) {
    if (isDeprecatedTrackerField(entry.key)) continue;
    if (const TrackerField* f = FieldByYAMLKey(entry.key)) {
      auto decoded = f->codec.decode(entry.value, out);
      if (!decoded) return Wrap(decoded.error(), "config: unmarshal tracker config from yaml");
      continue;
    }
    if (trackerKeyMetadata().IsKnown(entry.key)) continue;
    unknown[entry.key] = internal::YamlToAny(entry.value);
  }
  FinishEntry(out, std::move(unknown));
  return out;
}

// Unknown values are written back in both formats; one nested deeper than the YAML reader
// accepts would make the next import of an exported file fail.
constexpr int kMaxUnknownValueDepth = 56;

int ValueDepth(const json::Value& v, int limit) {
  if (limit < 0) return 0;
  int deepest = 0;
  if (v.is_array()) {
    for (const json::Value& item : v.as_array()) deepest = std::max(deepest, ValueDepth(item, limit - 1));
    return deepest + 1;
  }
  if (v.is_object()) {
    for (const json::Member& m : v.as_object()) deepest = std::max(deepest, ValueDepth(m.value, limit - 1));
    return deepest + 1;
  }
  return 0;
}

Result<TrackerConfig> DecodeTrackerEntryJSON(json::Value& map) {
  DeleteDeprecatedMembers(map);
  TrackerConfig out;
  auto decoded = json::Decode(map, out);
  if (!decoded) return Wrap(decoded.error(), "config: unmarshal tracker config from json");
  std::map<std::string, json::Value> unknown;
  for (const json::Member& m : map.as_object()) {
    if (trackerKeyMetadata().IsKnown(m.key) || DecodesIntoField(m.key)) continue;
    if (ValueDepth(m.value, kMaxUnknownValueDepth) > kMaxUnknownValueDepth) {
      return Errorf("config: unmarshal tracker config from json: value of {} nests deeper than {} levels", Quote(m.key),
                    kMaxUnknownValueDepth);
    }
    unknown.insert_or_assign(m.key, m.value);
  }
  FinishEntry(out, std::move(unknown));
  return out;
}

Result<json::Value> EntryJSONMap(const TrackerConfig& entry) {
  auto text = json::Marshal(entry);
  if (!text) return Wrap(text.error(), "config: marshal tracker config to json map");
  auto map = json::Parse(*text);
  if (!map) return Wrap(map.error(), "config: unmarshal tracker config json map");
  return std::move(*map);
}

internal::YamlNode EntryYAMLNode(const TrackerConfig& entry, const std::optional<std::set<std::string>>& allowed) {
  internal::YamlNode map = internal::YamlNode::Mapping();
  const bool filter = allowed && !allowed->empty();
  for (const TrackerField& f : TrackerFields()) {
    if (filter && !allowed->contains(std::string(f.yaml_key)) && !f.codec.is_set(entry)) continue;
    map.Add(std::string(f.yaml_key), f.codec.encode(entry));
  }
  if (entry.Unknown) {
    for (const auto& [key, value] : *entry.Unknown) {
      if (isDeprecatedTrackerField(key) || map.Find(key) != nullptr) continue;
      map.Add(key, internal::AnyToYaml(value));
    }
  }
  return map;
}

std::string ScalarText(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::kString: return v.as_string();
    case json::Value::Kind::kBool: return v.as_bool() ? "true" : "false";
    case json::Value::Kind::kNumber: return v.number_literal();
    default: return "";
  }
}

// The "default_trackers" value of a YAML section: a list gives its scalar entries trimmed,
// blanks dropped; a text is a comma list; anything else gives an empty list.
CSVList DefaultTrackerList(const internal::YamlNode* node) {
  CSVList out;
  if (node == nullptr) return out;
  if (node->is_sequence()) {
    for (const internal::YamlNode& item : node->items) {
      if (!item.is_scalar()) continue;
      std::string text(TrimSpace(ScalarText(internal::YamlToAny(item))));
      if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
  }
  if (node->is_scalar()) return CSVList(splitCSV(node->text));
  return out;
}

}  // namespace

bool TrackerKeyMetadata::IsKnown(std::string_view key) const {
  const std::string k(key);
  return yaml_keys.contains(k) || json_keys.contains(k);
}

const TrackerKeyMetadata& trackerKeyMetadata() {
  static const TrackerKeyMetadata meta = [] {
    TrackerKeyMetadata m;
    for (const TrackerField& f : TrackerFields()) {
      m.yaml_keys.emplace(f.yaml_key);
      m.json_keys.emplace(f.json_key);
      m.yaml_to_json.emplace(std::string(f.yaml_key), std::string(f.json_key));
    }
    return m;
  }();
  return meta;
}

const std::vector<std::string>& trackerGlobalYAMLKeys() { return kGlobalKeys; }

std::optional<std::set<std::string>> trackerAllowedYAMLKeys(std::string_view tracker) {
  const auto& table = AllowedKeysTable();
  auto it = table.find(std::string(tracker));
  if (it == table.end()) return std::nullopt;
  std::set<std::string> keys = it->second;
  keys.insert(kGlobalKeys.begin(), kGlobalKeys.end());
  return keys;
}

std::optional<std::set<std::string>> trackerAllowedJSONKeys(std::string_view tracker) {
  auto yaml = trackerAllowedYAMLKeys(tracker);
  if (!yaml || yaml->empty()) return std::nullopt;
  const auto& meta = trackerKeyMetadata();
  std::set<std::string> keys;
  for (const std::string& key : *yaml) {
    if (auto it = meta.yaml_to_json.find(key); it != meta.yaml_to_json.end()) keys.insert(it->second);
  }
  return keys;
}

std::vector<std::string> normalizeTrackerGroupList(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::vector<std::string> seen;
  for (const std::string& raw : list) {
    std::string_view item = TrimSpace(raw);
    if (!item.empty() && item[0] == '-') item = TrimSpace(item.substr(1));
    if (item.empty()) continue;
    std::string lower = ToLower(item);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(std::move(lower));
    out.emplace_back(item);
  }
  return out;
}

void normalizeTrackerGroupLists(TrackerConfig& entry) {
  entry.DupeBypassGroups = CSVList(normalizeTrackerGroupList(entry.DupeBypassGroups));
  entry.PersonalReleaseGroups = CSVList(normalizeTrackerGroupList(entry.PersonalReleaseGroups));
  entry.InternalGroups = CSVList(normalizeTrackerGroupList(entry.InternalGroups));
}

bool isRemovedTracker(std::string_view name) { return EqualFold(TrimSpace(name), "THR"); }

bool isDeprecatedTrackerField(std::string_view key) {
  static const std::set<std::string, std::less<>> kDeprecated = {
      "url", "pronfotheme", "pronfo_theme", "pronfoapikey", "pronforapiid", "pronfo_api_key", "pronfo_rapi_id"};
  return kDeprecated.contains(ToLower(TrimSpace(key)));
}

void RemoveRetiredTrackerSettings(TrackersConfig& trackers) {
  std::erase_if(trackers.Trackers, [](const auto& kv) { return isRemovedTracker(kv.first); });
  for (auto& [key, entry] : trackers.Trackers) {
    if (!entry.Unknown) continue;
    std::erase_if(*entry.Unknown, [](const auto& kv) { return isDeprecatedTrackerField(kv.first); });
  }
  CSVList kept;
  for (const std::string& name : trackers.DefaultTrackers) {
    if (!isRemovedTracker(name)) kept.push_back(name);
  }
  trackers.DefaultTrackers = std::move(kept);
  if (isRemovedTracker(trackers.PreferredTracker)) trackers.PreferredTracker.clear();
}

Result<json::Value> trackerConfigToYAMLMap(const TrackerConfig& entry) {
  json::Value map = json::Value::MakeObject();
  for (const TrackerField& f : TrackerFields()) {
    map.Set(std::string(f.yaml_key), internal::YamlToAny(f.codec.encode(entry)));
  }
  return map;
}

Result<json::Value> trackerConfigToJSONMap(const TrackerConfig& entry) { return EntryJSONMap(entry); }

Result<TrackerConfig> decodeTrackerConfigFromYAML(json::Value& map) {
  if (!map.is_object()) return Error::New("config: unmarshal tracker config from yaml: expected a mapping");
  DeleteDeprecatedMembers(map);
  return DecodeTrackerEntryYAML(internal::AnyToYaml(map));
}

Result<TrackerConfig> decodeTrackerConfigFromJSON(json::Value& map) {
  if (!map.is_object()) {
    return Wrap(json::TypeMismatch(map, "TrackerConfig"), "config: unmarshal tracker config from json");
  }
  return DecodeTrackerEntryJSON(map);
}

Result<void> CheckTrackerKeyCollisions(const std::map<std::string, TrackerConfig>& trackers) {
  for (auto a = trackers.begin(); a != trackers.end(); ++a) {
    for (auto b = std::next(a); b != trackers.end(); ++b) {
      if (EqualFold(TrimSpace(a->first), TrimSpace(b->first))) {
        return Errorf("config: tracker keys {} and {} differ only in letter case", Quote(a->first), Quote(b->first));
      }
    }
  }
  return Ok();
}

void MarshalJson(json::Writer& w, const TrackersConfig& v) {
  TrackersConfig section = v;
  RemoveRetiredTrackerSettings(section);
  json::Value trackers = json::Value::MakeObject();
  for (const auto& [key, original] : section.Trackers) {
    TrackerConfig entry = original;
    normalizeTrackerGroupLists(entry);
    auto map = EntryJSONMap(entry);
    if (!map) {
      w.Fail(map.error());
      w.Null();
      return;
    }
    FilterToAllowed(*map, trackerAllowedJSONKeys(key), entry, /*json_keys=*/true);
    MergeUnknownKeys(*map, entry);
    trackers.as_object().push_back(json::Member{key, std::move(*map)});
  }
  json::Writer inner;
  inner.BeginObject();
  inner.Key("DefaultTrackers");
  MarshalJson(inner, section.DefaultTrackers);
  inner.Key("PreferredTracker");
  inner.String(TrimSpace(section.PreferredTracker));
  inner.Key("Trackers");
  inner.WriteValue(trackers);
  inner.EndObject();
  auto text = inner.Take();
  if (!text) {
    w.Fail(Wrap(text.error(), "config: marshal trackers config"));
    w.Null();
    return;
  }
  w.Raw(*text);
}

Result<void> UnmarshalJson(const json::Value& j, TrackersConfig& v) {
  TrackersConfig out;
  if (j.is_null()) {
    v = std::move(out);
    return Ok();
  }
  if (!j.is_object()) {
    const std::string cause = fmt::format("json: cannot unmarshal {} into an object", j.kind_name());
    return Errorf("config: unmarshal trackers config root: {}", internal::RedactErrorText(cause));
  }
  for (const char* name : {"DefaultTrackers", "default_trackers"}) {
    const json::Value* list = j.Find(name);
    if (list == nullptr) continue;
    CSVList parsed;
    if (list->is_array() && std::all_of(list->as_array().begin(), list->as_array().end(),
                                        [](const json::Value& item) { return item.is_string(); })) {
      for (const json::Value& item : list->as_array()) parsed.push_back(item.as_string());
      out.DefaultTrackers = std::move(parsed);
    } else if (list->is_null()) {
      out.DefaultTrackers.clear();
    }
  }
  for (const char* name : {"PreferredTracker", "preferred_tracker"}) {
    const json::Value* preferred = j.Find(name);
    if (preferred != nullptr && preferred->is_string()) {
      out.PreferredTracker = std::string(TrimSpace(preferred->as_string()));
    }
  }

  std::vector<const json::Member*> entries;
  if (const json::Value* map = j.Find("Trackers")) {
    if (!map->is_null() && !map->is_object()) {
      const std::string cause = fmt::format("json: cannot unmarshal {} into an object", map->kind_name());
      return Errorf("config: unmarshal trackers map: {}", internal::RedactErrorText(cause));
    }
    if (map->is_object()) {
      for (const json::Member& m : map->as_object()) entries.push_back(&m);
    }
  } else {
    for (const json::Member& m : j.as_object()) {
      if (m.key == "DefaultTrackers" || m.key == "default_trackers" || m.key == "PreferredTracker" ||
          m.key == "preferred_tracker") {
        continue;
      }
      entries.push_back(&m);
    }
  }
  for (const json::Member* m : entries) {
    if (isRemovedTracker(m->key) || !m->value.is_object()) continue;
    json::Value map = m->value;
    TrackerConfig entry = TRY(DecodeTrackerEntryJSON(map));
    out.Trackers.insert_or_assign(m->key, std::move(entry));
  }
  RemoveRetiredTrackerSettings(out);
  TRY(CheckTrackerKeyCollisions(out.Trackers));
  v = std::move(out);
  return Ok();
}

namespace internal {

Result<void> DecodeTrackersYAML(const YamlNode& node, TrackersConfig& out) {
  TrackersConfig section;
  if (!node.is_null() && !node.is_mapping()) {
    return Wrap(YamlErrorAt(node, "cannot unmarshal " + ResolvedTag(node) + " into a mapping"),
                "config: decode trackers yaml");
  }
  section.DefaultTrackers = DefaultTrackerList(node.Find("default_trackers"));
  if (const YamlNode* preferred = node.Find("preferred_tracker"); preferred != nullptr && preferred->is_scalar()) {
    section.PreferredTracker = std::string(TrimSpace(ScalarText(YamlToAny(*preferred))));
  }

  // Entries of a nested "trackers" mapping replace outer entries of the same key.
  std::map<std::string, const YamlNode*> entries;
  for (const YamlNode::Entry& entry : node.entries) entries[entry.key] = &entry.value;
  if (const YamlNode* nested = node.Find("trackers"); nested != nullptr && nested->is_mapping()) {
    for (const YamlNode::Entry& entry : nested->entries) entries[entry.key] = &entry.value;
  }
  for (const auto& [key, value] : entries) {
    if (isRemovedTracker(key)) continue;
    if (EqualFold(key, "default_trackers") || EqualFold(key, "preferred_tracker") || EqualFold(key, "trackers")) {
      continue;
    }
    if (!value->is_mapping()) continue;
    section.Trackers[key] = TRY(DecodeTrackerEntryYAML(*value));
  }
  RemoveRetiredTrackerSettings(section);
  TRY(CheckTrackerKeyCollisions(section.Trackers));
  out = std::move(section);
  return Ok();
}

Result<YamlNode> EncodeTrackersYAML(const TrackersConfig& trackers) {
  TrackersConfig section = trackers;
  RemoveRetiredTrackerSettings(section);
  YamlNode map = YamlNode::Mapping();
  map.Add("default_trackers", EncodeYamlValue(static_cast<const std::vector<std::string>&>(section.DefaultTrackers)));
  map.Add("preferred_tracker", YamlNode::Quoted(std::string(TrimSpace(section.PreferredTracker))));
  for (const auto& [key, original] : section.Trackers) {
    if (EqualFold(key, "default_trackers") || EqualFold(key, "preferred_tracker") || EqualFold(key, "trackers")) {
      continue;
    }
    TrackerConfig entry = original;
    normalizeTrackerGroupLists(entry);
    map.Add(key, EntryYAMLNode(entry, trackerAllowedYAMLKeys(key)));
  }
  return map;
}

}  // namespace internal

}  // namespace strev::config

namespace strev::config {

TrackerConfig::TrackerConfig(const TrackerConfig&) = default;
TrackerConfig::TrackerConfig(TrackerConfig&&) noexcept = default;
TrackerConfig& TrackerConfig::operator=(const TrackerConfig&) = default;
TrackerConfig& TrackerConfig::operator=(TrackerConfig&&) noexcept = default;
TrackerConfig::~TrackerConfig() = default;
bool TrackerConfig::operator==(const TrackerConfig&) const = default;

TrackersConfig::TrackersConfig(const TrackersConfig&) = default;
TrackersConfig::TrackersConfig(TrackersConfig&&) noexcept = default;
TrackersConfig& TrackersConfig::operator=(const TrackersConfig&) = default;
TrackersConfig& TrackersConfig::operator=(TrackersConfig&&) noexcept = default;
TrackersConfig::~TrackersConfig() = default;
bool TrackersConfig::operator==(const TrackersConfig&) const = default;

}  // namespace strev::config
