#include "torrentclient/link_staging.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/sentinels.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"
#include "redaction/redaction.h"
#include "torrentclient/link_plan.h"
#include "torrentclient/link_tree.h"
#include "torrentclient/service.h"

namespace strev::torrentclient {

namespace fp = pathing::filepath;

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "X:" of a drive path or "//server/share" of a share path in slash form; "" otherwise.
std::string WindowsVolume(std::string_view slash) {
  if (slash.size() >= 2 && IsLetter(slash[0]) && slash[1] == ':') return std::string(slash.substr(0, 2));
  if (HasPrefix(slash, "//")) {
    auto server_end = slash.find('/', 2);
    if (server_end == std::string_view::npos) return std::string(slash);
    auto share_end = slash.find('/', server_end + 1);
    return std::string(slash.substr(0, share_end));
  }
  return "";
}

// A path in slash form, made absolute unless it already is in either platform's sense.
std::string MappingForm(std::string_view path) {
  auto slash = std::string(TrimSpace(path));
  for (auto& c : slash) {
    if (c == '\\') c = '/';
  }
  bool share = HasPrefix(slash, "//");
  slash = fp::Clean(slash);
  if (share) slash = "/" + slash;  // Clean folds the leading pair of slashes
  if (!WindowsVolume(slash).empty() || fp::IsAbs(slash)) return slash;
  auto abs = fp::Abs(slash);
  return abs ? *abs : slash;
}

std::string SlashParent(const std::string& slash) {
  auto pos = slash.rfind('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  auto parent = slash.substr(0, pos);
  if (parent.size() == 2 && parent[1] == ':') parent += "/";
  return parent;
}

// The volume of a local path: its drive or share, or else the device of its nearest existing
// ancestor, so hard links and clones are tried only where the system can make them.
std::string VolumeOf(const std::string& abs) {
  if (auto v = WindowsVolume(abs); !v.empty()) return v;
  std::string p = abs;
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return "dev:" + std::to_string(st.st_dev);
    auto parent = fp::Dir(p);
    if (parent == p) return "";
    p = parent;
  }
}

}  // namespace

Result<void> LinkStagingCleanup::Run() const {
  auto tracker_dir = AbsLocalPath("link staging tracker dir", TrackerDir);
  if (!tracker_dir) return tracker_dir.error();
  auto dest = AbsLocalPath("link staging destination", Dest);
  if (!dest) return dest.error();
  if (!pathing::IsWithinRoot(*tracker_dir, *dest) || pathing::SamePath(*tracker_dir, *dest)) {
    return Wrap(ErrInvalidInput, "link staging cleanup destination escapes tracker dir");
  }
  struct stat st {};
  if (::lstat(dest->c_str(), &st) == 0) {
    std::error_code ec;
    std::filesystem::remove_all(*dest, ec);  // removes links, never what they point at
    if (ec) return Wrap(pathing::PathErrorFromErrno("remove", *dest, ec.value()), "remove staged destination");
  } else if (errno != ENOENT) {
    return Wrap(pathing::PathErrorFromErrno("lstat", *dest, errno), "stat staged destination");
  }
  if (!RemoveTrackerDir) return {};
  DIR* d = ::opendir(tracker_dir->c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return {};
    return Wrap(pathing::PathErrorFromErrno("open", *tracker_dir, errno), "list staged tracker dir");
  }
  bool empty = true;
  while (auto* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") empty = false;
  }
  ::closedir(d);
  if (!empty) return {};
  if (::rmdir(tracker_dir->c_str()) != 0 && errno != ENOENT) {
    return Wrap(pathing::PathErrorFromErrno("remove", *tracker_dir, errno), "remove staged tracker dir");
  }
  return {};
}

std::vector<std::string> NonEmptyClientPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    auto t = TrimSpace(p);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

std::vector<PathMappingPair> PathMappingPairs(const std::vector<std::string>& locals,
                                              const std::vector<std::string>& remotes) {
  std::vector<PathMappingPair> out;
  for (size_t i = 0; i < std::min(locals.size(), remotes.size()); ++i) {
    auto l = TrimSpace(locals[i]), r = TrimSpace(remotes[i]);
    if (l.empty() || r.empty()) continue;
    out.push_back({std::string(l), std::string(r)});
  }
  return out;
}

