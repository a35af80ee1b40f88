#include "trackers/catalog_descriptors.h"

#include <chrono>

#include "api/fingerprint.h"
#include "base/error.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::trackers {

// The policy records in the fingerprint carry their field names as member names.
STREV_JSON_DECLARE(WorkflowMediaRequirements);
STREV_JSON_DECLARE(ImageHostPolicy);
STREV_JSON_DECLARE(TorrentIdentityPolicy);
STREV_JSON_DECLARE(ArtifactPolicy);
STREV_JSON_DECLARE(UploadArtifactPolicy);
STREV_JSON_DECLARE(LanguageRule);
STREV_JSON_DECLARE(RuleSet);
STREV_JSON_DECLARE(BannedGroupPolicy);
STREV_JSON_DECLARE(MetadataRequirement);
STREV_JSON_DECLARE(TrackerMetadataPolicy);
STREV_JSON_DECLARE(ClaimPolicy);
STREV_JSON_DECLARE(AudioPolicy);

STREV_JSON_RECORD(WorkflowMediaRequirements, STREV_JSON_FIELD(DVDMenuCount, "DVDMenuCount"),
                  STREV_JSON_FIELD(AllowImportedScreenshotReferences, "AllowImportedScreenshotReferences"))
STREV_JSON_RECORD(ImageHostPolicy, STREV_JSON_FIELD(AllowedHosts, "AllowedHosts"),
                  STREV_JSON_FIELD(OwnedHosts, "OwnedHosts"),
                  STREV_JSON_FIELD(DisableWithoutRehost, "DisableWithoutRehost"),
                  STREV_JSON_FIELD(ConditionalHost, "ConditionalHost"),
                  STREV_JSON_FIELD(EnableWithImageHosting, "EnableWithImageHosting"))
STREV_JSON_RECORD(TorrentIdentityPolicy, STREV_JSON_FIELD(TrackerURLPatterns, "TrackerURLPatterns"),
                  STREV_JSON_FIELD(CommentURLPatterns, "CommentURLPatterns"),
                  STREV_JSON_FIELD(DetailIDPattern, "DetailIDPattern"),
                  STREV_JSON_FIELD(WorkingTrackerID, "WorkingTrackerID"),
                  STREV_JSON_FIELD(InferMatchFromResolvedID, "InferMatchFromResolvedID"))
STREV_JSON_RECORD(ArtifactPolicy, STREV_JSON_FIELD(MaxPieceSizeMiB, "MaxPieceSizeMiB"),
                  STREV_JSON_FIELD(MaxTorrentBytes, "MaxTorrentBytes"),
                  STREV_JSON_FIELD(PieceSizeProfileURL, "PieceSizeProfileURL"))
STREV_JSON_RECORD(UploadArtifactPolicy, STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(DefaultAnnounce, "DefaultAnnounce"),
                  STREV_JSON_FIELD(UseMyAnnounce, "UseMyAnnounce"),
                  STREV_JSON_FIELD(RequireAnnounce, "RequireAnnounce"))
STREV_JSON_RECORD(LanguageRule, STREV_JSON_FIELD(Languages, "Languages"),
                  STREV_JSON_FIELD(RequireAudio, "RequireAudio"), STREV_JSON_FIELD(RequireSubs, "RequireSubs"),
                  STREV_JSON_FIELD(RequireBoth, "RequireBoth"), STREV_JSON_FIELD(AllowOriginal, "AllowOriginal"),
                  STREV_JSON_FIELD(ApplyIfNonDisc, "ApplyIfNonDisc"),
                  STREV_JSON_FIELD(ApplyIfNonBDMV, "ApplyIfNonBDMV"))
