// Parsers of the upload run's option values. Each turns one option text into the canonical
// value a request carries, or refuses it with a plain error whose message quotes the value
// exactly as the user typed it. Option validation runs them over the given options so that a
// bad value ends the run before any work; the request mapping runs them again to build the
// values.
//
// Every parser depends on its arguments alone, except that parseComparisonPaths reads the
// working directory and parseImageHost builds the built-in tracker catalogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/audio_analysis.h"
#include "base/result.h"

namespace strev::cli {

// A TMDB reference: the id and the category its form names ("TV", "MOVIE" or empty).
struct TMDBReference {
  int64_t id = 0;
  std::string category;
  friend bool operator==(const TMDBReference&, const TMDBReference&) = default;
};

// Blank or "0" give id 0; otherwise a positive decimal id, optionally after "tv/" or
// "movie/", or an http(s) address whose path ends in "tv" or "movie" and the id. Any letter
// case. Refusal: "invalid tmdb id %q".
Result<TMDBReference> parseTMDBID(std::string_view text);

// An optional "tt" (any case) and a decimal number of zero or more; a negative number is
// refused like every other provider id. Refusal: "invalid imdb id %q".
Result<int64_t> parseIMDbID(std::string_view text);

// Forty hexadecimal digits of either case, returned lower-cased. Refusal: "invalid infohash %q".
Result<std::string> parseInfoHash(std::string_view text);

// An upload-capable image host key that no tracker of the built-in catalogue owns, returned
// lower-cased. Refusal: "invalid imghost %q" (also when the catalogue cannot be built).
Result<std::string> parseImageHost(std::string_view text);

// A comma list of frame numbers above 0; empty parts are skipped, duplicates kept. Refusal:
// "invalid manual_frames %q".
Result<std::vector<int64_t>> parseManualFrames(std::string_view text);

// A comma list of paths, each made absolute against the working directory and cleaned; empty
// parts are skipped. Refusal: "invalid comparison %q".
Result<std::vector<std::string>> parseComparisonPaths(std::string_view text);

// A number above 0. Refusal: "invalid comparison_index %d".
Result<void> validateComparisonIndex(int64_t index);

// One of the TIK disc types, trimmed and upper-cased. Refusal: "invalid disctype %q".
Result<std::string> parseTIKDiscType(std::string_view text);

// A power of two from 1 to 128 MiB. Refusal: "invalid max-piece-size %d".
Result<void> validateMaxPieceSize(int64_t mib);

// The audio tracks to analyse: mode "all" or "primary" without ordinals, or "selected" with
// one-based ordinals in first-seen order, duplicates dropped.
struct CLIAudioTrackSelection {
  std::string mode;
  std::vector<int64_t> ordinals;
  friend bool operator==(const CLIAudioTrackSelection&, const CLIAudioTrackSelection&) = default;
};
Result<CLIAudioTrackSelection> parseCLIAudioTrackSelection(std::string_view text);

// "both" (waveform, then spectrogram), "waveform" or "spectrogram", any case.
Result<std::vector<api::AudioAnalysisVariant>> parseCLIAudioVariants(std::string_view text);

// A tracker's own torrent id, typed as the id itself or as a torrent page address of that
// tracker. Refusal: "invalid %s tracker id %q" with the key as passed.
Result<std::string> parseTrackerIDOverride(std::string_view tracker, std::string_view value);

// The last "/"-separated segment of the trimmed text, trimmed; empty when there is none.
std::string pathLastSegment(std::string_view text);

// A decimal integer with an optional sign, digits only, within 64 bits; absent otherwise.
std::optional<int64_t> parseDecimalInt64(std::string_view text);

}  // namespace strev::cli
