// Files read beside the analysed one: a numbered series that continues it (rec001.ts,
// rec002.ts, ...) and the VOB files of a DVD title set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strev::mediaanalyzer {

struct ContinuousFileSet {
  std::string lastPath;
  int64_t total = 0;
  int64_t lastSize = 0;
  int count = 0;
  bool found = false;
};
// The series that starts at the analysed file: members share its extension (same bytes), its
// stem length and its prefix, and carry a number not below its own.
ContinuousFileSet DetectContinuousFileSet(const std::string& path);

// VTS_nn_m.VOB (m from 1 to 9) inside a directory named VIDEO_TS, in any case.
bool IsDVDTitleVOBPath(std::string_view path);
struct DVDTitleSet {
  std::vector<std::string> paths;  // ordered by VOB number
  int64_t total = 0;
};
// The title set's VOB files beside the analysed one. The directory is opened once and its
// entries examined relative to it without following links, so no listed name reaches outside.
DVDTitleSet DVDTitleSetVOBs(const std::string& path);

}  // namespace strev::mediaanalyzer
