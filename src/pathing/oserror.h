// Errors of operating-system calls on paths.
//
// `PathErrorFromErrno` renders "op path: reason" and keeps the errno as the payload
// (`As<PathError>()`); the common conditions are also reachable as sentinels, so callers ask
// `err.Is(ErrNotExist)` however deep the wrap chain is.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace strev::pathing {

inline const Error ErrNotExist = Error::Sentinel("file does not exist");
inline const Error ErrExist = Error::Sentinel("file already exists");
inline const Error ErrPermission = Error::Sentinel("permission denied");
// A name that would leave the directory it is confined to.
inline const Error ErrEscapesRoot = Error::Sentinel("path escapes storage root");
// A path the system cannot take as it stands: one holding a NUL byte, which a system call
// would read only up to that byte, so that a check of the whole text would judge another
// path than the one opened.
inline const Error ErrInvalid = Error::Sentinel("invalid argument");
// A path or one of its names longer than the file system allows.
inline const Error ErrNameTooLong = Error::Sentinel("file name too long");

struct PathError {
  std::string Op;
  std::string Path;
  int Errno = 0;  // 0 when the cause is not a system error
};

// "op path: <system message>", wrapping ErrNotExist, ErrExist or ErrPermission when the
// errno means one of them.
Error PathErrorFromErrno(std::string_view op, std::string_view path, int err);
// "op path: <cause>", wrapping cause; `err` is the errno behind it, if any.
Error PathErrorOf(std::string_view op, std::string_view path, Error cause, int err = 0);

// Whether a path holds a NUL byte.
bool HasNul(std::string_view path);
// "op "path": invalid argument" (the path quoted, its NUL bytes escaped), wrapping ErrInvalid.
Error NulPathError(std::string_view op, std::string_view path);

// The errno a PathError in the chain carries, or 0.
int ErrnoOf(const Error& err);

}  // namespace strev::pathing
