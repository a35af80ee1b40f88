// The field schema, its label index and the look-ups over them.
#include "mediaanalyzer/internal/field_schema.h"

#include <array>

namespace strev::mediaanalyzer {

void OrderTable::Set(std::string_view key, int64_t rank) {
  auto it = ranks_.find(key);
  if (it == ranks_.end()) {
    ranks_.emplace(std::string(key), rank);
  } else {
    it->second = rank;
  }
}

std::optional<int64_t> OrderTable::Find(std::string_view key) const {
  auto it = ranks_.find(key);
  if (it == ranks_.end()) return std::nullopt;
  return it->second;
}

OrderTable MakeStructuredFieldOrder(std::span<const std::string_view> keys) {
  OrderTable table;
  for (size_t i = 0; i < keys.size(); ++i) table.Set(keys[i], static_cast<int64_t>(i));
  return table;
}

int StreamKindRank(std::string_view kind) {
  if (kind == kKindVideo) return 1;
  if (kind == kKindAudio) return 2;
  if (kind == kKindText) return 3;
  if (kind == kKindImage) return 4;
  if (kind == kKindMenu) return 5;
  return 0;  // "General" and any unknown kind
}

FieldSpec MeasuredField(std::string_view name, std::string_view label, FieldMeasure measure,
                        FieldValueType value_type) {
  FieldSpec spec;
  spec.Name = name;
  spec.Measure = measure;
  spec.Options = {.ShowText = false, .ShowStructured = true, .ShowXML = true, .ValueType = value_type};
  spec.StructuredKey = name;
  spec.TextLabel = label;
  spec.StringSibling = std::string(name) + "/String";
  return spec;
}

FieldSpec StructuredMeasuredField(std::string_view name, FieldMeasure measure, FieldValueType value_type) {
  FieldSpec spec = MeasuredField(name, "", measure, value_type);
  spec.StringSibling.clear();
  return spec;
}

namespace {

FieldSpec PlainField(std::string_view name, std::string_view label, FieldValueType value_type = kValueText) {
  FieldSpec spec;
  spec.Name = name;
  spec.Options = {.ShowText = true, .ShowStructured = true, .ShowXML = true, .ValueType = value_type};
  spec.StructuredKey = name;
  spec.TextLabel = label;
  return spec;
}

struct Schema {
  std::unordered_map<std::string, FieldSpec> fields;
  std::unordered_map<std::string, FieldName> by_label;

