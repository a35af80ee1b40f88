#include "trackers/release_name_policy.h"

#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "api/source_facts.h"
#include "base/strings.h"

namespace strev::trackers {

namespace {

ReleaseNamePolicyBinding resolverBinding(std::string_view id, ReleaseNamePolicy resolver) {
  ReleaseNamePolicyBinding binding;
  binding.ID = std::string(TrimSpace(id));
  binding.Elements.Version = std::string(kReleaseNameElementsVersion);
  binding.Resolver = std::move(resolver);
  return binding;
}

ResolvedReleaseNames uploadOnly(std::string upload) {
  ResolvedReleaseNames names;
  names.Upload = std::move(upload);
  return names;
}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// The length of a leading drive ("C:") or UNC volume ("\\host\share").
size_t windowsVolumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  if (path.size() >= 3 && isPathSeparator(path[0]) && isPathSeparator(path[1]) && !isPathSeparator(path[2])) {
    size_t host_end = 2;
    while (host_end < path.size() && !isPathSeparator(path[host_end])) ++host_end;
    if (host_end + 1 >= path.size() || isPathSeparator(path[host_end + 1])) return 0;
    size_t share_end = host_end + 1;
    while (share_end < path.size() && !isPathSeparator(path[share_end])) ++share_end;
    return share_end;
  }
  return 0;
}

bool isControlRune(char32_t rune) { return rune <= 0x1F || (rune >= 0x7F && rune <= 0x9F); }

bool hasControlCharacter(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune decoded = DecodeRune(text);
    if (isControlRune(decoded.rune)) return true;
    text.remove_prefix(static_cast<size_t>(decoded.size));
  }
  return false;
}

void clearReleaseNameSeasonEpisode(api::UploadSubject& subject) {
  subject.Release.Season = 0;
  subject.Release.Episode = 0;
  subject.SeasonInt = 0;
  subject.EpisodeInt = 0;
  subject.SeasonStr.clear();
  subject.EpisodeStr.clear();
}

bool subjectUsesGeneratedReleaseName(const api::UploadSubject& subject) {
  const api::ReleaseNameVariant& generated = subject.GeneratedReleaseNames.IncludeEpisodeTitle;
  const std::string_view release_name = TrimSpace(subject.ReleaseName);
  if (!release_name.empty()) return release_name == TrimSpace(generated.Name);
  const std::string_view no_tag = TrimSpace(subject.ReleaseNameNoTag);
  return !no_tag.empty() && no_tag == TrimSpace(generated.NameNoTag);
}

}  // namespace

ReleaseNamePolicyBinding NewReleaseNamePolicy(std::string_view id, ReleaseNamePolicy resolver) {
  return resolverBinding(id, std::move(resolver));
}

ReleaseNamePolicyBinding SubjectReleaseNamesPolicy(std::string_view id, SubjectNamesFunc names) {
  return resolverBinding(id, [names = std::move(names)](const ReleaseNameInput& input) -> Result<ResolvedReleaseNames> {
    const api::UploadSubject subject = TRY(releaseNamePolicySubject(input));
    return names(subject, input.TrackerConfig);
  });
}

ReleaseNamePolicyBinding SubjectReleaseNamePolicy(std::string_view id, SubjectNameFunc name) {
  return resolverBinding(id, [name = std::move(name)](const ReleaseNameInput& input) -> Result<ResolvedReleaseNames> {
    const api::UploadSubject subject = TRY(releaseNamePolicySubject(input));
    return uploadOnly(name(subject, input.TrackerConfig));
  });
}

ReleaseNamePolicyBinding SimpleSubjectReleaseNamePolicy(std::string_view id, SimpleSubjectNameFunc name) {
  return resolverBinding(id, [name = std::move(name)](const ReleaseNameInput& input) -> Result<ResolvedReleaseNames> {
    const api::UploadSubject subject = TRY(releaseNamePolicySubject(input));
    return uploadOnly(name(subject));
  });
}

