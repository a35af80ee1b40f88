// The typed errors of tracker authentication that the core's failure classification
// recognises: a tracker asks for a login, or for a second factor. The tracker-auth service
// raises them; here they are the payloads such an error carries.
#pragma once

#include <string>

#include "base/error.h"

namespace strev::core {

struct AuthRequiredError {
  std::string Tracker;
};
struct Needs2FAError {
  std::string Tracker;
};

// "<tracker>: authentication required" and "<tracker>: two-factor code required".
Error NewAuthRequiredError(std::string tracker);
Error NewNeeds2FAError(std::string tracker);

}  // namespace strev::core
