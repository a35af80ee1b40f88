// The two ways a prepared generation can be unfit for use.
//
// A stale generation no longer matches its source on disk or is not the generation that was
// asked for; an incompatible one cannot be used at all. The application core turns them into
// the operation failures "stale_generation" and "incompatible_generation"; callers find the
// details with `err.As<StalePreparationError>()` / `err.As<IncompatiblePreparationError>()`.
#pragma once

#include <string>
#include <string_view>

#include "api/named_types.h"
#include "base/result.h"

namespace strev::preparedrelease {

STREV_NAMED_TEXT(StaleReason);
// The source content changed since the generation was prepared.
inline const StaleReason StaleReasonFingerprint{"fingerprint"};
// The requested generation is not the published one.
inline const StaleReason StaleReasonGeneration{"generation"};

struct StalePreparationError {
  std::string SourcePath;
  api::PreparedGeneration Generation = 0;
  StaleReason Reason;
  // "prepared release is stale: source=%s generation=%d reason=%s".
  std::string Message() const;
};
Error NewStalePreparationError(std::string source_path, api::PreparedGeneration generation, StaleReason reason);

struct IncompatiblePreparationError {
  std::string SourcePath;
  std::string Reason;
  // "prepared release is incompatible: source=%s reason=%s".
  std::string Message() const;
};
Error NewIncompatiblePreparationError(std::string source_path, std::string reason);

// The reasons this module gives.
inline constexpr std::string_view kReasonCompatibleGenerationRequired = "compatible prepared generation is required";
inline constexpr std::string_view kReasonUnsupportedContract = "unsupported prepared-release contract";
inline constexpr std::string_view kReasonInvalidGeneratedName = "invalid generated name components; reprepare the release";
inline constexpr std::string_view kReasonInvalidVerifiedIdentity = "invalid verified source identity";
inline constexpr std::string_view kReasonGenerationComponentsDiffer = "generation components differ";
inline constexpr std::string_view kReasonSeedHasNoSourceResources = "seed has no source resources";
inline constexpr std::string_view kReasonInvalidReleaseReference = "invalid release reference";

}  // namespace strev::preparedrelease
