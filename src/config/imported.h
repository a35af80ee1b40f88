// What a configuration import returns: a complete configuration and the warnings about what
// the source held that could not be carried over.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/config.h"

namespace strev::config {

// The largest configuration file an import reads: 2 MiB, inclusive.
inline constexpr size_t kMaxImportBytes = 2097152;

struct ImportedConfig {
  Config config;
  std::vector<std::string> warnings;
};

}  // namespace strev::config
