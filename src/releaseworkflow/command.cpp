#include "releaseworkflow/command.h"

#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/fingerprint_record.h"

namespace strev::releaseworkflow {

namespace {

template <class T>
concept HasOwnTarget = requires(const T& c) {
  c.WorkflowID;
  c.ExpectedRevision;
  c.IdempotencyKey;
};

}  // namespace

std::string_view Command::name() const { return commandName(mutation_); }

api::OperationKind Command::operationKind() const {
  return std::visit(
      [](const auto& c) -> api::OperationKind {
        if constexpr (UserCommand<std::decay_t<decltype(c)>>) {
          return c.operationKind();
        } else {
          return api::OperationKindUnknown;  // unreachable: a Command holds user commands only
        }
      },
      mutation_);
}

std::string_view commandName(const Mutation& command) {
  return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::kName; }, command);
}

Result<api::WorkflowFingerprint> commandFingerprint(const Mutation& command) {
  return std::visit([](const auto& c) { return c.commandFingerprint(); }, command);
}

Result<CommandTarget> commandTarget(const Mutation& command) {
  return std::visit(
      [](const auto& c) -> Result<CommandTarget> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, CreateWorkflowCommand>) {
          return Error::New("release workflow create command has no existing target");
        } else if constexpr (std::is_same_v<T, ResolveTrackerPreparationCommand>) {
          return CommandTarget{c.Action.WorkflowID, c.Action.ExpectedRevision, c.Action.IdempotencyKey};
        } else {
          static_assert(HasOwnTarget<T>, "every catalogue type names its target");
          return CommandTarget{c.WorkflowID, c.ExpectedRevision, c.IdempotencyKey};
        }
      },
      command);
}

Result<api::WorkflowFingerprint> acceptedCommandFingerprint(const Mutation& command) {
  api::WorkflowFingerprint payload = TRY(commandFingerprint(command));
  CommandTarget target;
  if (const auto* create = std::get_if<CreateWorkflowCommand>(&command)) {
    target.WorkflowID = create->WorkflowID;
  } else {
    target = TRY(commandTarget(command));
  }
  api::OperationKind operation = std::visit(
      [](const auto& c) -> api::OperationKind {
        if constexpr (UserCommand<std::decay_t<decltype(c)>>) {
          return c.operationKind();
        } else {
          return api::OperationKind();
        }
      },
      command);
  return internal::FingerprintRecord("canonical accepted command fingerprint")
      .Add("Command", std::string(commandName(command)))
      .Add("WorkflowID", target.WorkflowID)
      .Add("ExpectedRevision", target.ExpectedRevision)
      .Add("Operation", operation)
      .Add("Payload", payload)
      .Finish();
}

OperationKindTest operationKindForCommand(const Command* command) {
  if (command == nullptr) return {api::OperationKindUnknown, false};
  api::OperationKind kind = command->operationKind();
  return {kind, kind != api::OperationKindUnknown};
}

}  // namespace strev::releaseworkflow
