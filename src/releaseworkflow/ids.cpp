#include "releaseworkflow/ids.h"

#include "base/crypto.h"
#include "base/strings.h"

namespace strev::releaseworkflow {

namespace {

class randomIDGenerator final : public IDGenerator {
 public:
  Result<std::string> NewID(std::string_view kind) override { return GenerateRandomID(kind); }
};

}  // namespace

Result<std::string> GenerateRandomID(std::string_view kind) {
  auto bytes = RandomBytes(16);
  if (!bytes) return Wrap(bytes.error(), "generate workflow id");
  return std::string(TrimSpace(kind)) + "_" + HexEncode(*bytes);
}

std::shared_ptr<IDGenerator> RandomIDGenerator() {
  static const auto generator = std::make_shared<randomIDGenerator>();
  return generator;
}

}  // namespace strev::releaseworkflow
