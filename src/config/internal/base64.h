// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding), strict on decoding.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::config::internal {

std::string Base64Encode(std::string_view bytes);
// Carriage returns and line feeds are skipped; anything else outside the alphabet, missing
// or misplaced padding fails with "illegal base64 data at input byte N".
Result<std::string> Base64Decode(std::string_view text);

}  // namespace strev::config::internal