  Schema() {
    using M = FieldMeasure;
    const FieldSpec specs[] = {
        PlainField("Format", "Format"),
        PlainField("Format_Profile", "Format profile"),
        PlainField("Format_Level", "Format level"),
        PlainField("Format_Tier", "Format tier"),
        PlainField("CodecID", "Codec ID"),
        PlainField("Format_Settings_Endianness", "Format settings, Endianness"),
        PlainField("Format_Settings_Sign", "Format settings, Sign"),
        MeasuredField("Duration", "Duration", M::kDuration, kValueDecimal),
        MeasuredField("Source_Duration", "Source duration", M::kDuration, kValueDecimal),
        MeasuredField("Source_Duration_LastFrame", "Source_Duration_LastFrame", M::kDuration, kValueDecimal),
        MeasuredField("Duration_Start2End", "Duration of the visible content", M::kDuration, kValueDecimal),
        StructuredMeasuredField("Duration_Start_Command", M::kDuration, kValueDecimal),
        MeasuredField("Duration_Start", "Start time", M::kDuration, kValueDecimal),
        MeasuredField("Duration_End", "End time", M::kDuration, kValueDecimal),
        StructuredMeasuredField("Duration_End_Command", M::kDuration, kValueDecimal),
        MeasuredField("BitRate", "Bit rate", M::kBitRate, kValueInteger),
        MeasuredField("BitRate_Nominal", "Nominal bit rate", M::kBitRate, kValueInteger),
        MeasuredField("BitRate_Maximum", "Maximum bit rate", M::kBitRate, kValueInteger),
        MeasuredField("OverallBitRate", "Overall bit rate", M::kBitRate, kValueInteger),
        MeasuredField("FileSize", "File size", M::kSize, kValueInteger),
        MeasuredField("StreamSize", "Stream size", M::kSize, kValueInteger),
        MeasuredField("Source_StreamSize", "Source stream size", M::kSize, kValueInteger),
        MeasuredField("Width", "Width", M::kPixels, kValueInteger),
        MeasuredField("Height", "Height", M::kPixels, kValueInteger),
        MeasuredField("Channels", "Channel(s)", M::kChannels, kValueInteger),
        MeasuredField("SamplingRate", "Sampling rate", M::kSamplingRate, kValueInteger),
        MeasuredField("BitDepth", "Bit depth", M::kBitDepth, kValueInteger),
        PlainField("FrameRate", "Frame rate", kValueDecimal),
        PlainField("FrameRate_Mode", "Frame rate mode"),
        PlainField("BitRate_Mode", "Bit rate mode"),
        PlainField("OverallBitRate_Mode", "Overall bit rate mode"),
        PlainField("DisplayAspectRatio", "Display aspect ratio", kValueDecimal),
        PlainField("ChannelLayout", "Channel layout"),
        PlainField("Compression_Mode", "Compression mode"),
        PlainField("Language", "Language"),
        PlainField("Title", "Title"),
        PlainField("Encoded_Application", "Writing application"),
        PlainField("Encoded_Library", "Writing library"),
        PlainField("Encoded_Library_Settings", "Encoding settings"),
    };
    for (const FieldSpec& spec : specs) {
      fields.emplace(spec.Name, spec);
      by_label[spec.TextLabel] = spec.Name;
    }
  }
};

const Schema& TheSchema() {
  static const Schema schema;
  return schema;
}

constexpr std::string_view kStringSuffix = "/String";

}  // namespace

const std::unordered_map<std::string, FieldSpec>& FieldSchema() { return TheSchema().fields; }

const FieldSpec* FindSchemaField(std::string_view name) {
  const auto& fields = TheSchema().fields;
  auto it = fields.find(std::string(name));
  return it == fields.end() ? nullptr : &it->second;
}

std::optional<FieldName> FieldNameByTextLabel(std::string_view label) {
  const auto& by_label = TheSchema().by_label;
  auto it = by_label.find(std::string(label));
  if (it == by_label.end()) return std::nullopt;
  return it->second;
}

std::optional<FieldSpec> LookupFieldSpec(std::string_view kind, std::string_view name) {
  if (name.size() >= kStringSuffix.size() && name.ends_with(kStringSuffix)) {
    const FieldSpec* base = FindSchemaField(name.substr(0, name.size() - kStringSuffix.size()));
    if (base == nullptr) return std::nullopt;
    FieldSpec spec;
    spec.Name = name;
    spec.Options = {.ShowText = true, .ShowStructured = false, .ShowXML = false, .ValueType = kValueText};
    spec.Order = TextFieldOrder(kind).Rank(base->TextLabel);
    spec.TextLabel = base->TextLabel;
    return spec;
  }
  const FieldSpec* found = FindSchemaField(name);
  if (found == nullptr) return std::nullopt;
  FieldSpec spec = *found;
  spec.Order = StructuredFieldOrder(kind).Rank(spec.StructuredKey);
  return spec;
}

StructuredSpecLookup StructuredFieldSpec(std::string_view kind, std::string_view key) {
  if (auto spec = LookupFieldSpec(kind, key)) return {std::move(*spec), true};
  StructuredSpecLookup out;
  out.Spec.Name = key;
  out.Spec.Options = {.ShowText = false, .ShowStructured = true, .ShowXML = true, .ValueType = kValueText};
  out.Spec.StructuredKey = key;
  const std::optional<int64_t> rank = StructuredFieldOrder(kind).Find(key);
  out.Spec.Order = rank.value_or(kUnlistedRank);
  out.Known = rank.has_value();
  return out;
}

TextNameLookup TextFieldName(std::string_view kind, std::string_view label) {
  TextNameLookup out;
  if (std::optional<FieldName> name = FieldNameByTextLabel(label)) {
    const FieldSpec* base = FindSchemaField(*name);
    out.Name = (base != nullptr && !base->StringSibling.empty()) ? base->StringSibling : *name;
    out.Known = true;
    if (auto spec = LookupFieldSpec(kind, out.Name)) out.Spec = std::move(*spec);
    return out;
  }
  out.Name = "Text/" + std::string(label);
  out.Spec.Name = out.Name;
  out.Spec.Options = {.ShowText = true, .ShowStructured = false, .ShowXML = false, .ValueType = kValueText};
  out.Spec.Order = TextFieldOrder(kind).Rank(label);
  out.Spec.TextLabel = label;
  return out;
}

}  // namespace strev::mediaanalyzer
