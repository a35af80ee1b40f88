// Television numbering read from file and directory names: season, episode and lists of
// episodes, daily-show air dates, anime absolute episode numbers, whether a source is a
// season pack, and which episodes of a season a pack holds.
//
// Nothing here fails on a name: an unreadable name gives empty or zero fields. Every function
// may run on any thread at once; the patterns and the extension set are read-only after the
// module loads. Apart from one directory listing (a source directory with several videos is
// a pack) everything is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/source_facts.h"
#include "base/result.h"

namespace strev::seasonep {

struct ExtractResult {
  int64_t Season = 0;        // 0 when none
  bool SeasonFound = false;  // a season marker was read from a name (also for season 0)
  int64_t Episode = 0;       // first or only episode; 0 when none
  bool MultipleEpisodes = false;
  bool TVPack = false;
  std::string DailyDate;      // "2020-02-29"; empty when none
  int64_t AnimeAbsolute = 0;  // 0 when none
  // Every episode of a multi-episode marker, in marker order; empty for a single episode.
  std::vector<int64_t> Episodes;
  friend bool operator==(const ExtractResult&, const ExtractResult&) = default;
};

// What extraction reads of a preparation state: its disc type, video path and file list, and
// the season and episode of its parsed release name.
struct PreparationView {
  std::string_view DiscType;
  std::string_view VideoPath;
  std::span<const std::string> FileList;
  int64_t ReleaseSeason = 0;
  int64_t ReleaseEpisode = 0;
};

// The numbering of a source from its name and the state's video path. A season-only name
// ("Season 02") or, for a source without a disc type, a source with several video files is a
// pack, unless the name carries one explicit episode token; the parsed release's season and
// episode fill what the names leave open.
ExtractResult ExtractFrom(std::string_view name, const PreparationView& state);

// ExtractFrom with the members of a preparation state (`DiscType`, `VideoPath`, `FileList`
// and `Release.Season`, `Release.Episode`).
template <class State>
  requires requires(const State& s) {
    s.DiscType;
    s.VideoPath;
    s.FileList;
    s.Release.Season;
    s.Release.Episode;
  }
ExtractResult Extract(std::string_view name, const State& state) {
  return ExtractFrom(name, PreparationView{state.DiscType, state.VideoPath, state.FileList,
                                           static_cast<int64_t>(state.Release.Season),
                                           static_cast<int64_t>(state.Release.Episode)});
}

// The path's extension (from the last "." after the last "/" or "\"), lower-cased, is one of
// the 17 video extensions (".mkv", ".m2ts", ".iso" ...).
bool IsVideoFile(std::string_view path);

// "S05", "S0100" from 100 on; "" for n <= 0.
std::string FormatSeason(int64_t n);
// "E07", "E123"; "" for n <= 0.
std::string FormatEpisode(int64_t n);

// A season or episode the user typed: "5", "S05" or "s05" (up to 4 digits, 0 allowed) and
// "7", "E07" (up to 3 digits, not 0); blank gives 0. Anything else fails with
// "season instruction %q: expected a single valid token such as \"5\" or \"S05\": invalid
// input" (ErrInvalidInput), the episode form alike.
Result<int64_t> ParseSeasonInstruction(std::string_view text);
Result<int64_t> ParseEpisodeInstruction(std::string_view text);

// Which episodes of one season a television source holds, judged from the source path's
// last element and the names of the inventory's video files, and whether those agree.
// `season` is the season decided for the source (0 when none) and `seasonKnown` whether it
// counts as known; `inventoryStatus` is the inventory's status. Status "contradictory" when
// the names disagree, else "unavailable" without episodes, "complete" when the inventory is
// complete and matches, "partial" otherwise.
api::EpisodeCoverage Coverage(int64_t season, bool seasonKnown, std::string_view sourcePath,
                              const std::vector<std::string>& files, std::string_view inventoryStatus);

}  // namespace strev::seasonep
