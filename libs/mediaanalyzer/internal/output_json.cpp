#include "mediaanalyzer/internal/output_json.h"

#include "mediaanalyzer/internal/output_safety.h"
#include "mediaanalyzer/internal/report_views.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {

void WriteJSONField(std::string& out, std::string_view key, std::string_view value, bool raw) {
  out += RenderJSONString(key);
  out += ':';
  if (raw) {
    out += value;
  } else {
    out += RenderJSONString(value);
  }
}

std::string RenderJSONObject(const std::vector<JsonKV>& fields, bool multiline) {
  std::string out = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += multiline ? ",\n" : ",";
    WriteJSONField(out, fields[i].Key, fields[i].Val, fields[i].Raw);
  }
  out += '}';
  return out;
}

std::string RenderJSONTrack(const std::vector<JsonKV>& fields) {
  size_t head = 2;
  if (fields.size() > 2 && fields[1].Key == "@typeorder" && (fields[2].Key == "StreamOrder" || fields[2].Key == "ID")) {
    head = 3;
  }
  std::string out = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += i < head ? "," : ",\n";
    WriteJSONField(out, fields[i].Key, fields[i].Val, fields[i].Raw);
  }
  out += '}';
  return out;
}

std::string RenderJSONArray(const std::vector<std::string>& rendered_items, bool multiline) {
  std::string out = "[";
  for (size_t i = 0; i < rendered_items.size(); ++i) {
    if (i > 0) out += multiline ? ",\n" : ",";
    out += rendered_items[i];
  }
  out += ']';
  return out;
}

std::string RenderJSONMediaObject(std::string_view ref, const std::vector<std::string>& rendered_tracks) {
  std::string out = "{";
  WriteJSONField(out, "@ref", ref, false);
  out += ',';
  WriteJSONField(out, "track", RenderJSONArray(rendered_tracks, false), true);
  out += '}';
  return out;
}

std::string RenderJSONMedia(std::string_view ref, const std::vector<JSONTrackOut>& tracks) {
  std::vector<std::string> rendered;
  rendered.reserve(tracks.size());
  for (const JSONTrackOut& t : tracks) rendered.push_back(RenderJSONTrack(t.Fields));
  return RenderJSONMediaObject(ref, rendered);
}

std::string RenderJSONPayload(const std::vector<JsonKV>& creating_library, std::string_view ref,
                              const std::vector<JSONTrackOut>& tracks) {
  std::string out = "{\n";
  WriteJSONField(out, "creatingLibrary", RenderJSONObject(creating_library, false), true);
  out += ",\n";
  WriteJSONField(out, "media", RenderJSONMedia(ref, tracks), true);
  out += "\n}";
  return out;
}

std::string RenderJSONPayloads(const std::vector<JSONPayloadOut>& payloads) {
  std::string out = "[\n";
  for (size_t i = 0; i < payloads.size(); ++i) {
    if (i > 0) out += ",\n";
    out += RenderJSONPayload(payloads[i].CreatingLibrary, payloads[i].Media.Ref, payloads[i].Media.Tracks);
  }
  out += "\n]";
  return out;
}

std::vector<JsonKV> StructuredFieldsToJSON(const std::vector<StructuredField>& fields) {
  std::vector<JsonKV> out;
  out.reserve(fields.size());
  for (const StructuredField& f : fields) {
    if (f.Value.Kind == StructuredNodeKind::kString) {
      out.push_back({f.Key, f.Value.Text, false});
    } else {
      // The compact rendering is always one valid JSON value: a raw fragment that does not
      // parse is written as a string there.
      out.push_back({f.Key, RenderStructuredNode(f.Value), true});
    }
  }
  return out;
}

JSONMediaOut BuildProjectedJSONMedia(const AnalysisReport& report) {
  StructuredProjection view = ProjectStructuredReportFor(ProjectionMode::kJSON, report);
  JSONMediaOut media;
  media.Ref = std::move(view.Ref);
  media.Tracks.reserve(view.Streams.size());
  for (const StructuredStream& s : view.Streams) media.Tracks.push_back({StructuredFieldsToJSON(s.Fields)});
  return media;
}

JSONPayloadOut BuildJSONPayload(const AnalysisReport& report) {
  JSONPayloadOut payload;
  payload.CreatingLibrary = {
      {"name", std::string(kAnalyserName), false},
      {"version", LibraryVersion(), false},
      {"url", std::string(kAnalyserURL), false},
  };
  payload.Media = BuildProjectedJSONMedia(report);
  return payload;
}

std::string RenderJSON(const std::vector<AnalysisReport>& reports) {
  if (reports.size() == 1) {
    const JSONPayloadOut p = BuildJSONPayload(reports[0]);
    return RenderJSONPayload(p.CreatingLibrary, p.Media.Ref, p.Media.Tracks) + "\n";
  }
  std::vector<JSONPayloadOut> payloads;
  payloads.reserve(reports.size());
  for (const AnalysisReport& r : reports) payloads.push_back(BuildJSONPayload(r));
  return RenderJSONPayloads(payloads) + "\n";
}

}  // namespace strev::mediaanalyzer
