// The plain policy records a tracker declares: its family and upload content, its workflow
// media needs, image hosts, torrent identity, data lookups, torrent artifacts, declarative
// upload rules, banned-group sources, metadata requirements, claims, audio, and how it
// authenticates. The registry keeps them in the tracker's descriptor; the Parts that
// evaluate them give their meaning in use. None carries behaviour beyond the few small
// operations here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/named_types.h"
#include "base/error.h"
#include "base/named.h"
#include "base/time.h"
#include "config/config.h"
#include "trackers/api_key_guidance.h"

namespace strev::trackers {

// "unit3d", "azfamily" or "standalone" (the default); anything else is refused at
// registration. Compared exactly.
STREV_NAMED_TEXT(Family);
inline const Family FamilyUNIT3D{"unit3d"};
inline const Family FamilyAZ{"azfamily"};
inline const Family FamilyStandalone{"standalone"};

// What the preparation readies for the tracker: "none", "description",
// "optional_description" or "screenshots". Compared exactly; the empty value is invalid.
STREV_NAMED_TEXT(UploadContentMode);
inline const UploadContentMode UploadContentNone{"none"};
inline const UploadContentMode UploadContentDescription{"description"};
inline const UploadContentMode UploadContentOptionalDescription{"optional_description"};
inline const UploadContentMode UploadContentScreenshots{"screenshots"};

// True for exactly the four modes.
bool Valid(const UploadContentMode& mode);
// Every mode but "none" uses images.
bool UsesImages(const UploadContentMode& mode);
// "description" and "optional_description" use the description text.
bool UsesDescription(const UploadContentMode& mode);
// "description_preparation_failed" for the description modes, "screenshot_preparation_failed"
// for "screenshots", empty otherwise.
std::string FailureReasonCode(const UploadContentMode& mode);

struct WorkflowMediaRequirements {
  int64_t DVDMenuCount = 0;  // never negative
  // Imported, already hosted screenshots may stand in for new captures.
  bool AllowImportedScreenshotReferences = false;
  friend bool operator==(const WorkflowMediaRequirements&, const WorkflowMediaRequirements&) = default;
};

// Host names trimmed, lower-case, without repeats.
struct ImageHostPolicy {
  std::vector<std::string> AllowedHosts;  // empty allows any host
  std::vector<std::string> OwnedHosts;    // hosts that belong to this tracker alone
  bool DisableWithoutRehost = false;      // the restriction applies only with image rehosting on
  std::string ConditionalHost;            // the only allowed host when configured and enabled
  bool EnableWithImageHosting = false;
  friend bool operator==(const ImageHostPolicy&, const ImageHostPolicy&) = default;
};

// How a torrent client's torrent is recognised as this tracker's.
struct TorrentIdentityPolicy {
  std::vector<std::string> TrackerURLPatterns;  // lower case, trimmed, without repeats
  std::vector<std::string> CommentURLPatterns;
  std::string DetailIDPattern;  // a regular expression whose group 1 reads the torrent id
  std::string WorkingTrackerID;
  bool InferMatchFromResolvedID = false;
  friend bool operator==(const TorrentIdentityPolicy&, const TorrentIdentityPolicy&) = default;
};

struct DataLookupPolicy {
  bool LegacyExternalIDsNeedRefresh = false;
  Duration Cooldown{};  // the least time between two lookups; 0 means none
  bool DeferWhenCollectingImages = false;
  bool LegacyImageAssetsNeedProvenance = false;
  friend bool operator==(const DataLookupPolicy&, const DataLookupPolicy&) = default;
};

struct ArtifactPolicy {
  int64_t MaxPieceSizeMiB = 0;   // powers of two from 1 to 128 honoured; anything else: no limit
  int64_t MaxTorrentBytes = 0;   // 0 or less: no limit
  std::string PieceSizeProfileURL;
  friend bool operator==(const ArtifactPolicy&, const ArtifactPolicy&) = default;
};

struct UploadArtifactPolicy {
  std::string Source;           // written as the torrent's source, trimmed
  std::string DefaultAnnounce;  // when the settings give no announce URL
  bool UseMyAnnounce = false;   // take the personal announce URL instead
  bool RequireAnnounce = false;
  friend bool operator==(const UploadArtifactPolicy&, const UploadArtifactPolicy&) = default;
};

struct LanguageRule {
  std::vector<std::string> Languages;  // codes or names; one suffices
  bool RequireAudio = false;
  bool RequireSubs = false;
  bool RequireBoth = false;
  bool AllowOriginal = false;   // original-language audio stands in for accepted audio
  bool ApplyIfNonDisc = false;  // skipped for disc sources
  bool ApplyIfNonBDMV = false;  // skipped for BDMV sources
  friend bool operator==(const LanguageRule&, const LanguageRule&) = default;
};

// Declarative upload rules; every field is off at its zero value, so an empty set checks nothing.
struct RuleSet {
  bool RequireUniqueID = false;
  bool RequireValidDESetting = false;
  bool RequireAudioLanguages = false;
  bool RequireDiscOnly = false;
  bool RequireMovieOnly = false;
  bool RequireMovieUnlessTVPack = false;
  bool RequireTVOnly = false;
  std::vector<std::string> RequireHEVCForTypes;
  std::string MinResolution;  // a key of the resolution rank table; empty: no minimum
  bool BlockAdult = false;
  std::string AdultMessage;
  std::optional<LanguageRule> Language;
  bool BlockDVDRip = false;
  bool BlockExternalSubs = false;
  bool BlockSingleFileFolder = false;
  bool BlockHardcodedSubs = false;
  std::vector<std::string> BlockGroups;
  std::map<std::string, std::vector<std::string>> BlockGroupUnlessType;  // upper-case group → types
  bool RequireSceneNFO = false;
  friend bool operator==(const RuleSet&, const RuleSet&) = default;
};

// Where a tracker's dynamic banned-group list comes from.
struct BannedGroupPolicy {
  std::string EndpointPath;     // appended to the tracker's built-in base URL
  std::string DefaultEndpoint;  // used when no endpoint can be built
  std::string TRaSHGuideURL;    // when set, the only dynamic source
  bool RequireAPIKey = false;   // skip the refresh while the API key is empty
  bool RawAPIKeyFallback = false;  // after 401/403 to the bearer form, retry with the bare key
  friend bool operator==(const BannedGroupPolicy&, const BannedGroupPolicy&) = default;
};

// "any", "movie" or "tv", compared exactly with the lower-case category.
STREV_NAMED_TEXT(MetadataScope);
STREV_NAMED_TEXT(MetadataField);

struct MetadataRequirement {
  MetadataScope Scope;
  std::vector<MetadataField> AnyOf;  // met when one of these is present
  api::RuleDisposition Disposition;  // normalised as rule failures are
  friend bool operator==(const MetadataRequirement&, const MetadataRequirement&) = default;
};

struct TrackerMetadataPolicy {
  bool InspectProgrammeTracks = false;
  bool RequireKnownCategory = false;
  std::vector<MetadataRequirement> Requirements;  // evaluated in order
  friend bool operator==(const TrackerMetadataPolicy&, const TrackerMetadataPolicy&) = default;
};

struct ClaimPolicy {
  bool APIBacked = false;
  friend bool operator==(const ClaimPolicy&, const ClaimPolicy&) = default;
};

struct AudioPolicy {
  bool AllowBloat = false;
  std::vector<std::string> AllowedLanguages;
  bool BlockEnglishOriginalWithForeign = false;
  friend bool operator==(const AudioPolicy&, const AudioPolicy&) = default;
};

// A credential a tracker needs: "api_key", "api_user", "username", "passkey",
// "announce_url", "stored_cookie", "credential_login".
STREV_NAMED_TEXT(AuthRequirement);

struct AuthRequirementAlternative {
  std::optional<std::vector<AuthRequirement>> AllOf;  // absent and empty stay apart
  friend bool operator==(const AuthRequirementAlternative&, const AuthRequirementAlternative&) = default;
};

struct EffectiveAuthRequirements {
  std::string Mode;  // a snake_case label chosen by the tracker, e.g. "api_and_upload_session"
  std::vector<AuthRequirementAlternative> Alternatives;  // any one alternative, all of its requirements
  bool Supports2FA = false;