std::optional<std::string> RelativePathUnderRoot(std::string_view root, std::string_view path) {
  auto r = MappingForm(root), p = MappingForm(path);
  // A path of another machine's drive or share cannot be resolved here: letter case is
  // ignored, as that system does.
  if (!WindowsVolume(r).empty() || !WindowsVolume(p).empty()) {
    if (EqualFold(r, p)) return ".";
    auto prefix = HasSuffix(r, "/") ? r : r + "/";
    if (p.size() > prefix.size() && EqualFold(p.substr(0, prefix.size()), prefix)) return p.substr(prefix.size());
    return std::nullopt;
  }
  auto resolved = pathing::ResolveWithinRoot(r, p);
  if (!resolved) return std::nullopt;
  // Lexical forms first (they keep the caller's spelling), the resolved ones when only
  // resolution puts the path below the root.
  for (const auto& [a, b] : {std::pair{r, p}, std::pair{resolved->Root, resolved->Path}}) {
    if (EqualFold(a, b)) return ".";
    auto prefix = a == "/" ? a : a + "/";
    if (b.size() > prefix.size() && EqualFold(b.substr(0, prefix.size()), prefix)) return b.substr(prefix.size());
  }
  auto rel = fp::Rel(resolved->Root, resolved->Path);
  if (!rel) return std::nullopt;
  return *rel;
}

std::optional<std::string> MappedRemotePath(std::string_view path, const std::vector<std::string>& locals,
                                            const std::vector<std::string>& remotes) {
  if (IsBlank(path)) return std::nullopt;
  std::optional<std::string> best;
  size_t best_weight = 0;
  for (const auto& pair : PathMappingPairs(locals, remotes)) {
    auto rel = RelativePathUnderRoot(pair.local, path);
    if (!rel) continue;
    auto weight = MappingForm(pair.local).size();
    if (best && weight <= best_weight) continue;
    best_weight = weight;
    best = *rel == "." ? pair.remote : fp::Join({pair.remote, *rel});
  }
  return best;
}

std::string QbitSavePath(std::string_view dir) {
  auto t = std::string(TrimSpace(dir));
  if (t.empty()) return "";
  for (auto& c : t) {
    if (c == '\\') c = '/';
  }
  bool share = HasPrefix(t, "//");
  t = fp::Clean(t);
  if (share) t = "/" + t;
  if (!HasSuffix(t, "/")) t += "/";
  return t;
}

namespace {
// A lone listed file (no keep-folder), trimmed and absolute in either platform's sense.
std::optional<std::string> LoneListedFile(const api::ClientSubject& subject) {
  if (subject.FileList.size() != 1 || subject.KeepFolder) return std::nullopt;
  auto f = std::string(TrimSpace(subject.FileList[0]));
  if (f.empty()) return std::nullopt;
  auto slash = f;
  for (auto& c : slash) {
    if (c == '\\') c = '/';
  }
  if (!fp::IsAbs(slash) && WindowsVolume(slash).empty()) return std::nullopt;
  return f;
}
}  // namespace

Result<std::string> SourcePathForQbitSavePath(const api::ClientSubject& subject) {
  if (auto lone = LoneListedFile(subject)) return MappingForm(*lone);
  auto source = TrimSpace(subject.SourcePath);
  if (!source.empty()) return MappingForm(source);
  return Wrap(ErrInvalidInput,
              "prepared source path is required for qBittorrent save path; torrent artifact path or URL does not "
              "replace it");
}

