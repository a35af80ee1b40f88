#include "api/identifiers.h"

#include "base/crypto.h"
#include "base/strings.h"

namespace strev::api {

Result<std::string> GenerateIdentifier(std::string_view kind) {
  std::string bytes = TRY(RandomBytes(16));
  return std::string(TrimSpace(kind)) + "_" + HexEncode(bytes);
}

}  // namespace strev::api
