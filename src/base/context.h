// Context: cancellation, a deadline and request-scoped values for one unit of work.
//
// A Context is a cheap handle; copies share one scope. Children derive from a parent and are
// cancelled with it (with the parent's cause); cancelling a child never touches the parent.
// A deadline cancels the scope with ErrDeadlineExceeded when it passes. Every call that may
// block takes a Context and waits through it (`Sleep`, `StopToken`), never with a bare sleep.
// All members are safe to call from several threads.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include "base/error.h"
#include "base/result.h"
#include "base/time.h"

namespace strev {

inline const Error ErrCanceled = Error::Sentinel("context canceled");
inline const Error ErrDeadlineExceeded = Error::Sentinel("context deadline exceeded");

// A typed key for a context value; declare one per kind of value as a global constant.
template <class T>
class ContextKey {
 public:
  explicit constexpr ContextKey(const char* name) : name_(name) {}
  const char* name() const { return name_; }

 private:
  const char* name_;
};

class Context {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  // The root scope: never cancelled, no deadline, no values.
  static Context Background();

  // A child scope cancelled by `Cancel` or with its parent.
  Context WithCancel() const;
  // A child scope that also ends when the deadline passes (the earlier of its and the parent's).
  Context WithDeadline(SteadyTime deadline) const;
  Context WithTimeout(Duration timeout) const;
  // A scope that keeps this one's values but is never cancelled by it and has no deadline.
  Context WithoutCancel() const;
  // Clean-up that must survive a cancellation: values kept, own short timeout.
  Context Detached(Duration timeout) const { return WithoutCancel().WithTimeout(timeout); }

  template <class T>
  Context WithValue(const ContextKey<T>& key, std::shared_ptr<const T> value) const {
    return WithValueErased(&key, std::static_pointer_cast<const void>(std::move(value)));
  }
  // The nearest value stored under `key`, or nullptr.
  template <class T>
  std::shared_ptr<const T> Value(const ContextKey<T>& key) const {
    return std::static_pointer_cast<const T>(ValueErased(&key));
  }

  // Ends this scope and its children. The first cancellation wins; later ones change nothing.
  void Cancel() const;
  void Cancel(Error cause) const;

  bool Done() const;
  // ErrCanceled or ErrDeadlineExceeded once the scope has ended.
  std::optional<Error> Err() const;
  // What ended the scope: the cause given to Cancel, else the same as Err.
  std::optional<Error> Cause() const;
  std::optional<SteadyTime> Deadline() const;
  // Requested when the scope ends, for waits that accept a stop token.
  std::stop_token StopToken() const;

  // Waits for `d` or until the scope ends; the error is Err() when it ended first.
  Result<void> Sleep(Duration d) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Context WithValueErased(const void* key, std::shared_ptr<const void> value) const;
  std::shared_ptr<const void> ValueErased(const void* key) const;

  std::shared_ptr<State> state_;
};

}  // namespace strev
