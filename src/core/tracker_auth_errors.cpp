#include "core/tracker_auth_errors.h"

#include <fmt/format.h>

namespace strev::core {

Error NewAuthRequiredError(std::string tracker) {
  std::string message = fmt::format("{}: authentication required", tracker);
  return Error::Typed(AuthRequiredError{std::move(tracker)}, std::move(message));
}

Error NewNeeds2FAError(std::string tracker) {
  std::string message = fmt::format("{}: two-factor code required", tracker);
  return Error::Typed(Needs2FAError{std::move(tracker)}, std::move(message));
}

}  // namespace strev::core
