#include "pathing/oserror.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "base/strings.h"

namespace strev::pathing {

Error PathErrorFromErrno(std::string_view op, std::string_view path, int err) {
  std::vector<Error> causes;
  switch (err) {
    case ENOENT:
      causes.push_back(ErrNotExist);
      break;
    case EEXIST:
    case ENOTEMPTY:
      causes.push_back(ErrExist);
      break;
    case EACCES:
    case EPERM:
      causes.push_back(ErrPermission);
      break;
    case ENAMETOOLONG:
      causes.push_back(ErrNameTooLong);
      break;
    default:
      break;
  }
  return Error::Typed(PathError{std::string(op), std::string(path), err},
                      fmt::format("{} {}: {}", op, path, std::strerror(err)), std::move(causes));
}

Error PathErrorOf(std::string_view op, std::string_view path, Error cause, int err) {
  std::string message = fmt::format("{} {}: {}", op, path, cause.message());
  return Error::Typed(PathError{std::string(op), std::string(path), err}, std::move(message), {std::move(cause)});
}

bool HasNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

Error NulPathError(std::string_view op, std::string_view path) {
  std::string message = fmt::format("{} {}: {}", op, Quote(path), ErrInvalid.message());
  return Error::Typed(PathError{std::string(op), std::string(path), EINVAL}, std::move(message), {ErrInvalid});
}

int ErrnoOf(const Error& err) {
  const PathError* p = err.As<PathError>();
  return p ? p->Errno : 0;
}

}  // namespace strev::pathing
