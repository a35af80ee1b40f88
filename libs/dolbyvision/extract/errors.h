// The error kinds and failure record of the Dolby Vision extract library.
//
// The four kinds are the root library's own values under this library's names, so `Is`
// matches whichever name a caller uses. Structural failures are `Error` records (a failure
// word in Field, the kind in Err) whose text reads
// "Dolby Vision %s (offset=%d known=%t AU=%d known=%t): %v".
#pragma once

#include "dolbyvision/errors.h"
#include "hevc/errors.h"

namespace strev::dolbyvision::extract {

inline const strev::Error& ErrUnsupported = dolbyvision::ErrUnsupported;
inline const strev::Error& ErrInvalidBitstream = dolbyvision::ErrInvalidBitstream;
inline const strev::Error& ErrIncompleteInput = dolbyvision::ErrIncompleteInput;
inline const strev::Error& ErrResourceLimit = dolbyvision::ErrResourceLimit;

// The failure record; recover it with `err.As<Error>()`.
using Error = hevc::ExtractError;

}  // namespace strev::dolbyvision::extract
