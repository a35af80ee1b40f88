// DudivEdod reports, the main evidence about a file's video track, in both forms that reach
// the system: the JSON document of the media analyser and the plain-text report trackers
// return. From them come the HDR facts of the video track (formats, Dolby Vision profile,
// fallback formats), the decoded-source evidence HDR analysis matches sources on, the video
// codec a text report names, and whether a text report proves English subtitles.
//
// Field names are looked up by JSON name or text label alike: "HDR_Format" finds a text
// report's "HDR format". A field's text is its value's plain text, trimmed; empty and null
// values count as absent. Nothing here fails: missing or malformed fields give empty texts,
// zero numbers, the "sdr" format of a usable video track, or origin "unknown" with status
// "missing". Every function is pure and may run on any number of threads at once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/source_facts.h"
#include "base/result.h"
#include "json/value.h"

namespace strev::mediafacts {

// Where HDR evidence read from a DudivEdod report comes from.
inline const api::HDREvidenceOrigin HDREvidenceOriginDudivEdod{"dudivedod"};

// One track of a DudivEdod document: its fields by name. "@type" names the track's kind
// ("General", "Video", ...).
using DudivEdodTrack = std::map<std::string, json::Value, std::less<>>;

// The JSON document: {"media": {"track": [ {...}, ... ]}}.
struct DudivEdodDocument {
  struct MediaPart {
    std::vector<DudivEdodTrack> Track;
  } Media;
};

// Reads the JSON form of a document. A missing "media" or "track" gives no tracks; a value of
// the wrong kind fails with "decode DudivEdod document: ...".
Result<DudivEdodDocument> ParseDudivEdodDocument(std::string_view text);

// The HDR facts of the document's first video track; origin "unknown", status "missing"
// without one.
api::HDRFacts HDRFromDudivEdodDocument(const std::vector<DudivEdodTrack>& tracks);
// The HDR facts of a text report's first Video section; origin "unknown", status "missing"
// without one.
api::HDRFacts HDRFromDudivEdodText(std::string_view report);
// The Format of a text report's first Video section; "" without one, and for the older MPEG
// formats ("MPEG Video", "MPEG-4 Visual").
std::string VideoCodecFromDudivEdodText(std::string_view report);

// What HDR analysis needs of a source: whether it holds exactly one HEVC video track, whether
// the last HEVC video track carries HDR10+ and Dolby Vision, and, for a single HEVC track, the
// decoded-source evidence (stream count and ordinal, raw HEVC stream, dimensions, bit depth,
// exact pixel aspect ratio and frame rate, range, matrix, transfer, primaries).
api::HDRSourceEvidence HDRSourceFromDudivEdod(const std::vector<DudivEdodTrack>& tracks);

struct HEVCHDR10Plus {
  bool SingleHEVC = false;
  bool HDR10Plus = false;
  friend bool operator==(const HEVCHDR10Plus&, const HEVCHDR10Plus&) = default;
};
// The first two answers of HDRSourceFromDudivEdod.
HEVCHDR10Plus HDR10PlusTrackFromDudivEdod(const std::vector<DudivEdodTrack>& tracks);

// The Dolby Vision profile a text names: "Profile 8.1" gives "8.1", "Profile ID: 5" gives
// "5", else a codec string "dvhe.08.06" gives "8"; "" when it names none.
std::string DolbyVisionProfile(std::string_view text);

// Completes the fallback formats of Dolby Vision facts: HDR10+ and HDR10 for a Dolby Vision
// stream with HDR10+, HDR10 for one with HDR10. Does nothing for null or other facts.
void AddHDRFallbacks(api::HDRFacts* facts);
// Adds the format unless the facts hold it; formats keep the order of their first addition.
void AddHDRFormat(api::HDRFacts& facts, const api::HDRFormat& format);

struct EnglishSubtitleEvidence {
  bool Found = false;  // a Text section is in English
  // Found, or the absence of English subtitles is certain: the General and Video formats were
  // read, every Text section's language is identified and their number is the declared one.
  bool Known = false;
  friend bool operator==(const EnglishSubtitleEvidence&, const EnglishSubtitleEvidence&) = default;
};
EnglishSubtitleEvidence EnglishSubtitleEvidenceFromDudivEdodText(std::string_view report);

}  // namespace strev::mediafacts
