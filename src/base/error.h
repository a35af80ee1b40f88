// Errors are values that keep their cause.
//
// An Error holds its rendered message, the errors it wraps (usually one), and optionally a
// typed payload. Copies share one immutable node, so an error is identified by that node:
// a sentinel declared once (`inline const Error ErrBusy = Error::Sentinel("...")`) is found
// by `Is` anywhere in a wrap chain. Errors are immutable and safe to share between threads.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace strev {

class Error {
 public:
  // A plain error with the given message.
  static Error New(std::string message);
  // A fixed condition matched by identity. Declare once, return copies.
  static Error Sentinel(std::string message);
  // An error whose message is already rendered and which wraps `causes` (in order).
  static Error Wrapping(std::string message, std::vector<Error> causes);
  // A typed error: `As<P>()` recovers the payload through any number of wraps. The
  // optional cause (often a sentinel) lets callers match either the type or the sentinel.
  template <class P>
  static Error Typed(P payload, std::string message, std::vector<Error> causes = {}) {
    auto holder = std::make_shared<const P>(std::move(payload));
    return Error(std::move(message), std::move(causes), std::static_pointer_cast<const void>(holder),
                 &typeid(P));
  }

  const std::string& message() const;
  // The errors this one wraps, outermost first.
  std::span<const Error> causes() const;

  // True when `target` (by identity) is this error or any error it wraps, depth first.
  bool Is(const Error& target) const;
  // The first payload of type P found depth first, or nullptr.
  template <class P>
  const P* As() const {
    return static_cast<const P*>(FindPayload(typeid(P)));
  }

  // The payload of this error itself (not of its causes) when it has type P, or nullptr.
  template <class P>
  const P* OwnPayload() const {
    return static_cast<const P*>(OwnPayloadErased(typeid(P)));
  }

  // Identity: two errors are the same when they share one node (copies of one value).
  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node;
  Error(std::string message, std::vector<Error> causes, std::shared_ptr<const void> payload,
        const std::type_info* payload_type);
  const void* FindPayload(const std::type_info& type) const;
  const void* OwnPayloadErased(const std::type_info& type) const;

  std::shared_ptr<const Node> node_;
};

// "prefix: cause", wrapping cause, which stays matchable through the chain.
Error Wrap(Error cause, std::string_view prefix);

// fmt-formatted prefix, then ": " and the cause: Wrapf(err, "load state {}", id).
template <class... Args>
Error Wrapf(Error cause, fmt::format_string<Args...> format, Args&&... args) {
  return Wrap(std::move(cause), fmt::format(format, std::forward<Args>(args)...));
}

// A new plain error with an fmt-formatted message.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error::New(fmt::format(format, std::forward<Args>(args)...));
}

// Joins errors: the message is each message on its own line; each stays matchable.
Error Join(std::vector<Error> errors);

}  // namespace strev

template <>
struct fmt::formatter<strev::Error> : fmt::formatter<std::string_view> {
  auto format(const strev::Error& err, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.message(), ctx);
  }
};
