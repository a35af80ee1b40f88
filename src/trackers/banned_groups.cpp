#include "trackers/banned_groups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/crypto.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "config/files.h"
#include "json/writer.h"
#include "pathing/dirs.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "redaction/redaction.h"
#include "services/db/paths.h"
#include "trackers/banned_group_sources.h"
#include "trackers/registry.h"

namespace strev::trackers {
namespace {

// A cache file larger than this is not read: the sources never write one near it.
constexpr size_t kMaxCacheFileBytes = 64u << 20;

std::string trackerKey(std::string_view tracker) { return ToUpper(TrimSpace(tracker)); }

// The "banned_groups" text of a cache file; an error when it is not a cache file.
Result<std::string> parseCacheFile(std::string_view content) {
  auto value = json::Parse(content);
  if (!value) return value.error();
  if (!value->is_object()) return Errorf("cannot read a {} as a banned-groups file", value->kind_name());
  const json::Value* groups = value->Find("banned_groups");
  if (groups == nullptr || groups->is_null()) return std::string();
  if (!groups->is_string()) return Errorf("\"banned_groups\" is a {}, not a string", groups->kind_name());
  if (const json::Value* updated = value->Find("last_updated");
      updated != nullptr && !updated->is_null() && !updated->is_string()) {
    return Errorf("\"last_updated\" is a {}, not a string", updated->kind_name());
  }
  if (const json::Value* raw = value->Find("raw_data"); raw != nullptr && !raw->is_null() && !raw->is_array()) {
    return Errorf("\"raw_data\" is a {}, not an array", raw->kind_name());
  }
  return groups->as_string();
}

std::optional<Time> modificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Time::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

Result<std::string> randomSuffix() {
  std::string bytes = TRY(RandomBytes(8));
  return HexEncode(bytes);
}

// Creates a new file named after `prefix` and a random suffix; returns its descriptor and name.
Result<std::pair<int, std::string>> createUnique(const std::string& prefix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = prefix + TRY(randomSuffix());
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, name};
    if (errno != EEXIST) return pathing::PathErrorFromErrno("open", name, errno);
  }
  return Errorf("open {}*: too many name collisions", prefix);
}

Result<std::string> reserveBannedGroupsCacheBackupPath(const std::string& dir, const std::string& base) {
  auto created = createUnique(pathing::filepath::Join({dir, base + ".backup-"}));
  if (!created) return Wrap(created.error(), "reserve banned groups cache backup");
  const auto [fd, name] = *created;
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(name.c_str());
    return Wrap(pathing::PathErrorFromErrno("close", name, err), "close banned groups cache backup reservation");
  }
  if (::unlink(name.c_str()) != 0) {
    return Wrap(pathing::PathErrorFromErrno("remove", name, errno), "release banned groups cache backup reservation");
  }
  return name;
}

std::string utcDate(Time now) {
  const Time t = now.UTC();
  return fmt::format("{:04d}-{:02d}-{:02d}", t.Year(), t.Month(), t.Day());
}

}  // namespace

Result<void> renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return pathing::PathErrorFromErrno("rename", from, errno);
  return Ok();
}

Result<void> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return pathing::PathErrorFromErrno("remove", path, errno);
  return Ok();
}

std::string NormalizeBannedReleaseGroup(std::string_view name) {
  std::string_view s = TrimSpace(name);
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  while (!s.empty() && s.back() == '-') s.remove_suffix(1);
  return ToLower(TrimSpace(s));
}

std::vector<std::string> normalizedBannedGroupList(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> keys;
  for (const auto& name : names) {
    std::string trimmed(TrimSpace(name));
    const std::string key = NormalizeBannedReleaseGroup(trimmed);
    if (key.empty() || !keys.insert(key).second) continue;
    out.push_back(std::move(trimmed));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return ToLower(a) < ToLower(b); });
  return out;
}

std::vector<std::string> uniqueBannedGroupTrackers(const std::vector<std::string>& trackers) {
  std::vector<std::string> out;
  for (const auto& t : trackers) {
    std::string key = trackerKey(t);
    if (key.empty() || std::find(out.begin(), out.end(), key) != out.end()) continue;
    out.push_back(std::move(key));
  }
  return out;
}

bool bannedGroupsCacheFresh(const std::string& path, Duration max_age, Time now) {
  const auto mtime = modificationTime(path);
  if (!mtime) return false;
  // A time in the future would keep the file fresh for ever.
  if (mtime->After(now)) return false;
  if (now.Sub(*mtime) >= max_age) return false;
  // A file that cannot be parsed would keep every answer failing until it turned stale.
  auto read = config::ReadFileBounded(path, kMaxCacheFileBytes);
  if (!read || !read->data) return false;
  return parseCacheFile(*read->data).has_value();
}

