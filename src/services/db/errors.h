// The store's shared sentinel errors, matched by identity anywhere in a wrap chain.
#pragma once

#include "base/error.h"

namespace strev::db {

// A keyed record does not exist. Returned unwrapped by single-row reads.
inline const Error ErrNotFound = Error::Sentinel("not found");
// An argument failed validation (a blank key, an invalid record), or a guarded write was
// refused.
inline const Error ErrInvalidInput = Error::Sentinel("invalid input");

}  // namespace strev::db
