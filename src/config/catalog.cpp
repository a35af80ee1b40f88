#include "config/catalog.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "config/defaults.h"
#include "config/internal/yaml.h"

namespace strev::config {

namespace {

const std::set<std::string, std::less<>> kActivationKeys = {"api_key",  "ApiUser", "ApiKey",       "username",
                                                            "password", "passkey", "announce_url", "my_announce_url"};

struct GlobalField {
  const char* json_key;
  const char* yaml_key;
  bool list;
};
constexpr GlobalField kGlobalFields[] = {
    {"FaviconURL", "favicon_url", false},
    {"ImageHost", "image_host", false},
    {"TorrentClient", "torrent_client", false},
    {"DupeBypassGroups", "dupe_bypass_groups", true},
    {"PersonalReleaseGroups", "personal_release_groups", true},
    {"InternalGroups", "internal_groups", true},
};

struct Catalog {
  std::vector<TrackerSchema> schemas;
  std::optional<Error> failure;
};

Result<std::vector<TrackerSchema>> BuildCatalog() {
  auto parsed = internal::ParseYaml(EmbeddedDefaultYAMLText());
  if (!parsed) return Wrap(parsed.error(), "config: parse tracker catalog");
  const internal::YamlNode& root = *parsed;
  if (!root.is_mapping()) return Error::New("config: tracker catalog root must be a mapping");
  const internal::YamlNode* trackers = root.Find("trackers");
  if (trackers == nullptr || !trackers->is_mapping()) {
    return Error::New("config: tracker catalog is missing trackers mapping");
  }
  const TrackerKeyMetadata& meta = trackerKeyMetadata();
  std::vector<TrackerSchema> schemas;
  std::set<std::string> seen;
  for (const internal::YamlNode::Entry& entry : trackers->entries) {
    const std::string name = ToUpper(TrimSpace(entry.key));
    if (name.empty() || name == "DEFAULT_TRACKERS" || name == "PREFERRED_TRACKER") continue;
    if (!seen.insert(name).second) return Errorf("config: duplicate tracker catalog entry {}", Quote(name));
    if (!entry.value.is_mapping()) return Errorf("config: tracker catalog entry {} must be a mapping", name);
    TrackerSchema schema;
    schema.Name = name;
    bool has_activation = false;
    for (const internal::YamlNode::Entry& field : entry.value.entries) {
      const std::string key(TrimSpace(field.key));
      if (EqualFold(key, "url")) return Errorf("config: tracker catalog entry {} contains deprecated url field", name);
      auto json_key = meta.yaml_to_json.find(key);
      if (json_key == meta.yaml_to_json.end()) {
        return Errorf("config: tracker catalog entry {} has unknown field {}", name, Quote(key));
      }
      json::Value def = internal::YamlToAny(field.value);
      const bool activation = kActivationKeys.contains(key);
      if (activation && !(def.is_string() && def.as_string().empty())) {
        return Errorf("config: tracker catalog activation default {}.{} must be empty", name, key);
      }
      has_activation = has_activation || activation;
      schema.Fields.push_back(TrackerFieldSchema{json_key->second, key, std::move(def), activation});
    }
    if (!has_activation) return Errorf("config: tracker catalog entry {} has no activation field", name);
    for (const GlobalField& g : kGlobalFields) {
      const bool present = std::any_of(schema.Fields.begin(), schema.Fields.end(),
                                       [&](const TrackerFieldSchema& f) { return f.JSONKey == g.json_key; });
      if (present) continue;
      schema.Fields.push_back(TrackerFieldSchema{g.json_key, g.yaml_key,
                                                 g.list ? json::Value::MakeArray() : json::Value::String(""), false});
    }
    schemas.push_back(std::move(schema));
  }
  return schemas;
}

const Catalog& TheCatalog() {
  static const Catalog catalog = [] {
    Catalog c;
    auto built = BuildCatalog();
    if (built) {
      c.schemas = std::move(*built);
    } else {
      c.failure = built.error();
    }
    return c;
  }();
  return catalog;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string TrimmedText(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::kString: return std::string(TrimSpace(v.as_string()));
    case json::Value::Kind::kBool: return v.as_bool() ? "true" : "false";
    case json::Value::Kind::kNumber: return v.number_literal();
    case json::Value::Kind::kNull: return "";
    default: return "[...]";
  }
}

// The configured key for a default tracker: the exact key, else its first ASCII alias.
std::optional<std::string> MergeEntryKey(const std::map<std::string, TrackerConfig>& trackers,
                                         std::string_view name) {
  if (trackers.contains(std::string(name))) return std::string(name);
  std::vector<std::string> aliases = sortedASCIITrackerAliases(trackers, name);
  if (aliases.empty()) return std::nullopt;
  return aliases.front();
}

class Report {
 public:
  explicit Report(TrackerDefaultsMergeReport& out) : out_(out) {}
  void Mark(const std::string& section) {
    out_.Changed = true;
    if (std::find(out_.Sections.begin(), out_.Sections.end(), section) == out_.Sections.end()) {
      out_.Sections.push_back(section);
      std::sort(out_.Sections.begin(), out_.Sections.end());
    }
  }