  // A copy with its own alternatives list and requirement lists.
  EffectiveAuthRequirements Clone() const { return *this; }
  friend bool operator==(const EffectiveAuthRequirements&, const EffectiveAuthRequirements&) = default;
};

using AuthRequirementsResolver =
    std::function<EffectiveAuthRequirements(const config::Config& cfg, const config::TrackerConfig& tracker)>;

struct AuthPolicy {
  // Shared, mutable expiry guidance: every copy of the policy points to the same object.
  std::shared_ptr<trackers::APIKeyGuidance> APIKeyGuidance;
  AuthRequirementsResolver ResolveRequirements;  // may be empty
  std::function<std::string(const config::Config& cfg, const config::TrackerConfig& tracker)> ResolveAPIKey;
  bool APIKeyRequiresUploadSession = false;
  bool CookieCompletesAPIKeyAuth = false;
  std::string MissingAPIKeyMessage;
  std::string UploadSessionMissingMessage;
  bool LoginRequiresAnnounceURL = false;
  bool PasskeyCoversAuth = false;
  bool PasskeyRequiresUsername = false;
  bool PasskeyRequiresCookie = false;
};

// Why a tracker's session could not be established. Carried as the payload of the error made
// by NewAuthResolutionError, found anywhere in a chain with `As<AuthResolutionError>()`.
struct AuthResolutionError {
  std::string Reason;
  std::string PublicDetail;
  bool AuthRequired = false;      // the user must authenticate again
  bool ConfirmedInvalid = false;  // the tracker confirmed the stored credentials invalid
  bool Transient = false;         // retrying may succeed
  std::optional<::strev::Error> Err;

  // The underlying error's message when there is one, else Reason.
  std::string Message() const;
};

// The message of a possibly absent resolution error: "tracker auth resolution failed" when absent.
std::string AuthResolutionErrorMessage(const AuthResolutionError* err);

// An error carrying the record as its payload, with its message, wrapping Err when present.
::strev::Error NewAuthResolutionError(AuthResolutionError err);

}  // namespace strev::trackers
