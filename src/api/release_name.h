// The release-name document: a generated release name kept as ordered, role-tagged
// components, so that tracker rules can find, drop, replace or re-enable one element (the 3D
// marker, the group, the episode title) and render the name again. Also the small records
// through which the naming code and the tracker rules pass naming choices.
//
// The records are written in JSON with their field names as keys.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

inline constexpr std::string_view kReleaseNameDocumentVersion = "release-name-document/v1";
inline constexpr std::string_view kReleaseNamePresentationVersion = "release-name-presentation/v1";

// The 37 roles. The document's component order, not the role, decides where an element stands.
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleThreeD, "3d");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleAlternateTitle, "alternate_title");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleAudio, "audio");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleCut, "cut");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleDailyDate, "daily_date");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleDistributor, "distributor");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleDownscale, "downscale");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleDualAudio, "dual_audio");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleDubbed, "dubbed");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleDVDSize, "dvd_size");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleDVDSystem, "dvd_system");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleEdition, "edition");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleEditionDisplay, "edition_display");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleEditionSet, "edition_set");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleEpisode, "episode");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleEpisodeTitle, "episode_title");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleGroup, "group");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleHDR, "hdr");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleHybrid, "hybrid");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleLanguageMarker, "language_marker");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleLocale, "locale");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleOriginalGroup, "original_group");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRolePart, "part");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRolePresentation, "presentation");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleRegion, "region");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleRepack, "repack");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleResolution, "resolution");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleSeason, "season");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleService, "service");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleSource, "source");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleSubtitleMarker, "subtitle_marker");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleTitle, "title");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleUHD, "uhd");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleVideoCodec, "video_codec");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleVideoEncode, "video_encode");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleVideoFormat, "video_format");
STREV_API_CONSTANT(ReleaseNameRole, ReleaseNameRoleYear, "year");

// True exactly for the 37 roles (exact comparison).
bool IsValidReleaseNameRole(const ReleaseNameRole& role);

// One element of a name.
struct ReleaseNameComponent {
  ReleaseNameRole Role;
  std::string Value;           // rendered when the component is present
  std::string AvailableValue;  // what the generator found, kept so the component can be re-enabled
  bool Present = false;        // a present component needs a value that is not blank
  bool Manual = false;         // presence or value was set by the user
  std::string Join;            // written before the text when something was written before it
  // Roles after which the component follows without its join; never its own role.
  std::optional<std::vector<ReleaseNameRole>> AttachTo;
  friend bool operator==(const ReleaseNameComponent&, const ReleaseNameComponent&) = default;
};
STREV_JSON_DECLARE(ReleaseNameComponent);

// The three renderings every consumer needs, in the order Render produces them.
struct ReleaseNameVariant {
  std::string NameNoTag;  // without the group
  std::string Name;       // the full name
  std::string CleanName;  // the full name as a safe file name
  friend bool operator==(const ReleaseNameVariant&, const ReleaseNameVariant&) = default;
};
STREV_JSON_DECLARE(ReleaseNameVariant);

// A name as ordered, role-tagged components.
struct ReleaseNameDocument {
  std::string Version;  // "release-name-document/v1"
  std::optional<std::vector<ReleaseNameComponent>> Components;

  // The first failed rule: version, components present, then per component in order a
  // known role, not repeated, valid attachments (not its own role), and a value when present.
  Result<void> Validate() const;
  // The name without the group, the full name and CleanReleaseNameFilename of the full name.
  ReleaseNameVariant Render() const;
  // The first component with the role.
  std::optional<ReleaseNameComponent> Component(const ReleaseNameRole& role) const;
  // A copy in which an empty component list or attachment list becomes absent.
  ReleaseNameDocument Clone() const;

  friend bool operator==(const ReleaseNameDocument&, const ReleaseNameDocument&) = default;
};
STREV_JSON_DECLARE(ReleaseNameDocument);

// The same operations on a possibly absent document: an absent one fails validation with
// "release name document is required", renders as three empty texts, has no components and
// clones as absent.
Result<void> ValidateReleaseNameDocument(const std::optional<ReleaseNameDocument>& doc);
ReleaseNameVariant RenderReleaseNameDocument(const std::optional<ReleaseNameDocument>& doc);
std::optional<ReleaseNameComponent> ReleaseNameDocumentComponent(const std::optional<ReleaseNameDocument>& doc,
                                                                 const ReleaseNameRole& role);
std::optional<ReleaseNameDocument> CloneReleaseNameDocument(const std::optional<ReleaseNameDocument>& doc);

// Renders the present, non-blank components in order, each value with its white space
// collapsed; a component's join is written only after something was written and when the
// last written role is not in its AttachTo. The group is left out when `omit_group` is set.
std::string renderReleaseNameComponents(const std::vector<ReleaseNameComponent>& components, bool omit_group);

// The name CleanReleaseNameFilename gives when nothing usable is left.
inline constexpr std::string_view kReleaseNameFilenameFallback = "release";
// The longest name, in bytes, that common file systems accept.
inline constexpr size_t kMaxReleaseNameFilenameBytes = 255;

// A safe single file name on Windows and Linux, never empty: the nine characters
// < > : " / \ | ? * and every control character become "-", invalid UTF-8 becomes U+FFFD,
// leading dots and spaces (a hidden name, "." or "..") and trailing dots and spaces are
// dropped, a name longer than 255 bytes is cut on a character boundary before its
// extension (a last dot element of at most 16 bytes), and a reserved device name (CON, NUL,
// COM1, ... also before an extension) gets "_" after it. A name with nothing left is
// kReleaseNameFilenameFallback.
std::string CleanReleaseNameFilename(std::string_view name);

// The generated name rendered with and without the episode title.
struct GeneratedReleaseNameVariants {
  ReleaseNameVariant IncludeEpisodeTitle;
  ReleaseNameVariant OmitEpisodeTitle;
  friend bool operator==(const GeneratedReleaseNameVariants&, const GeneratedReleaseNameVariants&) = default;
};
STREV_JSON_DECLARE(GeneratedReleaseNameVariants);

// A tracker's presentation choices; the flags count only when Version is
// "release-name-presentation/v1".
struct ReleaseNamePresentation {
  std::string Version;
  bool OmitAlternateTitle = false;
  bool OmitYear = false;
  bool OmitSeasonEpisode = false;
  bool UseDailyDate = false;
  friend bool operator==(const ReleaseNamePresentation&, const ReleaseNamePresentation&) = default;
};
STREV_JSON_DECLARE(ReleaseNamePresentation);

// A tracker's naming element policy. The tracker rules require a version containing "/v"
// and a mode of "include" or "omit".
struct ReleaseNameElementPolicy {
  std::string Version;
  api::EpisodeTitleMode EpisodeTitleMode;

  // Version trimmed, mode normalised with NormalizeEpisodeTitleMode.
  ReleaseNameElementPolicy Normalized() const;
  friend bool operator==(const ReleaseNameElementPolicy&, const ReleaseNameElementPolicy&) = default;
};
STREV_JSON_DECLARE(ReleaseNameElementPolicy);

// Trimmed and lower-cased; "include" when blank.
EpisodeTitleMode NormalizeEpisodeTitleMode(std::string_view mode);

// The identity of one naming decision of a tracker projection; no two naming decisions of
// one tracker share it. Never serialised.
struct namingDecisionKey {
  std::string code;
  std::string role;
  std::string ruleID;
  friend auto operator<=>(const namingDecisionKey&, const namingDecisionKey&) = default;
};

}  // namespace strev::api
