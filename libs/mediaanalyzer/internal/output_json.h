// The JSON report: one payload per analysis report, each naming the analyser ("creatingLibrary")
// and holding the report's tracks ("media": "@ref" and "track"), with the exact placement of
// commas and line feeds that readers of this format expect. Every member of a track comes from
// the report's structured view; nothing is added here. Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/field_project_structured.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/json_fields.h"

namespace strev::mediaanalyzer {

struct JSONPayloadOut {
  std::vector<JsonKV> CreatingLibrary;
  JSONMediaOut Media;
};

// One report: its payload object; any other number of reports: a list of payloads. Both end
// in one line feed.
std::string RenderJSON(const std::vector<AnalysisReport>& reports);

JSONPayloadOut BuildJSONPayload(const AnalysisReport& report);
// The report's structured view in JSON mode as tracks of members.
JSONMediaOut BuildProjectedJSONMedia(const AnalysisReport& report);
// A string node gives a plain member; every other node its compact JSON, marked raw.
std::vector<JsonKV> StructuredFieldsToJSON(const std::vector<StructuredField>& fields);

std::string RenderJSONPayload(const std::vector<JsonKV>& creating_library, std::string_view ref,
                              const std::vector<JSONTrackOut>& tracks);
std::string RenderJSONPayloads(const std::vector<JSONPayloadOut>& payloads);
std::string RenderJSONMedia(std::string_view ref, const std::vector<JSONTrackOut>& tracks);
std::string RenderJSONMediaObject(std::string_view ref, const std::vector<std::string>& rendered_tracks);
std::string RenderJSONArray(const std::vector<std::string>& rendered_items, bool multiline);
// The first two members (three when the second is "@typeorder" and the third "StreamOrder" or
// "ID") share the line of the opening brace; every further member starts a line of its own.
std::string RenderJSONTrack(const std::vector<JsonKV>& fields);
std::string RenderJSONObject(const std::vector<JsonKV>& fields, bool multiline);
// The quoted key, a colon and the value: verbatim when raw (the caller guarantees it is one
// JSON value), else quoted.
void WriteJSONField(std::string& out, std::string_view key, std::string_view value, bool raw);

}  // namespace strev::mediaanalyzer
