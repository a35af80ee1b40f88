// The canonical field store: every fact of one report (or of one stream while a reader builds
// it) recorded once, with its visibility in the text, structured and XML views.
//
// A store is filled by one task at a time; its operations take no lock. Once finished it may
// be read by any number of projections at once: each holds `projectionMu` in shared mode for
// its whole walk, and the one-time preparation (`PrepareOnce`) holds it exclusively. A
// builder must not record into a store while a projection of it runs in another task.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/field_schema.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// The index of a stored stream in its store; valid when 0 <= ref < streams.size().
using StreamRef = int;

struct StoredStream {
  StreamKind Kind;                 // used for schema look-ups and the structured view
  StreamKind TextKind;             // printed by the text view
  std::vector<FieldEntry> Fields;  // in recording order
  int TextSequence = 0;            // place in the text view (streams sorted stably by it)
  int StructuredSequence = 0;      // place in the structured views
  int TypeOrder = 0;               // number within its kind, 0 when the kind occurs once
  bool StructuredAlreadyOrdered = false;
  // A per-stream structured order that replaces the kind's table (an empty table counts);
  // it points at one of the process-wide order tables, which outlive every store.
  const OrderTable* StructuredOrder = nullptr;
  bool TextAlreadyOrdered = false;
  bool SkipStreamOrder = false;
  bool SkipComputed = false;
  bool HideTypeOrderXML = false;
  bool DirectCanonical = false;  // imported from a canonical seed
};

// How Fill treats a name the stream already has.
enum class FillMode : uint8_t {
  kReplace = 0,    // replace the value, also by an empty one
  kKeepFirst = 1,  // set only an empty value, and only to a non-empty one
  kJoin = 2,       // set an empty value; join two non-empty values as "old / new"
};

class FieldStore {
 public:
  std::string ref;  // the analysed file's path; empty for builder stores
  std::vector<StoredStream> streams;
  uint32_t nextSequence = 0;  // the Sequence of the next appended entry
  bool finalized = false;
  mutable std::shared_mutex projectionMu;

  // Copies of the report's streams as they were when the store was built, kept when at least
  // one of them was converted from its display fields: the one-time XML preparation and the
  // rebuilding of a changed report start from them. Read-only once the store is attached.
  std::optional<Stream> legacyGeneral;
  std::vector<Stream> legacyStreams;
  std::shared_ptr<const LegacyReportState> legacySnapshot;  // the report's state when attached

  // The stored stream at the reference, or nullptr when it is out of range.
  StoredStream* StreamAt(StreamRef ref);
  const StoredStream* StreamAt(StreamRef ref) const;

  // Appends an empty stream of the kind (TextKind the same, both sequences its index) and
  // returns its reference.
  StreamRef AddStream(std::string_view kind);

  // Gives the entry the next sequence number and appends it to the stream.
  void AppendEntry(StoredStream& stream, FieldEntry entry);

  // Records a value under a name. When the stream has an entry of that name, the first one's
  // value changes as the mode says; otherwise an entry is appended in every mode, specified by
  // the schema (a name outside it is shown in all three views, labelled by its name).
  // Nothing happens for a reference out of range.
  void Fill(StreamRef ref, std::string_view name, std::string_view value, FillMode mode);

  // Appends a canonical seed to a stream as fresh entries: structured "@type" and
  // "@typeorder" entries are left out, and a structured "StreamOrder" when the stream has
  // SkipStreamOrder set.
  void AppendCanonicalSeed(StreamRef ref, const std::vector<FieldEntry>& seed);

  // Runs `prepare` once in the life of the store, holding projectionMu exclusively; every
  // caller returns after that one run has finished.
  void PrepareOnce(const std::function<void(FieldStore&)>& prepare);

 private:
  std::once_flag xmlOnce_;
};

}  // namespace strev::mediaanalyzer
