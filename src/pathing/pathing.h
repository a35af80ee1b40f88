// Path identity and root confinement for local paths.
//
// `SamePath` and `IsWithinRoot` are the one rule for "the same location" and "inside a
// directory": they compare lexically first and, when that does not settle it, again after
// resolving the symbolic links and other aliases of the parts of both paths that exist. A path
// that lexically lies inside a root but leads out of it through a link is outside; so is one
// that lexically lies outside. Every write under a managed directory is checked with them
// first, and `OpenFileWithinRoot` makes the check hold at the moment of the open.
//
// None of the predicates fail: a blank path, a path that cannot be made absolute or an
// existing part that cannot be resolved gives false. All functions are safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "pathing/file.h"

namespace strev::pathing {

// Slash-path text: trimmed of surrounding white space (empty stays empty), backslashes
// turned into "/", then cleaned lexically ("." for a path that cleans to nothing).
std::string Clean(std::string_view path);
// The last element of Clean(path): "" for a blank text, "/" for separators only.
std::string Base(std::string_view path);

// True when both paths name the same location.
bool SamePath(std::string_view a, std::string_view b);
// True when `path` is `root` itself or lies below it, lexically and after resolution.
bool IsWithinRoot(std::string_view root, std::string_view path);

struct ResolvedWithinRoot {
  std::string Root;  // the root's final path
  std::string Path;  // the path's final path (its missing tail joined on lexically)
};
// The resolved forms when `path` lies within `root` (the verdict of IsWithinRoot); nothing
// otherwise.
std::optional<ResolvedWithinRoot> ResolveWithinRoot(std::string_view root, std::string_view path);

// Opens `name` (a path, absolute or against the working directory, that must lie within
// `root`) with open(2) flags and permission bits through a handle confined to `root`: a link
// or rename that would lead the open out of the root between the check and the open makes
// the open fail instead. A name outside the root fails with a path error
// "open within root <name>: permission denied" (ErrPermission) and touches nothing. Other
// failures: "open storage root: %w", "relative storage path: %w", "open storage file: %w".
Result<File> OpenFileWithinRoot(std::string_view root, std::string_view name, int flags, unsigned permission);

}  // namespace strev::pathing
