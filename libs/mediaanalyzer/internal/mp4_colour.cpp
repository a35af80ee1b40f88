#include "mediaanalyzer/internal/mp4_colour.h"

#include <fmt/format.h>

#include <array>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/hevc_annexb.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

// The offset of the first child box of a visual sample entry (header and fixed fields).
constexpr int64_t kMP4VisualChildStart = 86;

constexpr std::array<std::string_view, 11> kMP4Primaries{
    "", "BT.709", "", "", "BT.470M", "BT.470BG", "BT.601 NTSC", "SMPTE 240M", "Film", "BT.2020", "SMPTE ST 428-1"};
constexpr std::array<std::string_view, 19> kMP4Transfers{
    "",           "BT.709",        "",        "",       "BT.470M",        "BT.470BG",       "SMPTE 170M",
    "SMPTE 240M", "Linear",        "Log",     "Log Sqrt", "IEC 61966-2-4", "BT.1361",       "IEC 61966-2-1",
    "BT.2020 10-bit", "BT.2020 12-bit", "PQ", "SMPTE ST 428-1", "HLG"};
constexpr std::array<std::string_view, 11> kMP4Matrices{
    "", "BT.709", "", "", "FCC", "BT.470BG", "BT.601", "SMPTE 240M", "YCgCo", "BT.2020 non-constant",
    "BT.2020 constant"};

template <size_t N>
std::string MP4ColourTableName(const std::array<std::string_view, N>& table, int code) {
  if (code < 0 || static_cast<size_t>(code) >= N) return {};
  return std::string(table[static_cast<size_t>(code)]);
}

void MP4SetFact(MP4StructuredFacts* facts, std::string_view name, std::string_view value) {
  if (facts != nullptr) facts->Set(name, value);
}

std::string MP4GetFact(const MP4StructuredFacts* facts, std::string_view name) {
  return facts != nullptr ? facts->Get(name) : std::string();
}

}  // namespace

std::optional<std::span<const uint8_t>> FindMP4VisualChild(std::span<const uint8_t> entry, std::string_view type) {
  if (auto child = FindMP4ChildBox(entry, kMP4VisualChildStart, type)) return child;
  return FindMP4BoxByName(entry, type);
}

std::string MP4ColorPrimariesName(int code) { return MP4ColourTableName(kMP4Primaries, code); }
std::string MP4TransferName(int code) { return MP4ColourTableName(kMP4Transfers, code); }
std::string MP4MatrixName(int code) { return MP4ColourTableName(kMP4Matrices, code); }

void ApplyMP4ColorFacts(MP4StructuredFacts* facts, std::string_view source, std::string_view primaries,
                        std::string_view transfer, std::string_view matrix, std::string_view range, bool withRange) {
  const auto record = [&](std::string_view name, std::string_view value) {
    if (value.empty()) return;
    MP4SetFact(facts, name, value);
    if (!source.empty()) MP4SetFact(facts, std::string(name) + "_Source", source);
  };
  record("colour_primaries", primaries);
  record("transfer_characteristics", transfer);
  record("matrix_coefficients", matrix);
  if (withRange) record("colour_range", range);
  if (!primaries.empty() || !transfer.empty() || !matrix.empty()) {
    MP4SetFact(facts, "colour_description_present", "Yes");
    if (!source.empty()) MP4SetFact(facts, "colour_description_present_Source", source);
  }
}

void MergeMP4ContainerColorFact(MP4StructuredFacts* facts, std::string_view name, std::string_view value) {
  if (facts == nullptr || value.empty()) return;
  const std::string n(name);
  const std::string stream = facts->Get(n);
  if (stream.empty()) {
    facts->Set(n, value);
    facts->Set(n + "_Source", "Container");
  } else if (stream == value) {
    facts->Set(n + "_Source", "Container / Stream");
  } else {
    facts->Set(n + "_Original", stream);
    facts->Set(n + "_Original_Source", "Stream");
    facts->Set(n, value);
    facts->Set(n + "_Source", "Container");
  }
}

void ApplyMP4ContainerColor(std::span<const uint8_t> entry, MP4StructuredFacts* facts) {
  const std::optional<std::span<const uint8_t>> colr = FindMP4VisualChild(entry, "colr");
  if (!colr || colr->size() < 10) {
    for (std::string_view name : {"colour_description_present", "colour_range", "colour_primaries",
                                  "transfer_characteristics", "matrix_coefficients"}) {
      if (!MP4GetFact(facts, name).empty()) MP4SetFact(facts, std::string(name) + "_Source", "Stream");
    }
    return;
  }
  const bool nclx = MP4TypeIs(*colr, 0, "nclx");
  if (!nclx && !MP4TypeIs(*colr, 0, "nclc")) return;
  const std::string primaries = MP4ColorPrimariesName(MP4U16(*colr, 4));
  const std::string transfer = MP4TransferName(MP4U16(*colr, 6));
  const std::string matrix = MP4MatrixName(MP4U16(*colr, 8));
  std::string range;
  if (nclx && colr->size() >= 11) range = ((*colr)[10] & 0x80) != 0 ? "Full" : "Limited";
  MergeMP4ContainerColorFact(facts, "colour_primaries", primaries);
  MergeMP4ContainerColorFact(facts, "transfer_characteristics", transfer);
  MergeMP4ContainerColorFact(facts, "matrix_coefficients", matrix);
  if (!range.empty()) MergeMP4ContainerColorFact(facts, "colour_range", range);
  if (!primaries.empty() || !transfer.empty() || !matrix.empty()) {
    MergeMP4ContainerColorFact(facts, "colour_description_present", "Yes");
  }
}

