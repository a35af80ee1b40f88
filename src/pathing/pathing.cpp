#include "pathing/pathing.h"

#include <algorithm>
#include <vector>

#include "base/strings.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/platform.h"

namespace strev::pathing {
namespace {

// The trimmed path, cleaned, made absolute and cleaned again; nothing for a blank path or
// one that cannot be made absolute.
std::optional<std::string> CleanAbs(std::string_view path) {
  if (IsBlank(path)) return std::nullopt;
  auto abs = filepath::Abs(filepath::Clean(TrimSpace(path)));
  if (!abs) return std::nullopt;
  return filepath::Clean(*abs);
}

std::string Normalized(std::string_view path) { return platform::ComparisonForm(filepath::Clean(path)); }

bool SameVolume(std::string_view a, std::string_view b) {
  return platform::ComparisonForm(platform::VolumeName(a)) == platform::ComparisonForm(platform::VolumeName(b));
}

bool SameCleanPath(std::string_view a, std::string_view b) {
  return SameVolume(a, b) && Normalized(a) == Normalized(b);
}

bool IsWithinCleanRoot(std::string_view root, std::string_view path) {
  if (!SameVolume(root, path)) return false;
  auto rel = filepath::Rel(Normalized(root), Normalized(path));
  if (!rel) return false;
  if (*rel == ".") return true;
  if (*rel == ".." || rel->starts_with("../")) return false;
  return !filepath::IsAbs(*rel);
}

// The final path of the deepest existing part of `path` with the missing elements joined
// back on. Fails when an existing part cannot be resolved (a dangling link, an access error)
// or when nothing up to the root exists.
std::optional<std::string> EvalExistingPrefix(std::string_view path) {
  std::string current = filepath::Clean(path);
  std::vector<std::string> missing;  // leaf first
  std::string resolved;
  for (;;) {
    if (auto final_path = platform::FinalPath(current)) {
      resolved = std::move(*final_path);
      break;
    }
    auto exists = platform::ExistsNoFollow(current);
    if (!exists || *exists) return std::nullopt;
    std::string parent = filepath::Dir(current);
    if (parent == current) return std::nullopt;
    missing.push_back(filepath::Base(current));
    current = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) resolved = filepath::Join({resolved, *it});
  return filepath::Clean(resolved);
}

}  // namespace

std::string Clean(std::string_view path) {
  std::string trimmed(TrimSpace(path));
  if (trimmed.empty()) return "";
  std::replace(trimmed.begin(), trimmed.end(), '\\', '/');
  return filepath::Clean(trimmed);  // slash-path rules: the host separator is "/" too
}

std::string Base(std::string_view path) {
  std::string cleaned = Clean(path);
  if (cleaned.empty()) return "";
  std::string_view view = cleaned;
  while (!view.empty() && view.back() == '/') view.remove_suffix(1);
  if (view.empty()) return "/";
  size_t slash = view.rfind('/');
  if (slash != std::string_view::npos) view.remove_prefix(slash + 1);
  return std::string(view);
}

bool SamePath(std::string_view a, std::string_view b) {
  auto abs_a = CleanAbs(a);
  auto abs_b = CleanAbs(b);
  if (!abs_a || !abs_b) return false;
  if (SameCleanPath(*abs_a, *abs_b)) return true;
  auto resolved_a = EvalExistingPrefix(*abs_a);
  auto resolved_b = EvalExistingPrefix(*abs_b);
  return resolved_a && resolved_b && SameCleanPath(*resolved_a, *resolved_b);
}

std::optional<ResolvedWithinRoot> ResolveWithinRoot(std::string_view root, std::string_view path) {
  auto abs_root = CleanAbs(root);
  auto abs_path = CleanAbs(path);
  if (!abs_root || !abs_path) return std::nullopt;
  if (!IsWithinCleanRoot(*abs_root, *abs_path)) return std::nullopt;
  auto resolved_root = EvalExistingPrefix(*abs_root);
  auto resolved_path = EvalExistingPrefix(*abs_path);
  if (!resolved_root || !resolved_path) return std::nullopt;
  if (!IsWithinCleanRoot(*resolved_root, *resolved_path)) return std::nullopt;
  return ResolvedWithinRoot{std::move(*resolved_root), std::move(*resolved_path)};
}

bool IsWithinRoot(std::string_view root, std::string_view path) { return ResolveWithinRoot(root, path).has_value(); }

Result<File> OpenFileWithinRoot(std::string_view root, std::string_view name, int flags, unsigned permission) {
  auto resolved = ResolveWithinRoot(root, name);
  if (!resolved) return PathErrorOf("open within root", name, ErrPermission);
  auto dir = platform::RootDirectory::Open(resolved->Root);
  if (!dir) return Wrap(dir.error(), "open storage root");
  auto relative = filepath::Rel(resolved->Root, resolved->Path);
  if (!relative) return Wrap(relative.error(), "relative storage path");
  auto file = dir->OpenFile(*relative, flags, permission);
  if (!file) return Wrap(file.error(), "open storage file");
  return std::move(*file);
}

}  // namespace strev::pathing
