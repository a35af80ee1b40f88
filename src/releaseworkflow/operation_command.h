// The retained command of a durable operation.
//
// At admission the accepted command is kept as the private resource "operation-command:<id>"
// of its workflow, so that another process can resume the operation after this one died. On
// disk it is an envelope of kind "releaseworkflow/operation-command/v1":
//
//   {"name":"capture_media","payload":{"WorkflowID":...,"ExpectedRevision":...,...}}
//
// "payload" is the command record itself (its members named after the record's fields, in
// declaration order), not a quoted string. Only the long-running commands that recovery can
// resume can be read back; a composite upload towards a goal other than "dry_run" or
// "uploaded" is neither retained nor restored.
#pragma once

#include <string_view>

#include "base/result.h"
#include "releaseworkflow/command.h"
#include "releaseworkflow/ports.h"

namespace strev::releaseworkflow {

inline constexpr std::string_view kOperationCommandKind = "releaseworkflow/operation-command/v1";
inline constexpr std::string_view kOperationCommandPrefix = "operation-command:";

class DurableOperationCommand final : public DurablePrivateResource {
 public:
  explicit DurableOperationCommand(std::optional<Command> command) : command(std::move(command)) {}
  Result<Encoded> MarshalPrivateResource() const override;
  std::optional<Command> command;
};

// The value stored by MarshalPrivateResource, read back.
Result<std::shared_ptr<DurableOperationCommand>> decodeDurableOperationCommand(std::string_view bytes);

}  // namespace strev::releaseworkflow
