// The SMPTE ST 2084 perceptual quantiser: normalised signal (0 to 1) to luminance in cd/m²
// (0 to 10000) and back. Callers divide a 12-bit code by 4095 before PQToNits and multiply
// the result of NitsToPQ by 4095 for a code. An input outside its range, not-a-number
// included, returns 0 with ErrInvalidCallerMetadata.
#pragma once

#include "base/result.h"

namespace strev::dolbyvision {

Result<double> PQToNits(double signal);
Result<double> NitsToPQ(double nits);

}  // namespace strev::dolbyvision
