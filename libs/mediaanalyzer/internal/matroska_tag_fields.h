// Matroska tag names mapped to the report's field names ("ENCODED_BY" → "EncodedBy", "DATE" →
// "Recorded_Date"), technical tags dropped, values cleaned, the fields kept per scope (the file
// and each track), and finally written into the General stream and the track streams: known
// fields as ordinary structured fields, the rest as members of the "extra" object under
// sanitised, collision-free JSON names.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

struct MatroskaTagField {
  std::string rawName;  // the tag path as read, parts joined with "/"
  std::string name;     // the normalised name
  std::string value;
  int order = 0;  // assigned when stored in a set
  friend bool operator==(const MatroskaTagField&, const MatroskaTagField&) = default;
};

// The fields of one scope: at most one per normalised name.
struct MatroskaTagSet {
  std::map<std::string, MatroskaTagField> values;
  int next = 0;
  // Stores a field with a non-empty name and value under the next order number, replacing a
  // field of the same name.
  void Set(MatroskaTagField field);
  // The fields by name in byte order.
  std::vector<MatroskaTagField> Sorted() const;
  friend bool operator==(const MatroskaTagSet&, const MatroskaTagSet&) = default;
};
// Adds, in order of their order numbers, the fields of `from` whose names `into` lacks.
void MergeMatroskaTagSet(MatroskaTagSet& into, const MatroskaTagSet& from);

// The tag sets of one file: the file level and each track UID.
struct MatroskaScopedTags {
  MatroskaTagSet general;
  std::map<uint64_t, MatroskaTagSet> tracks;
  // Stores the fields of a file-level or track-level tag; any other tag stores nothing.
  void Set(uint64_t trackUID, uint64_t otherUID, bool otherTarget, bool hasTargets,
           const std::vector<MatroskaTagField>& fields);
  bool empty() const { return general.values.empty() && tracks.empty(); }
  friend bool operator==(const MatroskaScopedTags&, const MatroskaScopedTags&) = default;
};
void MergeMatroskaScopedTags(MatroskaScopedTags& into, const MatroskaScopedTags& from);

// Every control character other than TAB, LF and CR, the C1 range and every invalid UTF-8 byte
// become U+FFFD.
std::string SanitizeMatroskaTagValue(std::string_view value);
// The fields of one named, valued SimpleTag (none, one, or a time code with its source).
std::vector<MatroskaTagField> NormalizeMatroskaTag(const std::vector<std::string>& path, std::string_view value);
// Handler names and types ("SoundHandler", "vide", "... handler").
bool MatroskaTagLooksTechnical(std::string_view value);
// A top-level node whose children must not be visited at all.
bool MatroskaTagSuppressesSubtree(const std::vector<std::string>& path, std::string_view value);
// Tags that reach streams through the statistics, encoder and settings paths instead.
bool MatroskaTagIsInternal(std::string_view rawName, std::string_view kind);

std::string DudivEdodJSONName(std::string_view name);
// The JSON name, made unique among `used` (which receives it).
std::string MatroskaDynamicJSONName(std::string_view name, std::set<std::string>& used);

struct MatroskaTagJSON {
  std::map<std::string, std::string> known;  // structured fields the report knows
  std::vector<StructuredMember> members;     // the others, for the "extra" object
};
MatroskaTagJSON MatroskaTagFieldsForJSON(const MatroskaTagSet& set, std::string_view kind);

// Whether any seed entry is shown structured under the name (object entries included).
bool StreamHasCanonicalStructuredField(std::string_view name, const Stream& stream);
// Each stream with a set for its track UID takes the set's fields it lacks and its extras.
void ApplyMatroskaTrackTags(std::vector<Stream>& streams, const std::map<uint64_t, MatroskaTagSet>& tracks);
void ApplyMatroskaGeneralTags(Stream* general, const MatroskaTagSet& set);

}  // namespace strev::mediaanalyzer
