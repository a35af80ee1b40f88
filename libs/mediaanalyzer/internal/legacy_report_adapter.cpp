#include "mediaanalyzer/internal/legacy_report_adapter.h"

#include <algorithm>
#include <unordered_set>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/field_finalize.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/json_fields.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {

namespace {

bool AllSeeded(const AnalysisReport& report) {
  if (report.General.canonicalSeed.empty()) return false;
  return std::all_of(report.Streams.begin(), report.Streams.end(),
                     [](const Stream& s) { return !s.canonicalSeed.empty(); });
}

// The container format of a report: the General seed's structured "Format", else the General
// stream's JSON "Format", else its first "Format" line.
std::string ContainerFormat(const Stream& general) {
  for (const FieldEntry& e : general.canonicalSeed) {
    if (e.Options.ShowStructured && e.Key() == "Format" && !e.Node) return e.Value;
  }
  return ReportContainerName(general);
}

// The members that survive the stream's record of removed keys.
std::vector<JsonKV> WithoutDeletedKeys(const std::vector<JsonKV>& members, const Stream& stream) {
  if (stream.legacyJSONDeleted.empty() && stream.legacyJSONRawDeleted.empty()) return members;
  std::vector<JsonKV> kept;
  kept.reserve(members.size());
  for (const JsonKV& m : members) {
    const auto& deleted = m.Raw ? stream.legacyJSONRawDeleted : stream.legacyJSONDeleted;
    if (!deleted.contains(m.Key)) kept.push_back(m);
  }
  return kept;
}

// The node of a JSON text: its parsed value, or the text itself as a raw node.
StructuredNode NodeOfJSONText(const std::string& text) {
  auto parsed = ParseStructuredNode(text);
  if (parsed) return std::move(*parsed);
  StructuredNode raw;
  raw.Kind = StructuredNodeKind::kRaw;
  raw.Text = text;
  return raw;
}

bool VisibleIn(const FieldEntry& e, ProjectionMode view) {
  return view == ProjectionMode::kJSON ? e.Options.ShowStructured : e.Options.ShowXML;
}

void HideIn(FieldEntry& e, ProjectionMode view) {
  if (view == ProjectionMode::kJSON) {
    e.Options.ShowStructured = false;
  } else {
    e.Options.ShowXML = false;
  }
}

template <class Map>
std::vector<const typename Map::value_type*> SortedByKey(const Map& map) {
  std::vector<const typename Map::value_type*> out;
  out.reserve(map.size());
  for (const auto& kv : map) out.push_back(&kv);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

// --- Laying a caller's changes over a rebuilt store -------------------------------------------

// The structured views print `node` for the key from now on: the first entry of the key shown
// in each view takes it as its override (its own value stays for the text and raw-text views),
// later ones leave that view; a key the stream lacks gets a new entry in both views.
void OverlayMember(FieldStore& store, StreamRef ref, std::string_view key, const StructuredNode& node) {
  StoredStream& s = *store.StreamAt(ref);
  FieldEntry* first_structured = nullptr;
  FieldEntry* first_xml = nullptr;
  for (FieldEntry& e : s.Fields) {
    if (e.Key() != key) continue;
    if (e.Options.ShowStructured) {
      if (first_structured == nullptr) {
        first_structured = &e;
      } else {
        e.Options.ShowStructured = false;
      }
    }
    if (e.Options.ShowXML) {
      if (first_xml == nullptr) {
        first_xml = &e;
      } else {
        e.Options.ShowXML = false;
      }
    }
  }
  if (first_structured != nullptr) first_structured->StructuredOverride = node;
  if (first_xml != nullptr) first_xml->StructuredOverride = node;
  if (first_structured != nullptr) return;

  const StructuredSpecLookup lookup = StructuredFieldSpec(s.Kind, key);
  FieldEntry e;
  e.Name = lookup.Spec.Name;
  e.Value = StructuredNodeText(node);
  e.Dynamic = !lookup.Known;
  e.Options = {.ShowText = false,
               .ShowStructured = true,
               .ShowXML = first_xml == nullptr,
               .ValueType = node.Kind == StructuredNodeKind::kString ? lookup.Spec.Options.ValueType : kValueNode};
  e.Path = {std::string(key)};
  e.StructuredKey = key;
  e.Projected = true;
  if (node.Kind != StructuredNodeKind::kString) e.Node = node;
  store.AppendEntry(s, std::move(e));
}

void HideMember(StoredStream& s, std::string_view key) {
  for (FieldEntry& e : s.Fields) {
    if (e.Key() == key) {
      e.Options.ShowStructured = false;
      e.Options.ShowXML = false;
    }
  }
}

// The stream's text view becomes exactly the given lines, in their order.
void ReplaceTextView(FieldStore& store, StreamRef ref, const std::vector<Field>& fields) {
  StoredStream& s = *store.StreamAt(ref);
  for (FieldEntry& e : s.Fields) e.Options.ShowText = false;
  s.TextAlreadyOrdered = true;
  AppendLegacyTextFields(store, ref, fields);
}

// Lays what the caller changed in one stream (the delta against its state) over the stored
// stream built from the stream's analysis-time form.
void OverlayStream(FieldStore& store, StreamRef ref, const Stream& delta, const Stream& current,
                   const LegacyStreamState& state) {
  if (store.StreamAt(ref) == nullptr) return;
  if (current.Fields != state.Fields) ReplaceTextView(store, ref, current.Fields);
  for (const auto* kv : SortedByKey(delta.JSON)) OverlayMember(store, ref, kv->first, StructuredNode::String(kv->second));
  for (const auto* kv : SortedByKey(delta.JSONRaw)) OverlayMember(store, ref, kv->first, NodeOfJSONText(kv->second));
  StoredStream& s = *store.StreamAt(ref);
  for (const std::string& key : delta.legacyJSONDeleted) {
    if (!current.JSONRaw.contains(key)) HideMember(s, key);
  }
  for (const std::string& key : delta.legacyJSONRawDeleted) {
    if (!current.JSON.contains(key)) HideMember(s, key);
  }
  if (current.JSONSkipStreamOrder && !state.JSONSkipStreamOrder) HideMember(s, "StreamOrder");
}

// The store of a report changed after analysis. It is rebuilt from what the attached store was
// built from (the streams' seeds, the original copies of legacy streams), so that the facts no
// display line carries (extra objects, flags, precision) stay, and the caller's changes are then
// laid over it. A stream whose kind changed, or that the caller added, is converted from its
// lines and maps as they stand; streams the caller removed are gone.
std::shared_ptr<FieldStore> OverlayReportChanges(const AnalysisReport& report, const FieldStore& attached,
                                                 const LegacyReportState& state) {
  const AnalysisReport delta = PublicReportMutationDelta(report, state);
  AnalysisReport base;
  base.Ref = report.Ref;
  {
    std::shared_lock lock(attached.projectionMu);
    auto pick = [](const Stream& current, const LegacyStreamState* st, const Stream* original) {
      const bool matched = st != nullptr && st->Kind == current.Kind;
      if (matched && !current.canonicalSeed.empty()) {
        Stream s = current;
        s.reportStore = nullptr;
        s.reportSnapshot = nullptr;
        return s;
      }
      if (matched && original != nullptr) return CloneLegacyStream(*original);
      return CloneLegacyStream(current);
    };
    base.General = pick(report.General, &state.General, attached.legacyGeneral ? &*attached.legacyGeneral : nullptr);
    base.Streams.reserve(report.Streams.size());
    for (size_t i = 0; i < report.Streams.size(); ++i) {
      base.Streams.push_back(pick(report.Streams[i], i < state.Streams.size() ? &state.Streams[i] : nullptr,
                                  i < attached.legacyStreams.size() ? &attached.legacyStreams[i] : nullptr));
    }
  }

  std::shared_ptr<FieldStore> store = ReportToFieldStore(true, base);
  // The store is still private: its XML members are added now so the changes reach them too.
  EnsureLegacyXMLProjection(store.get());
  if (state.General.Kind == report.General.Kind) OverlayStream(*store, 0, delta.General, report.General, state.General);
  for (size_t i = 0; i < report.Streams.size() && i < state.Streams.size(); ++i) {
    if (state.Streams[i].Kind != report.Streams[i].Kind) continue;
    OverlayStream(*store, static_cast<StreamRef>(i + 1), delta.Streams[i], report.Streams[i], state.Streams[i]);
  }
  return store;
}

}  // namespace

void MatroskaDeferredFacts::Set(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return;
  for (MatroskaDeferredFact& f : values) {
    if (f.name == name) {
      f.value = value;
      return;
    }
  }
  values.push_back({std::string(name), std::string(value)});
}

void MatroskaDeferredFacts::Unset(std::string_view name) {
  std::erase_if(values, [&](const MatroskaDeferredFact& f) { return f.name == name; });
}

std::string MatroskaDeferredFacts::Value(std::string_view name) const {
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->name == name) return it->value;
  }
  return {};
}

