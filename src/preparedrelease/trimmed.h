// Small text helpers shared by the files of this module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"

namespace strev::preparedrelease {

// The value without surrounding white space as a one-element list; empty when nothing is left.
inline std::vector<std::string> oneTrimmed(std::string_view value) {
  std::string trimmed(TrimSpace(value));
  if (trimmed.empty()) return {};
  return {trimmed};
}

}  // namespace strev::preparedrelease
