// The prepared release: one immutable, numbered generation of everything the system knows
// about one source — its inventory, content identity, naming facts, episodes, media streams
// and languages, discs, resolved provider identity, provider metadata and the assessments
// trackers check.
//
// Every fact record is written in the fact JSON form: the canonical JSON form with untagged
// records keyed by their field names. The store keeps the parts of a release in this form
// and deep copies round-trip through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/corrections.h"
#include "api/identity.h"
#include "api/language_facts.h"
#include "api/media_binding.h"
#include "api/named_types.h"
#include "api/provider_metadata.h"
#include "api/release_name.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// The version of the prepared-release contract; a stored generation of another version is
// never reused.
inline constexpr std::string_view kPreparedReleaseContractVersion = "prepared-release-v85-partial-season";

STREV_API_CONSTANT(DiagnosticSeverity, DiagnosticSeverityInfo, "info");
STREV_API_CONSTANT(DiagnosticSeverity, DiagnosticSeverityWarning, "warning");

// Diagnostic codes: one per non-blank warning of the source lookup (severity "warning"), and
// the provider candidates the identity resolver considered (severity "info").
inline constexpr std::string_view kDiagnosticSourceLookupWarning = "source_lookup_warning";
inline constexpr std::string_view kDiagnosticExternalIdentityCandidates = "external_identity_candidates";
inline constexpr std::string_view kDiagnosticExternalIdentityCandidatesMessage =
    "provider candidates were considered during identity resolution";

// Whether the media report carries a container unique id.
STREV_API_CONSTANT(UniqueIDStatus, UniqueIDStatusPresent, "present");
STREV_API_CONSTANT(UniqueIDStatus, UniqueIDStatusMissing, "missing");
STREV_API_CONSTANT(UniqueIDStatus, UniqueIDStatusNotApplicable, "not_applicable");

// Whether the video stream carries encoder settings.
STREV_API_CONSTANT(EncodeSettingsStatus, EncodeSettingsStatusPresent, "present");
STREV_API_CONSTANT(EncodeSettingsStatus, EncodeSettingsStatusMissing, "missing");
STREV_API_CONSTANT(EncodeSettingsStatus, EncodeSettingsStatusNotApplicable, "not_applicable");

// "present": a bit rate was found; "unavailable": the report has no usable rates;
// "invalid": the rates do not give a positive video rate.
STREV_API_CONSTANT(VideoBitrateStatus, VideoBitrateStatusPresent, "present");
STREV_API_CONSTANT(VideoBitrateStatus, VideoBitrateStatusUnavailable, "unavailable");
STREV_API_CONSTANT(VideoBitrateStatus, VideoBitrateStatusInvalid, "invalid");

STREV_API_CONSTANT(NamingStatus, NamingStatusComplete, "complete");
STREV_API_CONSTANT(NamingStatus, NamingStatusIncomplete, "incomplete");

// The fingerprints under which a generation may be handed back instead of preparing again:
// all four must equal those computed for the new request.
struct PreparationCompatibility {
  // Of the source inventory.
  std::string SourceFingerprint;
  // Of the user's fact instructions together with the correction revision.
  std::string FactInstructionFingerprint;
  // Of the preparation policy, search settings and metadata requirements.
  std::string PolicyFingerprint;
  std::string ContractVersion;
  friend bool operator==(const PreparationCompatibility&, const PreparationCompatibility&) = default;
};
STREV_JSON_DECLARE(PreparationCompatibility);

// A note for the user about one preparation.
struct PreparationDiagnostic {
  std::string Code;
  // "info" or "warning".
  DiagnosticSeverity Severity;
  std::string Message;
  // The provider candidates the note refers to.
  std::vector<ExternalIdentityCandidate> Candidates;
  friend bool operator==(const PreparationDiagnostic&, const PreparationDiagnostic&) = default;
};
STREV_JSON_DECLARE(PreparationDiagnostic);

// The video bit rate as measured; BitsPerSecond is 0 unless the status is "present".
struct VideoBitrateAssessment {
  VideoBitrateStatus Status;
  int64_t BitsPerSecond = 0;
  friend bool operator==(const VideoBitrateAssessment&, const VideoBitrateAssessment&) = default;
};
STREV_JSON_DECLARE(VideoBitrateAssessment);

// Whether the generated release name has all it needs; Missing holds the trimmed names of
// the parts that could not be filled.
struct NamingAssessment {
  NamingStatus Status;
  std::vector<NamingRequirement> Missing;
  friend bool operator==(const NamingAssessment&, const NamingAssessment&) = default;
};
STREV_JSON_DECLARE(NamingAssessment);

// Checks that trackers rely on.
struct ReleaseAssessments {
  UniqueIDStatus DudivEdodUniqueID;
  EncodeSettingsStatus DudivEdodEncodeSettings;
  VideoBitrateAssessment VideoBitrate;
  NamingAssessment Naming;

