// Joining of errors that may be absent.
#pragma once

#include <initializer_list>
#include <optional>

#include "base/error.h"

namespace strev::discscanner::util {

using MaybeError = std::optional<Error>;

// The present errors joined into one (texts one per line, each part still matchable by `Is`);
// absent when every part is absent, and the error itself when only one is present.
MaybeError JoinErrors(std::initializer_list<MaybeError> errors);

}  // namespace strev::discscanner::util
