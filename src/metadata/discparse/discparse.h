// Reading DiscTally disc reports: the text report a disc scan writes for a Blu-ray source,
// one block per scanned playlist, each ending in a quick summary.
//
// Every function is a pure function of its text arguments: no file access, no shared state
// beyond three patterns compiled once. Malformed text never makes an operation read past its
// input; only the two block operations fail, and only for the reasons they name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace strev::discparse {

// The report block of one playlist.
struct PlaylistReport {
  std::string Playlist;    // normalised playlist name, "00800.MPLS"
  std::string Raw;         // the whole block, banner included, trimmed
  std::string Summary;     // the block's quick summary
  std::string Files;       // the rows of the block's file table
  std::string ExtSummary;  // the block's extended summary
  friend bool operator==(const PlaylistReport&, const PlaylistReport&) = default;
};

struct BDVideo {
  std::string Codec;
  std::string Bitrate;      // "33499 kbps"
  std::string Resolution;   // "2160p"
  std::string FPS;          // "23.976 fps"
  std::string AspectRatio;  // "16:9"
  std::string Profile;
  std::string BitDepth;  // "10 bits"
  std::string HDRDV;     // the dynamic-range item: "HDR10", "Dolby Vision"
  std::string Color;     // the item after it: "BT.2020"
  std::string ThreeD;    // "Left Eye" or "Right Eye" for a stereoscopic stream
  friend bool operator==(const BDVideo&, const BDVideo&) = default;
};

struct BDAudio {
  std::string Language;
  std::string Codec;
  std::string Channels;
  std::string SampleRate;
  std::string Bitrate;
  std::string BitDepth;
  // The piece that carries "Atmos" when a "/" splits the codec name.
  std::string Atmos;
  // Bits per second read from Bitrate; 0 when it does not read.
  int64_t BitrateBitsPerSecond = 0;
  // The summary line began with "*": the playlist hides the stream.
  bool Hidden = false;
  friend bool operator==(const BDAudio&, const BDAudio&) = default;
};

struct BDFile {
  std::string File;    // "00001.M2TS", or with its angle suffix "00002.M2TS (1)"
  std::string Length;  // the length column, "1:42:33.440"
  friend bool operator==(const BDFile&, const BDFile&) = default;
};

// The facts of one quick summary. Fields the summary does not supply stay empty or zero.
struct DiscTally {
  std::string Playlist;  // the name up to its first ".": "00800"
  double SizeGB = 0;     // disc size in units of 2^30 bytes
  std::string Length;    // up to its first ".": "1:42:33"
  std::string Title;
  std::string Label;
  std::string Path;     // as the caller passes it
  std::string Edition;  // never set by the parser
  std::vector<BDVideo> Video;
  std::vector<BDAudio> Audio;
  std::vector<std::string> Subtitles;
  std::vector<BDFile> Files;
  friend bool operator==(const DiscTally&, const DiscTally&) = default;
};

// The canonical name of a playlist: the last element of the name (either separator), trimmed
// and upper-cased, with ".MPLS" appended unless it ends so already; "" for a blank name or
// one that ends in a separator. '00800' gives '00800.MPLS'; digits are not padded.
std::string NormalizePlaylistName(std::string_view name);

// The three parts of a report or block; absent parts are empty.
struct ReportParts {
  // The quick summary: the text after "QUICK SUMMARY:" up to the next block banner, or a
  // whole text that is itself a summary (it has "Playlist:" and "Length:" lines). Leading
  // line breaks stay; spacing around "/" is normalised.
  std::string Summary;
  // The file table's rows: after "FILES:" and its dash row, up to "CHAPTERS:".
  std::string Files;
  // The extended summary: after the second "[code]" up to a third one, cut at "FILES:".
  std::string ExtSummary;
  friend bool operator==(const ReportParts&, const ReportParts&) = default;
};
ReportParts SplitDiscTallyReport(std::string_view report);

// The report's playlist blocks by normalised playlist name: each block runs from its banner
// to the next banner, trimmed. Empty without error when the report has no banner. Fails with
// "duplicate playlist block %s found in DiscTally report" when two banners name one playlist.
Result<std::map<std::string, std::string>> SplitDiscTallyPlaylistReports(std::string_view report);

// The blocks of the requested playlists, in the requested order. An empty request gives an
// empty list without reading the report. Fails, returning nothing, with the split's error,
// "no playlist blocks found in DiscTally report", "playlist block %s not found in DiscTally
// report" or "playlist block %s did not contain a quick summary".
Result<std::vector<PlaylistReport>> ExtractPlaylistReports(std::string_view report,
                                                           const std::vector<std::string>& playlists);

// The facts of a quick summary and its file-table text; `path` is stored as given.
DiscTally ParseDiscTallySummary(std::string_view summary, std::string_view files, std::string_view path);

// The rows of a file-table text: name (with an angle suffix such as "(1)") and length.
std::vector<BDFile> ParseDiscTallyFiles(std::string_view files);

}  // namespace strev::discparse
