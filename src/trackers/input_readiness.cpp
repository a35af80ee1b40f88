#include "trackers/input_readiness.h"

#include <algorithm>
#include <map>
#include <set>

#include "api/fingerprint.h"
#include "api/stage_subjects.h"
#include "api/validation_subject.h"
#include "base/error.h"
#include "base/strings.h"
#include "json/record.h"
#include "mediafacts/languages.h"
#include "trackers/capabilities.h"
#include "trackers/metadata_requirements.h"
#include "trackers/registry.h"
#include "trackers/rule_sets.h"

namespace strev::trackers {
namespace {

// What the requirements fingerprint covers besides the set: the trackers' input schemas.
struct requirementsAndSchemas {
  api::MetadataRequirementSet Requirements;
  std::vector<api::TrackerQuestionnaire> Schemas;
};
STREV_JSON_DECLARE(requirementsAndSchemas);
STREV_JSON_RECORD(requirementsAndSchemas, STREV_JSON_FIELD(Requirements, "Requirements"),
                  STREV_JSON_FIELD(Schemas, "Schemas"))

std::vector<std::string> normalizeSelection(const std::vector<api::TrackerID>& selected) {
  std::vector<std::string> out;
  for (const auto& id : selected) {
    std::string n = ToUpper(TrimSpace(id.str()));
    if (n.empty() || std::find(out.begin(), out.end(), n) != out.end()) continue;
    out.push_back(std::move(n));
  }
  return out;
}

Error notRegistered(std::string_view id) { return Errorf("trackers: selected tracker {} is not registered", Quote(id)); }

// The facts the user can correct directly when a requirement names exactly one of them.
std::optional<api::CorrectionField> requirementCorrectionField(const std::vector<MetadataField>& fields) {
  static const std::set<std::string, std::less<>> kCorrectable = {
      "title",           "genres",          "distributor",        "hardcoded_subs",
      "original_title",  "alternate_title", "audio_languages",    "original_language",
      "subtitle_languages", "hardcoded_subtitle_languages"};
  if (fields.size() != 1 || !kCorrectable.contains(fields.front().str())) return std::nullopt;
  return api::CorrectionField("metadata." + fields.front().str());
}

api::RuleDisposition strictestDisposition(const TrackerMetadataPolicy& policy) {
  if (policy.Requirements.empty()) return api::RuleDispositionWaivable;
  bool waivable = false;
  for (const auto& r : policy.Requirements) {
    const auto d = api::NormalizeRuleDisposition(r.Disposition);
    if (d == api::RuleDispositionStrict) return api::RuleDispositionStrict;
    waivable = waivable || d == api::RuleDispositionWaivable;
  }
  return waivable ? api::RuleDispositionWaivable : api::RuleDispositionAdvisory;
}

// Adds the outcome for the tracker, merging it into an identical outcome of another tracker.
void addOutcome(std::vector<api::InputReadinessFieldOutcome>& fields, api::InputReadinessFieldOutcome outcome,
                const std::string& tracker) {
  for (auto& f : fields) {
    if (f.Key == outcome.Key && f.CorrectionField.value_or(api::CorrectionField()) ==
                                    outcome.CorrectionField.value_or(api::CorrectionField()) &&
        f.TrackID == outcome.TrackID && f.Status == outcome.Status && f.Disposition == outcome.Disposition &&
        f.Message == outcome.Message) {
      f.TrackerIDs.emplace_back(tracker);
      return;
    }
  }
  outcome.TrackerIDs = {api::TrackerID(tracker)};
  fields.push_back(std::move(outcome));
}

std::string originReviewMessage(std::string_view rule) {
  if (rule == "language_dub_evidence")
    return "A confirmed dub needs an original or English soundtrack companion; review this companion's soundtrack "
           "origin in Inspected tracks or identify English programme audio. Language tags alone do not establish "
           "its origin.";
  if (rule == "language_dub_original_origin")
    return "A confirmed dub is present and this tracker requires an original soundtrack; review this companion's "
           "soundtrack origin in Inspected tracks. Language tags alone do not establish its origin.";
  return "Review whether this programme track is an original soundtrack or a dub in Inspected tracks; language tags "
         "alone do not establish dubbing.";
}

// A subject that cannot be copied for the assessment fails the evaluation: skipping the
// review would report the tracks as needing nothing.
Result<void> languageReview(std::vector<api::InputReadinessFieldOutcome>& fields, const std::string& tracker,
                            const ValidationPolicyBinding& binding, const api::UploadSubject& subject) {
  if (!binding.LanguageAssessment) return {};
  auto validation = api::NewTrackerValidationSubject(tracker, subject);
  if (!validation) return std::unexpected(Wrapf(validation.error(), "trackers: {} language review", tracker));
  std::set<std::string> languageTracks;
  std::map<std::string, std::string> originMessages;
  for (const auto& f : binding.LanguageAssessment(*validation)) {
    if (f.EvidenceStatus.str() != "partial" || api::NormalizeRuleDisposition(f.Disposition) == api::RuleDispositionAdvisory)
      continue;
    languageTracks.insert(f.LanguageCorrectionTrackIDs.begin(), f.LanguageCorrectionTrackIDs.end());
    for (const auto& id : f.AudioOriginCorrectionTrackIDs) originMessages[id] = originReviewMessage(f.Rule);
  }
  for (const auto& track : mediafacts::UnresolvedProgrammeLanguages(subject.LanguageFacts)) {
    if (!languageTracks.contains(track.ID)) continue;
    addOutcome(fields,
               {.TrackID = track.ID,
                .Key = "metadata.track_languages." + track.ID,
                .CorrectionField = api::CorrectionField("metadata.track_languages"),
                .Status = api::InputReadinessFieldMissing,
                .Disposition = api::RuleDispositionStrict,
                .Message = "Identify this programme track's languages in Inspected tracks or with --track-languages; "
                           "do not infer a language from the title."},
               tracker);
  }
  for (const auto& track : mediafacts::UnresolvedProgrammeAudioOrigins(subject.LanguageFacts)) {
    auto it = originMessages.find(track.ID);
    if (it == originMessages.end()) continue;
    addOutcome(fields,
               {.TrackID = track.ID,
                .Key = "metadata.track_audio_origins." + track.ID,
                .CorrectionField = api::CorrectionField("metadata.track_audio_origins"),
                .Status = api::InputReadinessFieldMissing,
                .Disposition = api::RuleDispositionStrict,
                .Message = it->second},
               tracker);
  }
  return {};
}

}  // namespace

Result<api::MetadataRequirementSet> CollectMetadataRequirements(const Registry* registry,
                                                                const std::vector<api::TrackerID>& selected) {
  api::MetadataRequirementSet set;
  set.Version = std::string(api::kMetadataRequirementVersion);
  const auto ids = normalizeSelection(selected);
  if (!registry) {
    if (ids.empty()) return set;
    return std::unexpected(notRegistered(ids.front()));
  }
  for (const auto& id : ids) {
    if (!registry->LookupDescriptor(id)) return std::unexpected(notRegistered(id));
    auto policy = registry->LookupMetadataPolicy(id);
    if (!policy) continue;
    set.InspectProgrammeTracks = set.InspectProgrammeTracks || policy->InspectProgrammeTracks;
    for (const auto& r : policy->Requirements) {
      api::MetadataRequirement req;
      req.Scope = api::MetadataRequirementScope(r.Scope.str());
      for (const auto& f : r.AnyOf) req.AnyOf.emplace_back(f.str());
      req.Disposition = r.Disposition;
      if (!set.Requirements) set.Requirements.emplace();
      set.Requirements->push_back(std::move(req));
    }
  }
  auto normalized = set.Normalize();
  if (!normalized) return std::unexpected(Wrap(normalized.error(), "trackers: normalize metadata requirements"));
  return *normalized;
}

Result<api::InputReadinessEvaluation> EvaluateInputReadiness(const Registry* registry,
                                                             const std::vector<api::TrackerID>& selected,
                                                             const api::UploadSubject& subject) {
  auto set = TRY(CollectMetadataRequirements(registry, selected));
  api::InputReadinessEvaluation out;
  auto setFingerprint = api::CanonicalWorkflowFingerprint(set);
  if (!setFingerprint)
    return std::unexpected(Wrap(setFingerprint.error(), "trackers: fingerprint metadata requirements"));
  out.RequirementsFingerprint = *setFingerprint;
  if (!registry) return out;

  const api::RuleSubject rules = api::NewRuleSubject(subject);
  const std::string category = ToLower(TrimSpace(resolveCategory(rules)));
  for (const auto& id : normalizeSelection(selected)) {
    if (auto schema = registry->InputSchema(id, subject)) out.Schemas.push_back(std::move(*schema));

    auto policy = registry->LookupMetadataPolicy(id);
    if (policy && policy->RequireKnownCategory && category != "movie" && category != "tv") {
      addOutcome(out.Fields,
                 {.Key = "metadata.category",
                  .CorrectionField = api::CorrectionField("release_name.category"),
                  .Status = api::InputReadinessFieldMissing,
                  .Disposition = strictestDisposition(*policy),
                  .Message = "missing category required to select tracker metadata requirements"},
                 id);
    } else if (policy) {
      for (const auto& r : policy->Requirements) {
        if (r.Scope.str() != "any" && r.Scope.str() != category) continue;
        std::string key = "metadata.";
        for (size_t i = 0; i < r.AnyOf.size(); ++i) key += (i ? ".or." : "") + r.AnyOf[i].str();
        api::InputReadinessFieldOutcome outcome{.Key = std::move(key),
                                                .CorrectionField = requirementCorrectionField(r.AnyOf),
                                                .Status = api::InputReadinessFieldMissing,
                                                .Disposition = api::NormalizeRuleDisposition(r.Disposition),
                                                .Message = "missing required " + metadataFieldList(r.AnyOf)};
        if (std::any_of(r.AnyOf.begin(), r.AnyOf.end(),
                        [&](const MetadataField& f) { return MetadataFieldPresent(f, rules); })) {
          outcome.Status = api::InputReadinessFieldReady;
          outcome.Message.clear();
        }
        addOutcome(out.Fields, std::move(outcome), id);
      }
    }

    auto d = registry->LookupDescriptor(id);
    if (!d) continue;
    TRY(languageReview(out.Fields, id, d->Validation, subject));
    const Definition* def = d->Definition.get();
    PreparationInput input;
    input.Tracker = id;
    input.Meta = subject;
    std::shared_ptr<const api::TrackerQuestionnaire> answers;
    if (auto* p = dynamic_cast<const TrackerAnswerSchemaProvider*>(def)) {
      answers = p->TrackerAnswerSchema(input);
    } else if (auto* p = dynamic_cast<const ProjectionQuestionnaireProvider*>(def)) {
      answers = p->ProjectionQuestionnaire(input);
    }
    if (answers) out.TrackerQuestionnaires.push_back(*answers);
    if (auto* p = dynamic_cast<const InputReadinessProvider*>(def)) {
      for (auto& outcome : p->InputReadiness(subject)) addOutcome(out.Fields, std::move(outcome), id);
    }
  }
  std::stable_sort(out.Fields.begin(), out.Fields.end(),
                   [](const auto& a, const auto& b) { return a.Key < b.Key; });
  auto fingerprint = api::CanonicalWorkflowFingerprint(requirementsAndSchemas{set, out.Schemas});
  if (!fingerprint) return std::unexpected(Wrap(fingerprint.error(), "trackers: fingerprint input schemas"));
  out.RequirementsFingerprint = *fingerprint;
  return out;
}

}  // namespace strev::trackers