void AppendLegacyTextFields(FieldStore& store, StreamRef ref, const std::vector<Field>& fields) {
  StoredStream* s = store.StreamAt(ref);
  if (s == nullptr) return;
  for (const Field& f : fields) {
    TextNameLookup named = TextFieldName(s->Kind, f.Name);
    FieldEntry e;
    e.Name = std::move(named.Name);
    e.Value = f.Value;
    e.Dynamic = !named.Known;
    e.Options.ShowText = true;
    e.TextLabel = f.Name;
    e.Projected = true;
    store.AppendEntry(*s, std::move(e));
  }
}

void AppendLegacyStructuredFields(FieldStore& store, StreamRef ref, const std::vector<JsonKV>& members,
                                  ProjectionMode view) {
  StoredStream* s = store.StreamAt(ref);
  if (s == nullptr) return;
  for (const JsonKV& m : members) {
    StructuredSpecLookup lookup = StructuredFieldSpec(s->Kind, m.Key);
    FieldEntry e;
    e.Name = std::move(lookup.Spec.Name);
    e.Value = m.Val;
    e.Dynamic = !lookup.Known;
    e.Options.ValueType = lookup.Spec.Options.ValueType;
    if (view == ProjectionMode::kXML) {
      e.Options.ShowXML = true;
    } else {
      e.Options.ShowStructured = true;
    }
    e.Path = {m.Key};
    e.StructuredKey = m.Key;
    e.Projected = true;
    if (m.Raw) {
      e.Node = NodeOfJSONText(m.Val);
      e.Options.ValueType = kValueNode;
    }
    store.AppendEntry(*s, std::move(e));
  }
}