Result<void> replaceBannedGroupsCacheFileWithOps(const std::string& temporary, const std::string& target,
                                                 const RenameFunc& rename, const RemoveFunc& remove) {
  auto first = rename(temporary, target);
  if (first) return Ok();
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return Wrap(first.error(), "rename temp banned groups cache into place");
    return Wrap(pathing::PathErrorFromErrno("stat", target, errno), "stat banned groups cache");
  }
  if (S_ISDIR(st.st_mode)) return Errorf("{} is a directory", target);
  const std::string backup =
      TRY(reserveBannedGroupsCacheBackupPath(pathing::filepath::Dir(target), pathing::filepath::Base(target)));
  if (auto moved = rename(target, backup); !moved) {
    (void)remove(backup);
    return Wrap(moved.error(), "backup banned groups cache");
  }
  auto second = rename(temporary, target);
  if (second) {
    (void)remove(backup);
    return Ok();
  }
  auto restored = rename(backup, target);
  if (restored) return Wrap(second.error(), "replace banned groups cache");
  return Join({second.error(), Wrap(restored.error(), "restore banned groups cache")});
}

Result<void> writeBannedGroupsCache(const std::string& path, const std::vector<std::string>& groups,
                                    const std::vector<json::Value>& raw_items) {
  return writeBannedGroupsCacheWithOps(path, groups, raw_items, renameFile, removeFile);
}

Result<void> writeBannedGroupsCacheWithOps(const std::string& path, const std::vector<std::string>& groups,
                                           const std::vector<json::Value>& raw_items, const RenameFunc& rename,
                                           const RemoveFunc& remove) {
  const std::string dir = pathing::filepath::Dir(path);
  if (auto made = pathing::MkdirAll(dir, 0700); !made) return Wrap(made.error(), "create banned groups cache dir");

  json::Writer w;
  w.BeginObject();
  w.Key("last_updated");
  w.String(utcDate(Time::Now()));
  w.Key("banned_groups");
  w.String(Join(normalizedBannedGroupList(groups), ", "));
  if (!raw_items.empty()) {
    w.Key("raw_data");
    w.BeginArray();
    for (const auto& item : raw_items) w.WriteValue(item);
    w.EndArray();
  }
  w.EndObject();
  auto compact = w.Take();
  if (!compact) return Wrap(compact.error(), "marshal banned groups cache");
  const std::string data = config::IndentJSON(*compact);

  auto created = createUnique(path + ".tmp-");
  if (!created) return Wrap(created.error(), "create temp banned groups cache");
  const auto [fd, temporary] = *created;
  auto fail = [&, fd = fd, temporary = temporary](Error err, std::string_view what, bool close_first) -> Error {
    if (close_first) ::close(fd);
    ::unlink(temporary.c_str());
    return Wrap(std::move(err), what);
  };
  if (::fchmod(fd, 0600) != 0) {
    return fail(pathing::PathErrorFromErrno("chmod", temporary, errno), "chmod temp banned groups cache", true);
  }
  for (size_t written = 0; written < data.size();) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathing::PathErrorFromErrno("write", temporary, errno), "write temp banned groups cache", true);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    return fail(pathing::PathErrorFromErrno("sync", temporary, errno), "sync temp banned groups cache", true);
  }
  if (::close(fd) != 0) {
    return fail(pathing::PathErrorFromErrno("close", temporary, errno), "close temp banned groups cache", false);
  }
  auto replaced = replaceBannedGroupsCacheFileWithOps(temporary, path, rename, remove);
  if (!replaced) ::unlink(temporary.c_str());
  return replaced;
}

std::shared_ptr<BannedGroupChecker> BannedGroupChecker::NewWithRegistry(std::string_view db_path,
                                                                        std::shared_ptr<const Registry> registry) {
  auto cache = db::Subdir(db_path, "cache");
  if (!cache) return nullptr;
  return std::make_shared<BannedGroupChecker>(pathing::filepath::Join({*cache, "banned"}), std::move(registry),
                                              httpclient::New(kBannedGroupsRequestTimeout));
}

BannedGroupChecker::BannedGroupChecker(std::string base_path, std::shared_ptr<const Registry> registry,
                                       httpclient::Client client)
    : base_path_(std::move(base_path)), registry_(std::move(registry)), client_(std::move(client)) {}

std::string BannedGroupChecker::cachePath(std::string_view tracker) const {
  return pathing::filepath::Join({base_path_, trackerKey(tracker) + "_banned_groups.json"});
}

void BannedGroupChecker::invalidate(const std::string& tracker) {
  std::lock_guard lock(mu_);
  cache_.erase(trackerKey(tracker));
}

