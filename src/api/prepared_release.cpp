#include "api/prepared_release.h"

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(PreparationCompatibility,
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(FactInstructionFingerprint, "FactInstructionFingerprint"),
                  STREV_JSON_FIELD(PolicyFingerprint, "PolicyFingerprint"),
                  STREV_JSON_FIELD(ContractVersion, "ContractVersion"))

STREV_JSON_RECORD(PreparationDiagnostic,
                  STREV_JSON_FIELD(Code, "Code"),
                  STREV_JSON_FIELD(Severity, "Severity"),
                  STREV_JSON_FIELD(Message, "Message"),
                  STREV_JSON_FIELD(Candidates, "Candidates"))

STREV_JSON_RECORD(VideoBitrateAssessment,
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(BitsPerSecond, "BitsPerSecond"))

STREV_JSON_RECORD(NamingAssessment,
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Missing, "Missing"))

STREV_JSON_RECORD(ReleaseAssessments,
                  STREV_JSON_FIELD(DudivEdodUniqueID, "DudivEdodUniqueID"),
                  STREV_JSON_FIELD(DudivEdodEncodeSettings, "DudivEdodEncodeSettings"),
                  STREV_JSON_FIELD(VideoBitrate, "VideoBitrate"),
                  STREV_JSON_FIELD(Naming, "Naming"))

STREV_JSON_RECORD(NamingFacts,
                  STREV_JSON_FIELD(Filename, "Filename"),
                  STREV_JSON_FIELD(ReleaseName, "ReleaseName"),
                  STREV_JSON_FIELD(NameWithoutTag, "NameWithoutTag"),
                  STREV_JSON_FIELD(CleanName, "CleanName"),
                  STREV_JSON_FIELD(NamePresentation, "NamePresentation"),
                  STREV_JSON_FIELD(GeneratedName, "GeneratedName"),
                  STREV_JSON_FIELD(GeneratedReleaseNames, "GeneratedReleaseNames"),
                  STREV_JSON_FIELD(Tag, "Tag"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Artist, "Artist"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Subtitle, "Subtitle"),
                  STREV_JSON_FIELD(AlternateTitle, "AlternateTitle"),
                  STREV_JSON_FIELD(OriginalTitle, "OriginalTitle"),
                  STREV_JSON_FIELD(Genres, "Genres"),
                  STREV_JSON_FIELD(TitleProvenance, "TitleProvenance"),
                  STREV_JSON_FIELD(AlternateTitleProvenance, "AlternateTitleProvenance"),
                  STREV_JSON_FIELD(OriginalTitleProvenance, "OriginalTitleProvenance"),
                  STREV_JSON_FIELD(GenresProvenance, "GenresProvenance"),
                  STREV_JSON_FIELD(YearProvenance, "YearProvenance"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(Month, "Month"),
                  STREV_JSON_FIELD(Day, "Day"),
                  STREV_JSON_FIELD(Version, "Version"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Resolution, "Resolution"),
                  STREV_JSON_FIELD(Codecs, "Codecs"),
                  STREV_JSON_FIELD(Audio, "Audio"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(Extension, "Extension"),
                  STREV_JSON_FIELD(Languages, "Languages"),
                  STREV_JSON_FIELD(Site, "Site"),
                  STREV_JSON_FIELD(Genre, "Genre"),
                  STREV_JSON_FIELD(Channels, "Channels"),
                  STREV_JSON_FIELD(Collection, "Collection"),
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(Size, "Size"),
                  STREV_JSON_FIELD(Group, "Group"),
                  STREV_JSON_FIELD(Disc, "Disc"),
                  STREV_JSON_FIELD(EditionSet, "EditionSet"),
                  STREV_JSON_FIELD(Cuts, "Cuts"),
                  STREV_JSON_FIELD(Presentations, "Presentations"),
                  STREV_JSON_FIELD(Editions, "Editions"),
                  STREV_JSON_FIELD(Other, "Other"),
                  STREV_JSON_FIELD(Scene, "Scene"),
                  STREV_JSON_FIELD(SceneName, "SceneName"),
                  STREV_JSON_FIELD(Personal, "Personal"))

STREV_JSON_RECORD(PreparedRelease,
                  STREV_JSON_FIELD(Generation, "Generation"),
                  STREV_JSON_FIELD(Compatibility, "Compatibility"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Naming, "Naming"),
                  STREV_JSON_FIELD(Episode, "Episode"),
                  STREV_JSON_FIELD(Media, "Media"),
                  STREV_JSON_FIELD(Disc, "Disc"),
                  STREV_JSON_FIELD(Identity, "Identity"),
                  STREV_JSON_FIELD(ProviderMetadata, "ProviderMetadata"),
                  STREV_JSON_FIELD(Assessments, "Assessments"),
                  STREV_JSON_FIELD(PreparedAt, "PreparedAt"))

bool ReleaseAssessments::UniqueIDRequirementSatisfied() const {
  return DudivEdodUniqueID == UniqueIDStatusPresent || DudivEdodUniqueID == UniqueIDStatusNotApplicable;
}

bool ReleaseAssessments::EncodeSettingsRequirementSatisfied() const {
  return DudivEdodEncodeSettings == EncodeSettingsStatusPresent ||
         DudivEdodEncodeSettings == EncodeSettingsStatusNotApplicable;
}

Result<PreparedRelease> PreparedRelease::Clone() const {
  PreparedRelease copy = TRY(clonePreparedValue(*this));
  copy.SourceIdentity = SourceIdentity;
  return copy;
}

std::vector<std::string> PreparedRelease::MissingRequiredUploadFacts() const {
  std::vector<std::string> missing;
  const std::string_view category = TrimSpace(Identity.Category.str());
  if (category.empty() || EqualFold(category, "unknown")) missing.emplace_back("category");
  if (IsBlank(Media.Type)) missing.emplace_back("type");
  if (IsBlank(Media.Source)) missing.emplace_back("source");
  if (IsBlank(Naming.Resolution)) missing.emplace_back("resolution");
  return missing;
}

std::string StaleContentCorrectionsError::Message() const {
  return "saved content corrections require confirmation for the current source identity";
}

Error NewStaleContentCorrectionsError(StaleContentCorrectionsError details) {
  std::string message = details.Message();
  return Error::Typed(std::move(details), std::move(message), {ErrReleaseCorrectionConflict});
}

}  // namespace strev::api

namespace strev::api {

PreparedRelease::PreparedRelease(const PreparedRelease&) = default;
PreparedRelease::PreparedRelease(PreparedRelease&&) noexcept = default;
PreparedRelease& PreparedRelease::operator=(const PreparedRelease&) = default;
PreparedRelease& PreparedRelease::operator=(PreparedRelease&&) noexcept = default;
PreparedRelease::~PreparedRelease() = default;
bool operator==(const PreparedRelease&, const PreparedRelease&) = default;

NamingFacts::NamingFacts(const NamingFacts&) = default;
NamingFacts::NamingFacts(NamingFacts&&) noexcept = default;
NamingFacts& NamingFacts::operator=(const NamingFacts&) = default;
NamingFacts& NamingFacts::operator=(NamingFacts&&) noexcept = default;
NamingFacts::~NamingFacts() = default;
bool operator==(const NamingFacts&, const NamingFacts&) = default;

}  // namespace strev::api