ReleaseNamePolicyBinding SubjectReleaseNameSearchPolicy(std::string_view id, SubjectNameFunc upload,
                                                        SubjectNameFunc search) {
  return resolverBinding(id, [upload = std::move(upload), search = std::move(search)](
                                 const ReleaseNameInput& input) -> Result<ResolvedReleaseNames> {
    const api::UploadSubject subject = TRY(releaseNamePolicySubject(input));
    ResolvedReleaseNames names = uploadOnly(upload(subject, input.TrackerConfig));
    // The search name never follows a requested name: duplicates are searched for the release.
    names.Duplicate = search(input.Subject, input.TrackerConfig);
    return names;
  });
}

ReleaseNamePolicyBinding SimpleSubjectReleaseNameSearchPolicy(std::string_view id, SimpleSubjectNameFunc upload,
                                                              SimpleSubjectNameFunc search) {
  return resolverBinding(id, [upload = std::move(upload), search = std::move(search)](
                                 const ReleaseNameInput& input) -> Result<ResolvedReleaseNames> {
    const api::UploadSubject subject = TRY(releaseNamePolicySubject(input));
    ResolvedReleaseNames names = uploadOnly(upload(subject));
    names.Duplicate = search(input.Subject);
    return names;
  });
}

ReleaseNamePolicyBinding CanonicalReleaseNamePolicy() {
  return SimpleSubjectReleaseNamePolicy("standalone/canonical/v1",
                                        [](const api::UploadSubject& subject) { return canonicalProjectionName(subject); });
}

ReleaseNamePolicyBinding SceneFirstReleaseNamePolicy() {
  return SimpleSubjectReleaseNamePolicy("standalone/scene-first/v1", [](const api::UploadSubject& subject) {
    const std::string_view scene = TrimSpace(subject.SceneName);
    if (!scene.empty()) return std::string(scene);
    return canonicalProjectionName(subject);
  });
}

ReleaseNamePolicyBinding WithEpisodeTitleMode(ReleaseNamePolicyBinding binding, const api::EpisodeTitleMode& mode) {
  binding.Elements = {std::string(kReleaseNameElementsVersion), mode};
  return binding;
}

ReleaseNamePolicyBinding WithTitleProvider(ReleaseNamePolicyBinding binding, const api::IdentityProvider& provider) {
  binding.TitleProvider = provider;
  return binding;
}

ReleaseNamePolicyBinding WithMovieYearProvider(ReleaseNamePolicyBinding binding, const api::IdentityProvider& provider) {
  binding.MovieYearProvider = provider;
  return binding;
}

ReleaseNamePolicyBinding WithNonSceneReleaseNameConfirmation(ReleaseNamePolicyBinding binding) {
  binding.Confirmation = ReleaseNameConfirmationNonScene;
  return binding;
}

ReleaseNamePolicyBinding defaultReleaseNamePolicy(std::string_view family) {
  if (family == "unit3d" || family == "azfamily") {
    ReleaseNamePolicyBinding binding = CanonicalReleaseNamePolicy();
    binding.ID = std::string(family) + "/canonical/v1";
    return binding;
  }
  if (family == "standalone" || family.empty()) return CanonicalReleaseNamePolicy();
  return {};
}

Result<api::ReleaseNameElementPolicy> normalizedReleaseNameElementPolicy(std::string_view version,
                                                                          const api::EpisodeTitleMode& mode) {
  const api::ReleaseNameElementPolicy policy = api::ReleaseNameElementPolicy{std::string(version), mode}.Normalized();
  if (policy.Version.empty()) return Error::New("version is empty");
  if (policy.Version.find("/v") == std::string::npos) return Errorf("version {} is not versioned", Quote(policy.Version));
  if (policy.EpisodeTitleMode != api::EpisodeTitleModeOmit && policy.EpisodeTitleMode != api::EpisodeTitleModeInclude) {
    return Errorf("episode-title mode {} is unsupported", Quote(policy.EpisodeTitleMode.str()));
  }
  return policy;
}

Result<api::UploadSubject> releaseNamePolicySubject(const ReleaseNameInput& input) {
  api::UploadSubject subject = input.Subject;
  if (!input.RequestedName) return subject;
  const std::string_view requested = TrimSpace(*input.RequestedName);
  if (requested.empty()) return Error::New("requested upload name is empty");
  subject.ReleaseName = std::string(requested);
  subject.ReleaseNameNoTag.clear();
  subject.SceneName.clear();
  subject.Filename.clear();
  subject.GeneratedReleaseNames = {};
  subject.GeneratedName.reset();
  return subject;
}

