#include "mediaanalyzer/internal/matroska_info.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/language.h"

namespace strev::mediaanalyzer {
namespace {

std::string_view StripTrailingZeros(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string FormatMatroskaDateUTC(int64_t nanoseconds) {
  // Floor division keeps a date before 2001 on the second it falls in.
  int64_t seconds = nanoseconds / 1'000'000'000;
  if (nanoseconds % 1'000'000'000 < 0) --seconds;
  seconds += 978'307'200;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d} UTC", year, month, day, rest / 3600, rest % 3600 / 60,
                     rest % 60);
}

std::string FormatSegmentUID(EbmlBytes bytes) {
  if (bytes.empty()) return {};
  // Decimal and hexadecimal of an integer of any length, by long division on base-2^32 limbs.
  std::vector<uint32_t> limbs;  // most significant first
  size_t first = 0;
  while (first < bytes.size() && bytes[first] == 0) ++first;
  const size_t count = bytes.size() - first;
  const size_t head = count % 4;
  size_t i = first;
  if (head != 0) {
    uint32_t limb = 0;
    for (size_t k = 0; k < head; ++k) limb = (limb << 8) | bytes[i++];
    limbs.push_back(limb);
  }
  while (i < bytes.size()) {
    uint32_t limb = 0;
    for (int k = 0; k < 4; ++k) limb = (limb << 8) | bytes[i++];
    limbs.push_back(limb);
  }
  std::string hex;
  for (size_t k = first; k < bytes.size(); ++k) hex += fmt::format("{:02X}", bytes[k]);
  const size_t nonzero = hex.find_first_not_of('0');
  hex = nonzero == std::string::npos ? "0" : hex.substr(nonzero);

  std::string decimal;
  std::vector<uint32_t> work = limbs;
  while (!work.empty()) {
    uint64_t remainder = 0;
    for (uint32_t& limb : work) {
      const uint64_t current = (remainder << 32) | limb;
      limb = static_cast<uint32_t>(current / 1'000'000'000);
      remainder = current % 1'000'000'000;
    }
    while (!work.empty() && work.front() == 0) work.erase(work.begin());
    decimal.insert(0, work.empty() ? fmt::format("{}", remainder) : fmt::format("{:09d}", remainder));
  }
  if (decimal.empty()) decimal = "0";
  return decimal + " (0x" + hex + ")";
}

MatroskaInfo ParseMatroskaInfo(EbmlBytes payload) {
  uint64_t scale = 1'000'000;
  std::optional<double> duration;
  int precision = 0;
  std::vector<Field> fields;
  WalkEbml(payload, [&](const EbmlElement& e) {
    switch (e.id) {
      case 0x2AD7B1:
        if (const auto v = ReadEbmlUnsigned(e.data)) scale = *v;
        break;
      case 0x4489:
        if (const auto v = ReadEbmlFloat(e.data)) duration = *v, precision = e.data.size() == 4 ? 3 : 9;
        break;
      case 0x4461:
        if (const auto v = ReadEbmlSigned(e.data)) fields.push_back({"Encoded date", FormatMatroskaDateUTC(*v)});
        break;
      case 0x4D80:
        if (!e.data.empty()) fields.push_back({"Writing library", EbmlText(e.data)});
        break;
      case 0x5741:
        if (!e.data.empty()) fields.push_back({"Writing application", EbmlText(e.data)});
        break;
      case 0x6BAA:
        if (auto label = MatroskaErrorDetectionLabel(e.data); !label.empty()) {
          fields.push_back({"ErrorDetectionType", std::move(label)});
        }
        break;
      case 0x73A4:
        if (!e.data.empty()) fields.push_back({"Unique ID", FormatSegmentUID(e.data)});
        break;
      case 0x7BA9:
        if (!e.data.empty()) {
          const std::string text = EbmlText(e.data);
          fields.push_back({"Title", std::string(TrimSpace(StripTrailingZeros(text)))});
        }
        break;
      default:
        break;
    }
  });
  MatroskaInfo info;
  if (!duration) return info;
  const double seconds = *duration * static_cast<double>(scale) / 1e9;
  if (!(seconds > 0)) return info;
  info.timecodeScale = scale;
  info.durationPrecision = precision;
  info.fields = std::move(fields);
  info.ok = true;
  info.durationSeconds = seconds;
  return info;
}

MatroskaChapterDisplay ParseMatroskaChapterDisplay(EbmlBytes payload) {
  MatroskaChapterDisplay display;
  std::string legacy, bcp47;
  WalkEbml(payload, [&](const EbmlElement& e) {
    const std::string text = EbmlText(e.data);
    switch (e.id) {
      case 0x85:
        display.name = std::string(StripTrailingZeros(text));
        break;
      case 0x437C:
        legacy = NormalizeLanguageCode(TrimSpace(text));
        break;
      case 0x437D:
        bcp47 = std::string(TrimSpace(StripTrailingZeros(text)));
        break;
      default:
        break;
    }
  });
  display.lang = !bcp47.empty() ? bcp47 : legacy;
  if (display.lang == "und") display.lang.clear();
  return display;
}

std::optional<MatroskaChapter> ParseMatroskaChapterAtom(EbmlBytes payload) {
  MatroskaChapter chapter;
  bool timed = false;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id == 0x91) {
      if (const auto v = ReadEbmlUnsigned(e.data)) chapter.startMs = static_cast<int64_t>(*v) / 1'000'000, timed = true;
    } else if (e.id == 0x80) {
      MatroskaChapterDisplay display = ParseMatroskaChapterDisplay(e.data);
      if (!display.name.empty()) {
        chapter.name = std::move(display.name);
        if (chapter.lang.empty()) chapter.lang = std::move(display.lang);
      }
    }
  });
  if (!timed) return std::nullopt;
  return chapter;
}