std::shared_ptr<FieldStore> ReportToFieldStore(bool attach, const AnalysisReport& report) {
  const bool legacy_pass = !(attach && AllSeeded(report));
  JSONMediaOut media;
  if (legacy_pass) media = BuildJSONMedia(report);
  const std::string container = ContainerFormat(report.General);

  auto store = std::make_shared<FieldStore>();
  store->ref = report.Ref;
  {
    const StreamRef g = store->AddStream(kKindGeneral);
    StoredStream& general = *store->StreamAt(g);
    general.TextKind = report.General.Kind;
    general.StructuredAlreadyOrdered = true;
    general.TextAlreadyOrdered = true;
    if (attach && !report.General.canonicalSeed.empty()) {
      general.DirectCanonical = true;
      general.StructuredAlreadyOrdered = false;
      general.TextAlreadyOrdered = false;
      general.StructuredOrder = &StructuredFieldOrderForContainer(kKindGeneral, container);
      store->AppendCanonicalSeed(g, report.General.canonicalSeed);
    } else {
      AppendLegacyTextFields(*store, g, report.General.Fields);
      if (!media.Tracks.empty()) {
        AppendLegacyStructuredFields(*store, g, WithoutDeletedKeys(media.Tracks[0].Fields, report.General),
                                     ProjectionMode::kJSON);
      }
    }
  }

  for (size_t p = 0; p < report.Streams.size(); ++p) {
    const Stream& stream = report.Streams[p];
    const StreamRef ref = store->AddStream(stream.Kind);
    StoredStream& s = *store->StreamAt(ref);
    s.TextSequence = static_cast<int>(p) + 1;
    if (attach && !stream.canonicalSeed.empty()) {
      s.DirectCanonical = true;
      s.SkipStreamOrder = stream.canonicalPolicy.SkipStreamOrder;
      s.SkipComputed = stream.canonicalPolicy.SkipComputed;
      s.HideTypeOrderXML = stream.canonicalPolicy.HideTypeOrderXML;
      s.StructuredOrder = stream.canonicalPolicy.DVDOrder ? &StructuredDVDFieldOrderPolicy(stream.Kind)
                                                          : &StructuredFieldOrderForContainer(stream.Kind, container);
      store->AppendCanonicalSeed(ref, stream.canonicalSeed);
    } else {
      s.StructuredAlreadyOrdered = true;
      s.TextAlreadyOrdered = true;
      AppendLegacyTextFields(*store, ref, stream.Fields);
    }
  }

  const std::vector<size_t> sorted = OrderTrackIndices(report.Streams);
  for (size_t l = 0; l < sorted.size(); ++l) {
    const size_t p = sorted[l];
    const auto ref = static_cast<StreamRef>(p + 1);
    store->StreamAt(ref)->StructuredSequence = static_cast<int>(l) + 1;
    if (l + 1 >= media.Tracks.size()) continue;
    const std::vector<JsonKV>& track = media.Tracks[l + 1].Fields;
    for (const JsonKV& m : track) {
      if (m.Key != "@typeorder") continue;
      if (!m.Val.empty()) store->StreamAt(ref)->TypeOrder = static_cast<int>(ParseInt(m.Val).value_or(0));
      break;
    }
    if (!store->StreamAt(ref)->DirectCanonical) {
      AppendLegacyStructuredFields(*store, ref, WithoutDeletedKeys(track, report.Streams[p]), ProjectionMode::kJSON);
    }
  }

  if (legacy_pass) {
    store->legacyGeneral = CloneLegacyStream(report.General);
    store->legacyStreams.reserve(report.Streams.size());
    for (const Stream& s : report.Streams) store->legacyStreams.push_back(CloneLegacyStream(s));
  }
  if (attach) FinalizeFieldStore(store.get());
  return store;
}

