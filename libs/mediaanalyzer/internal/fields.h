// The media analyser's field model: the records through which every reader, the canonical
// field store, its views and the report writers exchange facts about the streams of a file.
//
// A fact is a `FieldEntry`: a machine name, a canonical value in base units and three
// visibility flags (text view, structured JSON view, XML view). Values are byte strings,
// compared byte for byte; the empty text means "no value".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace strev::mediaanalyzer {

// The kind of an analysed stream: one of the six texts below.
using StreamKind = std::string;

inline constexpr std::string_view kKindGeneral = "General";
inline constexpr std::string_view kKindVideo = "Video";
inline constexpr std::string_view kKindAudio = "Audio";
inline constexpr std::string_view kKindText = "Text";
inline constexpr std::string_view kKindImage = "Image";
inline constexpr std::string_view kKindMenu = "Menu";

// The rank of a key that an order table does not list: after every listed key.
inline constexpr int64_t kUnlistedRank = 1048576;

// A field's machine name: a schema name ("BitRate"), a display sibling ("BitRate/String")
// or "Text/" followed by a label the schema lacks.
using FieldName = std::string;

// One line of a stream's text view: the printed label and the display text.
struct Field {
  std::string Name;
  std::string Value;
  friend bool operator==(const Field&, const Field&) = default;
};

// The quantity a schema field measures; it picks the display formatter of the field's
// "/String" sibling and, for durations, the structured form (seconds).
enum class FieldMeasure : uint8_t {
  kNone = 0,
  kDuration = 1,      // milliseconds
  kSize = 2,          // bytes
  kBitRate = 3,       // bits per second
  kSamplingRate = 4,  // hertz
  kChannels = 5,      // count
  kPixels = 6,        // count
  kBitDepth = 7,      // bits
};

// The shape of a value: 0 text, 1 integer, 2 decimal, 3 structured node. Carried through
// snapshots and seeds; nothing in the store decides anything by it.
using FieldValueType = uint8_t;
inline constexpr FieldValueType kValueText = 0;
inline constexpr FieldValueType kValueInteger = 1;
inline constexpr FieldValueType kValueDecimal = 2;
inline constexpr FieldValueType kValueNode = 3;

struct FieldOptions {
  bool ShowText = false;        // shown in the text view
  bool ShowStructured = false;  // shown in the structured (JSON) view
  bool ShowXML = false;         // also shown in the XML form of the structured view
  FieldValueType ValueType = kValueText;
  friend bool operator==(const FieldOptions&, const FieldOptions&) = default;
};

// A schema entry, or the result of a schema look-up.
struct FieldSpec {
  FieldName Name;
  FieldMeasure Measure = FieldMeasure::kNone;
  FieldOptions Options;
  std::string StructuredKey;
  int64_t Order = 0;  // the rank in the order table that applies; set by the look-ups
  std::string TextLabel;
  FieldName StringSibling;  // Name + "/String" for measured fields with a label
  friend bool operator==(const FieldSpec&, const FieldSpec&) = default;
};

struct StructuredMember;

enum class StructuredNodeKind : uint8_t {
  kString = 0,
  kNumber = 1,  // Text holds the literal as read ("1.50" stays "1.50")
  kBool = 2,    // Text is "true" or "false"
  kNull = 3,
  kObject = 4,
  kArray = 5,
  kRaw = 6,  // Text is meant as one JSON value: written from its parsed value, or as a string
};

// A small JSON-like value tree: the "extra" objects of a track, lists, literal numbers.
// Object members keep their insertion order; duplicate keys are allowed.
struct StructuredNode {
  StructuredNodeKind Kind = StructuredNodeKind::kString;
  std::string Text;
  std::vector<StructuredMember> Object;
  std::vector<StructuredNode> Array;

  static StructuredNode String(std::string text);
  static StructuredNode MakeObject(std::vector<StructuredMember> members);
  friend bool operator==(const StructuredNode&, const StructuredNode&);
};

struct StructuredMember {
  std::string Key;
  StructuredNode Value;
  friend bool operator==(const StructuredMember&, const StructuredMember&) = default;
};

inline StructuredNode StructuredNode::String(std::string text) {
  StructuredNode node;
  node.Text = std::move(text);
  return node;
}

inline StructuredNode StructuredNode::MakeObject(std::vector<StructuredMember> members) {
  StructuredNode node;
  node.Kind = StructuredNodeKind::kObject;
  node.Object = std::move(members);
  return node;
}

inline bool operator==(const StructuredNode& a, const StructuredNode& b) {
  return a.Kind == b.Kind && a.Text == b.Text && a.Object == b.Object && a.Array == b.Array;
}