Result<std::set<std::string>> BannedGroupChecker::load(const std::string& tracker, std::set<std::string>* partial) {
  std::lock_guard lock(mu_);
  if (auto it = cache_.find(tracker); it != cache_.end()) return it->second;
  std::set<std::string> keys;
  if (registry_) {
    if (auto statics = registry_->LookupBannedGroups(tracker)) {
      for (const auto& name : *statics) {
        if (std::string key = NormalizeBannedReleaseGroup(name); !key.empty()) keys.insert(std::move(key));
      }
    }
  }
  auto read = config::ReadFileBounded(cachePath(tracker), kMaxCacheFileBytes);
  if (!read && read.error().Is(ErrNotFound)) {
    cache_[tracker] = keys;
    return keys;
  }
  if (!read || !read->data) {
    *partial = std::move(keys);
    Error cause = read ? Errorf("{} exceeds {} bytes", cachePath(tracker), kMaxCacheFileBytes) : read.error();
    return Wrap(cause, "trackers: read banned groups");
  }
  auto groups = parseCacheFile(*read->data);
  if (!groups) return Wrap(groups.error(), "trackers: unmarshal banned groups");
  for (auto piece : Split(*groups, ",")) {
    if (std::string key = NormalizeBannedReleaseGroup(piece); !key.empty()) keys.insert(std::move(key));
  }
  cache_[tracker] = keys;
  return keys;
}

Result<bool> BannedGroupChecker::IsBanned(std::string_view tracker, std::string_view group) {
  const std::string name = trackerKey(tracker);
  const std::string key = NormalizeBannedReleaseGroup(group);
  if (name.empty() || key.empty()) return false;
  std::set<std::string> partial;
  auto keys = load(name, &partial);
  if (keys) return keys->contains(key);
  if (partial.contains(key)) return true;
  return keys.error();
}

Result<void> BannedGroupChecker::RefreshDynamic(const Context& ctx, const std::vector<std::string>& trackers,
                                                api::Logger* logger, const config::Config& cfg) {
  BannedGroupsFetch fetch = [this](const Context& c, const std::string& tracker, const config::Config& conf) {
    if (!registry_) return Result<DynamicBannedGroups>(ErrBannedGroupsRefreshSkipped);
    return fetchDynamicBannedGroupsWithClient(c, tracker, *registry_, &client_, conf);
  };
  return refreshDynamic(ctx, trackers, logger, cfg, fetch, Time::Now());
}

Result<void> BannedGroupChecker::refreshDynamic(const Context& ctx, const std::vector<std::string>& trackers,
                                                api::Logger* logger, const config::Config& cfg,
                                                const BannedGroupsFetch& fetch, Time now) {
  if (trackers.empty()) return Ok();
  for (const auto& tracker : uniqueBannedGroupTrackers(trackers)) {
    if (!registry_ || !registry_->LookupBannedGroupPolicy(tracker)) continue;
    if (auto err = ctx.Err()) return Wrap(*err, "trackers: refresh banned groups canceled");
    const std::string path = cachePath(tracker);
    if (bannedGroupsCacheFresh(path, kBannedGroupsCacheMaxAge, now)) {
      invalidate(tracker);
      if (logger) logger->Debugf("trackers: banned groups refresh skipped tracker={} decision=cache_fresh", tracker);
      continue;
    }
    auto fetched = fetch(ctx, tracker, cfg);
    if (!fetched) {
      if (fetched.error().Is(ErrBannedGroupsRefreshSkipped)) {
        if (logger) logger->Debugf("trackers: banned groups refresh skipped tracker={} decision=missing_config", tracker);
      } else if (logger) {
        logger->Warnf("trackers: banned groups refresh failed tracker={} decision=cache_fallback err={}", tracker,
                      redaction::RedactValue(fetched.error().message()));
      }
      continue;
    }
    if (auto err = ctx.Err()) return Wrap(*err, "trackers: refresh banned groups canceled");
    if (auto written = writeBannedGroupsCache(path, fetched->Groups, fetched->RawItems); !written) {
      return Wrapf(written.error(), "trackers: write banned groups cache {}", tracker);
    }
    invalidate(tracker);
    if (logger) {
      logger->Debugf("trackers: banned groups cache refreshed tracker={} groups={}", tracker, fetched->Groups.size());
    }
  }
  return Ok();
}

Result<bool> IsBanned(BannedGroupChecker* checker, std::string_view tracker, std::string_view group) {
  if (checker == nullptr) return false;
  return checker->IsBanned(tracker, group);
}

Result<void> RefreshDynamic(BannedGroupChecker* checker, const Context& ctx, const std::vector<std::string>& trackers,
                            api::Logger* logger, const config::Config& cfg) {
  if (checker == nullptr) return Ok();
  return checker->RefreshDynamic(ctx, trackers, logger, cfg);
}

}  // namespace strev::trackers
