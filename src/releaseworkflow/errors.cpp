#include "releaseworkflow/errors.h"

#include <fmt/format.h>

namespace strev::releaseworkflow {

Error InvalidTransition(std::string_view reason) {
  return Error::Wrapping(fmt::format("{}: {}", ErrInvalidTransition.message(), reason), {ErrInvalidTransition});
}

Error RevisionConflict(std::string_view reason) {
  return Error::Wrapping(fmt::format("{}: {}", ErrRevisionConflict.message(), reason), {ErrRevisionConflict});
}

Error UnavailableStage(std::string_view stage) {
  return Wrap(ErrStageUnavailable, fmt::format("release workflow stage {}", stage));
}

}  // namespace strev::releaseworkflow
