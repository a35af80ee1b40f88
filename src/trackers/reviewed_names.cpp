#include "trackers/reviewed_names.h"

#include <algorithm>
#include <array>

#include "api/fingerprint.h"
#include "base/error.h"
#include "base/strings.h"
#include "json/record.h"
#include "pathing/pathing.h"
#include "trackers/name_editor.h"
#include "trackers/projection_support.h"
#include "trackers/registry.h"
#include "trackers/release_name_resolution.h"

namespace strev::trackers {
namespace {

constexpr std::string_view kPolicyCode = "release_name_policy";
constexpr std::string_view kInstructionCode = "release_name_instruction";

bool isOverrideCode(std::string_view code) { return code.starts_with("release_name_override"); }

std::vector<api::TrackerPolicyDecision> namingDecisions(const api::TrackerReleaseProjection& p) {
  std::vector<api::TrackerPolicyDecision> out;
  for (const auto& d : p.PolicyDecisions)
    if (d.Code == "release_name_structure" || d.Code == kReleaseNameTitleProviderCode || isOverrideCode(d.Code))
      out.push_back(d);
  return out;
}

bool uploadReady(const api::TrackerReleaseProjection& p, const PreparationInput& input) {
  if (p.Readiness.str() == "ready" && p.UploadReady) return true;
  const std::string mode = IsBlank(input.ExecutionMode.str()) ? "normal" : input.ExecutionMode.str();
  return mode == "debug" && p.DiagnosticReady;
}

bool namesMatchProjection(const PreparationInput& input, const ReleaseNamePolicyBinding& binding,
                          const ResolvedReleaseNames& names, const api::TrackerReleaseProjection& reviewed) {
  auto fresh = pureReleaseProjection(input);
  applyResolvedReleaseNames(fresh, names.Upload, names.Duplicate, names.Additional, names.Decisions);
  if (fresh.UploadReleaseName != TrimSpace(reviewed.UploadReleaseName)) return false;
  if (namingDecisions(fresh) != namingDecisions(reviewed)) return false;
  if (fresh.DuplicateCriteria.Name != TrimSpace(reviewed.DuplicateCriteria.Name)) return false;
  if (normalizeReleaseNames(reviewed.AdditionalNames) != fresh.AdditionalNames) return false;
  const auto elements = binding.Elements.Normalized();
  return TrimSpace(reviewed.NamingElementPolicyVersion) == elements.Version &&
         api::NormalizeEpisodeTitleMode(reviewed.EpisodeTitleMode.str()) == elements.EpisodeTitleMode;
}

// The record the naming fingerprint hashes.
struct namingFingerprintForm {
  std::string Policy;
  std::string PolicyID;
  std::string ElementVersion;
  std::string EpisodeTitleMode;
  std::string Confirmation;
  std::string ProjectorVersion;
  std::string Config;
  bool RequestedPresent = false;
  std::string RequestedName;
  std::string UploadName;
  std::string DuplicateName;
  std::vector<api::TrackerEditionFeature> EditionFeatures;
  std::vector<api::TrackerReleaseName> AdditionalNames;
  std::vector<NameAuthority> Authority;
  std::string Opaque;
  std::vector<api::TrackerPolicyDecision> NamingDecisions;
  std::string DocumentVersion;
  std::string NameSeparator;
};
STREV_JSON_DECLARE(namingFingerprintForm);
STREV_JSON_RECORD(namingFingerprintForm, STREV_JSON_FIELD(Policy, "Policy"), STREV_JSON_FIELD(PolicyID, "PolicyID"),
                  STREV_JSON_FIELD(ElementVersion, "ElementVersion"),
                  STREV_JSON_FIELD(EpisodeTitleMode, "EpisodeTitleMode"),
                  STREV_JSON_FIELD(Confirmation, "Confirmation"),
                  STREV_JSON_FIELD(ProjectorVersion, "ProjectorVersion"), STREV_JSON_FIELD(Config, "Config"),
                  STREV_JSON_FIELD(RequestedPresent, "RequestedPresent"),
                  STREV_JSON_FIELD(RequestedName, "RequestedName"), STREV_JSON_FIELD(UploadName, "UploadName"),
                  STREV_JSON_FIELD(DuplicateName, "DuplicateName"),
                  STREV_JSON_FIELD(EditionFeatures, "EditionFeatures", json::kOmitEmpty),
                  STREV_JSON_FIELD(AdditionalNames, "AdditionalNames"), STREV_JSON_FIELD(Authority, "Authority"),
                  STREV_JSON_FIELD(Opaque, "Opaque"), STREV_JSON_FIELD(NamingDecisions, "NamingDecisions"),
                  STREV_JSON_FIELD(DocumentVersion, "DocumentVersion"),
                  STREV_JSON_FIELD(NameSeparator, "NameSeparator"))

bool sourceReleasePathIsFile(std::string_view name, std::string_view ext, const api::UploadSubject& s) {
  const std::string video(TrimSpace(pathing::Base(std::string(TrimSpace(s.VideoPath)))));
  if (!IsBlank(s.VideoPath) && !video.empty() && EqualFold(video, name)) return true;
  const std::string_view bare = ext.substr(1);
  std::string_view parsed = TrimSpace(s.Release.Ext);
  if (!parsed.empty() && parsed.front() == '.') parsed.remove_prefix(1);
  if (!parsed.empty() && EqualFold(bare, parsed)) return true;
  static constexpr std::array<std::string_view, 15> kVideo = {"ts",  "mp4", "mpg", "mts",  "avi",  "evo", "iso", "m4v",
                                                              "mkv", "mov", "vob", "wmv", "m2ts", "mpeg", "webm"};
  return std::find(kVideo.begin(), kVideo.end(), ToLower(bare)) != kVideo.end();
}

}  // namespace

void applyResolvedReleaseNames(api::TrackerReleaseProjection& p, std::string_view upload, std::string_view duplicate,
                               const std::vector<api::TrackerReleaseName>& additional,
                               const std::vector<api::TrackerPolicyDecision>& decisions) {
  p.UploadReleaseName = std::string(upload);
  p.DuplicateCriteria.Name = std::string(duplicate);
  p.AdditionalNames.insert(p.AdditionalNames.end(), additional.begin(), additional.end());
  p.AdditionalNames = normalizeReleaseNames(p.AdditionalNames);
  p.PolicyDecisions.insert(p.PolicyDecisions.end(), decisions.begin(), decisions.end());
}

void appendReleaseNameProvenance(api::TrackerReleaseProjection* p, const std::optional<std::string>& requested,
                                 const ReleaseNamePolicyBinding& binding) {
  if (!p) return;
  p->PolicyDecisions.push_back({.Code = std::string(kPolicyCode), .Decision = binding.ID});
  const auto elements = binding.Elements.Normalized();
  p->NamingElementPolicyVersion = elements.Version;
  p->EpisodeTitleMode = elements.EpisodeTitleMode;
  api::TrackerPolicyDecision instruction{.Code = std::string(kInstructionCode), .Decision = "automatic"};
  if (requested) {
    instruction.Decision = "requested";
    instruction.Message = std::string(TrimSpace(*requested));
  }
  p->PolicyDecisions.push_back(std::move(instruction));
}

ProjectedRequest projectedRequestedReleaseName(const api::TrackerReleaseProjection& p) {
  for (const auto& d : p.PolicyDecisions) {
    if (d.Code != kInstructionCode) continue;
    if (d.Decision == "automatic") return {std::nullopt, true};
    if (d.Decision == "requested") return {std::string(TrimSpace(d.Message)), true};
    return {};
  }
  return {};
}

std::string projectedReleaseNamePolicyID(const api::TrackerReleaseProjection& p) {
  for (const auto& d : p.PolicyDecisions)
    if (d.Code == kPolicyCode) return std::string(TrimSpace(d.Decision));
  return {};
}

Result<api::WorkflowFingerprint> releaseNameProjectionFingerprint(const api::WorkflowFingerprint& policyFingerprint,
                                                                  const Descriptor& descriptor,
                                                                  const PreparationInput& input,
                                                                  const api::TrackerReleaseProjection& p) {
  const auto& binding = descriptor.ReleaseNamePolicy;
  const auto elements = binding.Elements.Normalized();
  namingFingerprintForm f{.Policy = policyFingerprint.str(),
                          .PolicyID = binding.ID,
                          .ElementVersion = elements.Version,
                          .EpisodeTitleMode = elements.EpisodeTitleMode.str(),
                          .Confirmation = binding.Confirmation.str(),
                          .ProjectorVersion = descriptor.ProjectorVersion,
                          .Config = p.ConfigFingerprint.str(),
                          .RequestedPresent = input.RequestedUploadName.has_value(),
                          .RequestedName = std::string(TrimSpace(input.RequestedUploadName.value_or(""))),
                          .UploadName = p.UploadReleaseName,
                          .DuplicateName = p.DuplicateCriteria.Name,
                          .EditionFeatures = p.EditionFeatures,
                          .AdditionalNames = p.AdditionalNames};
  if (binding.Structured) {
    f.Authority = binding.Structured->Authority;
    f.Opaque = binding.Structured->Opaque.str();
    f.DocumentVersion = "release-name-document/v1";
    f.NameSeparator = binding.Structured->Separator;
  }
  for (const auto& d : p.PolicyDecisions)
    if (isOverrideCode(d.Code)) f.NamingDecisions.push_back(d);
  auto fingerprint = api::CanonicalWorkflowFingerprint(f);
  if (!fingerprint) return std::unexpected(Wrap(fingerprint.error(), "release-name projection fingerprint"));
  return *fingerprint;
}

bool releaseNameConfirmationRequired(std::string_view resolvedUpload, const PreparationInput& input,
                                     const ReleaseNamePolicyBinding& binding) {
  if (binding.Confirmation != ReleaseNameConfirmationNonScene || input.Meta.Scene) return false;
  return !(input.RequestedUploadName && TrimSpace(*input.RequestedUploadName) == TrimSpace(resolvedUpload));
}

std::expected<PreparationInput, PreparationFailure> PrepareInputWithReleaseNamePolicy(
    PreparationInput input, const ReleaseNamePolicyBinding& binding) {
  if (input.Intent.str() == "description_preview") return input;
  const std::string tracker = input.Tracker;
  if (input.Projection) {
    if (!uploadReady(*input.Projection, input))
      return std::unexpected(NewPreparationFailure(tracker, "name_projection_mismatch",
                                                   "reviewed tracker release-name projection is not upload-ready"));
    PreparationInput reviewed = applyReviewedQuestionnaire(input);
    auto names = resolveProjectedReleaseNames(reviewed, binding);
    if (names && namesMatchProjection(reviewed, binding, *names, *reviewed.Projection)) return reviewed;
    ::strev::Error cause = names ? Errorf("current policy resolves different tracker names") : names.error();
    return std::unexpected(NewPreparationFailure(tracker, "name_projection_mismatch",
                                                 "reviewed tracker release name no longer matches current policy",
                                                 std::move(cause)));
  }
  auto projection = pureReleaseProjection(input);
  auto names = resolveProjectedReleaseNames(input, binding);
  if (!names)
    return std::unexpected(
        NewPreparationFailure(tracker, "name_policy", "tracker release-name policy failed", names.error()));
  if (releaseNameConfirmationRequired(names->Upload, input, binding))
    return std::unexpected(
        NewPreparationFailure(tracker, "release_name_confirmation", "tracker release name requires confirmation"));
  applyResolvedReleaseNames(projection, names->Upload, names->Duplicate, names->Additional, names->Decisions);
  appendReleaseNameProvenance(&projection, input.RequestedUploadName, binding);
  const std::string key = ToUpper(TrimSpace(tracker));
  projection.TrackerID = api::TrackerID(key);
  projection.DisplayName = key;
  projection.Readiness = api::ReadinessStatus("ready");
  projection.UploadReady = true;
  input.Projection = std::move(projection);
  return input;
}

Result<std::string> ReviewedUploadName(const PreparationInput& input) {
  if (!input.Projection) return std::unexpected(Errorf("reviewed upload name is unavailable"));
  const auto& p = *input.Projection;
  if (!uploadReady(p, input))
    return std::unexpected(Errorf("tracker {} release-name projection is not upload-ready", input.Tracker));
  std::string name(TrimSpace(p.UploadReleaseName));
  TRY(validateResolvedReleaseName("reviewed upload", name));
  const std::string_view id = TrimSpace(p.TrackerID.str());
  if (!id.empty() && !EqualFold(id, TrimSpace(input.Tracker)))
    return std::unexpected(Errorf("reviewed upload name belongs to tracker {}, not {}", id, input.Tracker));
  return name;
}

std::string SourceReleaseName(const api::UploadSubject& s) {
  std::string name(TrimSpace(pathing::Base(std::string(TrimSpace(s.SourcePath)))));
  bool fromFile = false;
  if (IsBlank(s.SourcePath) || name.empty()) {
    name = std::string(TrimSpace(pathing::Base(std::string(TrimSpace(s.Filename)))));
    fromFile = true;
  }
  if (IsBlank(name)) return {};
  const size_t sep = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name;
  const std::string ext = name.substr(dot);
  if (fromFile || sourceReleasePathIsFile(name, ext, s)) return std::string(TrimSpace(std::string_view(name).substr(0, dot)));
  return name;
}

std::vector<std::string> ResolveExplicitTrackersWithRegistry(const std::vector<std::string>& names,
                                                             api::Logger* logger, const Registry* registry) {
  std::vector<std::string> out;
  for (const auto& name : filterKnownTrackersWithRegistry(names, logger, registry)) {
    std::string n = ToUpper(TrimSpace(name));
    if (n.empty() || std::find(out.begin(), out.end(), n) != out.end()) continue;
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<std::string> ResolveTrackersWithDefaultsAndRegistry(const std::vector<std::string>& explicitNames,
                                                                const std::vector<std::string>& removed,
                                                                const config::Config& cfg, api::Logger* logger,
                                                                const Registry* registry) {
  auto out = filterKnownTrackersWithRegistry(resolveTrackersWithDefaults(explicitNames, removed, cfg), logger, registry);
  for (auto& n : out) n = ToUpper(TrimSpace(n));
  return out;
}

}  // namespace strev::trackers
