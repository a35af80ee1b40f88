// The Matroska Tags element: per-track encoder texts, encoder settings, languages and the
// statistics records the muxer wrote (trusted or stale against the file's encoded date), plus
// the file-level tag values. Reading never fails: damage ends the walk of its element.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_tag_fields.h"

namespace strev::mediaanalyzer {

struct MatroskaTagStats {
  bool trusted = false;
  bool bareDuration = false;
  std::string source;
  bool hasSource = false;
  int64_t sourceID = 0;
  bool hasSourceID = false;
  int64_t dataBytes = 0;
  bool hasDataBytes = false;
  int64_t frameCount = 0;
  bool hasFrameCount = false;
  double durationSeconds = 0;
  bool hasDuration = false;
  bool expectsDuration = false;
  int durationPrec = 0;
  bool hasWritingDate = false;
  std::string encodedDate;
  bool hasEncodedDate = false;
  int64_t bitRate = 0;
  bool hasBitRate = false;
  std::vector<JsonKV> extras;
};

using MatroskaTagStatsMap = std::map<uint64_t, MatroskaTagStats>;
using MatroskaTagItems = std::map<std::string, std::string>;

struct MatroskaStatisticsDuration {
  double seconds = 0;
  int precision = 0;
  bool ok = false;
};
// "H:M:S" with real-number parts; the precision counts the seconds' decimals (at most 9).
MatroskaStatisticsDuration ParseMatroskaStatisticsDuration(std::string_view text);
// A decimal integer, else a real number rounded half away from zero (clamped to 64 bits).
std::optional<int64_t> ParseMatroskaTagInt(std::string_view text);

struct MatroskaTagStatsParse {
  MatroskaTagStats stats;
  bool found = false;
};
// One track tag's statistics, judged against the file's encoded date and writing application.
MatroskaTagStatsParse ParseMatroskaTagStats(const MatroskaTagItems& items, std::string_view encodedDate,
                                            std::string_view writingApplication);
void MergeMatroskaTagStats(MatroskaTagStats& into, const MatroskaTagStats& from);
// The tail's records over the head's: only what the tail may add or replace.
void MergeMatroskaTailTagStats(MatroskaTagStatsMap& base, const MatroskaTagStatsMap& tail);

int MatroskaEncoderScore(std::string_view text);
// The candidate only when it scores strictly higher.
std::string PreferMatroskaEncoder(const std::string& current, const std::string& candidate);

struct MatroskaTagsResult {
  std::map<uint64_t, std::string> encoders;  // track UID (0: the file) → encoder text
  std::map<uint64_t, std::string> settings;
  std::map<uint64_t, std::string> languages;
  MatroskaTagStatsMap stats;
  std::map<std::string, std::string> generalValues;
  MatroskaScopedTags scoped;  // the normalised fields of file-level and track-level tags
};

// Nested SimpleTags deeper than this are not visited.
inline constexpr int kMatroskaSimpleTagDepthLimit = 64;

MatroskaTagsResult ParseMatroskaTags(EbmlBytes payload, std::string_view encodedDate,
                                     std::string_view writingApplication);
// Every Tags element found in the buffer, merged.
MatroskaTagsResult ParseMatroskaTagsFromBuffer(EbmlBytes buffer, std::string_view encodedDate,
                                               std::string_view writingApplication);
// Whether any encoder, setting, language, statistics record or file-level value was read (the
// scoped fields are not consulted).
bool MatroskaTagsHaveData(const MatroskaTagsResult& result);
// Per track UID: an empty slot takes the text, a filled one keeps the preferred encoder.
void MergeMatroskaTagEncoders(std::map<uint64_t, std::string>& into, const std::map<uint64_t, std::string>& from);
// Per track UID: a non-empty text fills only an empty slot.
void MergeMatroskaTagValues(std::map<uint64_t, std::string>& into, const std::map<uint64_t, std::string>& from);

}  // namespace strev::mediaanalyzer
