#include "trackers/submission.h"

#include <string>
#include <utility>

namespace strev::trackers::submission {

::strev::Error NewError(Outcome outcome, ::strev::Error cause) {
  std::string message = cause.message();
  return ::strev::Error::Typed(Error{outcome}, std::move(message), {std::move(cause)});
}

Outcome OutcomeOf(const std::optional<::strev::Error>& err) {
  if (!err) return OutcomeSubmitted;
  if (const Error* submission = err->As<Error>()) return submission->Outcome;
  return OutcomeUnknown;
}

}  // namespace strev::trackers::submission
