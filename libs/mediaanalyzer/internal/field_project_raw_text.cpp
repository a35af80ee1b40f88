#include "mediaanalyzer/internal/field_project_raw_text.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/legacy_report_adapter.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/raw_text_derived.h"
#include "mediaanalyzer/internal/raw_text_dvd.h"
#include "mediaanalyzer/internal/raw_text_formatters.h"
#include "mediaanalyzer/internal/raw_text_values.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {

namespace {

bool IsSummaryName(std::string_view text) {
  static constexpr std::string_view kSummaries[] = {
      "compr_Count",  "compr_Average",  "compr_Maximum",  "compr_Minimum",
      "dynrng_Count", "dynrng_Average", "dynrng_Maximum", "dynrng_Minimum",
  };
  for (std::string_view s : kSummaries) {
    if (text == s) return true;
  }
  return false;
}

// Whether an entry passes the summary filter: AC-3 statistics only for Blu-ray and DVD sources,
// the slice count never. The entry's name, then its key, then its label decides.
bool PassesSummaryFilter(const FieldEntry& e, std::string_view label, std::string_view general_format) {
  for (std::string_view text : {std::string_view(e.Name), std::string_view(e.StructuredKey), label}) {
    if (IsSummaryName(text)) return general_format == "BDAV" || general_format == "DVD Video";
    if (text == "Format settings, Slice count") return false;
  }
  return true;
}

std::string_view CodecIDInfo(std::string_view codec_id) {
  static constexpr std::pair<std::string_view, std::string_view> kInfo[] = {
      {"V_VP3", "Project Mayo"},
      {"V_MS/VFW/FOURCC / DIVX", "Project Mayo"},
      {"V_MPEG1", "MPEG 1 or 2 Video"},
      {"V_MPEG2", "MPEG 1 or 2 Video"},
      {"S_DVBSUB", "Picture based subtitle format used on DVBs"},
      {"S_VOBSUB", "Picture based subtitle format used on DVDs"},
      {"S_HDMV/PGS", "Picture based subtitle format used on BDs/HD-DVDs"},
      {"S_TEXT/ASS", "Advanced Sub Station Alpha"},
      {"S_TEXT/SSA", "Sub Station Alpha"},
  };
  for (const auto& [id, info] : kInfo) {
    if (id == codec_id) return info;
  }
  return {};
}

std::vector<RawTextFieldProjection> ProjectStream(const StoredStream& s, const RawTextValues& values,
                                                  std::string_view general_format, int64_t file_size) {
  std::vector<RawTextFieldProjection> rows;
  std::unordered_set<std::string> emitted;
  const bool theora = s.Kind == kKindVideo && values.Get("Format") == "Theora";
  for (const FieldEntry& e : s.Fields) {
    if (!e.Options.ShowText) continue;
    RawTextNamed named = RawTextProjectionRule(s.Kind, e);
    if (!named.Visible) continue;
    if (!PassesSummaryFilter(e, named.Label, general_format)) continue;
    if (theora && named.Label == "FrameCount") continue;
    if (emitted.contains(named.Label)) continue;
    std::string value = RawTextValue(s.Kind, named.Label, e.Value, values, file_size);
    const int64_t order = RawTextOrder(s.Kind, named.Label);
    emitted.insert(named.Label);
    rows.push_back({std::move(named.Label), std::move(value), order, e.Sequence, !named.Known});
  }

  auto counter = static_cast<uint32_t>(s.Fields.size());
  auto synthesise = [&](std::string label, std::string value) {
    if (emitted.contains(label)) return;
    const int64_t order = RawTextOrder(s.Kind, label);
    emitted.insert(label);
    rows.push_back({std::move(label), std::move(value), order, counter++, false});
  };

  if (const std::string_view info = CodecIDInfo(values.Get("CodecID")); !info.empty()) {
    synthesise("CodecID/Info", std::string(info));
  }
  if (std::string kind_text = FormatRawTextServiceKind(values.Get("ServiceKind")); !kind_text.empty()) {
    synthesise("ServiceKind/String", std::move(kind_text));
  }
  for (RawTextDerivedField& d : RawTextStructuredDerivations(s.Kind, values, file_size)) {
    if (!d.Value.empty()) synthesise(std::move(d.Label), std::move(d.Value));
  }
  if (s.Kind != kKindMenu) {
    if (const StructuredNode* extra = RawTextExtraNode(s)) {
      for (const StructuredMember& m : extra->Object) {
        if (m.Key == "ConformanceErrors") {
          for (RawTextDerivedField& d : RawTextConformanceFields(m.Value)) synthesise(std::move(d.Label), std::move(d.Value));
        } else if (m.Key == "ConformanceInfos") {
          for (RawTextDerivedField& d : RawTextConformanceInfoFields(m.Value)) {
            synthesise(std::move(d.Label), std::move(d.Value));
          }
        } else {
          const std::string text = StructuredNodeText(m.Value);
          if (RawTextExtraKeyHidden(m.Key, text)) continue;
          const std::string_view raw = RawTextLabelName(m.Key);
          synthesise(std::string(raw.empty() ? std::string_view(m.Key) : raw), RawTextExtraValue(m.Key, text));
        }
      }
    }
  }

  auto first_value = [&](std::string_view label) -> const std::string* {
    for (const RawTextFieldProjection& r : rows) {
      if (r.Label == label) return &r.Value;
    }
    return nullptr;
  };
  if (const std::string* dialnorm = first_value("dialnorm"); dialnorm != nullptr && !dialnorm->empty()) {
    synthesise("dialnorm_Maximum", *dialnorm);
  } else if (const std::string* minimum = first_value("dialnorm_Minimum"); minimum != nullptr && !minimum->empty()) {
    synthesise("dialnorm_Maximum", *minimum);
  }
  return rows;
}

}  // namespace

RawTextProjection ProjectRawTextStore(const FieldStore& store) {
  std::shared_lock lock(store.projectionMu);
  RawTextProjection out;
  out.Ref = store.ref;
  out.Streams.reserve(store.streams.size());
  const RawTextDVDContext dvd = ComputeRawTextDVDContext(&store);
  const std::string general_format = RawTextGeneralFormat(&store);

  std::vector<size_t> order(store.streams.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return store.streams[a].TextSequence < store.streams[b].TextSequence; });

  int64_t file_size = 0;
  for (size_t index : order) {
    const StoredStream& s = store.streams[index];
    const RawTextValues values = RawTextStructuredValues(s);
    if (s.Kind == kKindGeneral) {
      const std::string_view size = values.Get("FileSize");
      file_size = size.starts_with('+') ? 0 : ParseInt(size).value_or(0);
    }
    std::vector<RawTextFieldProjection> rows = ProjectStream(s, values, general_format, file_size);
    if (dvd.Active) rows = NormalizeDVDRawTextFields(s, rows, values, dvd.Sourced);
    std::stable_sort(rows.begin(), rows.end(), [](const RawTextFieldProjection& a, const RawTextFieldProjection& b) {
      if (a.Order != b.Order) return a.Order < b.Order;
      return a.Sequence < b.Sequence;
    });
    out.Streams.push_back({s.TextKind, std::move(rows)});
  }
  return out;
}

RawTextProjection ProjectRawTextReport(const AnalysisReport& report) {
  const std::shared_ptr<FieldStore> store = CanonicalStoreForReport(report);
  if (!store) return {.Ref = report.Ref, .Streams = {}};
  return ProjectRawTextStore(*store);
}

}  // namespace strev::mediaanalyzer