void AttachCanonicalStore(AnalysisReport* report) {
  if (report == nullptr) return;
  std::shared_ptr<FieldStore> store = ReportToFieldStore(true, *report);
  PublishCanonicalCompatibilitySnapshot(report, store.get());
  auto take_policy = [](Stream& s) {
    if (s.canonicalSeed.empty()) return;
    s.JSONSkipStreamOrder = s.canonicalPolicy.SkipStreamOrder;
    s.JSONSkipComputed = s.canonicalPolicy.SkipComputed;
  };
  take_policy(report->General);
  for (Stream& s : report->Streams) take_policy(s);
  auto state = std::make_shared<const LegacyReportState>(CaptureLegacyReportState(*report));
  store->legacySnapshot = state;
  report->General.reportStore = std::move(store);
  report->General.reportSnapshot = std::move(state);
}

std::shared_ptr<FieldStore> CanonicalStoreForReport(const AnalysisReport& report) {
  const Stream& general = report.General;
  if (general.reportStore && general.reportSnapshot) {
    if (ReportMatchesState(report, *general.reportSnapshot)) return general.reportStore;
    return OverlayReportChanges(report, *general.reportStore, *general.reportSnapshot);
  }
  return ReportToFieldStore(false, report);
}

void PublishCanonicalCompatibilitySnapshot(AnalysisReport* report, FieldStore* store) {
  if (report == nullptr || store == nullptr) return;
  const StructuredProjection view = ProjectStructuredStore(*store, ProjectionMode::kJSON);
  std::unordered_map<std::string, size_t> count;
  for (const StructuredStream& s : view.Streams) {
    Stream* target = nullptr;
    size_t& n = count[s.Kind];
    if (s.Kind == kKindGeneral) {
      target = &report->General;
    } else {
      size_t seen = 0;
      for (Stream& candidate : report->Streams) {
        if (candidate.Kind != s.Kind) continue;
        if (seen++ == n) {
          target = &candidate;
          break;
        }
      }
    }
    ++n;
    if (target == nullptr) continue;
    target->JSON.clear();
    target->JSONRaw.clear();
    for (const StructuredField& f : s.Fields) {
      if (f.Value.Kind == StructuredNodeKind::kString) {
        target->JSON[f.Key] = f.Value.Text;
      } else if (static_cast<uint8_t>(f.Value.Kind) <= static_cast<uint8_t>(StructuredNodeKind::kRaw)) {
        target->JSONRaw[f.Key] = RenderStructuredNode(f.Value);
      }
    }
  }
}

