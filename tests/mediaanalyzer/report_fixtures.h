// Reports for the writer and adapter tests: one whose attached store holds exactly the given
// entries (so a test controls the views precisely), and streams recorded through builders as
// the readers record them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/legacy_report_adapter.h"

namespace strev::mediaanalyzer::testing {

// One stored stream: structured members (key, node) and text lines, each kept in the given
// order.
struct ViewStream {
  std::string kind;
  std::vector<std::pair<std::string, StructuredNode>> structured;
  std::vector<Field> text;
  int type_order = 0;
};

inline std::pair<std::string, StructuredNode> S(std::string key, std::string value) {
  return {std::move(key), StructuredNode::String(std::move(value))};
}

inline std::pair<std::string, StructuredNode> N(std::string key, StructuredNode node) {
  return {std::move(key), std::move(node)};
}

inline StructuredNode Raw(std::string text) {
  StructuredNode node;
  node.Kind = StructuredNodeKind::kRaw;
  node.Text = std::move(text);
  return node;
}

inline StructuredNode Number(std::string literal) {
  StructuredNode node;
  node.Kind = StructuredNodeKind::kNumber;
  node.Text = std::move(literal);
  return node;
}

// A report whose attached store holds exactly the streams: the first is the General stream
// when its kind is "General" (else the report has an empty General stream and the store starts
// with the given one anyway).
inline AnalysisReport ReportWithStore(std::string ref, const std::vector<ViewStream>& streams) {
  auto store = std::make_shared<FieldStore>();
  store->ref = ref;
  store->finalized = true;
  AnalysisReport report;
  report.Ref = std::move(ref);
  report.General.Kind = "General";
  for (const ViewStream& v : streams) {
    const StreamRef r = store->AddStream(v.kind);
    StoredStream& s = *store->StreamAt(r);
    s.StructuredAlreadyOrdered = true;
    s.TextAlreadyOrdered = true;
    s.TypeOrder = v.type_order;
    for (const auto& [key, node] : v.structured) {
      FieldEntry e;
      e.Name = key;
      e.StructuredKey = key;
      e.Options = {.ShowStructured = true, .ShowXML = true};
      e.Projected = true;
      if (node.Kind == StructuredNodeKind::kString) {
        e.Value = node.Text;
      } else {
        e.Node = node;
      }
      store->AppendEntry(s, std::move(e));
    }
    for (const Field& f : v.text) {
      FieldEntry e;
      e.Name = "Text/" + f.Name;
      e.TextLabel = f.Name;
      e.Value = f.Value;
      e.Options.ShowText = true;
      store->AppendEntry(s, std::move(e));
    }
    if (v.kind != "General") report.Streams.push_back(Stream{.Kind = v.kind});
  }
  report.General.reportStore = store;
  report.General.reportSnapshot = std::make_shared<const LegacyReportState>(CaptureLegacyReportState(report));
  return report;
}

// A stream recorded through a builder and taken as a snapshot.
inline Stream Seeded(std::string_view kind, const std::function<void(CanonicalStreamBuilder&)>& record,
                     CanonicalStreamPolicy policy = {}) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New(kind);
  record(b);
  return b.Snapshot(policy.SkipStreamOrder, policy.SkipComputed, policy.DVDOrder, policy.HideTypeOrderXML);
}

}  // namespace strev::mediaanalyzer::testing