 private:
  TrackerDefaultsMergeReport& out_;
};

void MigrateLegacyReelflixImageHosting(Config& config, Report& report) {
  auto& trackers = config.Trackers.Trackers;
  if (trackers.empty()) return;
  std::optional<std::string> key = MergeEntryKey(trackers, "RF");
  if (!key) return;
  TrackerConfig& entry = trackers[*key];
  ImageHostingConfig& hosting = config.ImageHosting;
  if (IsBlank(hosting.ReelflixAPI) && !IsBlank(entry.ImgAPI)) {
    hosting.ReelflixAPI = entry.ImgAPI;
    report.Mark("ImageHosting");
  }
  const bool host_is_reelflix = EqualFold(TrimSpace(entry.ImageHost), "reelflix");
  if (!hosting.ReelflixEnabled && host_is_reelflix) {
    hosting.ReelflixEnabled = true;
    report.Mark("ImageHosting");
  }
  bool cleared = false;
  if (!entry.ImgAPI.empty()) {
    entry.ImgAPI.clear();
    cleared = true;
  }
  if (host_is_reelflix) {
    entry.ImageHost.clear();
    cleared = true;
  }
  if (cleared) report.Mark("Trackers");
}

// CZT announces through its passkey; an API key or announce address left from older files
// is cleared.
void ClearCZT(TrackerConfig& entry, Report& report) {
  if (IsBlank(entry.APIKey) && IsBlank(entry.AnnounceURL)) return;
  entry.APIKey.clear();
  entry.AnnounceURL.clear();
  report.Mark("Trackers");
}

}  // namespace

Result<std::vector<TrackerSchema>> OrderedTrackerSchemas() {
  const Catalog& c = TheCatalog();
  if (c.failure) return *c.failure;
  return c.schemas;
}

bool TrackerConfigured(const std::vector<TrackerFieldSchema>& fields, const TrackerConfig& settings) {
  auto map = trackerConfigToJSONMap(settings);
  if (!map) return false;
  for (const TrackerFieldSchema& f : fields) {
    if (!f.Activation) continue;
    const json::Value* value = map->Find(f.JSONKey);
    if (value != nullptr && !TrimmedText(*value).empty()) return true;
  }
  return false;
}

std::optional<TrackerConfig> TrackerConfigByName(const std::map<std::string, TrackerConfig>& trackers,
                                                 std::string_view name) {
  const std::string trimmed(TrimSpace(name));
  if (auto it = trackers.find(trimmed); it != trackers.end()) return it->second;
  // std::map iterates in byte order, so the first fold match is the smallest key.
  for (const auto& [key, entry] : trackers) {
    if (EqualFold(TrimSpace(key), trimmed)) return entry;
  }
  return std::nullopt;
}

std::vector<std::string> sortedASCIITrackerAliases(const std::map<std::string, TrackerConfig>& trackers,
                                                   std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [key, entry] : trackers) {
    if (key != name && AsciiEqualFold(key, name)) out.push_back(key);
  }
  return out;
}

std::string trackerAPIKeyByName(const std::map<std::string, TrackerConfig>& trackers, std::string_view name) {
  if (auto it = trackers.find(std::string(name)); it != trackers.end()) {
    const std::string_view key = TrimSpace(it->second.APIKey);
    if (!key.empty()) return std::string(key);
  }
  for (const std::string& alias : sortedASCIITrackerAliases(trackers, name)) {
    const std::string_view key = TrimSpace(trackers.at(alias).APIKey);
    if (!key.empty()) return std::string(key);
  }
  return "";
}

std::string ResolveBTNAPIToken(const Config& config) {
  std::string token = trackerAPIKeyByName(config.Trackers.Trackers, "BTN");
  if (!token.empty()) return token;
  return std::string(TrimSpace(config.Metadata.BTNAPI));
}

Result<void> MergeMissingTrackerDefaultsWithReport(Config& config, TrackerDefaultsMergeReport& out) {
  out = TrackerDefaultsMergeReport{};
  Report report(out);
  auto& trackers = config.Trackers.Trackers;
  MigrateLegacyReelflixImageHosting(config, report);

  auto defaults = embeddedTemplateTrackers();
  if (!defaults) return Wrap(defaults.error(), "load embedded tracker defaults");
  if ((*defaults)->empty()) return Error::New("load embedded tracker defaults: embedded default trackers missing");
  for (const auto& [name, entry] : **defaults) {
    std::optional<std::string> key = MergeEntryKey(trackers, name);
    if (!key) {
      trackers[name] = entry;
      report.Mark("Trackers");
    }
  }

  if (!IsBlank(config.Metadata.BTNAPI)) {
    if (trackerAPIKeyByName(trackers, "BTN").empty()) {
      std::string merge_name = "BTN";
      if (!trackers.contains("BTN")) {
        std::vector<std::string> aliases = sortedASCIITrackerAliases(trackers, "BTN");
        if (!aliases.empty()) merge_name = aliases.front();
      }
      TrackerConfig& entry = trackers[merge_name];
      if (IsBlank(entry.APIKey)) {
        entry.APIKey = std::string(TrimSpace(config.Metadata.BTNAPI));
        report.Mark("Trackers");
      }
    }
    if (!trackerAPIKeyByName(trackers, "BTN").empty()) {
      config.Metadata.BTNAPI.clear();
      report.Mark("Metadata");
    }
  }

  for (auto& [key, entry] : trackers) {
    if (AsciiEqualFold(key, "CZT")) ClearCZT(entry, report);
  }
  return Ok();
}

Result<TrackerDefaultsMergeReport> MergeMissingTrackerDefaultsWithReport(Config& config) {
  TrackerDefaultsMergeReport report;
  TRY(MergeMissingTrackerDefaultsWithReport(config, report));
  return report;
}

Result<void> MergeMissingTrackerDefaults(Config& config) {
  TrackerDefaultsMergeReport report;
  return MergeMissingTrackerDefaultsWithReport(config, report);
}

Result<Config> LoadEmbeddedDefaultConfig() {
  Config config = TRY(embeddedTemplateCopy());
  TRY(MergeMissingTrackerDefaults(config));
  return config;
}

}  // namespace strev::config
