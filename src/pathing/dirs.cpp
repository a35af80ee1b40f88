#include "pathing/dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "pathing/filepath.h"
#include "pathing/oserror.h"

namespace strev::pathing {

Result<void> MkdirAll(std::string_view path, unsigned mode) {
  if (HasNul(path)) return NulPathError("mkdir", path);
  std::string p(path);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return PathErrorFromErrno("mkdir", p, ENOTDIR);
  }
  std::string parent = filepath::Dir(p);
  if (parent != p && parent != ".") TRY(MkdirAll(parent, mode));
  if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    // Created meanwhile by someone else: a directory is what was asked for.
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return PathErrorFromErrno("mkdir", p, err);
  }
  return Ok();
}

}  // namespace strev::pathing
