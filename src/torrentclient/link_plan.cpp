#include "torrentclient/link_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "base/strings.h"
#include "metainfo/metainfo.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"
#include "torrentclient/link_tree.h"

namespace strev::torrentclient {

namespace fp = pathing::filepath;

namespace {

std::optional<Error> PlanContextError(const Context& ctx) {
  if (!ctx.Done()) return std::nullopt;
  return Wrap(ctx.Err().value_or(ErrCanceled), "torrent link planning canceled");
}

bool HasVolumeName(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

std::string SlashJoin(const std::vector<std::string>& parts) { return Join(parts, "/"); }

}  // namespace

Result<void> SafeTorrentLinkComponent(std::string_view c) {
  if (c.empty() || c == "." || c == ".." || fp::IsAbs(c) || HasVolumeName(c) || c.find('/') != std::string_view::npos ||
      c.find('\\') != std::string_view::npos) {
    return Errorf("unsafe component {}", Quote(c));
  }
  return {};
}

Result<void> SafeTorrentLinkPath(const std::vector<std::string>& components) {
  if (components.empty()) return Error::New("empty torrent file path");
  for (const auto& c : components) TRY(SafeTorrentLinkComponent(c));
  return {};
}

Result<std::vector<SourceLinkCandidate>> SourceLinkCandidates(const Context& ctx, const api::ClientSubject& subject) {
  auto source = std::string(TrimSpace(subject.SourcePath));
  if (source.empty()) return Error::New("source path is required for torrent link staging");
  auto abs = AbsLocalPath("torrent link source", source);
  if (!abs) return abs.error();
  if (auto e = PlanContextError(ctx)) return *e;
  struct stat st {};
  if (::stat(abs->c_str(), &st) != 0) {
    return Wrap(pathing::PathErrorFromErrno("stat", *abs, errno), "stat torrent link source");
  }
  std::vector<SourceLinkCandidate> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& path, const std::string& rel) -> Result<void> {
    if (auto e = PlanContextError(ctx)) return *e;
    auto p = AbsLocalPath("torrent link candidate", path);
    if (!p) return p.error();
    struct stat cst {};
    if (::stat(p->c_str(), &cst) != 0) {
      return Wrap(pathing::PathErrorFromErrno("stat", *p, errno), "stat torrent link candidate");
    }
    if (!S_ISREG(cst.st_mode)) return {};
    if (!seen.insert(ToLower(*p)).second) return {};
    out.push_back({*p, fp::Clean(rel), fp::Base(*p), static_cast<int64_t>(cst.st_size), false});
    return {};
  };
  if (!S_ISDIR(st.st_mode)) {
    TRY(add(*abs, fp::Base(*abs)));
    return out;
  }
  auto walked = WalkTree(*abs, [&](const std::string& path, const struct stat* info,
                                   const std::optional<Error>& err) -> Result<void> {
    if (err) return Wrap(*err, "walk torrent link source");
    if (auto e = PlanContextError(ctx)) return *e;
    if (S_ISDIR(info->st_mode)) return {};
    auto rel = fp::Rel(*abs, path);
    if (!rel) return Wrap(rel.error(), "torrent link source relative path");
    return add(path, *rel);
  });
  if (!walked) return Wrap(walked.error(), "walk torrent link candidates");
  if (auto e = PlanContextError(ctx)) return *e;
  return out;
}

Result<LinkMatch> MatchSourceLinkCandidateWithCaseFold(const Context& ctx, std::vector<SourceLinkCandidate>& candidates,
                                                       std::string_view wanted, int64_t length) {
  auto want_path = fp::Clean(wanted);
  auto want_name = fp::Base(want_path);
  struct Rule {
    const char* name;
    std::function<bool(const SourceLinkCandidate&)> test;
  };
  const Rule rules[] = {
      {"path_size", [&](const auto& c) { return c.size == length && EqualFold(fp::Clean(c.rel), want_path); }},
      {"name_size", [&](const auto& c) { return c.size == length && EqualFold(c.name, want_name); }},
      {"unique_size", [&](const auto& c) { return c.size == length; }},
  };
  for (const auto& rule : rules) {
    if (auto e = PlanContextError(ctx)) return *e;
    SourceLinkCandidate* found = nullptr;
    int count = 0;
    for (auto& c : candidates) {
      if (auto e = PlanContextError(ctx)) return *e;
      if (c.used || !rule.test(c)) continue;
      ++count;
      found = &c;
    }
    if (count == 1) {
      found->used = true;
      return LinkMatch{found, rule.name};
    }
  }
  return Errorf("no unique source match with length={}", length);
}

Result<TorrentLinkPlan> BuildTorrentLinkPlan(const Context& ctx, const std::string& torrent_path,
                                             const api::ClientSubject& subject) {
  if (auto e = PlanContextError(ctx)) return *e;
  auto meta = metainfo::LoadFromFile(torrent_path);
  if (auto e = PlanContextError(ctx)) return *e;
  if (!meta) return Wrap(meta.error(), "load injected torrent metainfo");
  metainfo::Info info;
  auto decoded = bencode::Unmarshal(meta->InfoBytes.view(), &info);
  if (auto e = PlanContextError(ctx)) return *e;
  if (!decoded) return Wrap(decoded.error(), "decode injected torrent info");
  TorrentLinkPlan plan;
  plan.root = info.BestName();
  if (auto safe = SafeTorrentLinkComponent(plan.root); !safe) return Wrap(safe.error(), "injected torrent root");
  auto candidates = SourceLinkCandidates(ctx, subject);
  if (!candidates) return candidates.error();
  if (candidates->empty()) return Error::New("no regular source files available for injected torrent");
  plan.multiFile = !info.Files.empty();
  std::vector<metainfo::FileInfo> files;
  bool v2_only = info.MetaVersion != 0 && info.MetaVersion != 1 && info.Files.empty() && info.Length == 0 &&
                 info.Pieces.empty();
  if (!v2_only) {
    if (!info.Files.empty()) {
      files = info.Files;
    } else {
      metainfo::FileInfo single;
      single.Length = info.Length;
      files.push_back(single);
    }
  }
  for (const auto& f : files) {
    if (auto e = PlanContextError(ctx)) return *e;
    if (f.Attr.find('p') != std::string::npos) {
      ++plan.paddingFiles;
      continue;
    }
    std::string wanted, dest_rel;
    if (plan.multiFile) {
      const auto& components = f.BestPath();
      if (auto safe = SafeTorrentLinkPath(components); !safe) return Wrap(safe.error(), "injected torrent file path");
      wanted = SlashJoin(components);
      std::vector<std::string> dest{plan.root};
      dest.insert(dest.end(), components.begin(), components.end());
      dest_rel = SlashJoin(dest);
    } else {
      wanted = dest_rel = plan.root;
    }
    auto chosen = MatchSourceLinkCandidateWithCaseFold(ctx, *candidates, wanted, f.Length);
    if (!chosen) return Wrapf(chosen.error(), "map injected torrent file {}", Quote(wanted));
    plan.files.push_back({chosen->candidate->path, dest_rel, f.Length, chosen->rule});
  }
  if (plan.files.empty()) return Error::New("injected torrent has no non-padding files");
  if (auto e = PlanContextError(ctx)) return *e;
  return plan;
}

Error RollbackTorrentLinkPlan(const std::string& tracker_dir, const std::vector<std::string>& created, Error cause) {
  std::vector<Error> collected;
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (!pathing::IsWithinRoot(tracker_dir, *it)) {
      collected.push_back(Error::New("torrent link rollback destination escapes tracker directory"));
      continue;
    }
    if (::unlink(it->c_str()) != 0 && errno != ENOENT) {
      // A directory link target is a directory only when followed; unlink removes the link.
      collected.push_back(Wrap(pathing::PathErrorFromErrno("remove", *it, errno), "remove staged torrent link"));
    }
  }
  if (collected.empty()) return cause;
  std::vector<Error> all{cause};
  all.insert(all.end(), collected.begin(), collected.end());
  return Wrap(Join(std::move(all)), "rollback failed");
}

