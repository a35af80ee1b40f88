// The bridge between a report's streams and the one field store its writers project.
//
// Streams reach a report in two forms: seeded streams, recorded through a builder and carrying
// their canonical seed, and legacy streams, whose reader wrote the text lines and the JSON maps
// itself. A store built from a report imports seeded streams directly and converts legacy ones
// (text entries from their lines, structured entries from the JSON field mapping). Attaching
// gives an analysed report its finalised store, publishes the store's structured view into the
// streams' maps and records the report's state, so that a caller who later changes the report
// still gets output that shows the change.
//
// Threads: attaching runs on the analysing thread before the report is handed out. The attached
// store is then only read, except by the one-time XML preparation, which holds its lock
// exclusively; stores built for a changed report belong to one projection each.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mediaanalyzer/internal/field_project_structured.h"
#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// The comparable part of one Stream.
struct LegacyStreamState {
  StreamKind Kind;
  std::vector<Field> Fields;
  std::unordered_map<std::string, std::string> JSON;
  std::unordered_map<std::string, std::string> JSONRaw;
  bool JSONSkipStreamOrder = false;
  bool JSONSkipComputed = false;
  bool JSONSkipFrameRateRatio = false;
  bool JSONPreserveDisplayAR = false;
};

// The comparable part of a report.
struct LegacyReportState {
  std::string Ref;
  LegacyStreamState General;
  std::vector<LegacyStreamState> Streams;
};

// A store built from the report: the General stream first (stored stream 0), then the other
// streams in the report's order (stored stream p + 1), placed in the structured views in kind
// order. With `attach`, seeded streams are imported from their seeds and the store is
// finalised; without it every stream is converted from its lines and maps and the store is left
// unfinalised.
std::shared_ptr<FieldStore> ReportToFieldStore(bool attach, const AnalysisReport& report);

// Builds, finalises and attaches the report's store and records its state. Nothing for null.
void AttachCanonicalStore(AnalysisReport* report);

// The store the writers project: the attached one while the report is unchanged; for a changed
// report a new store that lays the caller's changes over what the attached store was built from
// (seeds and original legacy streams), so structured facts that no display line carries
// survive; for a report never attached, a store converted from its streams.
std::shared_ptr<FieldStore> CanonicalStoreForReport(const AnalysisReport& report);

// Replaces the JSON and JSONRaw maps of the report's streams with the store's structured view:
// string members go to JSON, every other member to JSONRaw as compact JSON. The n-th structured
// stream of a kind goes to the n-th report stream of that kind; the rest are skipped.
void PublishCanonicalCompatibilitySnapshot(AnalysisReport* report, FieldStore* store);
// The same for a lone stream; a seeded stream also takes its policy's two JSON flags.
Stream PublishCanonicalStreamCompatibilitySnapshot(FieldStore* store, Stream stream);
// Rebuilds a seeded stream's lines, maps, flags and seed from its own (edited) seed through a
// fresh one-stream store. Nothing for null.
void RefreshCanonicalCompatibilitySnapshot(Stream* stream);

// A copy of the report whose streams carry only what changed since the state: maps stripped of
// unchanged values, removed keys recorded; every stream of it is a legacy stream.
AnalysisReport PublicReportMutationDelta(const AnalysisReport& report, const LegacyReportState& state);
// Removes the map entries equal to the state's (a key the state lacks counts as empty) and
// records the state's keys the stream no longer has.
void StripUnchangedSnapshotMaps(Stream* stream, const LegacyStreamState& state);

LegacyReportState CaptureLegacyReportState(const AnalysisReport& report);
LegacyStreamState CaptureLegacyStreamState(const Stream& stream);
// Whether the report still has exactly the captured reference, streams, lines, maps and flags.
bool ReportMatchesState(const AnalysisReport& report, const LegacyReportState& state);
// A copy without the store links, the seed and the policy.
Stream CloneLegacyStream(const Stream& stream);

// Appends the lines as text-only entries named by their schema labels.
void AppendLegacyTextFields(FieldStore& store, StreamRef ref, const std::vector<Field>& fields);
// Appends the members as entries shown in one view (structured or XML), printed as given; a raw
// member holds its parsed value, or its text as a raw node when it does not parse.
void AppendLegacyStructuredFields(FieldStore& store, StreamRef ref, const std::vector<JsonKV>& members,
                                  ProjectionMode view);

// Adds the XML members of the store's legacy streams, once per store, holding the store's lock
// exclusively; every later call returns at once. Nothing for null.
void EnsureLegacyXMLProjection(FieldStore* store);

// In one view, hides every duplicate of a plain key except the last entry that a reader
// recorded (not a legacy projection); needs a winner and two matches.
void MergeStoredCanonicalScalarProjections(StoredStream* stream, ProjectionMode view);
void MergeStoredStructuredScalarProjection(StoredStream* stream, std::string_view key, ProjectionMode view);
// In one view, merges the object entries of a key into the first legacy one (else the first):
// missing members are appended, differing string members joined as "a / b"; the others hidden.
void MergeStoredStructuredObjectProjection(StoredStream* stream, std::string_view key, ProjectionMode view);

// Applies the stream's deferred Matroska facts to its seed and drops them: a fact whose name
// the seed already has a value for is ignored, except "StreamOrder", which always wins.
void ApplyMatroskaDeferredFacts(Stream* stream);
// Deferred facts, then a refresh, for every stream of a Matroska result.
void FinalizeMatroskaDeferredFacts(std::vector<Stream>& streams);

}  // namespace strev::mediaanalyzer
