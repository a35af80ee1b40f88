// The DiscTally-format text report of a scanned disc: its file name, the disc header and
// notes, the per-playlist summary table, stream, file, chapter and diagnostics tables, the
// forum-paste extract and the quick summary.
//
// Other code cuts the report apart by its literal headings, markers and column positions, so
// every heading, padding width and line end written here is part of the format. Column widths
// count Unicode code points, not bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "discscanner/internal/bdrom/bdrom.h"
#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/settings/settings.h"

namespace strev::discscanner::report {

using PlaylistList = std::vector<std::shared_ptr<bdrom::PlaylistFile>>;

struct RenderedReport {
  // The reported playlists, kept only when the disc captures timelines.
  PlaylistList ReportedPlaylists;
  std::string Report;
  std::string QuickSummary;
  std::string ForumsBlock;
};

struct Rendered {
  std::string path;  // the caller's path when given, else the derived file name
  RenderedReport report;
};

// Renders the report of `playlists` (in the disc's playlist order). Never fails: scan and file
// errors are written into the report as warnings. Reads the disc model and never changes it.
Rendered RenderReport(const std::string& report_path, const bdrom::BDROM& disc, const PlaylistList& playlists,
                      const std::optional<Error>& scan_error, const std::map<std::string, Error>& file_errors,
                      const settings::Settings& settings);

// The report file name from the pattern: every "{0}" becomes the volume label with path
// separators and ".." removed (so the report stays in the pattern's directory; other brace
// texts stay as they are), then ".txt" is appended when the last element has no extension.
// "-" stays "-".
std::string reportFileName(std::string_view pattern, std::string_view volume_label);

// The main playlist as a one-entry list; an empty list is returned unchanged.
PlaylistList selectMainPlaylist(const PlaylistList& playlists, const settings::Settings& settings);

// The forum-paste blocks of a report joined by an empty line, with a final line feed; the
// input unchanged when it holds no complete block.
std::string extractForumsBlocks(std::string_view report);

// The quick summaries of the reported playlists alone, and the playlists written (kept only
// when the disc captures timelines).
std::pair<std::string, PlaylistList> buildSummaryOnlyWithSelection(const bdrom::BDROM& disc,
                                                                   const PlaylistList& playlists,
                                                                   const settings::Settings& settings);

// Bits per second as megabits with two decimals, hundredths rounded half to even: "35.12".
std::string formatMbps(uint64_t bits_per_second);

// The chapter rows of a playlist (the heading and header lines are the caller's).
void writeChapters(std::string& out, const bdrom::PlaylistFile* playlist);

// Seconds as "H:MM:SS.mmm", or "HH:MM:SS.mmm" with `pad_hours`; cut to 100 ns ticks,
// negative as zero.
std::string formatTimeHmsms(bool pad_hours, double seconds);

// ---- shared by the report's files ------------------------------------------------------------

// `text` padded with spaces to `width` code points; a longer text stays whole.
std::string pad(std::string_view text, size_t width);
// Playlist validity as the report reads it (the playlist's own settings copy).
bool reportPlaylistValid(const bdrom::PlaylistFile* playlist);
double playlistTotalLength(const bdrom::PlaylistFile& playlist);
std::string protectionText(const bdrom::BDROM& disc);
// Copy of the list sorted stably by FileSize, largest first.
PlaylistList sortedByFileSize(const PlaylistList& playlists);

// The stream tables of one playlist; text-summary lines go to `summary` when it is given.
void writeVideoTable(std::string& out, std::string* summary, const bdrom::PlaylistFile& playlist);
void writeAudioTable(std::string& out, std::string* summary, const bdrom::PlaylistFile& playlist);
void writeSubtitleTable(std::string& out, std::string* summary, const bdrom::PlaylistFile& playlist);
void writeTextTable(std::string& out, const bdrom::PlaylistFile& playlist);
void writeFilesTable(std::string& out, const bdrom::PlaylistFile& playlist);
void writeDiagnosticsTable(std::string& out, const bdrom::PlaylistFile& playlist);
// The text-summary lines alone (video, then audio, then subtitles).
std::string textSummaryLines(const bdrom::PlaylistFile& playlist);

}  // namespace strev::discscanner::report