Result<void> CreateTorrentLinkPlan(const Context& ctx, const std::string& tracker_dir, std::string_view mode,
                                   const TorrentLinkPlan& plan, const ReflinkFunc& reflink) {
  std::vector<std::string> created;
  for (const auto& f : plan.files) {
    auto dest = fp::Join({tracker_dir, f.destRel});
    if (!pathing::IsWithinRoot(tracker_dir, dest)) {
      return RollbackTorrentLinkPlan(tracker_dir, created,
                                     Error::New("torrent link destination escapes tracker directory"));
    }
    auto existed = PathExists(dest);
    if (!existed) return RollbackTorrentLinkPlan(tracker_dir, created, Wrap(existed.error(), "stat staged torrent file"));
    if (auto linked = CreateLinkTree(ctx, f.sourcePath, dest, mode, reflink); !linked) {
      return RollbackTorrentLinkPlan(tracker_dir, created,
                                     Wrapf(linked.error(), "create metainfo-shaped {} link", mode));
    }
    if (!*existed) created.push_back(dest);
    struct stat st {};
    if (::stat(dest.c_str(), &st) != 0) {
      return RollbackTorrentLinkPlan(
          tracker_dir, created,
          Wrap(pathing::PathErrorFromErrno("stat", dest, errno), "validate staged torrent file"));
    }
    if (!S_ISREG(st.st_mode) || st.st_size != f.length) {
      return RollbackTorrentLinkPlan(
          tracker_dir, created,
          Errorf("staged torrent file size mismatch: expected={} actual={}", f.length, static_cast<int64_t>(st.st_size)));
    }
  }
  return {};
}

}  // namespace strev::torrentclient
