#include <re2/re2.h>

#include <filesystem>
#include <system_error>

#include "base/strings.h"
#include "metadata/seasonep/internal/patterns.h"
#include "metadata/seasonep/seasonep.h"
#include "pathing/pathing.h"

namespace strev::seasonep {
namespace {

using internal::FindAll;
using internal::FindFirst;
using internal::ReadNumber;
using internal::WithoutLeadingZeros;

// The last elements of the name and of the video path, each once.
std::vector<std::string> buildCandidates(std::string_view name, std::string_view video_path) {
  std::vector<std::string> out;
  for (std::string_view raw : {name, video_path}) {
    const std::string_view trimmed = TrimSpace(raw);
    if (trimmed.empty()) continue;
    std::string base = pathing::Base(trimmed);
    if (base == "." || std::find(out.begin(), out.end(), base) != out.end()) continue;
    out.push_back(std::move(base));
  }
  return out;
}

struct SeasonEpisode {
  int64_t season = 0;
  int64_t episode = 0;
  std::vector<int64_t> episodes;  // only with two or more
};

std::optional<SeasonEpisode> parseSeasonEpisode(std::string_view text) {
  const auto m = FindFirst(internal::kSeasonEpisode, text);
  if (!m) return std::nullopt;
  SeasonEpisode out;
  out.season = ReadNumber(m->group(1));
  std::vector<int64_t> kept;
  for (const auto& e : FindAll(internal::kEpisodeNumber, m->whole)) {
    if (const int64_t n = ReadNumber(e.group(1)); n > 0) kept.push_back(n);
  }
  if (!kept.empty()) out.episode = kept.front();
  if (kept.size() >= 2) out.episodes = std::move(kept);
  return out;
}

std::optional<int64_t> parseSeasonOnly(std::string_view text) {
  auto m = FindFirst(internal::kSeasonOnly, text);
  if (!m) m = FindFirst(internal::kSeasonWord, text);
  if (!m) return std::nullopt;
  return ReadNumber(m->group(1));
}

int64_t parseEpisodeOnly(std::string_view text) {
  const auto m = FindFirst(internal::kEpisodeOnly, text);
  if (!m) return 0;
  const int64_t n = ReadNumber(m->group(1));
  return n > 0 ? n : 0;
}

bool hasExplicitSingleEpisodeToken(std::string_view text) {
  if (text.empty() || FindFirst(internal::kEpisodeRange, text)) return false;
  if (auto se = parseSeasonEpisode(text); se && se->episode > 0 && se->episodes.empty()) return true;
  return parseEpisodeOnly(text) > 0;
}

bool ValidAbsolute(int64_t n) { return n >= 1 && n <= 500 && n != 360 && n != 480; }

int64_t parseAnimeAbsolute(std::string_view text) {
  // A number right before a parenthesised resolution is taken as it stands.
  if (const auto m = FindFirst(internal::kAnimeResolution, text)) {
    if (const int64_t n = ReadNumber(m->group(1)); n > 0) return n;
  }
  if (const auto m = FindFirst(internal::kEpisodeWord, text)) {
    if (const int64_t n = ReadNumber(m->group(1)); ValidAbsolute(n)) return n;
  }
  if (text.find('[') != std::string_view::npos && text.find(']') != std::string_view::npos) {
    for (const auto& m : FindAll(internal::kBareNumber, text)) {
      if (const int64_t n = ReadNumber(m.group(1)); ValidAbsolute(n)) return n;
    }
  }
  return 0;
}

bool hasMultipleVideos(std::string_view name, std::span<const std::string> files) {
  if (files.size() > 1) return true;
  const std::filesystem::path dir(std::string(TrimSpace(name)));
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return false;
  std::filesystem::directory_iterator it(dir, ec);
  int count = 0;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    const auto status = it->symlink_status(type_ec);
    if (type_ec || status.type() == std::filesystem::file_type::directory) continue;
    if (IsVideoFile(it->path().filename().string()) && ++count > 1) return true;
  }
  return false;
}

// The last element of a path, either separator counting.
std::string_view LastElement(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// A multi-episode continuation that is only an air date ("-2020-01-02" after "E05").
bool IsDateContinuation(std::string_view continuation) {
  continuation = TrimSpace(continuation);
  if (!continuation.starts_with('-')) return false;
  std::string rest(TrimSpace(continuation.substr(1)));
  std::replace(rest.begin(), rest.end(), '.', '-');
  std::string year, month, day;
  return RE2::FullMatch(rest, internal::kDailyDate, &year, &month, &day) &&
         internal::CalendarDate(year, month, day).has_value();
}

bool multipleEpisodeEvidence(const std::vector<std::string>& candidates, std::span<const std::string> files,
                             const ExtractResult& result) {
  if (result.Episodes.size() > 1) return true;
  const std::string season_text = result.Season == 0 ? "" : std::to_string(result.Season);
  const std::string episode_text = std::to_string(result.Episode);

  std::vector<std::string_view> video_names;
  for (const std::string& file : files) {
    if (IsVideoFile(file)) video_names.push_back(LastElement(file));
  }
  std::vector<std::string_view> candidate_names(candidates.begin(), candidates.end());

  for (const bool in_candidates : {true, false}) {
    const std::vector<std::string_view>& entries = in_candidates ? candidate_names : video_names;
    bool ref_set = result.Episode > 0;
    std::string ref_season = season_text;
    std::string ref_episode = episode_text;
    for (std::string_view entry : entries) {
      for (const auto& m : FindAll(internal::kMultiEpisode, entry)) {
        if (!IsDateContinuation(m.group(1))) return true;
      }
      if (in_candidates && result.Episode <= 0) {
        ref_set = false;
        ref_season = season_text;
      }
      for (const auto& m : FindAll(internal::kSingleEpisode, entry)) {
        const std::string_view season_digits = m.group(1);
        const std::string s =
            season_digits.data() == nullptr ? ref_season : std::string(WithoutLeadingZeros(season_digits));
        const std::string e(WithoutLeadingZeros(m.group(2)));
        if (ref_set && (s != ref_season || e != ref_episode)) return true;
        ref_set = true;
        ref_season = s;
        ref_episode = e;
      }
    }
  }
  return false;
}

}  // namespace

ExtractResult ExtractFrom(std::string_view name, const PreparationView& state) {
  const std::vector<std::string> candidates = buildCandidates(name, state.VideoPath);
  const bool explicit_single = hasExplicitSingleEpisodeToken(candidates.empty() ? "" : candidates.front());
  const bool multiple_videos = state.DiscType.empty() && hasMultipleVideos(name, state.FileList);

  ExtractResult r;
  bool season_only_seen = false;
  bool special_season = false;
  for (const std::string& candidate : candidates) {
    if (r.DailyDate.empty()) {
      if (auto date = internal::parseDailyDate(candidate)) r.DailyDate = std::move(*date);
    }
    if (!r.SeasonFound && r.Season == 0 && r.Episode == 0) {
      if (auto se = parseSeasonEpisode(candidate)) {
        r.Season = se->season;
        r.SeasonFound = true;
        r.Episode = se->episode;
        if (!se->episodes.empty()) r.Episodes = std::move(se->episodes);
        special_season = se->season == 0;
      }
    }
    if (!r.SeasonFound && r.Season == 0) {
      if (auto season = parseSeasonOnly(candidate)) {
        r.Season = *season;
        r.SeasonFound = true;
        season_only_seen = true;
      }
    }
    if (r.Episode == 0 && (r.Season > 0 || r.SeasonFound) && !special_season) {
      if (const int64_t episode = parseEpisodeOnly(candidate); episode > 0) r.Episode = episode;
    }
    if (r.AnimeAbsolute == 0) r.AnimeAbsolute = parseAnimeAbsolute(candidate);
  }

  if (!r.SeasonFound && r.Season == 0 && state.ReleaseSeason > 0) r.Season = state.ReleaseSeason;
  if (r.Episode == 0 && !special_season && state.ReleaseEpisode > 0) r.Episode = state.ReleaseEpisode;
  if (r.AnimeAbsolute > 0 && r.Episode == 0 && !special_season) r.Episode = r.AnimeAbsolute;
  r.MultipleEpisodes = multipleEpisodeEvidence(candidates, state.FileList, r);
  if ((season_only_seen || multiple_videos) && !explicit_single) {
    r.TVPack = true;
    r.Episode = 0;
    r.Episodes.clear();
  }
  return r;
}

}  // namespace strev::seasonep