Stream PublishCanonicalStreamCompatibilitySnapshot(FieldStore* store, Stream stream) {
  AnalysisReport temp;
  const bool general = stream.Kind == kKindGeneral;
  if (general) {
    temp.General = std::move(stream);
  } else {
    temp.Streams.push_back(std::move(stream));
  }
  PublishCanonicalCompatibilitySnapshot(&temp, store);
  Stream out = general ? std::move(temp.General) : std::move(temp.Streams[0]);
  if (!out.canonicalSeed.empty()) {
    out.JSONSkipStreamOrder = out.canonicalPolicy.SkipStreamOrder;
    out.JSONSkipComputed = out.canonicalPolicy.SkipComputed;
  }
  return out;
}

void RefreshCanonicalCompatibilitySnapshot(Stream* stream) {
  // A stream without a seed has nothing to be rebuilt from; rebuilding would only erase the
  // lines and maps its reader wrote.
  if (stream == nullptr || stream->canonicalSeed.empty()) return;
  FieldStore store;
  const StreamRef ref = store.AddStream(stream->Kind);
  store.AppendCanonicalSeed(ref, stream->canonicalSeed);
  const CanonicalStreamPolicy policy = stream->canonicalPolicy;
  Stream snap = CanonicalStreamSnapshot(&store, ref, policy.SkipStreamOrder, policy.SkipComputed, policy.DVDOrder,
                                        policy.HideTypeOrderXML);
  stream->Fields = std::move(snap.Fields);
  stream->JSON = std::move(snap.JSON);
  stream->JSONRaw = std::move(snap.JSONRaw);
  stream->JSONSkipStreamOrder = snap.JSONSkipStreamOrder;
  stream->JSONSkipComputed = snap.JSONSkipComputed;
  stream->canonicalPolicy = snap.canonicalPolicy;
  stream->canonicalSeed = std::move(snap.canonicalSeed);
}

LegacyStreamState CaptureLegacyStreamState(const Stream& stream) {
  return {stream.Kind,
          stream.Fields,
          stream.JSON,
          stream.JSONRaw,
          stream.JSONSkipStreamOrder,
          stream.JSONSkipComputed,
          stream.JSONSkipFrameRateRatio,
          stream.JSONPreserveDisplayAR};
}

LegacyReportState CaptureLegacyReportState(const AnalysisReport& report) {
  LegacyReportState state;
  state.Ref = report.Ref;
  state.General = CaptureLegacyStreamState(report.General);
  state.Streams.reserve(report.Streams.size());
  for (const Stream& s : report.Streams) state.Streams.push_back(CaptureLegacyStreamState(s));
  return state;
}

