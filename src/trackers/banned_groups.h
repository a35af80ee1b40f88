// Banned release groups: whether a release group is banned on a tracker, answered from the
// tracker's static list and a dynamic list that is fetched from the source its banned-group
// policy names and kept in an on-disk cache file per tracker, refreshed at most once a day.
//
// The cache files lie in the "banned" directory of the "cache" directory beside the database,
// one per tracker, named "<TRACKER>_banned_groups.json". Freshness comes from the file's
// modification time: a file is fresh for 24 hours; one that cannot be parsed, or whose time
// lies in the future, is stale. A failed fetch keeps the previous file. `IsBanned` never
// touches the network and reads a tracker's file once per in-memory entry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "config/config.h"
#include "httpclient/httpclient.h"
#include "json/value.h"

namespace strev::trackers {

class Registry;

// A source that has nothing to fetch for a tracker (no policy, no endpoint, or a required API
// key missing) returns this error; recognised by identity.
inline const Error ErrBannedGroupsRefreshSkipped = Error::Sentinel("banned groups refresh skipped");

// The comparison key of a release-group name: trimmed, leading and trailing "-" removed,
// trimmed again, lower-cased. Empty: there is no group.
std::string NormalizeBannedReleaseGroup(std::string_view name);

// The names trimmed, those with an empty key dropped, later repeats of a key dropped (the
// first spelling kept), sorted by the lower-cased name in byte order.
std::vector<std::string> normalizedBannedGroupList(const std::vector<std::string>& names);

// Trimmed, upper-cased, empty names and later repeats dropped, order kept.
std::vector<std::string> uniqueBannedGroupTrackers(const std::vector<std::string>& trackers);

// How long a cache file stays fresh after its last write.
inline constexpr Duration kBannedGroupsCacheMaxAge = std::chrono::hours(24);

// True when the file exists, its content is a readable cache file, and its modification time
// lies less than `max_age` before `now` and not after it.
bool bannedGroupsCacheFresh(const std::string& path, Duration max_age, Time now);

// Writes the cache file (directory 0700, file 0600) through a temporary file in the same
// directory that is moved into place; the previous file stays until the new one is in place.
Result<void> writeBannedGroupsCache(const std::string& path, const std::vector<std::string>& groups,
                                    const std::vector<json::Value>& raw_items);

// Moves `temporary` onto `target`. When renaming over an existing file fails, the target is
// first moved to a backup name and restored when the second attempt fails too. The rename
// and remove operations are parameters so that their failures can be simulated.
using RenameFunc = std::function<Result<void>(const std::string& from, const std::string& to)>;
using RemoveFunc = std::function<Result<void>(const std::string& path)>;
Result<void> replaceBannedGroupsCacheFileWithOps(const std::string& temporary, const std::string& target,
                                                 const RenameFunc& rename, const RemoveFunc& remove);
// writeBannedGroupsCache with the move into place done by these operations.
Result<void> writeBannedGroupsCacheWithOps(const std::string& path, const std::vector<std::string>& groups,
                                           const std::vector<json::Value>& raw_items, const RenameFunc& rename,
                                           const RemoveFunc& remove);
// The file system's own rename and remove.
Result<void> renameFile(const std::string& from, const std::string& to);
Result<void> removeFile(const std::string& path);

// What a source returns: the group names and the items as received.
struct DynamicBannedGroups {
  std::vector<std::string> Groups;
  std::vector<json::Value> RawItems;
};
using BannedGroupsFetch =
    std::function<Result<DynamicBannedGroups>(const Context& ctx, const std::string& tracker, const config::Config& cfg)>;

class BannedGroupChecker {
 public:
  // A checker over the "cache/banned" directory beside the database; null when that
  // directory's parent cannot be resolved. Creates nothing below "cache" and sends nothing.
  static std::shared_ptr<BannedGroupChecker> NewWithRegistry(std::string_view db_path,
                                                             std::shared_ptr<const Registry> registry);

  BannedGroupChecker(std::string base_path, std::shared_ptr<const Registry> registry, httpclient::Client client);

  // Whether the group is banned on the tracker. An unreadable cache file still lets the static
  // list answer; for any other group the read error is returned.
  Result<bool> IsBanned(std::string_view tracker, std::string_view group);
  // Refreshes the stale on-disk lists of the trackers, one after another.
  Result<void> RefreshDynamic(const Context& ctx, const std::vector<std::string>& trackers, api::Logger* logger,
                              const config::Config& cfg);
  // RefreshDynamic with the fetch operation given and the clock read through `now`.
  Result<void> refreshDynamic(const Context& ctx, const std::vector<std::string>& trackers, api::Logger* logger,
                              const config::Config& cfg, const BannedGroupsFetch& fetch, Time now);

  std::string cachePath(std::string_view tracker) const;
  const std::string& basePath() const { return base_path_; }

 private:
  Result<std::set<std::string>> load(const std::string& tracker, std::set<std::string>* partial);
  void invalidate(const std::string& tracker);

  std::string base_path_;
  std::shared_ptr<const Registry> registry_;
  httpclient::Client client_;
  std::mutex mu_;  // guards cache_
  std::map<std::string, std::set<std::string>> cache_;
};

// IsBanned and RefreshDynamic that accept a missing checker: not banned, nothing refreshed.
Result<bool> IsBanned(BannedGroupChecker* checker, std::string_view tracker, std::string_view group);
Result<void> RefreshDynamic(BannedGroupChecker* checker, const Context& ctx, const std::vector<std::string>& trackers,
                            api::Logger* logger, const config::Config& cfg);

}  // namespace strev::trackers
