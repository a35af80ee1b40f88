// The path rules of a history deletion: which stored sources belong to a deleted path, which
// targets lie strictly inside a data directory, and the removal of one target.
#include <fmt/format.h>

#include "base/strings.h"
#include "core/history.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"

namespace strev::core {

namespace filepath = pathing::filepath;

bool releasePathRelated(historyFilesystem& fs, std::string_view base, std::string_view other) {
  const std::string_view b = TrimSpace(base);
  const std::string_view o = TrimSpace(other);
  if (b.empty() || o.empty()) return false;
  if (pathing::SamePath(b, o)) return true;
  auto info = fs.Stat(b);
  if (!info) {
    if (!info.error().Is(pathing::ErrNotExist)) return false;
  } else if (!info->is_dir) {
    return false;
  }
  auto abs_base = filepath::Abs(b);
  auto abs_other = filepath::Abs(o);
  if (!abs_base || !abs_other) return false;
  return pathing::IsWithinRoot(*abs_base, *abs_other);
}

bool historyPathsIntersect(std::string_view a, std::string_view b) {
  return pathing::SamePath(a, b) || pathing::IsWithinRoot(b, a) || pathing::IsWithinRoot(a, b);
}

std::vector<std::string> compactStrings(const std::vector<std::string>& list) {
  if (list.empty()) return list;
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const std::string& entry : list) {
    const std::string_view trimmed = TrimSpace(entry);
    if (trimmed.empty()) continue;
    bool seen = false;
    for (const std::string& kept : out) {
      if (kept == trimmed) {
        seen = true;
        break;
      }
    }
    if (!seen) out.emplace_back(trimmed);
  }
  return out;
}

std::string resolveContentTmpRoot(std::string_view tmp_root, std::string_view artifact) {
  const std::string_view trimmed = TrimSpace(artifact);
  if (trimmed.empty()) return "";
  auto abs_artifact = filepath::Abs(trimmed);
  auto abs_root = filepath::Abs(TrimSpace(tmp_root));
  if (!abs_artifact || !abs_root) return "";
  if (!pathing::IsWithinRoot(*abs_root, *abs_artifact)) return "";
  auto rel = filepath::Rel(*abs_root, *abs_artifact);
  if (!rel) return "";
  const std::string first = rel->substr(0, rel->find(filepath::kSeparator));
  if (IsBlank(first) || first == ".") return "";
  return filepath::Join({*abs_root, first});
}

Result<cleanupTarget> inspectCleanupTargetFS(historyFilesystem& fs, std::string_view root, std::string_view target,
                                             bool directories_allowed) {
  const std::string_view trimmed = TrimSpace(target);
  if (trimmed.empty()) return cleanupTarget{};
  auto abs_root = filepath::Abs(TrimSpace(root));
  if (!abs_root) return Wrap(abs_root.error(), "cleanup history artifact: resolve root path");
  auto abs_target = filepath::Abs(trimmed);
  if (!abs_target) return Wrap(abs_target.error(), "cleanup history artifact: resolve target path");
  cleanupTarget out{*abs_target, false};
  if (pathing::SamePath(*abs_target, *abs_root) || !pathing::IsWithinRoot(*abs_root, *abs_target)) return out;
  auto info = fs.Stat(*abs_target);
  if (!info) {
    if (info.error().Is(pathing::ErrNotExist)) return out;
    return Wrap(info.error(), "cleanup history artifact: stat target");
  }
  if (directories_allowed || !info->is_dir) {
    out.removable = true;
    return out;
  }
  return Errorf("cleanup history artifact: target is directory: {}", *abs_target);
}

Result<bool> removeIfWithinRootFS(historyFilesystem& fs, std::string_view root, std::string_view target,
                                  bool directories_allowed) {
  const cleanupTarget inspected = TRY(inspectCleanupTargetFS(fs, root, target, directories_allowed));
  if (!inspected.removable) return false;
  if (directories_allowed) {
    if (auto removed = fs.RemoveAll(inspected.path); !removed) {
      return Wrap(removed.error(), "cleanup history artifact: remove target tree");
    }
    return true;
  }
  if (auto removed = fs.Remove(inspected.path); !removed && !removed.error().Is(pathing::ErrNotExist)) {
    return Wrap(removed.error(), "cleanup history artifact: remove target");
  }
  return !fs.Stat(inspected.path).has_value();
}

Result<bool> removeIfWithinRootsFS(historyFilesystem& fs, const std::vector<std::string>& roots,
                                   std::string_view target, bool directories_allowed) {
  for (const std::string& root : roots) {
    if (IsBlank(root)) continue;
    if (TRY(removeIfWithinRootFS(fs, root, target, directories_allowed))) return true;
  }
  return false;
}

Result<cleanupTarget> ensureRemovableWithinRootsFS(historyFilesystem& fs, const std::vector<std::string>& roots,
                                                   std::string_view target, bool directories_allowed) {
  cleanupTarget last;
  for (const std::string& root : roots) {
    if (IsBlank(root)) continue;
    last = TRY(inspectCleanupTargetFS(fs, root, target, directories_allowed));
    if (last.removable) return last;
  }
  last.removable = false;
  return last;
}

Result<bool> removeHistoryTempDirFS(historyFilesystem& fs, std::string_view tmp_root, std::string_view directory,
                                    const std::vector<std::string>& retained) {
  for (const std::string& artifact : retained) {
    if (pathing::SamePath(directory, artifact) || pathing::IsWithinRoot(directory, artifact)) return false;
  }
  return removeIfWithinRootFS(fs, tmp_root, directory, true);
}

}  // namespace strev::core