namespace {

bool StreamMatchesState(const Stream& s, const LegacyStreamState& st) {
  return s.Kind == st.Kind && s.Fields == st.Fields && s.JSON == st.JSON && s.JSONRaw == st.JSONRaw &&
         s.JSONSkipStreamOrder == st.JSONSkipStreamOrder && s.JSONSkipComputed == st.JSONSkipComputed &&
         s.JSONSkipFrameRateRatio == st.JSONSkipFrameRateRatio && s.JSONPreserveDisplayAR == st.JSONPreserveDisplayAR;
}

}  // namespace

bool ReportMatchesState(const AnalysisReport& report, const LegacyReportState& state) {
  if (report.Ref != state.Ref || report.Streams.size() != state.Streams.size()) return false;
  if (!StreamMatchesState(report.General, state.General)) return false;
  for (size_t i = 0; i < report.Streams.size(); ++i) {
    if (!StreamMatchesState(report.Streams[i], state.Streams[i])) return false;
  }
  return true;
}

Stream CloneLegacyStream(const Stream& stream) {
  Stream clone = stream;
  clone.reportStore = nullptr;
  clone.reportSnapshot = nullptr;
  clone.canonicalSeed.clear();
  clone.canonicalPolicy = {};
  return clone;
}

void StripUnchangedSnapshotMaps(Stream* stream, const LegacyStreamState& state) {
  if (stream == nullptr) return;
  for (const auto& [key, value] : state.JSON) {
    if (!stream->JSON.contains(key)) stream->legacyJSONDeleted.insert(key);
  }
  for (const auto& [key, value] : state.JSONRaw) {
    if (!stream->JSONRaw.contains(key)) stream->legacyJSONRawDeleted.insert(key);
  }
  auto strip = [](std::unordered_map<std::string, std::string>& map,
                  const std::unordered_map<std::string, std::string>& before) {
    std::erase_if(map, [&](const auto& kv) {
      auto it = before.find(kv.first);
      return kv.second == (it == before.end() ? std::string() : it->second);
    });
  };
  strip(stream->JSON, state.JSON);
  strip(stream->JSONRaw, state.JSONRaw);
}

AnalysisReport PublicReportMutationDelta(const AnalysisReport& report, const LegacyReportState& state) {
  AnalysisReport delta;
  delta.Ref = report.Ref;
  delta.General = CloneLegacyStream(report.General);
  StripUnchangedSnapshotMaps(&delta.General, state.General);
  delta.Streams.reserve(report.Streams.size());
  for (size_t i = 0; i < report.Streams.size(); ++i) {
    Stream s = CloneLegacyStream(report.Streams[i]);
    if (i < state.Streams.size()) StripUnchangedSnapshotMaps(&s, state.Streams[i]);
    delta.Streams.push_back(std::move(s));
  }
  return delta;
}

void EnsureLegacyXMLProjection(FieldStore* store) {
  if (store == nullptr) return;
  store->PrepareOnce([](FieldStore& s) {
    if (!s.legacyGeneral) return;
    AnalysisReport rebuilt;
    rebuilt.Ref = s.ref;
    rebuilt.General = CloneLegacyStream(*s.legacyGeneral);
    rebuilt.Streams.reserve(s.legacyStreams.size());
    for (const Stream& stream : s.legacyStreams) rebuilt.Streams.push_back(CloneLegacyStream(stream));

    if (StoredStream* general = s.StreamAt(0); general != nullptr && !general->DirectCanonical) {
      AppendLegacyStructuredFields(s, 0, BuildJSONGeneralFields(rebuilt), ProjectionMode::kXML);
      MergeStoredStructuredObjectProjection(s.StreamAt(0), "extra", ProjectionMode::kXML);
      MergeStoredCanonicalScalarProjections(s.StreamAt(0), ProjectionMode::kXML);
    }
    const std::vector<size_t> sorted = OrderTrackIndices(rebuilt.Streams);
    const std::string container = ReportContainerName(rebuilt.General);
    for (size_t j = 0; j < sorted.size(); ++j) {
      const size_t p = sorted[j];
      const auto ref = static_cast<StreamRef>(p + 1);
      const StoredStream* stored = s.StreamAt(ref);
      if (stored == nullptr || stored->DirectCanonical) continue;
      AppendLegacyStructuredFields(s, ref, BuildJSONStreamFields(static_cast<int>(j), 0, container, rebuilt.Streams[p]),
                                   ProjectionMode::kXML);
    }
  });
}

