// The main-playlist choice, the forum-paste extract, the summary-only text and the megabit
// format of the report.
#include <fmt/format.h>

#include <algorithm>

#include "discscanner/internal/report/report.h"
#include "discscanner/internal/util/format.h"

namespace strev::discscanner::report {
namespace {

constexpr std::string_view kForumsBegin = "<--- BEGIN FORUMS PASTE --->";
constexpr std::string_view kForumsEnd = "<---- END FORUMS PASTE ---->";

// Whether `c` beats `best` as the main playlist.
bool mainPlaylistWins(const bdrom::PlaylistFile& c, const bdrom::PlaylistFile& best, bool by_size) {
  if (by_size) {
    if (c.TotalSize() != best.TotalSize()) return c.TotalSize() > best.TotalSize();
    return c.Name < best.Name;
  }
  const double cl = playlistTotalLength(c);
  const double bl = playlistTotalLength(best);
  if (cl != bl) return cl > bl;
  if (c.TotalSize() != best.TotalSize()) return c.TotalSize() > best.TotalSize();
  if (c.TotalBitRate() != best.TotalBitRate()) return c.TotalBitRate() > best.TotalBitRate();
  return c.Name < best.Name;
}

}  // namespace

double playlistTotalLength(const bdrom::PlaylistFile& playlist) {
  double total = 0;
  for (const auto& clip : playlist.StreamClips) {
    if (clip && clip->AngleIndex == 0) total += clip->Length;
  }
  return total;
}

bool reportPlaylistValid(const bdrom::PlaylistFile* playlist) {
  if (playlist == nullptr || !playlist->IsInitialized) return false;
  const settings::Settings& s = playlist->Settings;
  if (s.FilterShortPlaylists && static_cast<double>(s.FilterShortPlaylistsVal) > playlistTotalLength(*playlist)) {
    return false;
  }
  return !(playlist->HasLoops && s.FilterLoopingPlaylists);
}

std::string protectionText(const bdrom::BDROM& disc) {
  if (disc.IsBDPlus) return "BD+";
  if (disc.IsUHD) return "AACS2";
  return "AACS";
}

PlaylistList sortedByFileSize(const PlaylistList& playlists) {
  PlaylistList out = playlists;
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    const uint64_t sa = a ? a->FileSize() : 0;
    const uint64_t sb = b ? b->FileSize() : 0;
    return sa > sb;
  });
  return out;
}

PlaylistList selectMainPlaylist(const PlaylistList& playlists, const settings::Settings& settings) {
  if (playlists.empty()) return playlists;
  PlaylistList candidates;
  if (settings.FilterLoopingPlaylists || settings.FilterShortPlaylists) {
    for (const auto& p : playlists) {
      if (reportPlaylistValid(p.get())) candidates.push_back(p);
    }
    if (candidates.empty()) candidates = playlists;
  } else {
    candidates = playlists;
  }
  std::shared_ptr<bdrom::PlaylistFile> best = candidates.front();
  for (size_t i = 1; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    if (!c) continue;
    if (!best || mainPlaylistWins(*c, *best, settings.BigPlaylistOnly)) best = c;
  }
  return {best};
}

std::string extractForumsBlocks(std::string_view report) {
  std::string out;
  bool found = false;
  size_t from = 0;
  for (;;) {
    const size_t begin = report.find(kForumsBegin, from);
    if (begin == std::string_view::npos) break;
    const size_t end = report.find(kForumsEnd, begin);
    if (end == std::string_view::npos) break;
    if (found) out += "\n\n";
    out += report.substr(begin, end + kForumsEnd.size() - begin);
    found = true;
    from = end + kForumsEnd.size();
  }
  if (!found) return std::string(report);
  return out + "\n";
}

std::pair<std::string, PlaylistList> buildSummaryOnlyWithSelection(const bdrom::BDROM& disc,
                                                                   const PlaylistList& playlists,
                                                                   const settings::Settings& settings) {
  const PlaylistList list =
      sortedByFileSize(settings.MainPlaylistOnly ? selectMainPlaylist(playlists, settings) : playlists);
  std::string out;
  PlaylistList selection;
  for (const auto& p : list) {
    if (!p) continue;
    if (settings.FilterLoopingPlaylists && !reportPlaylistValid(p.get())) continue;
    if (!settings.GenerateTextSummary) continue;
    out += "QUICK SUMMARY:\n\n";
    if (!disc.DiscTitle.empty()) out += fmt::format("Disc Title: {}\n", disc.DiscTitle);
    out += fmt::format("Disc Label: {}\n", disc.VolumeLabel);
    out += fmt::format("Disc Size: {} bytes\n", util::FormatNumber(static_cast<int64_t>(disc.Size)));
    out += fmt::format("Protection: {}\n", protectionText(disc));
    out += fmt::format("Playlist: {}\n", p->Name);
    out += fmt::format("Size: {} bytes\n", util::FormatNumber(static_cast<int64_t>(p->TotalSize())));
    out += fmt::format("Length: {}\n", util::FormatTime(playlistTotalLength(*p), true));
    out += fmt::format("Total Bitrate: {} Mbps\n", formatMbps(p->TotalBitRate()));
    out += textSummaryLines(*p);
    if (disc.CaptureTimeline) selection.push_back(p);
  }
  return {out, selection};
}

std::string formatMbps(uint64_t bits_per_second) {
  if (bits_per_second == 0) return "0.00";
  const uint64_t hundredths = util::RoundHalfEven(static_cast<double>(bits_per_second) / 10000);
  return fmt::format("{:.2f}", static_cast<double>(hundredths) / 100);
}

}  // namespace strev::discscanner::report