STREV_JSON_RECORD(RuleSet, STREV_JSON_FIELD(RequireUniqueID, "RequireUniqueID"),
                  STREV_JSON_FIELD(RequireValidDESetting, "RequireValidDESetting"),
                  STREV_JSON_FIELD(RequireAudioLanguages, "RequireAudioLanguages"),
                  STREV_JSON_FIELD(RequireDiscOnly, "RequireDiscOnly"),
                  STREV_JSON_FIELD(RequireMovieOnly, "RequireMovieOnly"),
                  STREV_JSON_FIELD(RequireMovieUnlessTVPack, "RequireMovieUnlessTVPack"),
                  STREV_JSON_FIELD(RequireTVOnly, "RequireTVOnly"),
                  STREV_JSON_FIELD(RequireHEVCForTypes, "RequireHEVCForTypes"),
                  STREV_JSON_FIELD(MinResolution, "MinResolution"), STREV_JSON_FIELD(BlockAdult, "BlockAdult"),
                  STREV_JSON_FIELD(AdultMessage, "AdultMessage"), STREV_JSON_FIELD(Language, "Language"),
                  STREV_JSON_FIELD(BlockDVDRip, "BlockDVDRip"),
                  STREV_JSON_FIELD(BlockExternalSubs, "BlockExternalSubs"),
                  STREV_JSON_FIELD(BlockSingleFileFolder, "BlockSingleFileFolder"),
                  STREV_JSON_FIELD(BlockHardcodedSubs, "BlockHardcodedSubs"),
                  STREV_JSON_FIELD(BlockGroups, "BlockGroups"),
                  STREV_JSON_FIELD(BlockGroupUnlessType, "BlockGroupUnlessType"),
                  STREV_JSON_FIELD(RequireSceneNFO, "RequireSceneNFO"))
STREV_JSON_RECORD(BannedGroupPolicy, STREV_JSON_FIELD(EndpointPath, "EndpointPath"),
                  STREV_JSON_FIELD(DefaultEndpoint, "DefaultEndpoint"),
                  STREV_JSON_FIELD(TRaSHGuideURL, "TRaSHGuideURL"),
                  STREV_JSON_FIELD(RequireAPIKey, "RequireAPIKey"),
                  STREV_JSON_FIELD(RawAPIKeyFallback, "RawAPIKeyFallback"))
STREV_JSON_RECORD(MetadataRequirement, STREV_JSON_FIELD(Scope, "Scope"), STREV_JSON_FIELD(AnyOf, "AnyOf"),
                  STREV_JSON_FIELD(Disposition, "Disposition"))
STREV_JSON_RECORD(TrackerMetadataPolicy, STREV_JSON_FIELD(InspectProgrammeTracks, "InspectProgrammeTracks"),
                  STREV_JSON_FIELD(RequireKnownCategory, "RequireKnownCategory"),
                  STREV_JSON_FIELD(Requirements, "Requirements"))
STREV_JSON_RECORD(ClaimPolicy, STREV_JSON_FIELD(APIBacked, "APIBacked"))
STREV_JSON_RECORD(AudioPolicy, STREV_JSON_FIELD(AllowBloat, "AllowBloat"),
                  STREV_JSON_FIELD(AllowedLanguages, "AllowedLanguages"),
                  STREV_JSON_FIELD(BlockEnglishOriginalWithForeign, "BlockEnglishOriginalWithForeign"))