api::UploadSubject applyReleaseNamePresentation(const std::optional<std::string>& requested, api::UploadSubject subject) {
  if (requested) return subject;
  const api::ReleaseNamePresentation& presentation = subject.NamePresentation;
  const bool honoured = presentation.Version == api::kReleaseNamePresentationVersion;
  subject.EpisodeCoverage.Part =
      subject.EpisodeCoverage.NamingPart(honoured && (presentation.OmitSeasonEpisode || presentation.UseDailyDate));
  if (!honoured) return subject;
  if (presentation.OmitYear) {
    subject.Release.Year = 0;
    api::SourceScopedMetadata& metadata = subject.ProviderMetadata;
    if (metadata.IMDB) {
      metadata.IMDB->Year = 0;
      metadata.IMDB->TVYear = 0;
    }
    if (metadata.TMDB) metadata.TMDB->Year = 0;
    if (metadata.TVDB) {
      metadata.TVDB->Year = 0;
      metadata.TVDB->NameDisambiguation.SeriesYear = 0;
      metadata.TVDB->NameDisambiguation.IncludeYear = false;
    }
  }
  if (presentation.UseDailyDate) {
    clearReleaseNameSeasonEpisode(subject);
  } else {
    subject.DailyEpisodeDate.clear();
  }
  if (presentation.OmitSeasonEpisode) clearReleaseNameSeasonEpisode(subject);
  return subject;
}

api::UploadSubject applyReleaseNameElementPolicy(const std::optional<std::string>& requested, std::string_view,
                                                 const api::EpisodeTitleMode& mode, api::UploadSubject subject) {
  if (requested || mode != api::EpisodeTitleModeOmit) return subject;
  if (!subjectUsesGeneratedReleaseName(subject)) return subject;
  const api::ReleaseNameVariant omitted = subject.GeneratedReleaseNames.OmitEpisodeTitle;
  if (IsBlank(omitted.Name)) return subject;
  const std::string_view scene = TrimSpace(subject.SceneName);
  if (!scene.empty() && scene == TrimSpace(subject.ReleaseName)) return subject;
  subject.ReleaseName = omitted.Name;
  subject.ReleaseNameNoTag = omitted.NameNoTag;
  subject.ReleaseNameClean = omitted.CleanName;
  return subject;
}

Result<void> validateResolvedReleaseName(std::string_view label, std::string_view name) {
  if (IsBlank(name)) return Errorf("{} release name is required", label);
  if (hasControlCharacter(name)) return Errorf("{} release name contains control characters", label);
  return Ok();
}

std::vector<api::TrackerReleaseName> normalizeReleaseNames(const std::vector<api::TrackerReleaseName>& names) {
  std::vector<api::TrackerReleaseName> normalized;
  std::set<std::pair<std::string, std::string>> seen;
  for (const api::TrackerReleaseName& name : names) {
    api::TrackerReleaseNameRole role(TrimSpace(name.Role.str()));
    std::string value(TrimSpace(name.Value));
    if (role.empty() || value.empty() || hasControlCharacter(value)) continue;
    if (!seen.emplace(role.str(), value).second) continue;
    normalized.push_back({std::move(role), std::move(value)});
  }
  std::sort(normalized.begin(), normalized.end(), [](const api::TrackerReleaseName& a, const api::TrackerReleaseName& b) {
    return std::tie(a.Role.str(), a.Value) < std::tie(b.Role.str(), b.Value);
  });
  return normalized;
}

std::string canonicalSourceBaseName(const api::UploadSubject& subject) {
  std::string_view path = TrimSpace(subject.SourcePath);
  while (!path.empty() && isPathSeparator(path.back())) path.remove_suffix(1);
  path.remove_prefix(windowsVolumeLength(path));
  const size_t separator = path.find_last_of("/\\");
  if (separator != std::string_view::npos) path.remove_prefix(separator + 1);
  // A root or a bare volume leaves nothing: it has no name of its own.
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  return std::string(path);
}

std::string canonicalProjectionName(const api::UploadSubject& subject) {
  for (const std::string* name : {&subject.ReleaseName, &subject.ReleaseNameNoTag, &subject.Filename}) {
    const std::string_view trimmed = TrimSpace(*name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return canonicalSourceBaseName(subject);
}

}  // namespace strev::trackers
