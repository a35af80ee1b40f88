#include "releaseworkflow/operation_command.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "json/codec.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

namespace strev::releaseworkflow {

STREV_JSON_RECORD(EvaluateInputReadinessCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
    STREV_JSON_FIELD(TrackerInputAnswers, "TrackerInputAnswers"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(HDRComparisonSource,
    STREV_JSON_FIELD(Ref, "Ref"),
    STREV_JSON_FIELD(Path, "Path"),
    STREV_JSON_FIELD(Evidence, "Evidence"));
STREV_JSON_RECORD(PrepareReleaseCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Input, "Input"),
    STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
    STREV_JSON_FIELD(TrackerInputAnswers, "TrackerInputAnswers"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(ResetReleaseCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Input, "Input"),
    STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(SelectBlurayCandidateCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(ReleaseID, "ReleaseID"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(ProjectTrackersCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
    STREV_JSON_FIELD(Instructions, "Instructions"),
    STREV_JSON_FIELD(ExecutionMode, "ExecutionMode"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(PreflightTrackersCommand,
    STREV_JSON_FIELD(SkipRemoteDuplicates, "SkipRemoteDuplicates"),
    STREV_JSON_FIELD(DuplicateCheckCount, "DuplicateCheckCount"),
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(InputFingerprint, "InputFingerprint"),
    STREV_JSON_FIELD(Interaction, "Interaction"),
    STREV_JSON_FIELD(ExecutionMode, "ExecutionMode"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(CheckDuplicatesCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(SkipRemote, "SkipRemote"),
    STREV_JSON_FIELD(CheckOrdinal, "CheckOrdinal"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(CaptureMediaCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Instructions, "Instructions"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(AnalyzeHDRCommand,
    STREV_JSON_FIELD(Comparison, "Comparison"),
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Instructions, "Instructions"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(AnalyzeAudioCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Instructions, "Instructions"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(UploadMediaImagesCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Media, "Media"),
    STREV_JSON_FIELD(ArtifactIDs, "ArtifactIDs"),
    STREV_JSON_FIELD(Host, "Host"),
    STREV_JSON_FIELD(PreferredHost, "PreferredHost"),
    STREV_JSON_FIELD(Retry, "Retry"),
    STREV_JSON_FIELD(SkipUpload, "SkipUpload"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(GenerateDescriptionsCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Instructions, "Instructions"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(DryRunUploadsCommand,
    STREV_JSON_FIELD(ReviewOnly, "ReviewOnly"),
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(NoSeed, "NoSeed"),
    STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(ResolveActionCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Answer, "Answer"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(ResolveTrackerPreparationCommand,
    STREV_JSON_EMBED(Action));
STREV_JSON_RECORD(ExecuteUploadsCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(NoSeed, "NoSeed"),
    STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
    STREV_JSON_FIELD(Interaction, "Interaction"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(RetryFailedUploadsCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Retry, "Retry"),
    STREV_JSON_FIELD(NoSeed, "NoSeed"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(RetryClientInjectionsCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(Retry, "Retry"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));
STREV_JSON_RECORD(CompositeUploadCommand,
    STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
    STREV_JSON_FIELD(ExpectedRevision, "ExpectedRevision"),
    STREV_JSON_FIELD(SessionFingerprint, "SessionFingerprint"),
    STREV_JSON_FIELD(Goal, "Goal"),
    STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"));

namespace {

// The commands an envelope can carry, by name.
using Decoder = Result<Command> (*)(const json::Value& payload);

template <class T>
Result<Command> decodeAs(const json::Value& payload) {
  T record;
  TRY(json::Decode(payload, record));
  return Command(std::move(record));
}

struct Entry {
  std::string_view name;
  Decoder decode;
};

constexpr Entry kEntries[] = {
    {PrepareReleaseCommand::kName, &decodeAs<PrepareReleaseCommand>},
    {ResetReleaseCommand::kName, &decodeAs<ResetReleaseCommand>},
    {SelectBlurayCandidateCommand::kName, &decodeAs<SelectBlurayCandidateCommand>},
    {ProjectTrackersCommand::kName, &decodeAs<ProjectTrackersCommand>},
    {PreflightTrackersCommand::kName, &decodeAs<PreflightTrackersCommand>},
    {CheckDuplicatesCommand::kName, &decodeAs<CheckDuplicatesCommand>},
    {CaptureMediaCommand::kName, &decodeAs<CaptureMediaCommand>},
    {AnalyzeHDRCommand::kName, &decodeAs<AnalyzeHDRCommand>},
    {AnalyzeAudioCommand::kName, &decodeAs<AnalyzeAudioCommand>},
    {UploadMediaImagesCommand::kName, &decodeAs<UploadMediaImagesCommand>},
    {GenerateDescriptionsCommand::kName, &decodeAs<GenerateDescriptionsCommand>},
    {DryRunUploadsCommand::kName, &decodeAs<DryRunUploadsCommand>},
    {ResolveTrackerPreparationCommand::kName, &decodeAs<ResolveTrackerPreparationCommand>},
    {ExecuteUploadsCommand::kName, &decodeAs<ExecuteUploadsCommand>},
    {RetryFailedUploadsCommand::kName, &decodeAs<RetryFailedUploadsCommand>},
    {RetryClientInjectionsCommand::kName, &decodeAs<RetryClientInjectionsCommand>},
    {CompositeUploadCommand::kName, &decodeAs<CompositeUploadCommand>},
};

// The command record's own JSON object. Commands outside the catalogue of long-running work
// have no stored form.
Result<std::string> marshalCommand(const Mutation& mutation) {
  return std::visit(
      [](const auto& record) -> Result<std::string> {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, EvaluateInputReadinessCommand> || std::is_same_v<T, PrepareReleaseCommand> ||
                      std::is_same_v<T, ResetReleaseCommand> || std::is_same_v<T, SelectBlurayCandidateCommand> ||
                      std::is_same_v<T, ProjectTrackersCommand> || std::is_same_v<T, PreflightTrackersCommand> ||
                      std::is_same_v<T, CheckDuplicatesCommand> || std::is_same_v<T, CaptureMediaCommand> ||
                      std::is_same_v<T, AnalyzeHDRCommand> || std::is_same_v<T, AnalyzeAudioCommand> ||
                      std::is_same_v<T, UploadMediaImagesCommand> || std::is_same_v<T, GenerateDescriptionsCommand> ||
                      std::is_same_v<T, DryRunUploadsCommand> || std::is_same_v<T, ResolveTrackerPreparationCommand> ||
                      std::is_same_v<T, ExecuteUploadsCommand> || std::is_same_v<T, RetryFailedUploadsCommand> ||
                      std::is_same_v<T, RetryClientInjectionsCommand> || std::is_same_v<T, CompositeUploadCommand>) {
          return json::Marshal(record);
        } else {
          return Error::New("command has no stored form");
        }
      },
      mutation);
}

}  // namespace

Result<DurablePrivateResource::Encoded> DurableOperationCommand::MarshalPrivateResource() const {
  if (!command) return Error::New("release workflow operation command is required");
  const std::string_view name = command->name();
  if (!operationKindForCommand(&*command).LongRunning) {
    return Errorf("release workflow command {} is not resumable work", name);
  }
  auto payload = marshalCommand(command->mutation());
  if (!payload) return Wrapf(payload.error(), "marshal release workflow operation command {}", name);
  json::Writer w;
  w.BeginObject();
  w.Key("name");
  w.String(name);
  w.Key("payload");
  w.Raw(*payload);
  w.EndObject();
  auto bytes = w.Take();
  if (!bytes) return Wrap(bytes.error(), "marshal release workflow operation command envelope");
  return Encoded{std::string(kOperationCommandKind), std::move(*bytes)};
}

Result<std::shared_ptr<DurableOperationCommand>> decodeDurableOperationCommand(std::string_view bytes) {
  auto parsed = json::Parse(bytes);
  if (!parsed) return Wrap(parsed.error(), "decode release workflow operation command envelope");
  const json::Value* name = parsed->is_object() ? parsed->Find("name") : nullptr;
  if (name == nullptr || !name->is_string()) {
    return Wrap(Error::New("envelope is not an object with a name"), "decode release workflow operation command envelope");
  }
  const std::string& stored = name->as_string();
  const Entry* entry = nullptr;
  for (const Entry& candidate : kEntries) {
    if (candidate.name == TrimSpace(stored)) entry = &candidate;
  }
  if (entry == nullptr) return Errorf("unsupported release workflow operation command {}", Quote(stored));
  const json::Value* payload = parsed->Find("payload");
  if (payload == nullptr || payload->is_null()) return Error::New("release workflow operation command payload is required");
  auto command = entry->decode(*payload);
  if (!command) return Wrapf(command.error(), "decode release workflow operation command {}", stored);
  if (!operationKindForCommand(&*command).LongRunning) {
    return Errorf("release workflow operation command {} is not resumable work", stored);
  }
  return std::make_shared<DurableOperationCommand>(std::move(*command));
}

}  // namespace strev::releaseworkflow
