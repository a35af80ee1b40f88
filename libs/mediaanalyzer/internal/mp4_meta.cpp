#include "mediaanalyzer/internal/mp4_meta.h"

#include <fmt/format.h>

#include <array>

#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {

namespace {

std::string MP4ProfileOfBrand(std::string_view brand) {
  if (brand == "isom" || (brand.size() == 4 && brand.substr(0, 3) == "iso" && brand[3] >= '2' && brand[3] <= '9')) return "Base Media";
  if (brand == "mp41") return "Base Media / Version 1";
  if (brand == "mp42") return "Base Media / Version 2";
  if (brand == "qt  ") return "QuickTime";
  return {};
}

std::string MP4BytesText(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string MP4WithoutTrailingNULs(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::string MP4TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// The payload of "meta" → "ilst" → item → "data" in a user-data payload.
std::optional<std::span<const uint8_t>> MP4ItemData(std::span<const uint8_t> udta, std::string_view item) {
  const auto meta = FindMP4Box(udta, "meta");
  if (!meta || meta->size() <= 4) return std::nullopt;
  const auto ilst = FindMP4Box(meta->subspan(4), "ilst");
  if (!ilst) return std::nullopt;
  const auto entry = FindMP4Box(*ilst, item);
  if (!entry) return std::nullopt;
  return FindMP4Box(*entry, "data");
}

std::string MP4ItemTrimmedText(std::span<const uint8_t> udta, std::string_view item) {
  const auto data = MP4ItemData(udta, item);
  if (!data || data->size() < 8) return {};
  return MP4WithoutTrailingNULs(MP4BytesText(data->subspan(8)));
}

std::string MP4ItemRawText(std::span<const uint8_t> udta, std::string_view item) {
  const auto data = MP4ItemData(udta, item);
  if (!data || data->size() <= 8) return {};
  return MP4BytesText(data->subspan(8));
}

}  // namespace

std::vector<Field> ParseFtyp(std::span<const uint8_t> payload) {
  std::vector<Field> fields;
  if (payload.size() < 8) return fields;
  const std::string major = MP4BytesText(payload.first(4));
  if (std::string profile = MP4ProfileOfBrand(major); !profile.empty()) {
    fields.push_back(Field{"Format profile", std::move(profile)});
  }
  std::vector<std::string> compatible;
  for (size_t at = 8; at + 4 <= payload.size(); at += 4) compatible.push_back(MP4BytesText(payload.subspan(at, 4)));
  if (!compatible.empty()) fields.push_back(Field{"Codec ID", fmt::format("{} ({})", major, fmt::join(compatible, "/"))});
  return fields;
}

std::optional<MP4MovieHeader> ParseMvhdMeta(std::span<const uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  MP4MovieHeader header;
  uint64_t duration = 0;
  if (payload[0] == 0 && payload.size() >= 20) {
    header.creation = MP4U32(payload, 4);
    header.modification = MP4U32(payload, 8);
    header.timescale = MP4U32(payload, 12);
    duration = MP4U32(payload, 16);
  } else if (payload[0] == 1 && payload.size() >= 32) {
    header.creation = MP4U64(payload, 4);
    header.modification = MP4U64(payload, 12);
    header.timescale = MP4U32(payload, 20);
    duration = MP4U64(payload, 24);
  } else {
    return std::nullopt;
  }
  if (header.timescale == 0) return std::nullopt;
  header.seconds = static_cast<double>(duration) / header.timescale;
  return header;
}

std::string DecodeMP4Language(uint16_t packed) {
  std::string language;
  for (const int shift : {10, 5, 0}) {
    const int code = (packed >> shift) & 0x1F;
    if (code < 1 || code > 26) return {};
    language.push_back(static_cast<char>(code + 0x60));
  }
  return language;
}

std::optional<MP4MediaHeader> ParseMdhdMeta(std::span<const uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  MP4MediaHeader header;
  uint16_t language = 0;
  if (payload[0] == 0 && payload.size() >= 24) {
    header.timescale = MP4U32(payload, 12);
    header.durationTicks = MP4U32(payload, 16);
    language = MP4U16(payload, 20);
  } else if (payload[0] == 1 && payload.size() >= 36) {
    header.timescale = MP4U32(payload, 20);
    header.durationTicks = MP4U64(payload, 24);
    language = MP4U16(payload, 32);
  } else {
    return std::nullopt;
  }
  if (header.timescale == 0) return std::nullopt;
  header.seconds = static_cast<double>(header.durationTicks) / header.timescale;
  header.language = DecodeMP4Language(language);
  return header;
}

std::string ParseHdlrName(std::span<const uint8_t> payload) {
  if (payload.size() <= 24) return {};
  std::span<const uint8_t> area = payload.subspan(24);
  if (area.size() > 1 && area[0] < 32 && area[0] <= payload.size() - 25) area = area.subspan(1, area[0]);
  std::string name = MP4BytesText(area);
  if (const size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  return MP4TrimSpace(name);
}

std::vector<Field> ParseMP4UserMetadata(std::span<const uint8_t> udta) {
  std::vector<Field> fields;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kItems{{
      {"\xA9nam", "Title"},
      {"\xA9" "alb", "Album"},
      {"\xA9" "cmt", "Comment"},
  }};
  for (const auto& [item, label] : kItems) {
    if (std::string value = MP4ItemTrimmedText(udta, item); !value.empty()) {
      fields.push_back(Field{std::string(label), std::move(value)});
    }
  }
  return fields;
}

std::vector<JsonKV> ParseMP4UnknownUserMetadata(std::span<const uint8_t> udta) {
  std::vector<JsonKV> members;
  const auto data = MP4ItemData(udta, "covr");
  if (!data || data->size() < 8) return members;
  const uint32_t code = MP4U32(*data, 0) & 0xFFFFFF;
  if (code != 13 && code != 14) members.push_back(JsonKV{"covr", "Unknown kind of value!"});
  return members;
}

std::string ParseMP4WritingApp(std::span<const uint8_t> udta) { return MP4ItemRawText(udta, "\xA9too"); }

std::string ParseMP4Description(std::span<const uint8_t> udta) { return MP4ItemRawText(udta, "desc"); }

std::string ParseMP4TrackName(std::span<const uint8_t> udta) {
  const auto name = FindMP4Box(udta, "name");
  if (!name) return {};
  return MP4TrimSpace(MP4WithoutTrailingNULs(MP4BytesText(*name)));
}

std::vector<MP4Chapter> ParseMP4Chpl(std::span<const uint8_t> udta) {
  std::vector<MP4Chapter> chapters;
  bool seen = false;
  WalkMP4Boxes(udta, [&](const MP4BoxHeader& box, std::span<const uint8_t> body) {
    if (seen || box.type != "chpl") return;
    seen = true;
    chapters = ParseMP4ChplPayload(body);
  });
  return chapters;
}

std::vector<MP4Chapter> ParseMP4ChplPayload(std::span<const uint8_t> payload) {
  std::vector<MP4Chapter> chapters;
  if (payload.size() <= 8) return chapters;
  const int count = payload[8];
  size_t at = 9;
  for (int i = 0; i < count; ++i) {
    if (payload.size() - at < 9) break;
    const uint64_t start = MP4U64(payload, at);
    const size_t length = payload[at + 8];
    if (payload.size() - at - 9 < length) break;
    chapters.push_back(MP4Chapter{static_cast<int64_t>(start / 10000),
                                  MP4WithoutTrailingNULs(MP4BytesText(payload.subspan(at + 9, length)))});
    at += 9 + length;
  }
  return chapters;
}

std::string FormatMP4UTCTime(uint64_t seconds1904) {
  constexpr uint64_t kUnixEpoch1904 = 2082844800;
  if (seconds1904 == 0 || seconds1904 < kUnixEpoch1904) return {};
  // Civil date from a day count on 64-bit integers: any stored time gives a date, none an
  // out-of-range calendar call.
  const uint64_t t = seconds1904 - kUnixEpoch1904;
  const int64_t days = static_cast<int64_t>(t / 86400);
  const int64_t secondOfDay = static_cast<int64_t>(t % 86400);
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", year, month, day, secondOfDay / 3600,
                     secondOfDay % 3600 / 60, secondOfDay % 60);
}

std::string Fmt2(int64_t n) { return n <= 9 ? fmt::format("0{}", n) : fmt::format("{}", n); }

std::string Fmt3(int64_t n) {
  if (n < 10) return fmt::format("00{}", n);
  if (n < 100) return fmt::format("0{}", n);
  return fmt::format("{}", n);
}

namespace {

std::array<int64_t, 4> MP4ChapterTimeParts(int64_t ms) {
  if (ms < 0) ms = 0;
  return {ms / 3600000, ms / 1000 % 3600 / 60, ms / 1000 % 60, ms % 1000};
}

}  // namespace

std::string FormatMP4ChapterTimeText(int64_t ms) {
  const auto p = MP4ChapterTimeParts(ms);
  return fmt::format("{}:{}:{}.{}", Fmt2(p[0]), Fmt2(p[1]), Fmt2(p[2]), Fmt3(p[3]));
}

std::string FormatMP4ChapterTimeKey(int64_t ms) {
  const auto p = MP4ChapterTimeParts(ms);
  return fmt::format("{}_{}_{}_{}", Fmt2(p[0]), Fmt2(p[1]), Fmt2(p[2]), Fmt3(p[3]));
}

Result<std::optional<MP4Layout>> MP4TopLevelSizes(MatroskaSource& reader, int64_t size) {
  MP4Layout layout;
  int64_t offset = 0;
  while (offset <= size - 8) {
    const std::optional<MP4BoxHeader> header = TRY(ReadMP4BoxHeader(reader, offset, size));
    if (!header) break;
    const int64_t boxSize = static_cast<int64_t>(header->size);
    if (header->type == "mdat") {
      layout.data += boxSize;
      ++layout.mdatCount;
    } else if (layout.mdatCount == 0) {
      layout.header += boxSize;
      if (header->type == "moov") layout.moovFirst = true;
    } else {
      layout.footer += boxSize;
    }
    offset += boxSize;
  }
  if (layout.mdatCount == 0) return std::optional<MP4Layout>{};
  return std::optional<MP4Layout>(layout);
}

}  // namespace strev::mediaanalyzer
