#include "api/projection.h"

#include <set>
#include <utility>

#include "api/fingerprint.h"
#include "api/readiness.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(TrackerReleaseName, STREV_JSON_FIELD(Role, "role"), STREV_JSON_FIELD(Value, "value"))

STREV_JSON_RECORD(TrackerTaxonomyValue, STREV_JSON_FIELD(ID, "id"), STREV_JSON_FIELD(Label, "label"))

STREV_JSON_RECORD(TrackerTaxonomy,
                  STREV_JSON_FIELD(Category, "category"),
                  STREV_JSON_FIELD(Type, "type"),
                  STREV_JSON_FIELD(Resolution, "resolution"),
                  STREV_JSON_FIELD(Source, "source"),
                  STREV_JSON_FIELD(Container, "container"),
                  STREV_JSON_FIELD(Codec, "codec"))

STREV_JSON_RECORD(TrackerProviderID, STREV_JSON_FIELD(Provider, "provider"), STREV_JSON_FIELD(Value, "value"))

STREV_JSON_RECORD(TrackerDerivedFlag, STREV_JSON_FIELD(Key, "key"), STREV_JSON_FIELD(Value, "value"))

STREV_JSON_RECORD(TrackerEditionFeature,
                  STREV_JSON_FIELD(Label, "label"),
                  STREV_JSON_FIELD(Category, "category"),
                  STREV_JSON_FIELD(Selected, "selected"),
                  STREV_JSON_FIELD(Evidence, "evidence", json::kOmitEmpty))

STREV_JSON_RECORD(TrackerArtifactRequirements,
                  STREV_JSON_FIELD(ScreenshotCount, "screenshotCount"),
                  STREV_JSON_FIELD(DVDMenuCount, "dvdMenuCount"),
                  STREV_JSON_FIELD(DudivEdod, "dudivEdod"),
                  STREV_JSON_FIELD(DiscTally, "discTally"),
                  STREV_JSON_FIELD(NFO, "nfo"),
                  STREV_JSON_FIELD(Description, "description"),
                  STREV_JSON_FIELD(AllowEmptyDescription, "allowEmptyDescription", json::kOmitEmpty),
                  STREV_JSON_FIELD(ImageHosting, "imageHosting"),
                  STREV_JSON_FIELD(AllowedImageHosts, "allowedImageHosts", json::kOmitEmpty),
                  STREV_JSON_FIELD(Torrent, "torrent"))

