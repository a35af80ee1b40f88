#include "trackers/release_name_resolution.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "api/identity.h"
#include "base/strings.h"
#include "trackers/internal/movie_year.h"
#include "trackers/structured_names.h"
#include "trackers/title_provider.h"

namespace strev::trackers {

namespace {

bool isLetterOrDigit(char32_t rune) {
  if (rune == kRuneError) return false;
  const auto c = static_cast<UChar32>(rune);
  return u_isalpha(c) || u_isdigit(c);
}

// The rune that ends at `end` (exclusive), decoded from the start of its UTF-8 sequence.
char32_t runeBefore(std::string_view text, size_t end) {
  size_t start = end - 1;
  for (int back = 0; back < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++back) {
    --start;
  }
  const DecodedRune decoded = DecodeRune(text.substr(start, end - start));
  return static_cast<size_t>(decoded.size) == end - start ? decoded.rune : kRuneError;
}

}  // namespace

Result<void> validateReleaseNamePolicy(const ReleaseNamePolicyBinding& binding) {
  const std::string& id = binding.ID;
  if (IsBlank(id)) return Error::New("release-name policy id is empty");
  if (id.find("/v") == std::string::npos) return Errorf("release-name policy id {} is not versioned", Quote(id));
  if (static_cast<bool>(binding.Resolver) == static_cast<bool>(binding.Structured)) {
    return Errorf("release-name policy {} must have exactly one resolver", Quote(id));
  }
  if (binding.Structured) {
    if (auto valid = validateStructuredNamePolicy(*binding.Structured); !valid) {
      return Wrapf(valid.error(), "release-name policy {}", Quote(id));
    }
  }
  if (auto elements = normalizedReleaseNameElementPolicy(binding.Elements.Version, binding.Elements.EpisodeTitleMode);
      !elements) {
    return Wrapf(elements.error(), "release-name policy {} element policy", Quote(id));
  }
  if (!IsBlank(binding.Confirmation.str()) && binding.Confirmation != ReleaseNameConfirmationNonScene) {
    return Errorf("release-name policy {} has unsupported confirmation mode {}", Quote(id),
                  Quote(binding.Confirmation.str()));
  }
  const api::IdentityProvider& year = binding.MovieYearProvider;
  if (year == api::IdentityProviderTVDB || year == api::IdentityProviderTVmaze || year == api::IdentityProviderMAL) {
    return Errorf("release-name policy {} has unsupported movie-year provider {}", Quote(id), Quote(year.str()));
  }
  const api::IdentityProvider& title = binding.TitleProvider;
  if (!IsBlank(title.str()) && title != api::IdentityProviderIMDB && title != api::IdentityProviderTMDB) {
    return Errorf("release-name policy {} has unsupported title provider {}", Quote(id), Quote(title.str()));
  }
  return Ok();
}

Result<ResolvedReleaseNames> resolveReleaseNames(const PreparationInput& input, const ReleaseNamePolicyBinding& binding) {
  TRY(validateReleaseNamePolicy(binding));
  const api::ReleaseNameElementPolicy elements =
      TRY(normalizedReleaseNameElementPolicy(binding.Elements.Version, binding.Elements.EpisodeTitleMode));
  const std::optional<std::string>& requested = input.RequestedUploadName;
  api::UploadSubject subject = input.Meta;
  if (!binding.Structured) {
    subject = TRY(applyLegacyTitleProvider(requested, subject, binding));
    subject = applyReleaseNamePresentation(requested, std::move(subject));
    subject = applyReleaseNameElementPolicy(requested, elements.Version, elements.EpisodeTitleMode, std::move(subject));
  }
  const ReleaseNameInput name_input{subject, input.TrackerConfig, requested, elements};
  auto resolved = binding.Structured ? resolveStructuredNames(name_input, binding) : binding.Resolver(name_input);
  if (!resolved) return Wrapf(resolved.error(), "resolve release names with {}", binding.ID);
  ResolvedReleaseNames names = std::move(*resolved);

  if (!binding.TitleProvider.empty()) {
    api::TrackerPolicyDecision decision;
    decision.Code = std::string(kReleaseNameTitleProviderCode);
    decision.Decision = binding.TitleProvider.str() + "/v1";
    names.Decisions.push_back(std::move(decision));
  }
  if (!requested && !binding.Structured) names = applyProviderMovieYear(binding.MovieYearProvider, std::move(names), subject);

  names.Upload = std::string(TrimSpace(names.Upload));
  names.Duplicate = std::string(TrimSpace(names.Duplicate));
  TRY(validateResolvedReleaseName("upload", names.Upload));
  if (names.Duplicate.empty()) names.Duplicate = names.Upload;
  TRY(validateResolvedReleaseName("duplicate search", names.Duplicate));

  names.Additional.insert(names.Additional.end(), input.AdditionalReleaseNames.begin(),
                          input.AdditionalReleaseNames.end());
  names.Additional = normalizeReleaseNames(names.Additional);
  if (names.Duplicate != names.Upload) {
    const bool listed = std::any_of(names.Additional.begin(), names.Additional.end(), [&](const api::TrackerReleaseName& n) {
      return n.Role == api::TrackerReleaseNameSearch && n.Value == names.Duplicate;
    });
    if (!listed) names.Additional.push_back({api::TrackerReleaseNameSearch, names.Duplicate});
  }
  return names;
}

Result<ResolvedReleaseNames> resolveProjectedReleaseNames(const PreparationInput& input,
                                                          const ReleaseNamePolicyBinding& binding) {
  auto first = resolveReleaseNames(input, binding);
  if (!first || !input.RequestedUploadName) return first;
  // A requested name changes what is uploaded, never what duplicates are searched under.
  PreparationInput automatic = input;
  automatic.RequestedUploadName.reset();
  const ResolvedReleaseNames second = TRY(resolveReleaseNames(automatic, binding));
  ResolvedReleaseNames names = std::move(*first);
  names.Duplicate = second.Duplicate;
  names.Additional = second.Additional;
  return names;
}

ResolvedReleaseNames applyProviderMovieYear(const api::IdentityProvider& provider, ResolvedReleaseNames names,
                                            const api::UploadSubject& subject) {
  if (api::IsManual(subject.EffectiveMetadata.YearProvenance)) return names;
  if (!internal::isMovieRelease(subject)) return names;
  const int64_t release_year = subject.Release.Year;
  if (release_year <= 0) return names;
  if (!subject.ProviderMetadata.IsCurrentFor(subject.SourcePath, subject.Identity)) return names;
  const int64_t provider_year = internal::providerMovieYear(provider, subject);
  if (provider_year <= 0 || provider_year == release_year) return names;
  names.Upload = replaceLastYearToken(names.Upload, release_year, provider_year);
  names.Duplicate = replaceLastYearToken(names.Duplicate, release_year, provider_year);
  for (api::TrackerReleaseName& additional : names.Additional) {
    additional.Value = replaceLastYearToken(additional.Value, release_year, provider_year);
  }
  return names;
}

std::string replaceLastYearToken(std::string_view name, int64_t old_year, int64_t new_year) {
  const std::string old_text = std::to_string(old_year);
  std::optional<size_t> last;
  for (size_t at = name.find(old_text); at != std::string_view::npos; at = name.find(old_text, at + old_text.size())) {
    const size_t end = at + old_text.size();
    const bool open_before = at == 0 || !isLetterOrDigit(runeBefore(name, at));
    const bool open_after = end == name.size() || !isLetterOrDigit(DecodeRune(name.substr(end)).rune);
    if (open_before && open_after) last = at;
  }
  if (!last) return std::string(name);
  std::string replaced(name.substr(0, *last));
  replaced += std::to_string(new_year);
  replaced += name.substr(*last + old_text.size());
  return replaced;
}

}  // namespace strev::trackers
