// Opening a path below a directory descriptor without leaving the directory's tree.
#pragma once

#include <string_view>

#include "base/result.h"

namespace strev::pathing::internal {

enum class BeneathStrategy {
  // The kernel's confined resolution (openat2 with RESOLVE_BENEATH) when the kernel has it,
  // else the component walk.
  kAuto,
  // Resolve one component at a time through held directory descriptors, following links
  // by hand. Selectable so both ways are proved on one kernel.
  kWalk,
};

// Opens `relative` below `dirfd` with the open(2) `flags` (O_CLOEXEC is always added) and
// `mode`; returns the new descriptor. ".." may not climb above `dirfd`; absolute names and
// links whose targets are absolute or climb above `dirfd` fail wrapping ErrEscapesRoot.
// Other failures are path errors with the system's errno.
Result<int> OpenBeneath(int dirfd, std::string_view relative, int flags, unsigned mode,
                        BeneathStrategy strategy = BeneathStrategy::kAuto);

}  // namespace strev::pathing::internal
