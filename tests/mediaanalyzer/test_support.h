// Readable failure output for the field model's records.
#pragma once

#include <ostream>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

inline void PrintTo(const Field& f, std::ostream* os) { *os << "{\"" << f.Name << "\", \"" << f.Value << "\"}"; }

}  // namespace strev::mediaanalyzer
