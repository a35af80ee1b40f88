#include "config/internal/config_tree.h"

#include <algorithm>
#include <cstdlib>

#include "base/strings.h"
#include "config/tracker_config.h"
#include "json/codec.h"

namespace strev::config::internal {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string BracketList(const std::vector<std::string>& items) { return "[" + Join(items, " ") + "]"; }

Result<std::optional<std::string>> FoldedMapKey(const json::Value& map, std::string_view key,
                                                std::string_view ambiguity) {
  if (map.Find(key) != nullptr) return std::optional<std::string>(std::string(key));
  std::vector<std::string> candidates;
  if (map.is_object()) {
    for (const json::Member& m : map.as_object()) {
      if (m.key != key && asciiEqualFold(m.key, key) &&
          std::find(candidates.begin(), candidates.end(), m.key) == candidates.end()) {
        candidates.push_back(m.key);
      }
    }
  }
  std::sort(candidates.begin(), candidates.end());
  if (candidates.empty()) return std::optional<std::string>();
  if (candidates.size() > 1) return Errorf("{} {} matches {}", ambiguity, Quote(key), BracketList(candidates));
  return std::optional<std::string>(candidates.front());
}

}  // namespace

std::string configMapPath(const TreePath& path) { return Join(path, "."); }

std::string configMapRoot(std::string_view written) { return std::string(written.substr(0, written.find('.'))); }

TreePath Child(const TreePath& path, std::string_view key) {
  TreePath out = path;
  out.emplace_back(key);
  return out;
}

Result<json::Value> configJSONMap(const Config& config) {
  auto text = json::Marshal(config);
  if (!text) return Wrap(text.error(), "marshal config json map");
  auto tree = json::Parse(*text);
  if (!tree) return Wrap(tree.error(), "unmarshal config json map");
  return std::move(*tree);
}

bool isTrackersSection(const TreePath& path) { return path.size() == 1 && path[0] == "Trackers"; }
bool isTrackerMap(const TreePath& path) { return path.size() == 2 && path[0] == "Trackers" && path[1] == "Trackers"; }
bool isTrackerEntry(const TreePath& path) {
  return path.size() == 3 && path[0] == "Trackers" && path[1] == "Trackers";
}
bool isTorrentClients(const TreePath& path) { return path.size() == 1 && path[0] == "TorrentClients"; }

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string asciiFoldKey(std::string_view key) {
  std::string out(key);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

Result<std::optional<std::string>> asciiConfigMapKey(const json::Value& map, std::string_view key) {
  return FoldedMapKey(map, key, "ambiguous case-folded config key");
}

Result<std::optional<std::string>> trackerFieldConfigMapKey(const json::Value& map, std::string_view key) {
  return FoldedMapKey(map, key, "ambiguous tracker field");
}

bool hasStoredValue(const json::Value* value) {
  if (value == nullptr) return false;
  switch (value->kind()) {
    case json::Value::Kind::kNull: return false;
    case json::Value::Kind::kString: return !value->as_string().empty();
    case json::Value::Kind::kBool: return value->as_bool();
    case json::Value::Kind::kNumber: return std::strtod(value->number_literal().c_str(), nullptr) != 0;
    default: return true;
  }
}

bool isDeprecatedStoredTrackerSetting(const TreePath& path, std::string_view key) {
  if (isTrackerMap(path)) return isRemovedTracker(key);
  if (isTrackerEntry(path)) return isDeprecatedTrackerField(key);
  return false;
}

bool shouldDiscardStoredTrackerField(const TreePath& path, std::string_view key, const json::Value& stored_entry) {
  if (!isTrackerEntry(path)) return false;
  const std::optional<std::set<std::string>> allowed = trackerAllowedJSONKeys(path[2]);
  if (!allowed) return false;
  const TrackerKeyMetadata& meta = trackerKeyMetadata();
  const std::string k(key);
  if (!meta.json_keys.contains(k) || allowed->contains(k)) return false;
  for (const std::string& alias : meta.json_keys) {
    if (alias == k || !asciiEqualFold(alias, k) || !allowed->contains(alias)) continue;
    return hasStoredValue(stored_entry.Find(alias));
  }
  // No allowed alias: the key is a setting of the model that this tracker's default entry
  // does not list, and a value the user set there must survive.
  return false;
}

json::Value* FindMember(json::Value& object, std::string_view key) { return object.FindMutable(key); }

Result<void> RequireUTF8JSON(std::string_view text) {
  if (auto at = FirstInvalidUTF8(text)) return Errorf("json: invalid UTF-8 at byte offset {}", *at);
  return Ok();
}

}  // namespace strev::config::internal
