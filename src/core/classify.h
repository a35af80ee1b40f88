// Every error that leaves the core towards a front end, and every error a durable workflow
// operation fails with, becomes a public OperationFailure here, once: an error that already
// carries one passes unchanged. The engine receives classifyOperationError as its operation
// error classifier.
#pragma once

#include <optional>
#include <utility>

#include "api/failure.h"
#include "base/error.h"
#include "base/result.h"

namespace strev::core {

// An error whose chain holds an OperationError (code, the given operation kind, message,
// recovery) over `err`, or `err` itself when its chain already holds one.
Error classifyOperationError(const api::OperationKind& operation, const Error& err);
std::optional<Error> classifyOperationError(const api::OperationKind& operation, const std::optional<Error>& err);

// "core: <cause>".
Error wrapCoreError(const Error& err);

// The value is passed on in every case, also beside an error, which is wrapped as by
// wrapCoreError.
template <class T>
std::pair<T, std::optional<Error>> wrapCoreResult(T value, std::optional<Error> err) {
  if (err) err = wrapCoreError(*err);
  return {std::move(value), std::move(err)};
}

}  // namespace strev::core
