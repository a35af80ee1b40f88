// Small list helpers shared by the contract records.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

namespace strev::api::internal {

// The items of a list that may be absent; an absent list has none.
template <class T>
const std::vector<T>& Items(const std::optional<std::vector<T>>& list) {
  static const std::vector<T> none;
  return list ? *list : none;
}

// Whether `list` holds an element equal to `value`.
template <class T, class U>
bool Lists(const std::vector<T>& list, const U& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace strev::api::internal
