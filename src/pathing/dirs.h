// Directory creation.
#pragma once

#include <string_view>

#include "base/result.h"

namespace strev::pathing {

// Creates the directory and every missing ancestor with `mode` (before the umask). An existing
// directory, also one created meanwhile by someone else, is success; an existing entry that is
// not a directory fails ("mkdir <path>: not a directory"). Existing directories keep their mode.
Result<void> MkdirAll(std::string_view path, unsigned mode);

}  // namespace strev::pathing