// One structured member as the readers collect it: `Raw` means `Val` is JSON text.
struct JsonKV {
  std::string Key;
  std::string Val;
  bool Raw = false;
};

// One recorded fact. Its key is `StructuredKey`, or `Name` when that is empty; its label is
// `TextLabel`, or `Name` when that is empty.
struct FieldEntry {
  FieldName Name;
  std::string Value;
  bool Dynamic = false;  // the name is outside the schema (and the kind's structured order)
  FieldOptions Options;
  std::vector<std::string> Path;  // structured key path of imported legacy entries
  uint32_t Sequence = 0;          // recording order; the tie-break of every sort
  std::string TextLabel;
  std::string StructuredKey;
  std::optional<StructuredNode> Node;                // printed instead of Value
  std::optional<StructuredNode> StructuredOverride;  // replaces whatever would be printed
  bool Projected = false;                            // Value is already in structured form
  bool Generated = false;                            // recorded by the generated-field filler, not by a reader
  bool DeriveString = false;                         // asks finalisation for a derived "/String" display sibling
  uint8_t StructuredDecimals = 0;                    // decimals of a duration in seconds; 0 means three

  std::string_view Key() const {
    return StructuredKey.empty() ? std::string_view(Name) : std::string_view(StructuredKey);
  }
  std::string_view Label() const { return TextLabel.empty() ? std::string_view(Name) : std::string_view(TextLabel); }
  friend bool operator==(const FieldEntry&, const FieldEntry&) = default;
};

// What a snapshot records for the later rebuilding of a stream.
struct CanonicalStreamPolicy {
  bool SkipStreamOrder = false;
  bool SkipComputed = false;
  bool DVDOrder = false;
  bool HideTypeOrderXML = false;
  friend bool operator==(const CanonicalStreamPolicy&, const CanonicalStreamPolicy&) = default;
};

class FieldStore;
struct LegacyReportState;
struct MatroskaTrackCarry;

// Facts the Matroska reader learns only at the end of a file, applied to the stream's seed
// once (ApplyMatroskaDeferredFacts). Names are unique; setting a name again replaces its value.
struct MatroskaDeferredFact {
  FieldName name;
  std::string value;
  friend bool operator==(const MatroskaDeferredFact&, const MatroskaDeferredFact&) = default;
};
struct MatroskaDeferredFacts {
  std::vector<MatroskaDeferredFact> values;  // in insertion order
  // Nothing for an empty name or value; a known name keeps its place and takes the value.
  void Set(std::string_view name, std::string_view value);
  // The value of the last fact of the name; empty when there is none.
  std::string Value(std::string_view name) const;
  // Drops every fact of the name; the others keep their order.
  void Unset(std::string_view name);
};

// One track of a report as the readers hand it on: its text view, the structured maps of the
// compatibility view, and its canonical seed (the entries it was built from), which later
// steps edit and rebuild the stream from.
struct Stream {
  StreamKind Kind;
  std::vector<Field> Fields;
  std::unordered_map<std::string, std::string> JSON;     // plain structured values
  std::unordered_map<std::string, std::string> JSONRaw;  // structured values that are JSON text
  bool JSONSkipStreamOrder = false;
  bool JSONSkipComputed = false;
  bool JSONSkipFrameRateRatio = false;
  bool JSONPreserveDisplayAR = false;
  // A Matroska FLAC track without a channel layout derives no channel positions.
  bool mkvOmitDerivedFLACLayout = false;
  // Trusted statistics tags gave this track a frame count / a duration (a bare DURATION tag).
  bool mkvTagFrameCount = false;
  bool mkvTagDuration = false;
  bool mkvBareTagDuration = false;
  std::optional<MatroskaDeferredFacts> matroskaDeferredFacts;
  // What the Matroska track reader learned for the later Matroska steps; shared by copies.
  std::shared_ptr<const MatroskaTrackCarry> mkvTrack;

  // On the General stream of an analysed report only: the field store attached at the end of
  // analysis and the state of the report at that moment. Copies of the report share both.
  std::shared_ptr<FieldStore> reportStore;
  std::shared_ptr<const LegacyReportState> reportSnapshot;
  // Keys of JSON / JSONRaw that a caller removed after analysis (set on mutation copies).
  std::unordered_set<std::string> legacyJSONDeleted;
  std::unordered_set<std::string> legacyJSONRawDeleted;

  std::vector<FieldEntry> canonicalSeed;
  CanonicalStreamPolicy canonicalPolicy;
};

// The result of one analysis: the analysed path as the caller gave it, the General stream and
// the further streams in report order. A report belongs to its caller; any number of renderings
// of it may run at once.
struct AnalysisReport {
  std::string Ref;
  Stream General;
  std::vector<Stream> Streams;
};

}  // namespace strev::mediaanalyzer
