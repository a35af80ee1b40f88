// Redaction of error texts that quote a decoder's words about configuration input.
#pragma once

#include <string>
#include <string_view>

namespace strev::config::internal {

// The text with secrets replaced by "[REDACTED]" (redaction::RedactValue with the default
// sensitive keys).
std::string RedactErrorText(std::string_view text);

}  // namespace strev::config::internal
