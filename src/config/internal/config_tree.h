// The generic tree of a configuration's JSON form and the rules that stored trees obey when
// they are laid over the defaults (loading) or preserved across a save.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/config.h"
#include "json/value.h"

namespace strev::config::internal {

// Keys from the root of a tree to a value.
using TreePath = std::vector<std::string>;

// The keys joined with ".".
std::string configMapPath(const TreePath& path);
// The text before the first "." of a written path (all of it without one).
std::string configMapRoot(std::string_view written);
TreePath Child(const TreePath& path, std::string_view key);

// The configuration's JSON form read back as a generic tree (number literals kept).
// Failures: "marshal config json map: ...", "unmarshal config json map: ...".
Result<json::Value> configJSONMap(const Config& config);

// [Trackers], [Trackers, Trackers], [Trackers, Trackers, T] and [TorrentClients].
bool isTrackersSection(const TreePath& path);
bool isTrackerMap(const TreePath& path);
bool isTrackerEntry(const TreePath& path);
bool isTorrentClients(const TreePath& path);

// Letters A to Z folded to lower case; every other byte compared as it is.
bool asciiEqualFold(std::string_view a, std::string_view b);
std::string asciiFoldKey(std::string_view key);

// The key of `map` that `key` names: itself when present, else the one other key of the same
// length equal under ASCII folding; nullopt for none. Several candidates fail with
// "ambiguous case-folded config key %q matches [a b]" (the tracker-field form with
// "ambiguous tracker field %q matches [a b]").
Result<std::optional<std::string>> asciiConfigMapKey(const json::Value& map, std::string_view key);
Result<std::optional<std::string>> trackerFieldConfigMapKey(const json::Value& map, std::string_view key);

// A stored value that counts as set: not null, not "", not the number 0, not false (lists and
// maps count even when empty).
bool hasStoredValue(const json::Value* value);

// A retired tracker at [Trackers, Trackers], or a deprecated tracker field in an entry.
bool isDeprecatedStoredTrackerSetting(const TreePath& path, std::string_view key);

// A known tracker key that a tracker of the default list does not allow, written beside an
// allowed key that folds to the same name and holds a value: the allowed one wins and this
// one is redundant. A key without an allowed alias is the user's own setting and is kept.
bool shouldDiscardStoredTrackerField(const TreePath& path, std::string_view key, const json::Value& stored_entry);

// A member of an object (the last of that name), or nullptr.
json::Value* FindMember(json::Value& object, std::string_view key);

// JSON text of a configuration as it enters from outside must be UTF-8: the parser would put
// U+FFFD in place of other bytes, and the configuration would hold keys and values other than
// those written. Failure: "json: invalid UTF-8 at byte offset %d".
Result<void> RequireUTF8JSON(std::string_view text);

}  // namespace strev::config::internal