void MergeStoredCanonicalScalarProjections(StoredStream* stream, ProjectionMode view) {
  if (stream == nullptr) return;
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const FieldEntry& e : stream->Fields) {
    if (!e.Options.ShowStructured || e.Projected || e.Node) continue;
    if (seen.insert(std::string(e.Key())).second) keys.emplace_back(e.Key());
  }
  for (const std::string& key : keys) MergeStoredStructuredScalarProjection(stream, key, view);
}

void MergeStoredStructuredScalarProjection(StoredStream* stream, std::string_view key, ProjectionMode view) {
  if (stream == nullptr || key.empty()) return;
  std::vector<FieldEntry*> matches;
  FieldEntry* winner = nullptr;
  for (FieldEntry& e : stream->Fields) {
    if (!VisibleIn(e, view) || e.Key() != key || e.Node) continue;
    matches.push_back(&e);
    if (!e.Projected) winner = &e;
  }
  if (winner == nullptr || matches.size() < 2) return;
  for (FieldEntry* e : matches) {
    if (e != winner) HideIn(*e, view);
  }
}

void MergeStoredStructuredObjectProjection(StoredStream* stream, std::string_view key, ProjectionMode view) {
  if (stream == nullptr || key.empty()) return;
  std::vector<FieldEntry*> matches;
  for (FieldEntry& e : stream->Fields) {
    if (VisibleIn(e, view) && e.Key() == key && e.Node && e.Node->Kind == StructuredNodeKind::kObject) {
      matches.push_back(&e);
    }
  }
  if (matches.size() < 2) return;
  FieldEntry* target = matches[0];
  for (FieldEntry* e : matches) {
    if (e->Projected) {
      target = e;
      break;
    }
  }
  std::vector<StructuredMember>& members = target->Node->Object;
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].Key, i);
  for (FieldEntry* e : matches) {
    if (e == target) continue;
    for (const StructuredMember& m : e->Node->Object) {
      auto it = index.find(m.Key);
      if (it == index.end()) {
        index.emplace(m.Key, members.size());
        members.push_back(m);
        continue;
      }
      StructuredNode& have = members[it->second].Value;
      if (have.Kind == StructuredNodeKind::kString && m.Value.Kind == StructuredNodeKind::kString &&
          have.Text != m.Value.Text) {
        have.Text += " / " + m.Value.Text;
      }
    }
    HideIn(*e, view);
  }
  target->Value = StructuredNodeText(*target->Node);
}

void ApplyMatroskaDeferredFacts(Stream* stream) {
  if (stream == nullptr || !stream->matroskaDeferredFacts) return;
  const MatroskaDeferredFacts facts = std::move(*stream->matroskaDeferredFacts);
  stream->matroskaDeferredFacts.reset();
  for (const MatroskaDeferredFact& f : facts.values) {
    if (f.name == "StreamOrder") continue;
    if (!ProjectedCanonicalSeedValue(f.name, stream)) ReplaceCanonicalSeedFill(stream, f.name, f.value, "", "");
  }
  for (const MatroskaDeferredFact& f : facts.values) {
    if (f.name == "StreamOrder" && !f.value.empty()) ReplaceCanonicalSeedFill(stream, f.name, f.value, "", "");
  }
}

void FinalizeMatroskaDeferredFacts(std::vector<Stream>& streams) {
  for (Stream& s : streams) {
    ApplyMatroskaDeferredFacts(&s);
    RefreshCanonicalCompatibilitySnapshot(&s);
  }
}

}  // namespace strev::mediaanalyzer