MatroskaEdition ParseMatroskaEditionEntry(EbmlBytes payload, uint64_t /*scale*/) {
  MatroskaEdition chapters;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id != 0xB6) return;
    if (auto chapter = ParseMatroskaChapterAtom(e.data)) chapters.push_back(std::move(*chapter));
  });
  return chapters;
}

std::vector<MatroskaEdition> ParseMatroskaChapterEditions(EbmlBytes payload, uint64_t scale) {
  std::vector<MatroskaEdition> editions;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id != 0x45B9) return;
    if (auto chapters = ParseMatroskaEditionEntry(e.data, scale); !chapters.empty()) {
      editions.push_back(std::move(chapters));
    }
  });
  return editions;
}

std::string FormatMatroskaChapterTimeMs(int64_t ms) {
  if (ms < 0) ms = 0;
  return fmt::format("{:02d}:{:02d}:{:02d}.{:03d}", ms / 3'600'000, ms % 3'600'000 / 60'000, ms % 60'000 / 1000,
                     ms % 1000);
}

namespace {

std::string MatroskaChapterText(const MatroskaChapter& chapter, size_t number) {
  std::string text = chapter.name.empty() ? fmt::format("Chapter {}", number) : chapter.name;
  if (!chapter.lang.empty()) text = chapter.lang + ":" + text;
  return text;
}

}  // namespace

StructuredNode MatroskaMenuExtraNode(const MatroskaEdition& chapters) {
  std::vector<StructuredMember> members;
  for (size_t j = 0; j < chapters.size(); ++j) {
    std::string key = "_" + FormatMatroskaChapterTimeMs(chapters[j].startMs);
    for (char& c : key) {
      if (c == ':' || c == '.') c = '_';
    }
    members.push_back({std::move(key), StructuredNode::String(MatroskaChapterText(chapters[j], j + 1))});
  }
  return StructuredNode::MakeObject(std::move(members));
}

void AppendMatroskaChapterMenus(std::vector<Stream>& streams, const std::vector<MatroskaEdition>& editions) {
  for (const MatroskaEdition& chapters : editions) {
    if (chapters.empty()) continue;
    CanonicalStreamBuilder builder = CanonicalStreamBuilder::New("Menu");
    for (size_t j = 0; j < chapters.size(); ++j) {
      builder.Text(FormatMatroskaChapterTimeMs(chapters[j].startMs), MatroskaChapterText(chapters[j], j + 1));
    }
    builder.StructuredNode("extra", MatroskaMenuExtraNode(chapters));
    streams.push_back(builder.Snapshot(true, true, false, false));
  }
}

}  // namespace strev::mediaanalyzer
