#include "config/internal/redact.h"

#include "redaction/redaction.h"

namespace strev::config::internal {

std::string RedactErrorText(std::string_view text) { return redaction::RedactValue(text); }

}  // namespace strev::config::internal
