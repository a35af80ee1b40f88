#include "preparedrelease/errors.h"

#include <fmt/format.h>

namespace strev::preparedrelease {

std::string StalePreparationError::Message() const {
  return fmt::format("prepared release is stale: source={} generation={} reason={}", SourcePath, Generation,
                     Reason.str());
}

Error NewStalePreparationError(std::string source_path, api::PreparedGeneration generation, StaleReason reason) {
  StalePreparationError payload{std::move(source_path), generation, std::move(reason)};
  std::string message = payload.Message();
  return Error::Typed(std::move(payload), std::move(message));
}

std::string IncompatiblePreparationError::Message() const {
  return fmt::format("prepared release is incompatible: source={} reason={}", SourcePath, Reason);
}

Error NewIncompatiblePreparationError(std::string source_path, std::string reason) {
  IncompatiblePreparationError payload{std::move(source_path), std::move(reason)};
  std::string message = payload.Message();
  return Error::Typed(std::move(payload), std::move(message));
}

}  // namespace strev::preparedrelease
