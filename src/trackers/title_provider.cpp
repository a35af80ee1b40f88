#include "trackers/title_provider.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "api/identity.h"
#include "base/strings.h"
#include "metadata/metautil/release_name.h"

namespace strev::trackers {

namespace {

// The provider's title when the metadata is current and its record is the identity's work;
// empty otherwise.
std::string providerTitle(const api::IdentityProvider& provider, const api::UploadSubject& subject) {
  if (!currentNameProviderMetadata(subject)) return "";
  const api::SourceScopedMetadata& metadata = subject.ProviderMetadata;
  const api::ExternalIdentity& identity = subject.Identity;
  if (provider == api::IdentityProviderIMDB) {
    if (!metadata.IMDB || identity.IMDBID <= 0 || identity.IMDBID != metadata.IMDB->IMDBID) return "";
    return std::string(TrimSpace(metadata.IMDB->Title));
  }
  if (provider == api::IdentityProviderTMDB) {
    if (!metadata.TMDB || identity.TMDBID <= 0 || identity.TMDBID != metadata.TMDB->TMDBID) return "";
    // TMDB numbers films and series separately, so the same id may name another work.
    auto category = api::NormalizeCanonicalCategory(metadata.TMDB->Category);
    if (!category || *category != identity.Category) return "";
    return std::string(TrimSpace(metadata.TMDB->Title));
  }
  return "";
}

int64_t parseDecimal(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string joinWords(const std::vector<std::string_view>& words) {
  std::string joined;
  for (std::string_view word : words) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

std::string joinGenres(const std::vector<std::string>& genres) { return Join(genres, ", "); }

// The value as stored when the user decided it, else the first non-empty trimmed fallback
// (the last one even when empty).
std::string preferred(const api::FactProvenance& provenance, std::string_view manual_value,
                      std::initializer_list<std::string_view> fallbacks) {
  if (api::IsManual(provenance)) return std::string(manual_value);
  std::string_view chosen;
  for (std::string_view fallback : fallbacks) {
    chosen = TrimSpace(fallback);
    if (!chosen.empty()) break;
  }
  return std::string(chosen);
}

}  // namespace

bool currentNameProviderMetadata(const api::UploadSubject& subject) {
  if (IsBlank(subject.SourcePath) || IsBlank(subject.Identity.SourcePath) || IsBlank(subject.ProviderMetadata.SourcePath)) {
    return false;
  }
  if (subject.Identity.Generation == 0) return false;
  return subject.ProviderMetadata.IsCurrentFor(subject.SourcePath, subject.Identity);
}

Result<void> applyTitleProvider(NameEditor& editor, const api::IdentityProvider& provider,
                                const api::UploadSubject& subject) {
  if (provider.empty()) return Ok();
  const std::optional<api::ReleaseNameComponent> title = editor.Component(api::ReleaseNameRoleTitle);
  if (title && title->Manual) return Ok();
  if (api::IsManual(subject.EffectiveMetadata.TitleProvenance)) {
    return editor.Set(api::ReleaseNameRoleTitle, subject.EffectiveMetadata.Title);
  }
  const std::string value = providerTitle(provider, subject);
  if (!value.empty() && title && title->Present) return editor.Set(api::ReleaseNameRoleTitle, value);
  return NewNameRuleError(
      {editor.Rule(), api::ReleaseNameRoleTitle,
       fmt::format("current matching {} title and generated title component are required; refresh metadata and "
                   "reprepare the release",
                   provider)});
}

Result<void> normalizeProviderName(NameEditor& editor, const api::IdentityProvider& provider,
                                   const api::UploadSubject& subject) {
  if (provider.empty()) return Ok();
  const std::optional<api::ReleaseNameComponent> title = editor.Component(api::ReleaseNameRoleTitle);
  if (!title || !title->Present || title->Manual || api::IsManual(subject.EffectiveMetadata.TitleProvenance)) {
    return Ok();
  }
  int64_t year = 0;
  std::string title_value = title->Value;
  if (subject.Identity.Category == "tv") {
    if (const auto year_component = editor.Component(api::ReleaseNameRoleYear)) {
      std::string_view text = TrimSpace(year_component->Value);
      if (text.empty()) text = TrimSpace(year_component->AvailableValue);
      year = parseDecimal(text);
    }
    title_value = metautil::TrimTrailingParentheticalYear(title_value, year);
    TRY(editor.Set(api::ReleaseNameRoleTitle, title_value));
  }
  const std::optional<api::ReleaseNameComponent> alternate = editor.Component(api::ReleaseNameRoleAlternateTitle);
  if (!alternate || !alternate->Present || alternate->Manual ||
      api::IsManual(subject.EffectiveMetadata.AlternateTitleProvenance)) {
    return Ok();
  }
  std::vector<std::string_view> words = Fields(alternate->Value);
  if (!words.empty() && EqualFold(words.front(), "AKA")) words.erase(words.begin());
  const std::string repeated = metautil::TrimTrailingParentheticalYear(joinWords(words), year);
  if (EqualFold(repeated, joinWords(Fields(title_value)))) return editor.Omit(api::ReleaseNameRoleAlternateTitle);
  return Ok();
}

Result<api::UploadSubject> applyLegacyTitleProvider(const std::optional<std::string>& requested,
                                                    const api::UploadSubject& subject,
                                                    const ReleaseNamePolicyBinding& binding) {
  if (binding.TitleProvider.empty() || requested || !subject.GeneratedName) return subject;
  const api::ReleaseNameDocument& generated = *subject.GeneratedName;
  // A release that no longer carries its generated name (a scene name, an override) keeps it.
  if (TrimSpace(subject.ReleaseName) != generated.Render().Name) return subject;
  if (auto valid = generated.Validate(); !valid) return Wrap(valid.error(), "generated name");

  NameEditor editor(generated, binding.ID, {});
  TRY(applyTitleProvider(editor, binding.TitleProvider, subject));
  TRY(normalizeProviderName(editor, binding.TitleProvider, subject));

  api::UploadSubject rewritten = subject;
  const api::ReleaseNameDocument& edited = editor.Document();
  rewritten.GeneratedName = edited;
  const std::optional<api::ReleaseNameComponent> title = edited.Component(api::ReleaseNameRoleTitle);
  const std::string title_value = title ? title->Value : "";
  rewritten.Release.Title = title_value;
  rewritten.EffectiveMetadata.Title = title_value;
  const api::ReleaseNameVariant names = edited.Render();
  rewritten.ReleaseNameNoTag = names.NameNoTag;
  rewritten.ReleaseName = names.Name;
  rewritten.ReleaseNameClean = names.CleanName;
  rewritten.GeneratedReleaseNames.IncludeEpisodeTitle = names;

  NameEditor without_episode_title(edited, binding.ID, {});
  TRY(without_episode_title.Omit(api::ReleaseNameRoleEpisodeTitle));
  rewritten.GeneratedReleaseNames.OmitEpisodeTitle = without_episode_title.Document().Render();
  return rewritten;
}

std::optional<api::TVDBNameDisambiguation> CurrentTVDBNameDisambiguation(const NameEditor& editor,
                                                                         const api::UploadSubject& subject) {
  const std::optional<api::ReleaseNameComponent> title = editor.Component(api::ReleaseNameRoleTitle);
  if (!title || !title->Present || title->Manual) return std::nullopt;
  if (api::IsManual(subject.EffectiveMetadata.TitleProvenance)) return std::nullopt;
  if (!currentNameProviderMetadata(subject)) return std::nullopt;
  const std::optional<api::TVDBMetadata>& tvdb = subject.ProviderMetadata.TVDB;
  if (!tvdb || subject.Identity.TVDBID <= 0 || subject.Identity.TVDBID != tvdb->TVDBID) return std::nullopt;
  const api::TVDBNameDisambiguation& disambiguation = tvdb->NameDisambiguation;
  if (IsBlank(disambiguation.CanonicalName) || IsBlank(disambiguation.Source)) return std::nullopt;
  if (disambiguation.Status != "complete" && disambiguation.Status != "partial") return std::nullopt;
  return disambiguation;
}

std::string PreferredTitle(std::string_view provider_value, const api::UploadSubject& subject) {
  const api::EffectiveMetadata& m = subject.EffectiveMetadata;
  return preferred(m.TitleProvenance, m.Title, {provider_value, m.Title, subject.Release.Title});
}

std::string PreferredAlternateTitle(std::string_view provider_value, const api::UploadSubject& subject) {
  const api::EffectiveMetadata& m = subject.EffectiveMetadata;
  return preferred(m.AlternateTitleProvenance, m.AlternateTitle, {provider_value, m.AlternateTitle});
}

std::string PreferredOriginalTitle(std::string_view provider_value, const api::UploadSubject& subject) {
  const api::EffectiveMetadata& m = subject.EffectiveMetadata;
  return preferred(m.OriginalTitleProvenance, m.OriginalTitle, {provider_value, m.OriginalTitle, subject.Release.Title});
}

int64_t PreferredYear(int64_t provider_year, const api::UploadSubject& subject) {
  const api::EffectiveMetadata& m = subject.EffectiveMetadata;
  if (api::IsManual(m.YearProvenance)) return m.Year;
  if (provider_year > 0) return provider_year;
  if (m.Year >= 1) return m.Year;
  return subject.Release.Year;
}

std::string PreferredGenreText(std::string_view provider_value, const api::UploadSubject& subject) {
  const api::EffectiveMetadata& m = subject.EffectiveMetadata;
  const std::string genres = joinGenres(m.Genres);
  return preferred(m.GenresProvenance, genres, {provider_value, genres, subject.Release.Genre});
}

std::string PreferredOriginalLanguage(std::string_view provider_value, const api::UploadSubject& subject) {
  const api::EffectiveMetadata& m = subject.EffectiveMetadata;
  return preferred(m.OriginalLanguageProvenance, m.OriginalLanguage, {provider_value, m.OriginalLanguage});
}

std::string PreferredDistributor(std::string_view provider_value, const api::UploadSubject& subject) {
  const api::EffectiveMetadata& m = subject.EffectiveMetadata;
  return preferred(m.DistributorProvenance, m.Distributor, {provider_value, m.Distributor, subject.Distributor});
}

}  // namespace strev::trackers
