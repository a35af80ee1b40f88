#include "preparedrelease/identity_port.h"

#include "base/strings.h"

namespace strev::preparedrelease {

std::vector<api::PreparationDiagnostic> CandidateDiagnostics(
    const std::optional<std::vector<api::ExternalIdentityCandidate>>& candidates) {
  std::vector<api::ExternalIdentityCandidate> kept;
  if (candidates) {
    for (const auto& candidate : *candidates) {
      api::ExternalIdentityCandidate c = candidate;
      c.Provider = api::IdentityProvider(ToLower(TrimSpace(candidate.Provider.str())));
      if (c.Provider != api::IdentityProviderTMDB && c.Provider != api::IdentityProviderIMDB) continue;
      auto category = api::NormalizeCanonicalCategory(candidate.Category.str());
      c.Category = category ? *category : api::CanonicalCategoryUnknown;
      kept.push_back(std::move(c));
    }
  }
  if (kept.empty()) return {};
  api::PreparationDiagnostic note;
  note.Code = std::string(api::kDiagnosticExternalIdentityCandidates);
  note.Severity = api::DiagnosticSeverityInfo;
  note.Message = std::string(api::kDiagnosticExternalIdentityCandidatesMessage);
  note.Candidates = std::move(kept);
  return {std::move(note)};
}

}  // namespace strev::preparedrelease
