#include "discscanner/internal/util/errors.h"

#include <vector>

namespace strev::discscanner::util {

MaybeError JoinErrors(std::initializer_list<MaybeError> errors) {
  std::vector<Error> present;
  for (const MaybeError& err : errors) {
    if (err) present.push_back(*err);
  }
  if (present.empty()) return std::nullopt;
  if (present.size() == 1) return present.front();
  return Join(std::move(present));
}

}  // namespace strev::discscanner::util
