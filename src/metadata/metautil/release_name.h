// Release names and ids turned into the search hints of the metadata providers: title,
// alternative title, subtitle, category and year from a path or name; shortened titles for
// a fallback search; IMDb ids in their written and numeric forms.
//
// The release builder and the season-token pattern are made once, on first use, and only
// read afterwards: every function may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "releasename/release.h"

namespace strev::metautil {

// What a release name says for a metadata search. Empty texts and year 0 when it says nothing.
struct ReleaseHints {
  std::string Title;
  std::string Alt;
  std::string Subtitle;
  std::string Category;  // "TV", "MOVIE" or ""
  int64_t Year = 0;
  friend bool operator==(const ReleaseHints&, const ReleaseHints&) = default;
};

// The hints of the last element of a path or name (back-slashes count as separators,
// trailing separators are ignored), parsed with ParseReleaseTokens.
ReleaseHints ParseRelease(std::string_view pathOrName);

// The name parsed with the default parser and built with the built-in tag table, after
// series markers that read as titles were turned into title text: "S1", "Season 2",
// "Series 3" and "2x05" become text, "S01E02", "S2019E01" and "Season 10" stay markers.
releasename::Release ParseReleaseTokens(std::string_view name);

// "TV" for the episode and series words ("EP", "TV", "SEASON", "TV-SHOW" ...), "MOVIE" for
// "MOVIE", else "" (trimmed, any letter case).
std::string ReleaseCategoryFromParser(std::string_view word);

// The title without its last n words (file-extension words such as "mkv" dropped first);
// "" when no more than n words remain. "The Movie Name mkv" with n = 1 gives "The Movie".
std::string ReduceTitle(std::string_view title, int n);

// The trimmed title without a trailing "(<year>)" and the white space before it; unchanged
// when year is not positive or the title does not end so.
std::string TrimTrailingParentheticalYear(std::string_view title, int64_t year);

// "tt" and at least seven digits ("123", "tt123" and "TT0000123" give "tt0000123"); "" for
// an empty text, "0" and numbers that are not positive; the trimmed text unchanged when it
// is not a number.
std::string NormalizeIMDbID(std::string_view text);

// The number of an IMDb id ("tt0000123/" gives 123, "-7" gives -7); the "tt" prefix only in
// lower case ("TT123" gives 0); 0 when it does not read.
int64_t ParseIMDbNumeric(std::string_view text);

}  // namespace strev::metautil
