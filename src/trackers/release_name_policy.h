// Release-name policies: how a tracker names its upload. Each tracker declares one binding —
// a versioned policy id, the element policy (whether the episode title stays in the name), an
// optional confirmation of non-scene names, optional title and film-year providers, and
// exactly one resolver: a function, or a declarative structured policy that edits the
// generated name document (trackers/structured_names.h).
//
// Also the building blocks the resolution applies to the upload subject before and after a
// resolver runs: the requested-name subject, the name presentation, the episode-title element
// policy, the check of a resolved name and the normalisation of additional names.
//
// Bindings are immutable once built and shared by concurrent preparations: resolvers must
// keep no mutable state. Every function here works on copies and never changes its input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/named_types.h"
#include "api/projection.h"
#include "api/release_name.h"
#include "api/snapshots.h"
#include "api/upload_subject.h"
#include "base/named.h"
#include "base/result.h"
#include "config/tracker_config.h"
#include "trackers/name_editor.h"

namespace strev::trackers {

inline constexpr std::string_view kReleaseNameElementsVersion = "release-name-elements/v1";

// Blank (no confirmation) or "non_scene": a name of a release that is not a scene release must
// be confirmed by the user.
STREV_NAMED_TEXT(ReleaseNameConfirmationMode);
inline const ReleaseNameConfirmationMode ReleaseNameConfirmationNonScene{"non_scene"};

// What a tracker with mandatory naming rules does with an opaque name: empty refuses it,
// "rebuild" rebuilds the name from the generated document.
STREV_NAMED_TEXT(OpaqueNameMode);
inline const OpaqueNameMode OpaqueNameRebuild{"rebuild"};

// What a resolver receives.
struct ReleaseNameInput {
  api::UploadSubject Subject;
  config::TrackerConfig TrackerConfig;
  std::optional<std::string> RequestedName;  // absent: automatic naming
  api::ReleaseNameElementPolicy ElementPolicy;  // normalised
};

// What a resolver returns.
struct ResolvedReleaseNames {
  std::string Upload;
  std::string Duplicate;  // blank: the same as Upload
  std::vector<api::TrackerReleaseName> Additional;  // role "search" marks an extra search name
  std::vector<api::TrackerPolicyDecision> Decisions;
  friend bool operator==(const ResolvedReleaseNames&, const ResolvedReleaseNames&) = default;
};

using ReleaseNamePolicy = std::function<Result<ResolvedReleaseNames>(const ReleaseNameInput& input)>;

// A naming callback of a structured policy, run on the editor.
using NameEditCallback =
    std::function<Result<void>(NameEditor& editor, const api::UploadSubject& subject, const config::TrackerConfig& cfg)>;
// A name taken from the subject and the tracker's settings.
using SubjectNameFunc = std::function<std::string(const api::UploadSubject& subject, const config::TrackerConfig& cfg)>;

// A declarative, role-based naming policy.
struct StructuredNamePolicy {
  NameEditCallback Defaults;   // preferences, run in the defaults mode; may be empty
  NameEditCallback Mandatory;  // rules, run in the mandatory mode; may be empty
  // The pairs Mandatory may edit; empty exactly when Mandatory is.
  std::vector<NameAuthority> Authority;
  OpaqueNameMode Opaque;
  std::string Separator;  // "" keeps the rendered spacing; "." joins the words with dots
  SubjectNameFunc ExactName;  // a non-blank result bypasses editing
  // With the exact name used and no search name, search under the edited generated name.
  bool SearchGeneratedName = false;
  SubjectNameFunc Search;  // the duplicate-search name
};

struct ReleaseNamePolicyBinding {
  std::string ID;  // versioned ("…/v1"), trimmed
  api::ReleaseNameElementPolicy Elements;
  ReleaseNameConfirmationMode Confirmation;
  api::IdentityProvider TitleProvider;      // "", "imdb" or "tmdb"
  api::IdentityProvider MovieYearProvider;  // "imdb" and "tmdb" take effect
  ReleaseNamePolicy Resolver;               // empty for structured policies
  std::shared_ptr<const StructuredNamePolicy> Structured;  // null for resolver policies
};

// Names given by a function of the subject, with or without the tracker's settings.
using SubjectNamesFunc =
    std::function<Result<ResolvedReleaseNames>(const api::UploadSubject& subject, const config::TrackerConfig& cfg)>;
using SimpleSubjectNameFunc = std::function<std::string(const api::UploadSubject& subject)>;

// Constructors: the id trimmed, elements "release-name-elements/v1" with a blank mode, no
// confirmation, no providers. Every subject-based resolver first builds the requested-name
// subject (releaseNamePolicySubject) and returns its error.
ReleaseNamePolicyBinding NewReleaseNamePolicy(std::string_view id, ReleaseNamePolicy resolver);
// The function's names and error, for the requested-name subject and the input's settings.
ReleaseNamePolicyBinding SubjectReleaseNamesPolicy(std::string_view id, SubjectNamesFunc names);
// Upload = the function's name.
ReleaseNamePolicyBinding SubjectReleaseNamePolicy(std::string_view id, SubjectNameFunc name);
ReleaseNamePolicyBinding SimpleSubjectReleaseNamePolicy(std::string_view id, SimpleSubjectNameFunc name);
// Upload from the requested-name subject; Duplicate from the input's own subject.
ReleaseNamePolicyBinding SubjectReleaseNameSearchPolicy(std::string_view id, SubjectNameFunc upload,
                                                        SubjectNameFunc search);
ReleaseNamePolicyBinding SimpleSubjectReleaseNameSearchPolicy(std::string_view id, SimpleSubjectNameFunc upload,
                                                              SimpleSubjectNameFunc search);
// "standalone/canonical/v1": Upload = the canonical projection name of the requested-name subject.
ReleaseNamePolicyBinding CanonicalReleaseNamePolicy();
// "standalone/scene-first/v1": the trimmed scene name when not blank, else the canonical
// projection name. A requested name clears the scene name, so it wins.
ReleaseNamePolicyBinding SceneFirstReleaseNamePolicy();

// Option functions: each returns a changed copy.
ReleaseNamePolicyBinding WithEpisodeTitleMode(ReleaseNamePolicyBinding binding, const api::EpisodeTitleMode& mode);
ReleaseNamePolicyBinding WithTitleProvider(ReleaseNamePolicyBinding binding, const api::IdentityProvider& provider);
ReleaseNamePolicyBinding WithMovieYearProvider(ReleaseNamePolicyBinding binding, const api::IdentityProvider& provider);
ReleaseNamePolicyBinding WithNonSceneReleaseNameConfirmation(ReleaseNamePolicyBinding binding);

// The binding of a tracker that declares none, by family word (exact): "unit3d" and
// "azfamily" get the canonical policy under "<family>/canonical/v1", "standalone" and ""
// the canonical policy itself; anything else the empty binding.
ReleaseNamePolicyBinding defaultReleaseNamePolicy(std::string_view family);

// The version trimmed and the mode normalised ("include" when blank); fails with "version is
// empty", "version %q is not versioned" or "episode-title mode %q is unsupported".
Result<api::ReleaseNameElementPolicy> normalizedReleaseNameElementPolicy(std::string_view version,
                                                                          const api::EpisodeTitleMode& mode);

// A copy of the input's subject; with a requested name (trimmed; "requested upload name is
// empty" when blank) ReleaseName becomes it and the scene, file and generated names are
// cleared. ReleaseNameClean and AlternateTitle are kept.
Result<api::UploadSubject> releaseNamePolicySubject(const ReleaseNameInput& input);

// The subject with the name presentation applied (only without a requested name): the
// episode part recomputed, and under a "release-name-presentation/v1" presentation the year,
// season and episode or daily date left out as it asks.
api::UploadSubject applyReleaseNamePresentation(const std::optional<std::string>& requested, api::UploadSubject subject);

// Under the mode "omit" and without a requested name, a subject that still carries its
// generated name takes the generated variant without the episode title (a scene release
// keeps its scene name).
api::UploadSubject applyReleaseNameElementPolicy(const std::optional<std::string>& requested, std::string_view version,
                                                 const api::EpisodeTitleMode& mode, api::UploadSubject subject);

// "<label> release name is required" for a blank name; "<label> release name contains control
// characters" for a name holding a character of category Cc.
Result<void> validateResolvedReleaseName(std::string_view label, std::string_view name);

// Roles and values trimmed; entries with a blank role or value, or a value holding a control
// character, dropped; repeats dropped (first wins); sorted by role, then value.
std::vector<api::TrackerReleaseName> normalizeReleaseNames(const std::vector<api::TrackerReleaseName>& names);

// The last element of the trimmed source path by Windows rules (both slashes separate, a
// drive or volume prefix is dropped, trailing separators are ignored) without its extension.
std::string canonicalSourceBaseName(const api::UploadSubject& subject);

// The first non-blank of ReleaseName, ReleaseNameNoTag and Filename (trimmed), else the
// canonical base name of the source.
std::string canonicalProjectionName(const api::UploadSubject& subject);

}  // namespace strev::trackers
