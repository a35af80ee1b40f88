#include "pathing/pathing.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/strings.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/platform.h"

namespace strev::pathing {
namespace {

// The trimmed path, cleaned, made absolute and cleaned again; nothing for a blank path, one
// that holds a NUL byte or one that cannot be made absolute.
std::optional<std::string> CleanAbs(std::string_view path) {
  if (IsBlank(path) || HasNul(path)) return std::nullopt;
  auto abs = filepath::Abs(filepath::Clean(TrimSpace(path)));
  if (!abs) return std::nullopt;
  return filepath::Clean(*abs);
}

// The trimmed path made absolute as the kernel will walk it: ".." elements stay, because
// after a symbolic link they lead to the parent of the link's target, not back to the
// directory that holds the link.
std::optional<std::string> KernelAbs(std::string_view path) {
  const std::string_view trimmed = TrimSpace(path);
  if (filepath::IsAbs(trimmed)) return std::string(trimmed);
  auto cwd = filepath::Abs(".");
  if (!cwd) return std::nullopt;
  return *cwd + "/" + std::string(trimmed);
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

// The final path of the deepest existing part of an absolute `path`, read as the kernel
// reads it (every link resolved where it stands, ".." applied to what the link led to), with
// the missing elements joined back on. Fails when an existing part cannot be resolved (a
// dangling link, an access error, a name too long), when a missing element is followed by
// ".." (the kernel could not walk through it), or when nothing up to the root exists.
Result<std::string> EvalExistingPrefix(std::string_view path) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  auto prefix_of = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      out += '/';
      out.append(parts[i]);
    }
    return out.empty() ? std::string("/") : out;
  };
  size_t existing = parts.size();
  std::string resolved;
  for (;;) {
    const std::string current = prefix_of(existing);
    auto final_path = platform::FinalPath(current);
    if (final_path) {
      resolved = std::move(*final_path);
      break;
    }
    if (!final_path.error().Is(ErrNotExist) || existing == 0) return final_path.error();
    auto exists = platform::ExistsNoFollow(current);
    if (!exists) return exists.error();
    if (*exists) return final_path.error();
    --existing;
  }
  for (size_t i = existing; i < parts.size(); ++i) {
    if (parts[i] == "..") return PathErrorFromErrno("resolve", path, ENOENT);
    resolved = filepath::Join({resolved, parts[i]});
  }
  return filepath::Clean(resolved);
}

// The resolved forms when `path` lies within `root`; nothing when it lies outside, lexically
// or once resolved; an error when a part that exists cannot be resolved or a path holds a
// NUL byte.
Result<std::optional<ResolvedWithinRoot>> Resolve(std::string_view root, std::string_view path) {
  if (HasNul(root)) return NulPathError("resolve", root);
  if (HasNul(path)) return NulPathError("resolve", path);
  auto abs_root = CleanAbs(root);
  auto abs_path = CleanAbs(path);
  if (!abs_root || !abs_path) return std::optional<ResolvedWithinRoot>();
  if (!IsWithinCleanRoot(*abs_root, *abs_path)) return std::optional<ResolvedWithinRoot>();
  auto kernel_root = KernelAbs(root);
  auto kernel_path = KernelAbs(path);
  if (!kernel_root || !kernel_path) return std::optional<ResolvedWithinRoot>();
  std::string resolved_root = TRY(EvalExistingPrefix(*kernel_root));
  std::string resolved_path = TRY(EvalExistingPrefix(*kernel_path));
  if (!IsWithinCleanRoot(resolved_root, resolved_path)) return std::optional<ResolvedWithinRoot>();
  return std::optional<ResolvedWithinRoot>(ResolvedWithinRoot{std::move(resolved_root), std::move(resolved_path)});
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
  auto kernel_a = KernelAbs(a);
  auto kernel_b = KernelAbs(b);
  if (!kernel_a || !kernel_b) return false;
  auto resolved_a = EvalExistingPrefix(*kernel_a);
  auto resolved_b = EvalExistingPrefix(*kernel_b);
  return resolved_a && resolved_b && SameCleanPath(*resolved_a, *resolved_b);
}

std::optional<ResolvedWithinRoot> ResolveWithinRoot(std::string_view root, std::string_view path) {
  auto resolved = Resolve(root, path);
  if (!resolved) return std::nullopt;
  return std::move(*resolved);
}

bool IsWithinRoot(std::string_view root, std::string_view path) { return ResolveWithinRoot(root, path).has_value(); }

Result<File> OpenFileWithinRoot(std::string_view root, std::string_view name, int flags, unsigned permission) {
  constexpr std::string_view kOp = "open within root";
  if (HasNul(root) || HasNul(name)) return NulPathError(kOp, name);
  auto checked = Resolve(root, name);
  // A name the file system cannot hold says so; every other failure to place the name inside
  // the root is refused as outside it.
  if (!checked && ErrnoOf(checked.error()) == ENAMETOOLONG) {
    return PathErrorOf(kOp, name, ErrNameTooLong, ENAMETOOLONG);
  }
  if (!checked || !*checked) return PathErrorOf(kOp, name, ErrPermission);
  const ResolvedWithinRoot* resolved = &**checked;
  auto dir = platform::RootDirectory::Open(resolved->Root);
  if (!dir) return Wrap(dir.error(), "open storage root");
  auto relative = filepath::Rel(resolved->Root, resolved->Path);
  if (!relative) return Wrap(relative.error(), "relative storage path");
  auto file = dir->OpenFile(*relative, flags, permission);
  if (!file) return Wrap(file.error(), "open storage file");
  return std::move(*file);
}

}  // namespace strev::pathing