void ApplyMP4ContainerColorText(std::vector<Field>* fields, const MP4StructuredFacts* facts) {
  if (fields == nullptr) return;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPairs{{
      {"colour_range", "Color range"},
      {"colour_primaries", "Color primaries"},
      {"transfer_characteristics", "Transfer characteristics"},
      {"matrix_coefficients", "Matrix coefficients"},
  }};
  for (const auto& [name, label] : kPairs) {
    const std::string originalName = std::string(name) + "_Original";
    const std::string original = MP4GetFact(facts, originalName);
    if (original.empty()) continue;
    if (const std::string value = MP4GetFact(facts, name); !value.empty()) {
      *fields = SetFieldValue(std::move(*fields), label, value);
    }
    AppendFieldUnique(*fields, originalName, original);
  }
}

void ParseMP4VP9SampleEntry(std::span<const uint8_t> entry, MP4StructuredFacts* facts, std::vector<Field>* fields) {
  std::vector<Field> scratch;
  std::vector<Field>& lines = fields != nullptr ? *fields : scratch;
  if (const auto vpcc = FindMP4VisualChild(entry, "vpcC"); vpcc && vpcc->size() >= 12) {
    const std::span<const uint8_t> p = *vpcc;
    MP4SetFact(facts, "Format_Profile", std::to_string(p[4]));
    const uint8_t depth = p[6] >> 4;
    if (depth != 0) {
      MP4SetFact(facts, "BitDepth", std::to_string(depth));
      AppendFieldUnique(lines, "Bit depth", FormatBitDepth(depth));
    }
    const int chroma = (p[6] >> 1) & 0x07;
    static constexpr std::array<std::string_view, 4> kChroma{"4:2:0", "4:2:0", "4:2:2", "4:4:4"};
    if (chroma < 4) {
      MP4SetFact(facts, "ChromaSubsampling", kChroma[static_cast<size_t>(chroma)]);
      AppendFieldUnique(lines, "Chroma subsampling", kChroma[static_cast<size_t>(chroma)]);
    }
    MP4SetFact(facts, "ColorSpace", "YUV");
    AppendFieldUnique(lines, "Color space", "YUV");
    ApplyMP4ColorFacts(facts, "Stream", MP4ColorPrimariesName(p[7]), MP4TransferName(p[8]), MP4MatrixName(p[9]),
                       (p[6] & 0x01) != 0 ? "Full" : "Limited", true);
  }
  if (entry.size() < 36) return;
  const uint16_t width = MP4U16(entry, 32);
  const uint16_t height = MP4U16(entry, 34);
  if (width == 0 || height == 0) return;
  const double ratio = static_cast<double>(width) / height;
  MP4SetFact(facts, "PixelAspectRatio", "1.000");
  MP4SetFact(facts, "DisplayAspectRatio", FormatJSONFloat(ratio));
  lines = SetFieldValue(std::move(lines), "Display aspect ratio", fmt::format("{:.3f}", ratio));
}

MP4HEVCEntryDetails ParseMP4HEVCSampleEntryDetails(std::span<const uint8_t> entry, uint64_t width, uint64_t height,
                                                   MP4StructuredFacts* facts) {
  MP4HEVCEntryDetails details;
  const std::optional<std::span<const uint8_t>> hvcc = FindMP4VisualChild(entry, "hvcC");
  if (!hvcc) return details;
  HEVCConfigResult parsed = ParseHEVCConfig(*hvcc);
  details.fields = std::move(parsed.fields);
  details.fields.push_back(Field{"Codec configuration box", "hvcC"});
  details.fields.push_back(Field{"Color space", "YUV"});
  details.config = parsed.config;
  details.sps = parsed.config.sps;
  const H264SPSInfo& sps = details.sps;
  if (sps.CodedWidth != 0 && width != 0 && sps.CodedWidth != width) {
    MP4SetFact(facts, "Stored_Width", std::to_string(sps.CodedWidth));
  }
  if (sps.CodedHeight != 0 && height != 0 && sps.CodedHeight != height) {
    MP4SetFact(facts, "Stored_Height", std::to_string(sps.CodedHeight));
  }
  if (sps.HasColorRange && !sps.ColorRange.empty()) {
    MP4SetFact(facts, "colour_range", sps.ColorRange);
    MP4SetFact(facts, "colour_range_Source", "Stream");
  }
  if (sps.HasColorDescription) {
    MP4SetFact(facts, "colour_description_present", "Yes");
    MP4SetFact(facts, "colour_description_present_Source", "Stream");
    for (const auto& [name, value] : {std::pair<std::string_view, const std::string*>{"colour_primaries", &sps.ColorPrimaries},
                                      {"transfer_characteristics", &sps.TransferCharacteristics},
                                      {"matrix_coefficients", &sps.MatrixCoefficients}}) {
      if (value->empty()) continue;
      MP4SetFact(facts, name, *value);
      MP4SetFact(facts, std::string(name) + "_Source", "Stream");
    }
  }
  ParseHEVCConfigSEI(*hvcc, &details.sei);
  if (!details.sei.x265Library.empty()) {
    details.fields.push_back(Field{"Writing library", details.sei.x265Library});
    if (!details.sei.x265Settings.empty()) details.fields.push_back(Field{"Encoding settings", details.sei.x265Settings});
  }
  return details;
}

}  // namespace strev::mediaanalyzer
