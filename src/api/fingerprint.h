// The one hashing rule of the system, and deep copies through the same canonical form.
//
// A value is written in the canonical JSON form (json/codec.h), hashed with SHA-256 and
// written as 64 lower-case hexadecimal digits. Every fingerprint — change detection,
// compatibility keys, command idempotency — is computed by CanonicalWorkflowFingerprint.
#pragma once

#include <string>
#include <string_view>

#include "api/named_types.h"
#include "base/crypto.h"
#include "base/result.h"
#include "json/codec.h"

namespace strev::api {

template <class T>
Result<WorkflowFingerprint> CanonicalWorkflowFingerprint(const T& value) {
  auto encoded = json::Marshal(value);
  if (!encoded) return Wrap(encoded.error(), "workflow fingerprint: marshal");
  return WorkflowFingerprint(Sha256Hex(*encoded));
}

// Valid when the text decodes as hexadecimal (either case) to exactly 32 bytes.
Result<void> validateWorkflowFingerprint(const WorkflowFingerprint& fingerprint);

// The identifier trimmed of white space and upper-cased; empty means blank to every caller.
TrackerID normalizeTrackerID(std::string_view id);

// A deep copy through the canonical form: nothing is shared with the source, fields that
// are not serialised come back empty, and numbers held in "any" values come back as doubles.
template <class T>
Result<T> clonePreparedValue(const T& value) {
  auto encoded = json::Marshal(value);
  if (!encoded) return Wrap(encoded.error(), "clone prepared value: marshal");
  T copy{};
  auto decoded = json::Unmarshal(*encoded, copy);
  if (!decoded) return Wrap(decoded.error(), "clone prepared value: unmarshal");
  return copy;
}

// The deep copy of a workflow contract.
template <class T>
Result<T> cloneWorkflowValue(const T& value) {
  auto copy = clonePreparedValue(value);
  if (!copy) return Wrap(copy.error(), "clone workflow contract");
  return copy;
}

}  // namespace strev::api
