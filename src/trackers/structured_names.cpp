#include "trackers/structured_names.h"

#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "api/fingerprint.h"
#include "api/identity.h"
#include "base/strings.h"
#include "json/record.h"
#include "trackers/internal/movie_year.h"
#include "trackers/title_provider.h"

namespace strev::trackers {

namespace {

// The hashed structure of a structured binding, in this field order.
struct nameStructureRecord {
  std::string ID;
  std::string Version;
  // Absent when the policy declares no authority, as it was never set.
  std::optional<std::vector<NameAuthority>> Authority;
  OpaqueNameMode Opaque;
  std::string Separator;
  api::IdentityProvider YearProvider;
  api::IdentityProvider TitleProvider;
  bool SearchGeneratedName = false;
};
STREV_JSON_RECORD(nameStructureRecord,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(Version, "Version"),
                  STREV_JSON_FIELD(Authority, "Authority"),
                  STREV_JSON_FIELD(Opaque, "Opaque"),
                  STREV_JSON_FIELD(Separator, "Separator"),
                  STREV_JSON_FIELD(YearProvider, "YearProvider"),
                  STREV_JSON_FIELD(TitleProvider, "TitleProvider"),
                  STREV_JSON_FIELD(SearchGeneratedName, "SearchGeneratedName"))

api::TrackerPolicyDecision rebuiltDecision(const std::string& rule) {
  api::TrackerPolicyDecision decision;
  decision.Code = std::string(kReleaseNameOverrideCode);
  decision.Decision = "rebuilt";
  decision.Message = "The tracker requires automatic naming; the opaque name was replaced.";
  decision.NamingRole = "name";
  decision.NamingRuleID = rule;
  return decision;
}

bool isKnownAspect(const NameAspect& aspect) {
  return aspect == NameAspectPresence || aspect == NameAspectValue || aspect == NameAspectOrder;
}

std::string joinWithDots(std::string_view name) {
  std::string joined;
  for (std::string_view word : Fields(name)) {
    if (!joined.empty()) joined += '.';
    joined += word;
  }
  return joined;
}

Result<ResolvedReleaseNames> resolveStructured(const ReleaseNameInput& input, const ReleaseNamePolicyBinding& binding,
                                               const StructuredNamePolicy& policy) {
  const api::UploadSubject& subject = input.Subject;
  // Only the search callback sees the presented subject.
  const api::UploadSubject presented = applyReleaseNamePresentation(input.RequestedName, subject);

  nameStructureRecord structure{binding.ID,
                                std::string(api::kReleaseNameDocumentVersion),
                                std::nullopt,
                                policy.Opaque,
                                policy.Separator,
                                binding.MovieYearProvider,
                                binding.TitleProvider,
                                policy.SearchGeneratedName};
  if (!policy.Authority.empty()) structure.Authority = policy.Authority;
  auto fingerprint = api::CanonicalWorkflowFingerprint(structure);
  if (!fingerprint) return Wrap(fingerprint.error(), "structured name policy fingerprint");
  api::TrackerPolicyDecision structure_decision;
  structure_decision.Code = std::string(kReleaseNameStructureCode);
  structure_decision.Decision = fingerprint->str();

  ResolvedReleaseNames names;
  names.Decisions.push_back(structure_decision);

  const std::optional<api::ReleaseNameDocument>& generated = subject.GeneratedName;
  std::string exact;
  if (policy.ExactName) exact = std::string(TrimSpace(policy.ExactName(subject, input.TrackerConfig)));
  bool opaque = input.RequestedName.has_value() || !generated || !exact.empty();
  if (generated) {
    if (auto valid = generated->Validate(); !valid) return Wrap(valid.error(), "generated name");
    if (!opaque && TrimSpace(subject.ReleaseName) != generated->Render().Name) opaque = true;
  }

  if (opaque && policy.Mandatory) {
    if (policy.Opaque == OpaqueNameRebuild && generated) {
      names.Decisions.push_back(rebuiltDecision(binding.ID));
    } else {
      return NewNameRuleError(
          {binding.ID, api::ReleaseNameRole{},
           generated ? "opaque name cannot satisfy mandatory component rules; clear the name override and reprepare"
                     : "generated name components are unavailable; reprepare the release"});
    }
  } else if (opaque) {
    if (input.RequestedName) {
      names.Upload = *input.RequestedName;
    } else if (!exact.empty()) {
      names.Upload = exact;
    } else {
      names.Upload = canonicalProjectionName(subject);
    }
    if (policy.Search) names.Duplicate = policy.Search(presented, input.TrackerConfig);
    if (exact.empty() || !policy.SearchGeneratedName || !IsBlank(names.Duplicate)) return names;
    if (!generated) {
      return NewNameRuleError(
          {binding.ID, api::ReleaseNameRole{}, "generated search-name components are unavailable; reprepare the release"});
    }
    // Search under the name the structured editing makes of the generated document.
    ReleaseNameInput generated_input = input;
    generated_input.RequestedName.reset();
    generated_input.Subject.ReleaseName = generated->Render().Name;
    generated_input.Subject.Scene = false;
    generated_input.Subject.SceneName.clear();
    StructuredNamePolicy editing = policy;
    editing.ExactName = nullptr;
    editing.Search = nullptr;
    editing.SearchGeneratedName = false;
    ReleaseNamePolicyBinding editing_binding = binding;
    editing_binding.Structured = std::make_shared<const StructuredNamePolicy>(editing);
    const ResolvedReleaseNames edited = TRY(resolveStructured(generated_input, editing_binding, editing));
    names.Duplicate = edited.Upload;
    return names;
  }

  NameEditor editor(*generated, binding.ID, policy.Authority);
  TRY(applyTitleProvider(editor, binding.TitleProvider, subject));
  applyStructuredMovieYear(editor.MutableDocument(), binding.MovieYearProvider, subject);
  if (input.ElementPolicy.EpisodeTitleMode == api::EpisodeTitleModeOmit) {
    TRY(editor.Omit(api::ReleaseNameRoleEpisodeTitle));
  }
  if (policy.Defaults) TRY(policy.Defaults(editor, subject, input.TrackerConfig));
  TRY(normalizeProviderName(editor, binding.TitleProvider, subject));
  editor.SetMandatory();
  if (policy.Mandatory) TRY(policy.Mandatory(editor, subject, input.TrackerConfig));
  if (auto valid = editor.Document().Validate(); !valid) return Wrap(valid.error(), "tracker name");

  names.Upload = editor.Document().Render().Name;
  if (policy.Separator == ".") names.Upload = joinWithDots(names.Upload);
  for (const api::TrackerPolicyDecision& decision : editor.Decisions()) names.Decisions.push_back(decision);
  if (policy.Search) names.Duplicate = policy.Search(presented, input.TrackerConfig);
  return names;
}

}  // namespace

ReleaseNamePolicyBinding StructuredReleaseNamePolicy(std::string_view id, StructuredNamePolicy policy) {
  ReleaseNamePolicyBinding binding;
  binding.ID = std::string(TrimSpace(id));
  binding.Elements.Version = std::string(kReleaseNameElementsVersion);
  binding.Structured = std::make_shared<const StructuredNamePolicy>(std::move(policy));
  return binding;
}

Result<void> validateStructuredNamePolicy(const StructuredNamePolicy& policy) {
  if (!policy.Opaque.empty() && policy.Opaque != OpaqueNameRebuild) {
    return Errorf("unsupported opaque-name mode {}", Quote(policy.Opaque.str()));
  }
  if (!policy.Separator.empty() && policy.Separator != ".") {
    return Errorf("unsupported name separator {}", Quote(policy.Separator));
  }
  if (static_cast<bool>(policy.Mandatory) != !policy.Authority.empty()) {
    return Error::New("mandatory callback and authority must be declared together");
  }
  std::set<std::pair<std::string, std::string>> seen;
  for (const NameAuthority& authority : policy.Authority) {
    if (!api::IsValidReleaseNameRole(authority.Role) || !isKnownAspect(authority.Aspect) ||
        !seen.emplace(authority.Role.str(), authority.Aspect.str()).second) {
      return Errorf("invalid or duplicate naming authority {{{} {}}}", authority.Role, authority.Aspect);
    }
  }
  return Ok();
}

Result<ResolvedReleaseNames> resolveStructuredNames(const ReleaseNameInput& input,
                                                    const ReleaseNamePolicyBinding& binding) {
  if (!binding.Structured) return Errorf("release-name policy {} has no structured policy", Quote(binding.ID));
  return resolveStructured(input, binding, *binding.Structured);
}

void applyStructuredMovieYear(api::ReleaseNameDocument& document, const api::IdentityProvider& provider,
                              const api::UploadSubject& subject) {
  if (api::IsManual(subject.EffectiveMetadata.YearProvenance)) return;
  if (!subject.ProviderMetadata.IsCurrentFor(subject.SourcePath, subject.Identity)) return;
  if (!internal::isMovieRelease(subject)) return;
  const int64_t year = internal::providerMovieYear(provider, subject);
  if (year <= 0 || !document.Components) return;
  for (api::ReleaseNameComponent& component : *document.Components) {
    if (component.Role == api::ReleaseNameRoleYear && component.Present && !component.Manual) {
      component.Value = std::to_string(year);
    }
  }
}

}  // namespace strev::trackers