Result<std::string> SourcePathForLinking(const api::ClientSubject& subject) {
  if (auto lone = LoneListedFile(subject)) {
    struct stat st {};
    if (::stat(lone->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return AbsLocalPath("linking candidate", *lone);
  }
  auto source = std::string(TrimSpace(subject.SourcePath));
  if (source.empty()) return ErrInvalidInput;
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    if (errno == ENOENT) return ErrNotFound;
    return Wrap(pathing::PathErrorFromErrno("stat", source, errno), "stat linking source");
  }
  return AbsLocalPath("linking source", source);
}

Result<QbitSavePathResult> QbitSavePathForSource(const std::vector<std::string>& locals,
                                                 const std::vector<std::string>& remotes,
                                                 const api::ClientSubject& subject) {
  auto source = SourcePathForQbitSavePath(subject);
  if (!source) return source.error();
  if (auto mapped = MappedRemotePath(*source, locals, remotes)) {
    auto slash = *mapped;
    for (auto& c : slash) {
      if (c == '\\') c = '/';
    }
    return QbitSavePathResult{QbitSavePath(SlashParent(fp::Clean(slash))), true};
  }
  return QbitSavePathResult{QbitSavePath(SlashParent(*source)), false};
}

Result<std::vector<std::string>> LinkedFolderCandidates(std::string_view source, const std::vector<std::string>& folders,
                                                        std::string_view mode) {
  auto configured = NonEmptyClientPaths(folders);
  if (configured.empty()) return ErrInvalidInput;
  auto src = AbsLocalPath("linking source", source);
  if (!src) return src.error();
  auto src_volume = VolumeOf(*src);
  std::vector<std::string> all, same;
  for (const auto& folder : configured) {
    auto abs = AbsLocalPath("linked folder", folder);
    if (!abs) continue;
    all.push_back(*abs);
    if (EqualFold(VolumeOf(*abs), src_volume)) same.push_back(*abs);
  }
  if (all.empty()) return ErrInvalidInput;
  if (mode == "hardlink" || mode == "reflink") {
    if (same.empty()) return ErrNotFound;
    return same;
  }
  if (same.empty()) return all;
  auto out = same;
  for (const auto& f : all) {
    bool dup = false;
    for (const auto& o : out) dup = dup || EqualFold(o, f);
    if (!dup) out.push_back(f);
  }
  return out;
}

Result<std::string> SanitizeTrackerLinkDirName(std::string_view name) {
  auto t = std::string(TrimSpace(name));
  auto slash = t;
  for (auto& c : slash) {
    if (c == '\\') c = '/';
  }
  if (t.empty() || fp::IsAbs(t) || !WindowsVolume(slash).empty()) return ErrInvalidInput;
  auto cleaned = fp::Clean(t);
  if (cleaned == "." || cleaned == "..") return ErrInvalidInput;
  if (cleaned.find('/') != std::string::npos || cleaned.find('\\') != std::string::npos) return ErrInvalidInput;
  return cleaned;
}

// ---- Service ----

std::string Service::TrackerLinkDirName(std::string_view tracker) const {
  auto name = TrimSpace(tracker);
  if (name.empty()) return "UNKNOWN";
  for (const auto& [key, value] : cfg_.Trackers.Trackers) {
    if (!EqualFold(TrimSpace(key), name)) continue;
    auto dir = TrimSpace(value.LinkDirName);
    return std::string(dir.empty() ? TrimSpace(key) : dir);
  }
  return std::string(name);
}

Result<LinkStagingResult> Service::PrepareLinkStaging(const Context& ctx, const std::string& name,
                                                      const config::TorrentClientConfig& client,
                                                      const api::ClientSubject& subject,
                                                      const api::TorrentResult& result) const {
  auto log = logging::FromContext(ctx, logger_);
  auto tracker = std::string(TrimSpace(result.Tracker));
  auto mode = config::LinkingMode(client);
  if (mode.empty()) {
    log->Tracef("clients: {} link staging disabled", name);
    return LinkStagingResult{};
  }
  if (mode != "symlink" && mode != "hardlink" && mode != "reflink") {
    return Errorf("clients: {} linking must be symlink, hardlink, reflink, or empty", name);
  }
  bool fallback = config::FallbackAllowed(client);
  auto source = SourcePathForLinking(subject);
  if (!source) return Wrapf(source.error(), "clients: {} linking source", name);
  auto roots = LinkedFolderCandidates(*source, client.LinkedFolder, mode);
  if (!roots) return Wrapf(roots.error(), "clients: {} linking target", name);
  auto dir_name = SanitizeTrackerLinkDirName(TrackerLinkDirName(tracker));
  if (!dir_name) {
    return Wrapf(dir_name.error(), "clients: {} invalid link staging directory for tracker {}", name, Quote(tracker));
  }
  auto torrent_path = std::string(TrimSpace(result.Path));
  if (torrent_path.empty()) {
    if (!fallback) {
      return Errorf(
          "clients: {} cannot validate {} staging for URL-only torrent; provide a torrent file or enable "
          "allow_fallback for this client",
          name, mode);
    }
    log->Warnf(
        "clients: URL-only linked injection cannot inspect torrent layout client={} tracker={} mode={} "
        "decision=original-path-fallback",
        name, tracker, mode);
    return LinkStagingResult{};
  }
  log->Debugf("clients: inspecting injected torrent layout client={} tracker={} mode={}", name, tracker, mode);
  auto plan = BuildTorrentLinkPlan(ctx, torrent_path, subject);
  if (!plan) {
    if (ctx.Done() || !fallback) return Wrapf(plan.error(), "clients: {} plan {} staging from injected torrent", name, mode);
    log->Warnf(
        "clients: injected torrent layout validation failed client={} tracker={} mode={} "
        "decision=original-path-fallback reason={}",
        name, tracker, mode, redaction::RedactValue(plan.error().message()));
    return LinkStagingResult{};
  }
  log->Debugf("clients: injected torrent layout ready client={} tracker={} root={} files={} padding_files={} multi_file={}",
              name, tracker, Quote(plan->root), plan->files.size(), plan->paddingFiles, plan->multiFile);
  for (const auto& f : plan->files) {
    log->Tracef("clients: injected torrent file mapped client={} tracker={} match={} source={} destination={}", name,
                tracker, f.match, f.sourcePath, f.destRel);
  }
  bool mapping = !PathMappingPairs(client.LocalPath, client.RemotePath).empty();
  bool any_mapped = false;
  std::optional<Error> last;
  for (const auto& root : *roots) {
    auto tracker_dir = fp::Join({root, *dir_name});
    if (!pathing::IsWithinRoot(root, tracker_dir)) {
      last = Wrapf(ErrInvalidInput, "clients: {} link staging directory escapes target", name);
      continue;
    }
    std::string state = "not-configured", save_base = tracker_dir;
    if (mapping) {
      auto remote = MappedRemotePath(tracker_dir, client.LocalPath, client.RemotePath);
      if (!remote) {
        last = Wrapf(ErrInvalidInput, "clients: {} linked staging path is outside configured local_path roots", name);
        log->Debugf(
            "clients: linked torrent path mapping skipped client={} tracker={} mode={} state=no-local-root-match "
            "tracker_dir={}",
            name, tracker, mode, tracker_dir);
        continue;
      }
      state = "matched";
      save_base = *remote;
      any_mapped = true;
      log->Debugf("clients: linked torrent path mapping ready client={} tracker={} mode={} state={} local={} remote={}",
                  name, tracker, mode, state, tracker_dir, *remote);
    }
    auto tracker_existed = PathExists(tracker_dir);
    if (!tracker_existed) {
      last = Wrapf(tracker_existed.error(), "clients: {} stat link staging directory", name);
      continue;
    }
    if (auto made = pathing::MkdirAll(tracker_dir, 0700); !made) {
      last = Wrapf(made.error(), "clients: {} create link target", name);
      continue;
    }
    auto dest = fp::Join({tracker_dir, plan->root});
    if (!pathing::IsWithinRoot(tracker_dir, dest)) {
      last = Wrapf(ErrInvalidInput, "clients: {} link destination escapes target", name);
      continue;
    }
    auto dest_existed = PathExists(dest);
    if (!dest_existed) {
      last = Wrapf(dest_existed.error(), "clients: {} stat link destination", name);
      continue;
    }
    auto created = CreateTorrentLinkPlan(ctx, tracker_dir, mode, *plan, reflink_);
    if (created) {
      LinkStagingResult out;
      if (!*dest_existed) {
        out.Cleanup = std::make_shared<LinkStagingCleanup>(LinkStagingCleanup{tracker_dir, dest, !*tracker_existed});
      }
      out.SavePath = QbitSavePath(save_base);
      out.Files = static_cast<int>(plan->files.size());
      out.Linked = out.LayoutValidated = true;
      out.FilesMatchedByName = true;
      for (const auto& f : plan->files) out.FilesMatchedByName = out.FilesMatchedByName && f.match != "unique_size";
      log->Debugf(
          "clients: linked torrent staging ready client={} tracker={} mode={} files={} layout_validated={} "
          "path_mapping={} save_path={}",
          name, tracker, mode, out.Files, out.LayoutValidated, state, out.SavePath);
      return out;
    }
    if (!*dest_existed) {
      LinkStagingCleanup cleanup{tracker_dir, dest, !*tracker_existed};
      if (auto cleaned = cleanup.Run(); !cleaned) {
        log->Warnf("clients: {} cleanup failed after staged link error target={}: {}", name, root,
                   cleaned.error().message());
      }
    }
    last = Wrapf(created.error(), "clients: {} {} target {}", name, mode, root);
  }
  if (mapping && !any_mapped) {
    log->Warnf(
        "clients: linked torrent path mapping blocked client={} tracker={} mode={} decision=abort "
        "reason=no-local-root-match",
        name, tracker, mode);
    return *last;
  }
  if (fallback) {
    log->Warnf("clients: {} {} failed for {}, falling back to original qbit path: {}", name, mode, *source,
               last ? last->message() : std::string());
    return LinkStagingResult{};
  }
  if (last) return *last;
  return Errorf("clients: {} {} staging found no usable target", name, mode);
}

}  // namespace strev::torrentclient