  // The status is exactly "present" or "not_applicable".
  bool UniqueIDRequirementSatisfied() const;
  bool EncodeSettingsRequirementSatisfied() const;
  friend bool operator==(const ReleaseAssessments&, const ReleaseAssessments&) = default;
};
STREV_JSON_DECLARE(ReleaseAssessments);

// Facts taken from and made for the release name; filled by the release naming.
struct NamingFacts {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  NamingFacts() = default;
  NamingFacts(const NamingFacts&);
  NamingFacts(NamingFacts&&) noexcept;
  NamingFacts& operator=(const NamingFacts&);
  NamingFacts& operator=(NamingFacts&&) noexcept;
  ~NamingFacts();

  // File or folder name the facts were read from.
  std::string Filename;
  std::string ReleaseName;
  std::string NameWithoutTag;
  // The release name with separators normalised.
  std::string CleanName;
  ReleaseNamePresentation NamePresentation;
  std::optional<ReleaseNameDocument> GeneratedName;
  GeneratedReleaseNameVariants GeneratedReleaseNames;
  std::string Tag;
  // Release type assigned by the name parser.
  std::string Type;
  std::string Artist;
  std::string Title;
  std::string Subtitle;
  std::string AlternateTitle;
  std::string OriginalTitle;
  std::vector<std::string> Genres;
  FactProvenance TitleProvenance;
  FactProvenance AlternateTitleProvenance;
  FactProvenance OriginalTitleProvenance;
  FactProvenance GenresProvenance;
  FactProvenance YearProvenance;
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;
  std::string Version;
  std::string Source;
  std::string Resolution;
  std::vector<std::string> Codecs;
  std::vector<std::string> Audio;
  std::vector<std::string> HDR;
  std::string Extension;
  std::vector<std::string> Languages;
  std::string Site;
  std::string Genre;
  std::string Channels;
  std::string Collection;
  std::string Region;
  std::string Size;
  std::string Group;
  std::string Disc;
  std::string EditionSet;
  std::vector<std::string> Cuts;
  std::vector<std::string> Presentations;
  std::vector<std::string> Editions;
  std::vector<std::string> Other;
  bool Scene = false;
  std::string SceneName;
  bool Personal = false;
  friend bool operator==(const NamingFacts&, const NamingFacts&);
};
STREV_JSON_DECLARE(NamingFacts);

// One immutable generation of a source's facts.
struct PreparedRelease {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  PreparedRelease() = default;
  PreparedRelease(const PreparedRelease&);
  PreparedRelease(PreparedRelease&&) noexcept;
  PreparedRelease& operator=(const PreparedRelease&);
  PreparedRelease& operator=(PreparedRelease&&) noexcept;
  ~PreparedRelease();

  PreparedGeneration Generation = 0;
  PreparationCompatibility Compatibility;
  SourceManifest Source;
  // The verified content identity. The only field of the tree that is not serialised: it
  // never survives a trip through JSON, and Clone carries it over by hand.
  SourceContentIdentity SourceIdentity;
  NamingFacts Naming;
  EpisodeFacts Episode;
  MediaFacts Media;
  DiscFacts Disc;
  ExternalIdentity Identity;
  SourceScopedMetadata ProviderMetadata;
  ReleaseAssessments Assessments;
  Time PreparedAt;

  // A deep copy through the fact JSON form, with SourceIdentity carried over. Fails with
  // "clone prepared value: marshal: ..." when a value cannot be encoded (a NaN or infinite
  // number, a time outside years 0..9999); no partial copy is returned.
  Result<PreparedRelease> Clone() const;
  // The facts an upload cannot do without that are missing, from "category", "type",
  // "source", "resolution" in that order.
  std::vector<std::string> MissingRequiredUploadFacts() const;
  // The binding that pins media to this generation, with the compatibility key when the
  // source identity is verified (else an empty key). Fails with "prepared release:
  // fingerprint prepared media: ..." or "prepared release: incomplete media binding".
  Result<PreparedMediaBinding> MediaBinding() const;
  // The key under which media of this content may be reused by another generation. Needs a
  // verified source identity, so never succeeds for a release read back from JSON.
  Result<api::MediaCompatibilityKey> MediaCompatibilityKey() const;

  friend bool operator==(const PreparedRelease&, const PreparedRelease&);
};
STREV_JSON_DECLARE(PreparedRelease);

// Stored content corrections were bound to another source identity: the user must confirm
// them for the current one. Carried as the payload of NewStaleContentCorrectionsError, whose
// error also matches ErrReleaseCorrectionConflict.
struct StaleContentCorrectionsError {
  ReleaseCorrectionsSnapshot Corrections;
  ContentBinding CurrentBinding;

  // "saved content corrections require confirmation for the current source identity".
  std::string Message() const;
  friend bool operator==(const StaleContentCorrectionsError&, const StaleContentCorrectionsError&) = default;
};
Error NewStaleContentCorrectionsError(StaleContentCorrectionsError details);

}  // namespace strev::api
