// The structured members of a report's tracks worked out from their display fields: the
// mapping by which streams written by their readers as text lines (and plain or JSON-text
// maps) reach the JSON and XML reports. One ordered member list per track: General first, the
// other tracks in kind order. Pure functions over the report; nothing in it is changed.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mediaanalyzer/internal/field_schema.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

struct JSONTrackOut {
  std::vector<JsonKV> Fields;
};

struct JSONMediaOut {
  std::string Ref;
  std::vector<JSONTrackOut> Tracks;  // track 0 is General, then the streams in track order
};

// The whole media object of a report.
JSONMediaOut BuildJSONMedia(const AnalysisReport& report);

// The General track: "@type", the per-kind counts, the file's extension, size and times (for a
// non-empty reference), the mapped display fields and the stream's own JSON values, sorted in
// the container's order.
std::vector<JsonKV> BuildJSONGeneralFields(const AnalysisReport& report);

// One further track: "@type", "@typeorder" (type order above 0), "StreamOrder" (unless the
// stream skips it), the mapped display fields, the stream's own JSON values, the container
// normalisation and (unless skipped) the computed members, sorted in the container's order.
std::vector<JsonKV> BuildJSONStreamFields(int stream_order, int type_order, std::string_view container,
                                          const Stream& stream);

// The members of a list of display fields, in field order; labels the mapping does not know
// give none. The "ErrorDetectionType" and "Codec configuration box" lines are gathered into
// one last raw member "extra".
std::vector<JsonKV> MapStreamFieldsToJSON(std::string_view kind, const std::vector<Field>& fields);

// The positions of the streams sorted stably by kind rank (General, Video, Audio, Text, Image,
// Menu; any other kind ranks with General).
std::vector<size_t> OrderTrackIndices(const std::vector<Stream>& streams);

// The container name of a report: the General stream's JSON "Format", else its first display
// field labelled "Format"; may be empty.
std::string ReportContainerName(const Stream& general);

// Sorts the members in the order of the (kind, container) table: listed keys by rank first,
// the others after them in the order of their last occurrence. Stable; returns the list.
std::vector<JsonKV>& SortJSONFieldsForContainer(std::string_view kind, std::vector<JsonKV>& members,
                                                std::string_view container);
std::vector<JsonKV>& SortJSONFieldsWithOrder(std::vector<JsonKV>& members, const OrderTable& order);

// Merges a stream's JSON-only values: each key of the plain map, then of the raw map (both in
// ascending byte order), replaces the value of the key's last member or is appended; a raw
// value also marks its member raw.
using JSONValueMap = std::unordered_map<std::string, std::string>;
std::vector<JsonKV>& ApplyJSONExtras(std::vector<JsonKV>& members, const JSONValueMap& plain, const JSONValueMap& raw);

// Brings the aspect ratios of a Video track in a Matroska or MP4/QuickTime container to the
// structured report's form (container names compared without regard to letter case).
std::vector<JsonKV>& NormalizeContainerComputedJSON(std::string_view kind, std::vector<JsonKV>& members,
                                                    std::string_view container, bool preserve_display_ar);

// The members that follow from the others and that the list lacks: frame count and frame-rate
// ratio, channel positions, AAC sample counts, sampled size and pixel aspect ratio.
std::vector<JsonKV> BuildJSONComputedFields(std::string_view kind, const std::vector<JsonKV>& members,
                                            std::string_view container, bool skip_frame_rate_ratio,
                                            bool omit_derived_flac_layout);

}  // namespace strev::mediaanalyzer
