// The disc scan and report settings: a plain value copied into the disc and into every
// playlist, so a playlist keeps the settings it was read with.
#pragma once

#include <string>
#include <string_view>

namespace strev::discscanner::settings {

struct Settings {
  bool GenerateStreamDiagnostics = false;  // keep per-stream diagnostics windows
  bool ExtendedStreamDiagnostics = false;
  bool EnableSSIF = false;                  // read a stream file's interleaved SSIF file
  bool BigPlaylistOnly = false;
  bool FilterLoopingPlaylists = false;      // a playlist with loops is not valid
  bool FilterShortPlaylists = false;        // a playlist shorter than FilterShortPlaylistsVal is not valid
  int FilterShortPlaylistsVal = 0;          // seconds
  bool KeepStreamOrder = false;             // keep a playlist's typed stream lists in PID order
  bool GenerateTextSummary = false;
  std::string ReportFileName;               // "{0}" stands for the disc's volume label
  bool IncludeVersionAndNotes = false;
  bool GroupByTime = false;
  bool ForumsOnly = false;
  std::string PlaylistOnly;                 // scan only this playlist when not empty
  bool MainPlaylistOnly = false;
  bool SummaryOnly = false;
};

// The defaults; the report file is "DiscTally_{0}" inside `directory`.
Settings Default(std::string_view directory);

}  // namespace strev::discscanner::settings
