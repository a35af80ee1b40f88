#include "dolbyvision/errors.h"

#include <fmt/format.h>

namespace strev::dolbyvision {

Error ParseError::error() const {
  std::string text = fmt::format("{} at bit {} (known={}): {}", Field, BitOffset, OffsetKnown, Err.message());
  return Error::Typed(*this, std::move(text), {Err});
}

}  // namespace strev::dolbyvision