namespace {

// The data-lookup policy with its cooldown in nanoseconds.
struct dataPolicyForm {
  bool LegacyExternalIDsNeedRefresh = false;
  int64_t Cooldown = 0;
  bool DeferWhenCollectingImages = false;
  bool LegacyImageAssetsNeedProvenance = false;
};
STREV_JSON_DECLARE(dataPolicyForm);
STREV_JSON_RECORD(dataPolicyForm, STREV_JSON_FIELD(LegacyExternalIDsNeedRefresh, "LegacyExternalIDsNeedRefresh"),
                  STREV_JSON_FIELD(Cooldown, "Cooldown"),
                  STREV_JSON_FIELD(DeferWhenCollectingImages, "DeferWhenCollectingImages"),
                  STREV_JSON_FIELD(LegacyImageAssetsNeedProvenance, "LegacyImageAssetsNeedProvenance"))

// The declared values of an auth policy; its functions count only by their presence.
struct authPolicyForm {
  bool HasRequirementsResolver = false;
  bool APIKeyRequiresUploadSession = false;
  bool CookieCompletesAPIKeyAuth = false;
  std::string MissingAPIKeyMessage;
  std::string UploadSessionMissingMessage;
  bool LoginRequiresAnnounceURL = false;
  bool PasskeyCoversAuth = false;
  bool PasskeyRequiresUsername = false;
  bool PasskeyRequiresCookie = false;
};
STREV_JSON_DECLARE(authPolicyForm);
STREV_JSON_RECORD(authPolicyForm, STREV_JSON_FIELD(HasRequirementsResolver, "HasRequirementsResolver"),
                  STREV_JSON_FIELD(APIKeyRequiresUploadSession, "APIKeyRequiresUploadSession"),
                  STREV_JSON_FIELD(CookieCompletesAPIKeyAuth, "CookieCompletesAPIKeyAuth"),
                  STREV_JSON_FIELD(MissingAPIKeyMessage, "MissingAPIKeyMessage"),
                  STREV_JSON_FIELD(UploadSessionMissingMessage, "UploadSessionMissingMessage"),
                  STREV_JSON_FIELD(LoginRequiresAnnounceURL, "LoginRequiresAnnounceURL"),
                  STREV_JSON_FIELD(PasskeyCoversAuth, "PasskeyCoversAuth"),
                  STREV_JSON_FIELD(PasskeyRequiresUsername, "PasskeyRequiresUsername"),
                  STREV_JSON_FIELD(PasskeyRequiresCookie, "PasskeyRequiresCookie"))

struct policyFingerprintForm {
  std::string Name;
  std::string Family;
  std::string ProjectorVersion;
  std::string SearchContract;
  std::string TitleSearchPolicy;
  std::string ReleaseNamePolicy;
  std::string NameConfirmation;
  std::string MovieYearProvider;
  std::string TitleProvider;
  std::string UploadContentMode;
  std::optional<WorkflowMediaRequirements> WorkflowMedia;
  std::optional<RuleSet> Rules;
  std::string ValidationPolicy;
  std::string RuleContract;
  std::optional<ArtifactPolicy> Artifact;
  std::optional<dataPolicyForm> DataPolicy;
  std::optional<std::vector<std::string>> BannedGroups;
  std::optional<BannedGroupPolicy> BannedPolicy;
  std::optional<TrackerMetadataPolicy> Metadata;
  std::optional<UploadArtifactPolicy> UploadArtifact;
  std::optional<trackers::DupePolicy> DupePolicy;
  std::optional<trackers::AudioPolicy> AudioPolicy;
  std::optional<ImageHostPolicy> ImageHost;
  std::optional<TorrentIdentityPolicy> TorrentIdentity;
  std::optional<trackers::ClaimPolicy> ClaimPolicy;
  std::optional<api::TrackerAuthCapability> AuthCapability;
  std::optional<authPolicyForm> AuthPolicy;
  bool HasAPIKeyResolver = false;
  std::string MetadataLocale;
  std::string DescriptionGroup;
};
STREV_JSON_DECLARE(policyFingerprintForm);
STREV_JSON_RECORD(policyFingerprintForm, STREV_JSON_FIELD(Name, "Name"), STREV_JSON_FIELD(Family, "Family"),
                  STREV_JSON_FIELD(ProjectorVersion, "ProjectorVersion"),
                  STREV_JSON_FIELD(SearchContract, "SearchContract"),
                  STREV_JSON_FIELD(TitleSearchPolicy, "TitleSearchPolicy"),
                  STREV_JSON_FIELD(ReleaseNamePolicy, "ReleaseNamePolicy"),
                  STREV_JSON_FIELD(NameConfirmation, "NameConfirmation"),
                  STREV_JSON_FIELD(MovieYearProvider, "MovieYearProvider"),
                  STREV_JSON_FIELD(TitleProvider, "TitleProvider"),
                  STREV_JSON_FIELD(UploadContentMode, "UploadContentMode"),
                  STREV_JSON_FIELD(WorkflowMedia, "WorkflowMedia"), STREV_JSON_FIELD(Rules, "Rules"),
                  STREV_JSON_FIELD(ValidationPolicy, "ValidationPolicy"),
                  STREV_JSON_FIELD(RuleContract, "RuleContract"), STREV_JSON_FIELD(Artifact, "Artifact"),
                  STREV_JSON_FIELD(DataPolicy, "DataPolicy"), STREV_JSON_FIELD(BannedGroups, "BannedGroups"),
                  STREV_JSON_FIELD(BannedPolicy, "BannedPolicy"), STREV_JSON_FIELD(Metadata, "Metadata"),
                  STREV_JSON_FIELD(UploadArtifact, "UploadArtifact"), STREV_JSON_FIELD(DupePolicy, "DupePolicy"),
                  STREV_JSON_FIELD(AudioPolicy, "AudioPolicy"), STREV_JSON_FIELD(ImageHost, "ImageHost"),
                  STREV_JSON_FIELD(TorrentIdentity, "TorrentIdentity"),
                  STREV_JSON_FIELD(ClaimPolicy, "ClaimPolicy"),
                  STREV_JSON_FIELD(AuthCapability, "AuthCapability"), STREV_JSON_FIELD(AuthPolicy, "AuthPolicy"),
                  STREV_JSON_FIELD(HasAPIKeyResolver, "HasAPIKeyResolver"),
                  STREV_JSON_FIELD(MetadataLocale, "MetadataLocale"),
                  STREV_JSON_FIELD(DescriptionGroup, "DescriptionGroup"))

template <typename T>
std::optional<T> present(const std::shared_ptr<const T>& p) {
  if (!p) return std::nullopt;
  return *p;
}

}  // namespace