STREV_JSON_RECORD(TrackerDuplicateCriteria,
                  STREV_JSON_FIELD(Name, "name", json::kOmitEmpty),
                  STREV_JSON_FIELD(ProviderIDs, "providerIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(Category, "category"),
                  STREV_JSON_FIELD(Type, "type"),
                  STREV_JSON_FIELD(Resolution, "resolution"),
                  STREV_JSON_FIELD(Source, "source"),
                  STREV_JSON_FIELD(Container, "container"),
                  STREV_JSON_FIELD(Codecs, "codecs", json::kOmitEmpty),
                  STREV_JSON_FIELD(Season, "season", json::kOmitEmpty),
                  STREV_JSON_FIELD(Episode, "episode", json::kOmitEmpty),
                  STREV_JSON_FIELD(Date, "date", json::kOmitEmpty))

STREV_JSON_RECORD(DupeReleaseEvidence,
                  STREV_JSON_FIELD(PersonalRelease, "personalRelease", json::kOmitEmpty),
                  STREV_JSON_FIELD(InternalStatus, "internalStatus", json::kOmitEmpty),
                  STREV_JSON_FIELD(Group, "group", json::kOmitEmpty),
                  STREV_JSON_FIELD(BackCatalogue, "backCatalogue", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRLayerSource, "hdrLayerSource", json::kOmitEmpty),
                  STREV_JSON_FIELD(DiscIdentity, "discIdentity", json::kOmitEmpty),
                  STREV_JSON_FIELD(DiscForm, "discForm", json::kOmitEmpty))

STREV_JSON_RECORD(DupeComparisonEvidence,
                  STREV_JSON_FIELD(CandidateID, "candidateId", json::kOmitEmpty),
                  STREV_JSON_FIELD(CandidateFingerprint, "candidateFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(Candidate, "candidate"),
                  STREV_JSON_FIELD(VisualImprovement, "visualImprovement", json::kOmitEmpty),
                  STREV_JSON_FIELD(MeaningfulBenefit, "meaningfulBenefit", json::kOmitEmpty),
                  STREV_JSON_FIELD(Quality, "quality", json::kOmitEmpty),
                  STREV_JSON_FIELD(DefectImproved, "defectImproved", json::kOmitEmpty),
                  STREV_JSON_FIELD(Replacement, "replacement", json::kOmitEmpty),
                  STREV_JSON_FIELD(Reviewed, "reviewed", json::kOmitEmpty),
                  STREV_JSON_FIELD(Source, "source", json::kOmitEmpty))

STREV_JSON_RECORD(TrackerDuplicateTarget,
                  STREV_JSON_FIELD(Evidence, "evidence"),
                  STREV_JSON_FIELD(Comparisons, "comparisons", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerSlot, "trackerSlot", json::kOmitEmpty),
                  STREV_JSON_FIELD(Names, "names", json::kOmitEmpty),
                  STREV_JSON_FIELD(Category, "category", json::kOmitEmpty),
                  STREV_JSON_FIELD(Type, "type", json::kOmitEmpty),
                  STREV_JSON_FIELD(Source, "source", json::kOmitEmpty),
                  STREV_JSON_FIELD(Provider, "provider", json::kOmitEmpty),
                  STREV_JSON_FIELD(ReleaseOrigin, "releaseOrigin", json::kOmitEmpty),
                  STREV_JSON_FIELD(Resolution, "resolution", json::kOmitEmpty),
                  STREV_JSON_FIELD(Container, "container", json::kOmitEmpty),
                  STREV_JSON_FIELD(VideoCodec, "videoCodec", json::kOmitEmpty),
                  STREV_JSON_FIELD(VideoEncode, "videoEncode", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDR, "hdr"),
                  STREV_JSON_FIELD(Edition, "edition", json::kOmitEmpty),
                  STREV_JSON_FIELD(Region, "region", json::kOmitEmpty),
                  STREV_JSON_FIELD(ThreeD, "threeD", json::kOmitEmpty),
                  STREV_JSON_FIELD(Group, "group", json::kOmitEmpty),
                  STREV_JSON_FIELD(Repack, "repack", json::kOmitEmpty),
                  STREV_JSON_FIELD(Season, "season", json::kOmitEmpty),
                  STREV_JSON_FIELD(Episode, "episode", json::kOmitEmpty),
                  STREV_JSON_FIELD(Date, "date", json::kOmitEmpty),
                  STREV_JSON_FIELD(Pack, "pack"),
                  STREV_JSON_FIELD(Coverage, "coverage"),
                  STREV_JSON_FIELD(SizeBytes, "sizeBytes", json::kOmitEmpty),
                  STREV_JSON_FIELD(FileNames, "fileNames", json::kOmitEmpty),
                  STREV_JSON_FIELD(ReleaseFeatures, "releaseFeatures", json::kOmitEmpty))

STREV_JSON_RECORD(TrackerQuestionnaireRequirement,
                  STREV_JSON_FIELD(HDRGradeComparison, "hdrGradeComparison", json::kOmitEmpty),
                  STREV_JSON_FIELD(NeedsReview, "needsReview", json::kOmitEmpty),
                  STREV_JSON_FIELD(Kind, "kind", json::kOmitEmpty),
                  STREV_JSON_FIELD(Value, "value", json::kOmitEmpty),
                  STREV_JSON_FIELD(Help, "help", json::kOmitEmpty),
                  STREV_JSON_FIELD(Key, "key"),
                  STREV_JSON_FIELD(Label, "label"),
                  STREV_JSON_FIELD(Required, "required"),
                  STREV_JSON_FIELD(Options, "options", json::kOmitEmpty))

STREV_JSON_RECORD(TrackerQuestionnaireField,
                  STREV_JSON_FIELD(HDRGradeComparison, "HDRGradeComparison", json::kOmitEmpty),
                  STREV_JSON_FIELD(NeedsReview, "NeedsReview", json::kOmitEmpty),
                  STREV_JSON_FIELD(Key, "Key"),
                  STREV_JSON_FIELD(Label, "Label"),
                  STREV_JSON_FIELD(Kind, "Kind"),
                  STREV_JSON_FIELD(Options, "Options"),
                  STREV_JSON_FIELD(Value, "Value"),
                  STREV_JSON_FIELD(Placeholder, "Placeholder"),
                  STREV_JSON_FIELD(Help, "Help"),
                  STREV_JSON_FIELD(Required, "Required"))

STREV_JSON_RECORD(TrackerQuestionnaire, STREV_JSON_FIELD(Tracker, "Tracker"), STREV_JSON_FIELD(Fields, "Fields"))

STREV_JSON_RECORD(TrackerReleaseProjection,
                  STREV_JSON_FIELD(ModifiedReleaseDecision, "modifiedReleaseDecision", json::kOmitEmpty),
                  STREV_JSON_FIELD(TitleSearchEvidence, "titleSearchEvidence", json::kOmitEmpty),
                  STREV_JSON_FIELD(QuestionnaireAnswers, "questionnaireAnswers", json::kOmitZero),
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(DisplayName, "displayName"),
                  STREV_JSON_FIELD(CanonicalReleaseName, "canonicalReleaseName"),
                  STREV_JSON_FIELD(UploadReleaseName, "uploadReleaseName"),
                  STREV_JSON_FIELD(EditionFeatures, "editionFeatures", json::kOmitEmpty),
                  STREV_JSON_FIELD(AdditionalNames, "additionalNames", json::kOmitEmpty),
                  STREV_JSON_FIELD(Taxonomy, "taxonomy"),
                  STREV_JSON_FIELD(ProviderIDs, "providerIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(DuplicateCriteria, "duplicateCriteria"),
                  STREV_JSON_FIELD(DuplicateTarget, "duplicateTarget"),
                  STREV_JSON_FIELD(DuplicatePolicyID, "duplicatePolicyId"),
                  STREV_JSON_FIELD(DuplicatePolicyFingerprint, "duplicatePolicyFingerprint"),
                  STREV_JSON_FIELD(DuplicateTargetFingerprint, "duplicateTargetFingerprint"),
                  STREV_JSON_FIELD(DuplicateSearchFingerprint, "duplicateSearchFingerprint"),
                  STREV_JSON_FIELD(NamingPolicyID, "namingPolicyId"),
                  STREV_JSON_FIELD(NamingElementPolicyVersion, "namingElementPolicyVersion"),
                  STREV_JSON_FIELD(EpisodeTitleMode, "episodeTitleMode"),
                  STREV_JSON_FIELD(NamingFingerprint, "namingFingerprint"),
                  STREV_JSON_FIELD(PolicyDecisions, "policyDecisions", json::kOmitEmpty),
                  STREV_JSON_FIELD(WaivableRuleFingerprint, "waivableRuleFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(RuleAuthorizationFingerprint, "ruleAuthorizationFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(Artifacts, "artifacts"),
                  STREV_JSON_FIELD(DescriptionGroup, "descriptionGroup", json::kOmitEmpty),
                  STREV_JSON_FIELD(MetadataLocale, "metadataLocale", json::kOmitEmpty),
                  STREV_JSON_FIELD(Questionnaire, "questionnaire", json::kOmitEmpty),
                  STREV_JSON_FIELD(DerivedFlags, "derivedFlags", json::kOmitEmpty),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(CatalogFingerprint, "catalogFingerprint"),
                  STREV_JSON_FIELD(ConfigFingerprint, "configFingerprint"),
                  STREV_JSON_FIELD(ProjectorFingerprint, "projectorFingerprint"),
                  STREV_JSON_FIELD(CriteriaFingerprint, "criteriaFingerprint"),
                  STREV_JSON_FIELD(PreparedResourceFingerprint, "preparedResourceFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(Readiness, "readiness"),
                  STREV_JSON_FIELD(DiagnosticReady, "diagnosticReady", json::kOmitEmpty),
                  STREV_JSON_FIELD(DupeReady, "dupeReady"),
                  STREV_JSON_FIELD(UploadReady, "uploadReady"),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty))

STREV_JSON_RECORD(TrackerReleaseProjectionSet,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ReleaseRef, "releaseRef"),
                  STREV_JSON_FIELD(Catalog, "catalog"),
                  STREV_JSON_FIELD(Runtime, "runtime"),
                  STREV_JSON_FIELD(Selection, "selection"),
                  STREV_JSON_FIELD(Instructions, "instructions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Preflight, "preflight", json::kOmitEmpty),
                  STREV_JSON_FIELD(ExecutionMode, "executionMode", json::kOmitEmpty),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(PolicyFingerprint, "policyFingerprint"),
                  STREV_JSON_FIELD(Projections, "projections"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

namespace {

// U+0000 to U+001F and U+007F to U+009F.
bool hasControlCharacter(std::string_view text) {
  while (!text.empty()) {
    DecodedRune r = DecodeRune(text);
    if (r.rune <= 0x1f || (r.rune >= 0x7f && r.rune <= 0x9f)) return true;
    text.remove_prefix(static_cast<size_t>(r.size));
  }
  return false;
}

// Checks named fingerprints in the order given; the first invalid one is reported.
Result<void> validateProjectionFingerprints(
    const std::string& id, std::initializer_list<std::pair<std::string_view, const WorkflowFingerprint*>> group) {
  for (const auto& [label, fingerprint] : group) {
    if (auto ok = validateWorkflowFingerprint(*fingerprint); !ok) {
      return Wrapf(ok.error(), "tracker projection {} {}", id, label);
    }
  }
  return Ok();
}

Result<void> validateProjection(const TrackerReleaseProjection& p, const std::string& id, std::set<std::string>& seen) {
  if (id.empty()) return Error::New("tracker projection requires tracker id");
  const bool ready = p.Readiness == ReadinessReady;
  if (ready && IsBlank(p.UploadReleaseName)) return Error::New("ready tracker projection requires upload release name");
  if (ready) {
    std::string_view upload = TrimSpace(p.UploadReleaseName);
    std::string_view search = TrimSpace(p.DuplicateCriteria.Name);
    if (search.empty()) return Error::New("ready tracker projection requires duplicate-search name");
    if (hasControlCharacter(upload) || hasControlCharacter(search)) {
      return Error::New("ready tracker projection names must not contain control characters");
    }
    if (upload != search) {
      bool declared = false;
      for (const TrackerReleaseName& name : p.AdditionalNames) {
        if (name.Role == TrackerReleaseNameSearch && TrimSpace(name.Value) == search) declared = true;
      }
      if (!declared) return Errorf("ready tracker projection {} has undeclared duplicate-search name", id);
    }
  }
  if (!seen.insert(id).second) return Errorf("tracker projections contain duplicate tracker {}", id);
  TRY(validateProjectionFingerprints(id, {{"input", &p.InputFingerprint},
                                          {"catalog", &p.CatalogFingerprint},
                                          {"config", &p.ConfigFingerprint},
                                          {"projector", &p.ProjectorFingerprint},
                                          {"criteria", &p.CriteriaFingerprint}}));
  if (!p.WaivableRuleFingerprint.empty()) {
    TRY(validateProjectionFingerprints(id, {{"waivable rules", &p.WaivableRuleFingerprint}}));
  }
  if (!p.RuleAuthorizationFingerprint.empty()) {
    TRY(validateProjectionFingerprints(id, {{"rule authorization", &p.RuleAuthorizationFingerprint}}));
  }
  if (!p.RuleAuthorizationFingerprint.empty() && p.RuleAuthorizationFingerprint != p.WaivableRuleFingerprint) {
    return Errorf("tracker projection {} rule authorization does not match current waivable rules", id);
  }
  bool any_waivable = false;
  for (const TrackerPolicyDecision& d : p.PolicyDecisions) {
    const bool waivable = NormalizeRuleDisposition(d.Disposition) == RuleDispositionWaivable;
    if (!p.RuleAuthorizationFingerprint.empty() && waivable && d.Code != "modified_release" && d.Blocking) {
      return Errorf("tracker projection {} has blocking waivable rule authority", id);
    }
    any_waivable = any_waivable || waivable;
  }
  TRY(validateTrackerPolicyDecisions(TrackerID(id), p.PolicyDecisions));
  if (!p.WaivableRuleFingerprint.empty() && !any_waivable) {
    return Errorf("tracker projection {} has a waivable rule fingerprint without a waivable decision", id);
  }
  const bool extended = !p.NamingPolicyID.empty() || !p.NamingFingerprint.empty() || !p.DuplicatePolicyID.empty() ||
                        !p.DuplicatePolicyFingerprint.empty() || !p.DuplicateTargetFingerprint.empty() ||
                        !p.DuplicateSearchFingerprint.empty();
  if (extended) {
    if (IsBlank(p.DuplicatePolicyID) || IsBlank(p.NamingPolicyID)) {
      return Errorf("tracker projection {} extended lineage requires duplicate and naming policy ids", id);
    }
    TRY(validateProjectionFingerprints(id, {{"naming", &p.NamingFingerprint},
                                            {"dupe policy", &p.DuplicatePolicyFingerprint},
                                            {"dupe target", &p.DuplicateTargetFingerprint},
                                            {"dupe search", &p.DuplicateSearchFingerprint}}));
  }
  if (p.DupeReady) {
    if (!ready) return Errorf("tracker projection {} is dupe-ready without ready status", id);
    for (const TrackerPolicyDecision& d : p.PolicyDecisions) {
      if (d.Blocking) return Errorf("tracker projection {} is dupe-ready with a blocking policy decision", id);
    }
  }
  return Ok();
}

}  // namespace

Result<void> TrackerReleaseProjectionSet::Validate() const {
  constexpr std::string_view prefix = "tracker projections";
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Release, "release"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Catalog, "tracker catalog"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Runtime, "tracker runtime"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Selection, "tracker selection"); !ok) return Wrap(ok.error(), prefix);
  if (!ReleaseRef.Valid()) return Error::New("tracker projections require an exact release ref");
  if (!isSupportedWorkflowExecutionMode(ExecutionMode)) {
    return Errorf("tracker projections have unsupported execution mode {}", Quote(ExecutionMode.str()));
  }
  if (auto ok = validateWorkflowFingerprint(InputFingerprint); !ok) return Wrap(ok.error(), "tracker projections input");
  if (auto ok = validateWorkflowFingerprint(PolicyFingerprint); !ok) {
    return Wrap(ok.error(), "tracker projections policy");
  }
  if (Projections.empty()) return Error::New("tracker projection set requires projections");
  std::set<std::string> seen;
  bool any_dupe_ready = false;
  for (const TrackerReleaseProjection& p : Projections) {
    TRY(validateProjection(p, normalizeTrackerID(p.TrackerID.str()).str(), seen));
    any_dupe_ready = any_dupe_ready || (p.DupeReady && p.Readiness == ReadinessReady);
  }
  if ((Status == StageStatusReady || Status == StageStatusCompleted) && !any_dupe_ready) {
    return Error::New("ready tracker projection set requires at least one dupe-ready projection");
  }
  if (Status == StageStatusBlocked && RequiredActions.empty() && Failures.empty()) {
    return Error::New("blocked tracker projection set requires actions or failures");
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), prefix);
  return Ok();
}

}  // namespace strev::api

namespace strev::api {

TrackerReleaseProjection::TrackerReleaseProjection(const TrackerReleaseProjection&) = default;
TrackerReleaseProjection::TrackerReleaseProjection(TrackerReleaseProjection&&) noexcept = default;
TrackerReleaseProjection& TrackerReleaseProjection::operator=(const TrackerReleaseProjection&) = default;
TrackerReleaseProjection& TrackerReleaseProjection::operator=(TrackerReleaseProjection&&) noexcept = default;
TrackerReleaseProjection::~TrackerReleaseProjection() = default;
bool operator==(const TrackerReleaseProjection&, const TrackerReleaseProjection&) = default;

TrackerDuplicateTarget::TrackerDuplicateTarget(const TrackerDuplicateTarget&) = default;
TrackerDuplicateTarget::TrackerDuplicateTarget(TrackerDuplicateTarget&&) noexcept = default;
TrackerDuplicateTarget& TrackerDuplicateTarget::operator=(const TrackerDuplicateTarget&) = default;
TrackerDuplicateTarget& TrackerDuplicateTarget::operator=(TrackerDuplicateTarget&&) noexcept = default;
TrackerDuplicateTarget::~TrackerDuplicateTarget() = default;
bool operator==(const TrackerDuplicateTarget&, const TrackerDuplicateTarget&) = default;

TrackerReleaseProjectionSet::TrackerReleaseProjectionSet(const TrackerReleaseProjectionSet&) = default;
TrackerReleaseProjectionSet::TrackerReleaseProjectionSet(TrackerReleaseProjectionSet&&) noexcept = default;
TrackerReleaseProjectionSet& TrackerReleaseProjectionSet::operator=(const TrackerReleaseProjectionSet&) = default;
TrackerReleaseProjectionSet& TrackerReleaseProjectionSet::operator=(TrackerReleaseProjectionSet&&) noexcept = default;
TrackerReleaseProjectionSet::~TrackerReleaseProjectionSet() = default;
bool operator==(const TrackerReleaseProjectionSet&, const TrackerReleaseProjectionSet&) = default;

TrackerDuplicateCriteria::TrackerDuplicateCriteria(const TrackerDuplicateCriteria&) = default;
TrackerDuplicateCriteria::TrackerDuplicateCriteria(TrackerDuplicateCriteria&&) noexcept = default;
TrackerDuplicateCriteria& TrackerDuplicateCriteria::operator=(const TrackerDuplicateCriteria&) = default;
TrackerDuplicateCriteria& TrackerDuplicateCriteria::operator=(TrackerDuplicateCriteria&&) noexcept = default;
TrackerDuplicateCriteria::~TrackerDuplicateCriteria() = default;
bool operator==(const TrackerDuplicateCriteria&, const TrackerDuplicateCriteria&) = default;

}  // namespace strev::api
