// Keys the engine builds from owner, workflow and command: the workflow's command lock and
// the receipt of an applied command.
#pragma once

#include <string>
#include <string_view>

#include "api/named_types.h"
#include "base/strings.h"

namespace strev::releaseworkflow::internal {

// Owner id, NUL, workflow id.
inline std::string WorkflowLockKey(std::string_view owner, const api::WorkflowID& workflow_id) {
  std::string key(owner);
  key.push_back('\0');
  key += workflow_id.str();
  return key;
}

// Command name, NUL, then the trimmed idempotency key, or the accepted fingerprint when it is
// empty.
inline std::string ReceiptKey(std::string_view name, std::string_view idempotency_key,
                              const api::WorkflowFingerprint& accepted) {
  std::string key(name);
  key.push_back('\0');
  std::string_view trimmed = TrimSpace(idempotency_key);
  key += trimmed.empty() ? std::string_view(accepted.str()) : trimmed;
  return key;
}

inline std::string OperationCommandResourceID(const api::WorkflowOperationID& operation_id) {
  return "operation-command:" + operation_id.str();
}

}  // namespace strev::releaseworkflow::internal