api::TrackerCapabilityDescriptor catalogCapabilities(const Descriptor& d) {
  const std::string& mode = d.UploadContentMode.str();
  const bool description = mode == UploadContentDescription.str() || mode == UploadContentOptionalDescription.str();
  return {
      .DuplicateSearch = d.Definition != nullptr,
      .Rules = d.Rules != nullptr || static_cast<bool>(d.Validation.Check),
      .Metadata = d.Metadata != nullptr,
      .LocalizedMetadata = !IsBlank(d.MetadataLocale),
      .TrackerData = d.DataFactory != nullptr,
      .Claims = d.ClaimFactory != nullptr || d.ClaimPolicy != nullptr,
      .Authentication = static_cast<bool>(d.AuthResolver) || d.AuthCapability != nullptr,
      .StaticBannedGroups = !d.BannedGroups.empty(),
      .DynamicBannedGroups = d.BannedPolicy != nullptr,
      .ScreenshotRequirement = description || mode == UploadContentScreenshots.str(),
      .Description = description,
      .ImageHosting = d.ImageHost != nullptr,
      .TorrentPersonalization = d.UploadArtifact != nullptr,
  };
}

Result<api::WorkflowFingerprint> descriptorPolicyFingerprint(const Descriptor& d) {
  policyFingerprintForm f;
  f.Name = d.Name;
  f.Family = d.Family.str();
  f.ProjectorVersion = d.ProjectorVersion;
  f.SearchContract = "duplicate-search/work-scope/v4";
  if (auto* p = dynamic_cast<const TitleSearchPolicyProvider*>(d.Definition.get())) f.TitleSearchPolicy = p->TitleSearchPolicy().ID;
  f.ReleaseNamePolicy = d.ReleaseNamePolicy.ID;
  f.NameConfirmation = d.ReleaseNamePolicy.Confirmation.str();
  f.MovieYearProvider = d.ReleaseNamePolicy.MovieYearProvider.str();
  f.TitleProvider = d.ReleaseNamePolicy.TitleProvider.str();
  f.UploadContentMode = d.UploadContentMode.str();
  f.WorkflowMedia = present(d.WorkflowMedia);
  f.Rules = present(d.Rules);
  f.ValidationPolicy = d.Validation.ID;
  f.RuleContract = "tracker-validation-debug-diagnostics-v7";
  f.Artifact = present(d.Artifact);
  if (d.DataPolicy) {
    f.DataPolicy = dataPolicyForm{
        .LegacyExternalIDsNeedRefresh = d.DataPolicy->LegacyExternalIDsNeedRefresh,
        .Cooldown = std::chrono::duration_cast<std::chrono::nanoseconds>(d.DataPolicy->Cooldown).count(),
        .DeferWhenCollectingImages = d.DataPolicy->DeferWhenCollectingImages,
        .LegacyImageAssetsNeedProvenance = d.DataPolicy->LegacyImageAssetsNeedProvenance};
  }
  if (!d.BannedGroups.empty()) f.BannedGroups = d.BannedGroups;
  f.BannedPolicy = present(d.BannedPolicy);
  f.Metadata = present(d.Metadata);
  f.UploadArtifact = present(d.UploadArtifact);
  f.DupePolicy = present(d.DupePolicy);
  f.AudioPolicy = present(d.AudioPolicy);
  f.ImageHost = present(d.ImageHost);
  f.TorrentIdentity = present(d.TorrentIdentity);
  f.ClaimPolicy = present(d.ClaimPolicy);
  f.AuthCapability = present(d.AuthCapability);
  if (const auto& a = d.AuthPolicy) {
    f.AuthPolicy = authPolicyForm{.HasRequirementsResolver = static_cast<bool>(a->ResolveRequirements),
                                  .APIKeyRequiresUploadSession = a->APIKeyRequiresUploadSession,
                                  .CookieCompletesAPIKeyAuth = a->CookieCompletesAPIKeyAuth,
                                  .MissingAPIKeyMessage = a->MissingAPIKeyMessage,
                                  .UploadSessionMissingMessage = a->UploadSessionMissingMessage,
                                  .LoginRequiresAnnounceURL = a->LoginRequiresAnnounceURL,
                                  .PasskeyCoversAuth = a->PasskeyCoversAuth,
                                  .PasskeyRequiresUsername = a->PasskeyRequiresUsername,
                                  .PasskeyRequiresCookie = a->PasskeyRequiresCookie};
    f.HasAPIKeyResolver = static_cast<bool>(a->ResolveAPIKey);
  }
  f.MetadataLocale = d.MetadataLocale;
  f.DescriptionGroup = d.DescriptionGroup;
  auto fingerprint = api::CanonicalWorkflowFingerprint(f);
  if (!fingerprint) return std::unexpected(Wrap(fingerprint.error(), "tracker policy fingerprint"));
  return *fingerprint;
}

Result<std::vector<api::TrackerCatalogDescriptor>> CatalogDescriptors(const Registry* registry) {
  std::vector<api::TrackerCatalogDescriptor> out;
  if (!registry) return out;
  for (const auto& name : registry->Names()) {
    auto d = registry->LookupDescriptor(name);
    if (!d) continue;
    auto fingerprint = descriptorPolicyFingerprint(*d);
    if (!fingerprint) return std::unexpected(Wrapf(fingerprint.error(), "trackers: catalog descriptor {}", name));
    api::TrackerCatalogDescriptor entry;
    entry.TrackerID = api::TrackerID(d->Name);
    entry.DisplayName = d->DisplayName;
    entry.Aliases = d->Aliases;
    entry.Family = d->Family.str();
    entry.BaseURL = d->BaseURL;
    entry.UploadContentMode = d->UploadContentMode.str();
    entry.DescriptionGroup = d->DescriptionGroup;
    entry.MetadataLocale = d->MetadataLocale;
    entry.ProjectorVersion = d->ProjectorVersion;
    entry.PolicyFingerprint = *fingerprint;
    entry.Capabilities = catalogCapabilities(*d);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace strev::trackers
