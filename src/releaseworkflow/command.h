// Commands as values: Mutation is anything the engine applies to a workflow (the whole
// catalogue of releaseworkflow/commands.h); Command is a mutation that callers may submit,
// which excludes the two engine-internal records. Around every command the engine uses four
// functions: the command fingerprint (its arguments), the accepted fingerprint (name, target,
// operation kind and command fingerprint together), the target (workflow, expected revision,
// idempotency key) and the operation-kind test.
//
// All of them only read the command they are given; any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "api/fingerprint.h"
#include "api/named_types.h"
#include "base/result.h"
#include "releaseworkflow/commands.h"

namespace strev::releaseworkflow {

using Mutation = std::variant<
    CreateWorkflowCommand, ReplaceFactInstructionsCommand, PrepareReleaseCommand, ResetReleaseCommand,
    SelectBlurayCandidateCommand, EvaluateInputReadinessCommand, ProjectTrackersCommand, PreflightTrackersCommand,
    CheckDuplicatesCommand, ApproveTrackersCommand, DecideDuplicatesCommand, RefreshPersistedMediaStatusCommand,
    SetAudioAnalysisEnabledCommand, AnalyzeAudioCommand, CaptureMediaCommand, SetMediaSelectionCommand,
    DeleteMediaArtifactsCommand, ReorderMediaArtifactsCommand, AttachMediaArtifactsCommand, UploadMediaImagesCommand,
    RemoveHostedImagesCommand, GenerateDescriptionsCommand, SaveDescriptionOverrideCommand,
    ResetDescriptionOverrideCommand, DryRunUploadsCommand, ExecuteUploadsCommand, RetryFailedUploadsCommand,
    RetryClientInjectionsCommand, CancelWorkflowCommand, InvalidateTrackersCommand, ResolveActionCommand,
    ResolveTrackerPreparationCommand, SelectHDRComparisonCommand, AnalyzeHDRCommand, SetHDRAnalysisEnabledCommand,
    CompositeUploadCommand, ApplyCompositeUploadFeedbackCommand>;

// A catalogue type that callers may submit: it has an operation kind.
template <class T>
concept UserCommand = std::is_constructible_v<Mutation, T> && requires(const T& c) {
  { c.operationKind() } -> std::same_as<api::OperationKind>;
};

// A command submitted by a caller. Built implicitly from any UserCommand.
class Command {
 public:
  template <UserCommand T>
  Command(T command) : mutation_(std::move(command)) {}  // NOLINT: implicit by design

  const Mutation& mutation() const { return mutation_; }
  std::string_view name() const;
  api::OperationKind operationKind() const;
  // The command of type T, or nullptr.
  template <class T>
  const T* As() const {
    return std::get_if<T>(&mutation_);
  }

 private:
  Mutation mutation_;
};

// The command's name ("prepare_release", ...).
std::string_view commandName(const Mutation& command);

// The command's own fingerprint; see the catalogue.
Result<api::WorkflowFingerprint> commandFingerprint(const Mutation& command);

// The fingerprint of {Command, WorkflowID, ExpectedRevision, Operation, Payload}: the name,
// the target (a create's own workflow id and revision 0), the operation kind (empty for the
// engine-internal mutations) and the command fingerprint. Two submissions that differ only
// in their idempotency key share it. "canonical accepted command fingerprint: ..." when the
// record cannot be encoded; the other failures come back unchanged.
Result<api::WorkflowFingerprint> acceptedCommandFingerprint(const Mutation& command);

struct CommandTarget {
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  std::string IdempotencyKey;
};

// The target exactly as stored (nothing trimmed); the inner command's for
// ResolveTrackerPreparationCommand. A create has none: "release workflow create command has
// no existing target".
Result<CommandTarget> commandTarget(const Mutation& command);

struct OperationKindTest {
  api::OperationKind Kind;
  // True exactly when Kind is not "unknown": the command runs as a durable operation.
  bool LongRunning = false;
};
// An absent command gives ("unknown", false).
OperationKindTest operationKindForCommand(const Command* command);

// The canonical fingerprint of any value ("canonical command fingerprint: ..." when it cannot
// be encoded); also used by the stages for values of their own.
template <class T>
Result<api::WorkflowFingerprint> canonicalCommandFingerprint(const T& value) {
  auto fingerprint = api::CanonicalWorkflowFingerprint(value);
  if (!fingerprint) return Wrap(fingerprint.error(), "canonical command fingerprint");
  return *fingerprint;
}

}  // namespace strev::releaseworkflow
