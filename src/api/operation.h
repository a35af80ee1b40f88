// Durable operations and what a workflow asks of its user.
//
// A WorkflowOperationStatus is the saved state of one long-running workflow command with its
// sub-steps, failures, events and the exact snapshot it produced. A RequiredAction is a
// decision that a workflow waits for; a RequiredActionAnswer answers one, naming the
// workflow revision at which the action was raised. The vocabularies (statuses, kinds,
// recovery words, failure codes) live in api/failure.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/corrections.h"
#include "api/failure.h"
#include "api/named_types.h"
#include "api/provider_metadata.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "base/time.h"
#include "json/codec.h"
#include "json/fwd.h"

namespace strev::api {

// One sub-step of an operation (a preparation phase, one tracker, one image).
struct WorkflowOperationItem {
  std::optional<BlurayReleaseCandidate> BlurayCandidate;
  std::string ID;
  std::string Kind;
  std::string Label;
  std::string Phase;
  StageStatus Status;
  int64_t Completed = 0;
  int64_t Total = 0;
  std::string Message;
  friend bool operator==(const WorkflowOperationItem&, const WorkflowOperationItem&) = default;
};
STREV_JSON_DECLARE(WorkflowOperationItem);

// The exact snapshot that an operation produced.
struct WorkflowOperationResult {
  WorkflowOperationResultKind Kind;
  api::WorkflowRevision WorkflowRevision = 0;
  std::string RefID;
  api::WorkflowRevision RefRevision = 0;
  friend bool operator==(const WorkflowOperationResult&, const WorkflowOperationResult&) = default;
};
STREV_JSON_DECLARE(WorkflowOperationResult);

// One entry of a workflow's append-only event list.
struct WorkflowEvent {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  WorkflowEvent() = default;
  WorkflowEvent(const WorkflowEvent&);
  WorkflowEvent(WorkflowEvent&&) noexcept;
  WorkflowEvent& operator=(const WorkflowEvent&);
  WorkflowEvent& operator=(WorkflowEvent&&) noexcept;
  ~WorkflowEvent();

  uint64_t Sequence = 0;
  api::WorkflowID WorkflowID;
  WorkflowOperationID OperationID;
  std::string Command;
  std::string Phase;
  WorkflowEventScope Scope;
  std::string ScopeID;
  OperationLifecycle Lifecycle;
  StageStatus State;
  WorkflowDisposition Disposition;
  WorkflowEventSeverity Severity;
  int64_t Completed = 0;
  int64_t Total = 0;
  OperationFailureCode FailureCode;
  OperationRecovery Recovery;
  std::string Message;
  Time Timestamp;
  friend bool operator==(const WorkflowEvent&, const WorkflowEvent&) noexcept;
};
STREV_JSON_DECLARE(WorkflowEvent);

// One durable operation of a workflow.
struct WorkflowOperationStatus {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  WorkflowOperationStatus() = default;
  WorkflowOperationStatus(const WorkflowOperationStatus&);
  WorkflowOperationStatus(WorkflowOperationStatus&&) noexcept;
  WorkflowOperationStatus& operator=(const WorkflowOperationStatus&);
  WorkflowOperationStatus& operator=(WorkflowOperationStatus&&) noexcept;
  ~WorkflowOperationStatus();

  WorkflowOperationID ID;
  api::WorkflowID WorkflowID;
  // The workflow revision under which the operation was created.
  WorkflowRevision Revision = 0;
  // The workflow revision at which the result was saved; 0 until then.
  api::WorkflowRevision ResultRevision = 0;
  // Raised by one with every saved update; at least 1.
  uint64_t Sequence = 0;
  std::string Command;
  OperationKind Operation;
  std::string Phase;
  StageStatus Status;
  // Percentage, 0 to 100.
  int64_t Progress = 0;
  int64_t Completed = 0;
  // 0 when unknown.
  int64_t Total = 0;
  std::string Message;
  std::vector<WorkflowOperationItem> Items;
  std::vector<WorkflowFailure> Failures;
  std::vector<WorkflowEvent> Events;
  std::optional<WorkflowOperationResult> Result;
  Time StartedAt;
  Time UpdatedAt;
  // Set exactly when the status is terminal.
  std::optional<Time> CompletedAt;

  // A deep copy through the canonical form.
  strev::Result<WorkflowOperationStatus> Clone() const;
  // The first violated rule: identity, required members and timestamps, sequence, progress,
  // counts, completion time against the status, then the result reference. A status that
  // cannot be encoded (a time outside years 0..9999) is refused last.
  strev::Result<void> Validate() const;
  friend bool operator==(const WorkflowOperationStatus&, const WorkflowOperationStatus&);
};
STREV_JSON_DECLARE(WorkflowOperationStatus);

// One choice of a required action.
struct RequiredActionOption {
  std::string Value;
  std::string Label;
  // The Blu-ray playlist the option stands for.
  std::optional<PlaylistInfo> Playlist;
  friend bool operator==(const RequiredActionOption&, const RequiredActionOption&) = default;
};
STREV_JSON_DECLARE(RequiredActionOption);

// A decision that a workflow waits for.
struct RequiredAction {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  RequiredAction() = default;
  RequiredAction(const RequiredAction&);
  RequiredAction(RequiredAction&&) noexcept;
  RequiredAction& operator=(const RequiredAction&);
  RequiredAction& operator=(RequiredAction&&) noexcept;
  ~RequiredAction();

  std::string ReleaseRule;
  std::optional<api::CorrectionConfirmation> CorrectionConfirmation;
  RequiredActionID ID;
  RequiredActionKind Kind;
  RequiredActionStatus Status;
  // The workflow revision at which it was raised; an answer must name it.
  api::WorkflowRevision WorkflowRevision = 0;
  api::TrackerID TrackerID;
  WorkflowExternalEffectKind EffectKind;
  std::string EffectScopeID;
  std::string EffectID;
  WorkflowOperationID EffectOperationID;
  std::string Prompt;
  std::vector<RequiredActionOption> Options;
  bool AllowsFreeText = false;
  Time CreatedAt;
  std::optional<Time> ExpiresAt;
  friend bool operator==(const RequiredAction&, const RequiredAction&);
};
STREV_JSON_DECLARE(RequiredAction);

// The user's answer to one required action.
struct RequiredActionAnswer {
  RequiredActionID ActionID;
  api::WorkflowRevision WorkflowRevision = 0;
  std::vector<std::string> SelectedValues;
  std::optional<std::string> TextValue;
  std::optional<bool> Confirmed;
  friend bool operator==(const RequiredActionAnswer&, const RequiredActionAnswer&) = default;
};
STREV_JSON_DECLARE(RequiredActionAnswer);

// Fails when `value` has no canonical JSON form: a NaN or infinite number, or a time outside
// years 0..9999. Records that are stored or sent run it last in Validate, so that a value
// that could never be persisted is refused where it enters rather than when it is written.
template <class T>
strev::Result<void> validateWorkflowEncodable(const T& value) {
  auto encoded = json::Marshal(value);
  if (!encoded) return Wrap(encoded.error(), "record cannot be encoded");
  return Ok();
}

}  // namespace strev::api
