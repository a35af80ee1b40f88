// The outcome class that a submission error carries, so that the submitter knows whether an
// upload may have reached the tracker.
//
// Only a failure that certainly happened before anything was sent is "not submitted", and only
// an explicit refusal by the site is "rejected"; every other error (a broken connection, an
// answer that cannot be read) leaves the outcome unknown, and the fenced effect stays open
// for reconciliation instead of being retried blindly.
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.h"

namespace strev::trackers::submission {

enum Outcome : uint8_t {
  OutcomeUnknown = 0,       // it is not known whether the tracker accepted the upload
  OutcomeNotSubmitted = 1,  // the request never reached the tracker
  OutcomeRejected = 2,      // the tracker answered and refused the upload
  OutcomeSubmitted = 3,     // the submission succeeded; only ever the answer for no error
};

// The payload of a submission error: its outcome. The error's message is its cause's,
// unchanged, and the cause stays matchable through it.
struct Error {
  submission::Outcome Outcome = OutcomeUnknown;
};

// A submission error of the outcome around the cause.
::strev::Error NewError(Outcome outcome, ::strev::Error cause);

// OutcomeSubmitted for no error; else the outcome of the first submission error anywhere in
// the wrap chain; else OutcomeUnknown.
Outcome OutcomeOf(const std::optional<::strev::Error>& err);

}  // namespace strev::trackers::submission
