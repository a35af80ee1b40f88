// Result<T>: a value or the Error that explains why there is none.
//
// Result derives from std::expected<T, Error> only to let an Error convert implicitly, so a
// failing path reads `return Wrap(err, "load");`. TRY(expr) yields the value of a Result or
// returns its error from the enclosing function unchanged.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "base/error.h"

namespace strev {

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result(const Error& error) : Base(std::unexpect, error) {}
  Result(Error&& error) : Base(std::unexpect, std::move(error)) {}
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

// The success value of a Result<void>.
inline Result<void> Ok() { return {}; }

namespace detail {
template <class T>
T TryUnwrap(std::expected<T, Error>&& result) {
  return std::move(*result);
}
inline void TryUnwrap(std::expected<void, Error>&&) {}
}  // namespace detail

}  // namespace strev

// Yields the value of a Result expression, or returns its Error from the enclosing function.
#define TRY(expr)                                                          \
  ({                                                                       \
    auto strev_try_result_ = (expr);                                       \
    if (!strev_try_result_.has_value()) {                                  \
      return ::strev::Error(std::move(strev_try_result_).error());         \
    }                                                                      \
    ::strev::detail::TryUnwrap(std::move(strev_try_result_));              \
  })
