#include "releasename/internal/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace strev::releasename::internal {

void Fatal(std::string_view message) {
  std::fprintf(stderr, "releasename: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace strev::releasename::internal
