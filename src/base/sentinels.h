// Sentinel errors shared by the store, the configuration code and their callers, matched by
// identity anywhere in a wrap chain.
#pragma once

#include "base/error.h"

namespace strev {

// A stored item does not exist. The store returns it unwrapped.
inline const Error ErrNotFound = Error::Sentinel("not found");
// A blank key, an invalid record or a contradictory argument.
inline const Error ErrInvalidInput = Error::Sentinel("invalid input");
// A torrent that a client holds failed the piece verification the user asked for with a
// forced recheck.
inline const Error ErrExplicitClientRecheckFailed = Error::Sentinel("explicit client recheck failed");

}  // namespace strev
