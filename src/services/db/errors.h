// The store's sentinel errors, matched by identity anywhere in a wrap chain. They are the
// system-wide ones, so callers outside the store match them too.
#pragma once

#include "base/sentinels.h"

namespace strev::db {

// A keyed record does not exist. Returned unwrapped by single-row reads.
using ::strev::ErrNotFound;
// An argument failed validation (a blank key, an invalid record), or a guarded write was refused.
using ::strev::ErrInvalidInput;

}  // namespace strev::db
