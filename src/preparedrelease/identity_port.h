// The identity-resolution port of the prepared-release module and the records it speaks.
//
// The external-identity resolver decides the provider identity and category of a new
// generation from the collected evidence and the user's intent; the module only calls it.
// The records mirror what the resolver takes and gives; the module fills and reads the
// fields named here and passes the rest through.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/corrections.h"
#include "api/identity.h"
#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::preparedrelease {

// What the user and the collected evidence ask of the identity decision.
struct ResolutionIntent {
  std::string Title;
  int64_t Year = 0;
  int64_t Season = 0;
  int64_t Episode = 0;
  std::string TrackerContext;
  api::ExternalIDOverrides ProviderOverrides;
  std::vector<api::CorrectionField> IdentityResetFields;
  std::optional<api::CanonicalCategory> CategoryOverride;
  bool ReResolve = false;
  bool RefreshProviderMetadata = false;
  friend bool operator==(const ResolutionIntent&, const ResolutionIntent&) = default;
};

// One identity decision for one generation of a source. The resolver requires a non-blank
// fingerprint and a non-zero generation.
struct IdentityRequest {
  std::string SourcePath;
  std::string SourceFingerprint;
  api::PreparedGeneration Generation = 0;
  ResolutionIntent Intent;
};

// The identity and provider metadata carry the request's source path and generation.
struct IdentityResult {
  api::ExternalIdentity Identity;
  api::SourceScopedMetadata ProviderMetadata;
  std::vector<api::PreparationDiagnostic> Diagnostics;
  std::vector<api::MissingRequirementError> MissingRequirements;
  std::map<std::string, std::string> EvidenceFingerprints;
};

class IdentityResolver {
 public:
  virtual ~IdentityResolver() = default;
  virtual Result<IdentityResult> Resolve(const Context& ctx, const IdentityRequest& request) = 0;
};

// The note that lists the TMDB and IMDb candidates a resolution considered (provider name
// trimmed and lower-cased, category normalised); none when no such candidate is left.
std::vector<api::PreparationDiagnostic> CandidateDiagnostics(
    const std::optional<std::vector<api::ExternalIdentityCandidate>>& candidates);

}  // namespace strev::preparedrelease
