// Comparing a source path with the canonical path of a verified input.
#pragma once

#include <string>
#include <string_view>

#include "base/strings.h"
#include "pathing/filepath.h"
#include "pathing/pathing.h"

namespace strev::releaseworkflow {

// The verifier records an input under its canonical source key (the cleaned path, case
// folded), so one source spelled in other letter case is one input. A path names that input
// when it is the same location or has that key; comparing locations alone would refuse every
// mixed-case path on a case-sensitive file system.
inline bool namesVerifiedInput(std::string_view canonical_path, std::string_view path) {
  if (pathing::SamePath(canonical_path, path)) return true;
  const std::string_view trimmed = TrimSpace(path);
  return !trimmed.empty() && TrimSpace(canonical_path) == ToLower(pathing::filepath::Clean(trimmed));
}

}  // namespace strev::releaseworkflow
