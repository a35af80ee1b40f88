// The host facilities that path identity and root confinement rest on.
//
// Each host has one implementation of these functions (platform_posix.cpp on Linux). Where
// volumes exist (Windows: "C:", "\\host\share") they lead absolute paths and a comparison
// across them never succeeds; where names that differ only in letter case are the same entry,
// comparisons lower-case both sides. On Linux there are no volume names and letter case is
// significant, so two names that differ in case are two different entries.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "pathing/file.h"

namespace strev::pathing::platform {

// The volume name that leads `path`; always "" on Linux.
std::string_view VolumeName(std::string_view path);

// The text under which two clean absolute paths are compared.
std::string ComparisonForm(std::string_view clean_path);

// The final path of an existing entry: every symbolic link and other alias resolved, clean
// and absolute. Fails (wrapping ErrNotExist when a part is missing) for anything else.
Result<std::string> FinalPath(const std::string& path);

// Whether an entry exists under `path`, looked at without following a final link. A missing
// entry is false; any other failure to look is an error.
Result<bool> ExistsNoFollow(const std::string& path);

// A directory handle through which every open stays inside the directory's tree: no ".."
// above it, no absolute name and no symbolic link that leads out of it, however the tree
// changes between the open of the handle and the open through it.
class RootDirectory {
 public:
  static Result<RootDirectory> Open(const std::string& path);

  // Opens `relative` (a relative path below the directory) with open(2) flags and
  // permission bits. A name that would leave the directory fails wrapping ErrEscapesRoot.
  Result<File> OpenFile(std::string_view relative, int flags, unsigned permission) const;

  const std::string& path() const { return handle_.name(); }

 private:
  explicit RootDirectory(File handle) : handle_(std::move(handle)) {}
  File handle_;
};

}  // namespace strev::pathing::platform
