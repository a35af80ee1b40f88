// The deep copy of a contract value through its JSON form: an absent list stays absent and
// an empty one empty; fields the JSON form leaves out are not copied.
#pragma once

#include "base/result.h"
#include "json/codec.h"

namespace strev::preparedrelease {

template <class T>
Result<T> cloneWithJSON(const T& value) {
  auto text = json::Marshal(value);
  if (!text) return Wrap(text.error(), "prepared release: clone value: marshal");
  T out{};
  if (auto decoded = json::Unmarshal(*text, out); !decoded) {
    return Wrap(decoded.error(), "prepared release: clone value: unmarshal");
  }
  return out;
}

}  // namespace strev::preparedrelease
