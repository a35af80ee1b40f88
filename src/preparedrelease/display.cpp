#include "preparedrelease/display.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/strings.h"
#include "preparedrelease/errors.h"
#include "preparedrelease/module.h"
#include "preparedrelease/reuse.h"
#include "providerid/providerid.h"

namespace strev::preparedrelease {

namespace {

// The public web sites of the providers.
constexpr std::string_view kTMDBSite = "https://www.themoviedb.org";
constexpr std::string_view kTVDBSite = "https://thetvdb.com";
constexpr std::string_view kTVmazeSite = "https://www.tvmaze.com";
constexpr std::string_view kMALSite = "https://myanimelist.net";

std::string firstNonEmpty(std::initializer_list<std::string_view> candidates) {
  for (auto c : candidates) {
    if (!IsBlank(c)) return std::string(TrimSpace(c));
  }
  return "";
}

std::string escapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

api::ProviderDisplay providerDisplay(std::string_view provider, int64_t id, const api::IdentityProvenance& provenance,
                                     std::string url, api::ProviderDisplaySummary summary,
                                     api::ProviderDisplayDetails details) {
  api::ProviderDisplay card;
  card.Provider = api::IdentityProvider(std::string(provider));
  card.ID = id;
  if (provider == "imdb") {
    const std::string digits = providerid::IMDb{id}.Digits();
    card.DisplayID = digits.empty() ? "" : "tt" + digits;
  } else {
    card.DisplayID = std::to_string(id);
  }
  card.URL = std::move(url);
  card.Provenance = provenance;
  card.SummaryAvailable = providerSummaryAvailable(summary);
  card.Summary = std::move(summary);
  card.Details = std::move(details);
  return card;
}

}  // namespace

std::string RenderDudivEdodFallback(std::string_view text) {
  if (IsBlank(text)) return "";
  return "<pre><code>" + escapeHTML(text) + "</code></pre>";
}

std::string tmdbDisplayURL(int64_t id, std::string_view category) {
  const bool tv = EqualFold(TrimSpace(category), "tv");
  return fmt::format("{}/{}/{}", kTMDBSite, tv ? "tv" : "movie", id);
}

std::string displayIdentityCategory(const api::CanonicalCategory& category) {
  return category.str() == "unknown" ? "" : category.str();
}

bool providerSummaryAvailable(const api::ProviderDisplaySummary& s) {
  for (const std::string* text : {&s.Title, &s.OriginalTitle, &s.Overview, &s.PosterURL, &s.BackdropURL, &s.Category,
                                   &s.Date, &s.EndDate, &s.OriginalLanguage, &s.MediaType, &s.Genres, &s.Keywords,
                                   &s.TrailerURL, &s.Country}) {
    if (!IsBlank(*text)) return true;
  }
  return s.Year != 0 || s.RuntimeMinutes != 0 || s.RatingCount != 0 || s.Rating != 0 || std::isnan(s.Rating);
}

Result<api::PreparedReleaseDisplay> ProjectDisplay(const api::PreparedRelease& original) {
  if (auto reason = providerIdentityMismatch(original); !reason.empty()) {
    return NewIncompatiblePreparationError(original.Source.SourcePath, reason);
  }
  auto cloned = original.Clone();
  if (!cloned) return Wrap(cloned.error(), "prepared release: clone display source");
  const api::PreparedRelease& r = *cloned;
  const auto& id = r.Identity;
  const auto& meta = r.ProviderMetadata;

  api::PreparedReleaseDisplay d;
  d.TVDBNamingAvailable = id.Category.str() == "tv" && meta.TVDBNamingAvailable(r.Source.SourcePath, id);
  d.ReleaseName = r.Naming.ReleaseName;
  d.Commentary = r.Media.Commentary;
  d.Providers = {};
  const std::string release_name = r.Naming.ReleaseName;
  const std::string category = displayIdentityCategory(id.Category);

  if (meta.TMDB) {
    const auto& m = *meta.TMDB;
    api::ProviderDisplaySummary s;
    s.Title = firstNonEmpty({m.Title, release_name});
    s.OriginalTitle = m.OriginalTitle;
    s.Year = m.Year;
    s.Overview = m.Overview;
    s.PosterURL = m.Poster;
    s.BackdropURL = m.Backdrop;
    s.Category = firstNonEmpty({m.Category, category, m.TMDBType});
    s.Date = firstNonEmpty({m.ReleaseDate, m.FirstAirDate});
    s.EndDate = m.LastAirDate;
    s.OriginalLanguage = m.OriginalLanguage;
    s.MediaType = m.TMDBType;
    s.RuntimeMinutes = m.Runtime;
    s.Genres = m.Genres;
    s.Keywords = m.Keywords;
    s.TrailerURL = m.YouTube;
    s.Country = Join(m.OriginCountry, ", ");
    std::string url = tmdbDisplayURL(id.TMDBID, s.Category);
    d.Providers.push_back(
        providerDisplay("tmdb", id.TMDBID, id.Provenance.TMDB, std::move(url), std::move(s), {.TMDB = m}));
  }
  if (meta.IMDB) {
    const auto& m = *meta.IMDB;
    api::ProviderDisplaySummary s;
    s.Title = firstNonEmpty({m.Title, release_name});
    s.Year = m.Year;
    s.Overview = m.Plot;
    s.PosterURL = m.Cover;
    s.Category = firstNonEmpty({category, m.Type});
    s.OriginalLanguage = m.OriginalLanguage;
    s.MediaType = m.Type;
    s.RuntimeMinutes = m.RuntimeMinutes;
    s.Genres = m.Genres;
    s.Rating = m.Rating;
    s.RatingCount = m.RatingCount;
    s.Country = m.Country;
    d.Providers.push_back(providerDisplay("imdb", id.IMDBID, id.Provenance.IMDB, providerid::IMDb{id.IMDBID}.URL(),
                                          std::move(s), {.IMDB = m}));
  }
  if (meta.TVDB) {
    const auto& m = *meta.TVDB;
    api::ProviderDisplaySummary s;
    s.Title = firstNonEmpty({m.Name, release_name});
    s.Year = m.Year;
    s.Overview = m.Overview;
    s.PosterURL = m.Poster;
    s.Category = firstNonEmpty({category, m.Type});
    s.Date = m.FirstAired;
    s.OriginalLanguage = m.OriginalLanguage;
    s.MediaType = m.Type;
    s.Genres = m.Genres;
    s.Country = m.OriginalCountry;
    d.Providers.push_back(providerDisplay("tvdb", id.TVDBID, id.Provenance.TVDB,
                                          fmt::format("{}/?id={}&tab=series", kTVDBSite, id.TVDBID), std::move(s),
                                          {.TVDB = m}));
  }
  if (meta.TVmaze) {
    const auto& m = *meta.TVmaze;
    api::ProviderDisplaySummary s;
    s.Title = firstNonEmpty({m.Name, release_name});
    s.Overview = m.Summary;
    s.PosterURL = m.Poster;
    s.BackdropURL = m.Backdrop;
    s.Category = firstNonEmpty({category, m.Type});
    s.Date = m.Premiered;
    s.EndDate = m.Ended;
    s.OriginalLanguage = m.Language;
    s.MediaType = m.Type;
    s.RuntimeMinutes = m.Runtime != 0 ? m.Runtime : m.AverageRuntime;
    s.Genres = m.Genres;
    s.Rating = m.Rating;
    s.RatingCount = m.Weight;
    s.Country = m.Country;
    d.Providers.push_back(providerDisplay("tvmaze", id.TVmazeID, id.Provenance.TVmaze,
                                          fmt::format("{}/shows/{}", kTVmazeSite, id.TVmazeID), std::move(s),
                                          {.TVmaze = m}));
  }
  if (meta.AniList) {
    const auto& m = *meta.AniList;
    api::ProviderDisplaySummary s;
    s.Title = firstNonEmpty({m.TitleEnglish, m.TitleRomaji, release_name});
    s.OriginalTitle = m.TitleRomaji;
    s.Year = m.SeasonYear;
    s.Overview = m.Description;
    s.PosterURL = firstNonEmpty({m.CoverExtraLarge, m.CoverLarge, m.CoverMedium});
    s.BackdropURL = m.BannerImage;
    s.Category = firstNonEmpty({m.Format, category});
    s.Date = m.StartDate;
    s.EndDate = m.EndDate;
    s.OriginalLanguage = ToLower(m.CountryOfOrigin);
    s.MediaType = m.Format;
    s.RuntimeMinutes = m.Duration;
    s.Genres = Join(m.Genres, ", ");
    s.Rating = static_cast<double>(m.AverageScore) / 10.0;
    s.RatingCount = m.Popularity;
    d.Providers.push_back(providerDisplay("mal", id.MALID, id.Provenance.MAL,
                                          fmt::format("{}/anime/{}", kMALSite, id.MALID), std::move(s),
                                          {.AniList = m}));
  }
  return d;
}

Result<api::PreparedReleaseDisplay> Module::ResolveDisplay(const Context& ctx, const api::ReleaseRef& ref) {
  auto e = TRY(resolveEnvelope(ctx, ref.SourcePath, ref.Generation));
  auto display = TRY(ProjectDisplay(e.result.Release));
  display.CanKeepFolder = canKeepSourceFolder(e);
  for (auto& subject : hdrTargetSubjects(e)) display.HDRTargets.push_back(std::move(subject.Target));
  const auto& g = e.result.Release;
  const std::string disc_type = IsBlank(g.Disc.Type) ? std::string(TrimSpace(g.Source.Classification.DiscType))
                                                     : std::string(TrimSpace(g.Disc.Type));
  std::string text;
  if (EqualFold(disc_type, "DVD")) {
    text = api::AggregateDVDVOBDudivEdod(projectDiscResources(e.resources.discs), e.resources.dvdVOBDudivEdodText);
  }
  if (text.empty() && !IsBlank(e.resources.dudivEdodTextPath)) {
    std::ifstream in(e.resources.dudivEdodTextPath, std::ios::binary);
    if (in) {
      std::ostringstream read;
      read << in.rdbuf();
      if (in.good() || in.eof()) text = read.str();
    }
  }
  if (!IsBlank(text)) display.DudivEdodHTML = dudiv_edod_renderer_ ? dudiv_edod_renderer_(text) : RenderDudivEdodFallback(text);
  return display;
}

}  // namespace strev::preparedrelease
