// Reading Matroska Tags: scopes, the SimpleTag tree, encoders, languages and statistics tags.
#include "mediaanalyzer/internal/matroska_tags.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/strings.h"
#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

namespace {

constexpr uint64_t kTagsID = 0x1254C367;
constexpr uint64_t kTagID = 0x7373;
constexpr uint64_t kTargetsID = 0x63C0;
constexpr uint64_t kTagTrackUID = 0x63C5;
constexpr uint64_t kTargetOtherUID = 0x63C7;
constexpr uint64_t kSimpleTagID = 0x67C8;
constexpr uint64_t kTagNameID = 0x45A3;
constexpr uint64_t kTagStringID = 0x4487;
constexpr uint64_t kTagLanguageID = 0x447A;

std::string TagTrim(std::string_view text) { return std::string(TrimSpace(text)); }

std::string_view CutTrailingZeros(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

std::optional<double> TagParseDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string Item(const MatroskaTagItems& items, const std::string& key) {
  const auto it = items.find(key);
  return it == items.end() ? std::string() : it->second;
}

void AddExtra(std::vector<JsonKV>& extras, std::string key, std::string value) {
  extras.push_back({std::move(key), std::move(value), false});
}

std::string_view StatsWordName(std::string_view word) {
  if (word == "BPS") return "BitRate";
  if (word == "DURATION") return "Duration";
  if (word == "SOURCE_ID") return "OriginalSourceMedium_ID";
  if (word == "NUMBER_OF_BYTES") return "StreamSize";
  if (word == "NUMBER_OF_FRAMES") return "FrameCount";
  if (word == "NUMBER_OF_BYTES_UNCOMPRESSED") return "Stream Size (Uncompressed)";
  return word;
}

std::optional<int64_t> ParseHexSourceID(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -v : v;
}

std::optional<uint64_t> TagUnsigned(EbmlBytes data) { return ReadEbmlUnsigned(data); }

struct TagTargets {
  uint64_t trackUID = 0;
  uint64_t otherUID = 0;
  bool otherTarget = false;
};

TagTargets ParseTargets(EbmlBytes payload) {
  TagTargets t;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id == 0x63C4 || e.id == 0x63C6 || e.id == 0x63C9) t.otherTarget = true;
    if (e.id == kTagTrackUID) {
      if (const auto v = TagUnsigned(e.data)) t.trackUID = *v;
    }
    if (e.id == kTargetOtherUID) {
      if (const auto v = TagUnsigned(e.data)) t.otherUID = *v;
    }
  });
  return t;
}

// Walks one SimpleTag and its descendants. The walk keeps its own stack, and nodes deeper than
// the limit are not visited, so planted nesting costs neither call depth nor unbounded work.
void WalkSimpleTag(EbmlBytes root, MatroskaTagItems& items, std::vector<MatroskaTagField>& fields,
                   std::string& language) {
  struct Pending {
    EbmlBytes payload;
    std::vector<std::string> path;
    int depth;
  };
  std::vector<Pending> stack{{root, {}, 1}};
  while (!stack.empty()) {
    Pending node = std::move(stack.back());
    stack.pop_back();
    std::vector<EbmlBytes> children;
    std::string name, value, tagLanguage;
    WalkEbml(node.payload, [&](const EbmlElement& e) {
      if (e.id == kSimpleTagID) children.push_back(e.data);
      if (e.id == kTagNameID) name = EbmlText(e.data);
      if (e.id == kTagStringID) value = EbmlText(e.data);
      if (e.id == kTagLanguageID) {
        const std::string lang = TagTrim(CutTrailingZeros(EbmlText(e.data)));
        if (!lang.empty() && lang != "und") tagLanguage = lang;
      }
    });
    name = TagTrim(CutTrailingZeros(name));
    value = std::string(CutTrailingZeros(value));
    std::vector<std::string> path = node.path;
    if (!name.empty()) path.push_back(name);
    if (!name.empty() && !value.empty()) {
      std::string key;
      for (size_t i = 0; i < path.size(); ++i) key += (i ? "/" : "") + path[i];
      if (key == "ENCODER") value = PreferMatroskaEncoder(Item(items, key), value);
      items[key] = value;
      if (name == "LANGUAGE" && !tagLanguage.empty() && language.empty()) language = tagLanguage;
      const std::vector<MatroskaTagField> normalised = NormalizeMatroskaTag(path, value);
      fields.insert(fields.end(), normalised.begin(), normalised.end());
      // A technical top-level node (brands, tool, handler) hides everything below it.
      if (node.path.empty() && normalised.empty() && MatroskaTagSuppressesSubtree(path, value)) continue;
    }
    if (node.depth >= kMatroskaSimpleTagDepthLimit) continue;
    // Children in order: pushed in reverse so the first is visited first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, path, node.depth + 1});
  }
}

struct ParsedTag {
  TagTargets targets;
  bool hasTargets = false;
  MatroskaTagItems items;
  std::vector<MatroskaTagField> fields;
  std::string language;
};

ParsedTag ParseTag(EbmlBytes payload) {
  ParsedTag tag;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id == kTargetsID) {
      tag.targets = ParseTargets(e.data);
      tag.hasTargets = true;
    } else if (e.id == kSimpleTagID) {
      WalkSimpleTag(e.data, tag.items, tag.fields, tag.language);
    }
  });
  return tag;
}

void MergeResult(MatroskaTagsResult& into, const MatroskaTagsResult& from) {
  for (const auto& [uid, text] : from.encoders) {
    if (text.empty()) continue;
    std::string& current = into.encoders[uid];
    current = current.empty() ? text : PreferMatroskaEncoder(current, text);
  }
  const auto fill = [](auto& target, const auto& source) {
    for (const auto& [key, value] : source) {
      if (!value.empty() && target[key].empty()) target[key] = value;
    }
  };
  fill(into.settings, from.settings);
  fill(into.languages, from.languages);
  fill(into.generalValues, from.generalValues);
  for (const auto& [uid, record] : from.stats) MergeMatroskaTagStats(into.stats[uid], record);
  MergeMatroskaScopedTags(into.scoped, from.scoped);
}

}  // namespace

MatroskaStatisticsDuration ParseMatroskaStatisticsDuration(std::string_view text) {
  const std::string trimmed = TagTrim(text);
  std::vector<std::string_view> parts;
  std::string_view rest = trimmed;
  for (;;) {
    const size_t colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (parts.size() != 3) return {};
  const auto h = TagParseDouble(parts[0]);
  const auto m = TagParseDouble(parts[1]);
  const std::string secondsText = TagTrim(parts[2]);
  const auto s = TagParseDouble(secondsText);
  if (!h || !m || !s) return {};
  MatroskaStatisticsDuration out;
  if (const size_t dot = secondsText.find('.'); dot != std::string::npos && dot + 1 < secondsText.size()) {
    out.precision = static_cast<int>(std::min<size_t>(secondsText.size() - dot - 1, 9));
  }
  out.seconds = *s + (*h * 60 * 60 + 60 * *m);
  out.ok = std::isfinite(out.seconds) && out.seconds > 0;
  if (!out.ok) return {};
  return out;
}

std::optional<int64_t> ParseMatroskaTagInt(std::string_view text) {
  const std::string t = TagTrim(text);
  if (t.empty()) return std::nullopt;
  std::string_view digits = t;
  if (digits.front() == '+') digits.remove_prefix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc() && end == digits.data() + digits.size()) return v;
  const auto d = TagParseDouble(t);
  if (!d || std::isnan(*d)) return std::nullopt;
  const double r = RoundHalfAwayFromZero(*d);
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

MatroskaTagStatsParse ParseMatroskaTagStats(const MatroskaTagItems& items, std::string_view encodedDate,
                                            std::string_view writingApplication) {
  MatroskaTagStatsParse out;
  if (items.empty()) return out;
  const std::string list = Item(items, "_STATISTICS_TAGS");
  const std::vector<std::string_view> words = Fields(list);
  if (words.empty()) {
    const auto d = ParseMatroskaStatisticsDuration(CutTrailingZeros(Item(items, "DURATION")));
    if (!d.ok) return out;
    out.stats.trusted = out.stats.bareDuration = out.stats.hasDuration = true;
    out.stats.durationSeconds = d.seconds;
    out.stats.durationPrec = d.precision;
    out.found = true;
    return out;
  }
  const std::string written = TagTrim(Item(items, "_STATISTICS_WRITING_DATE_UTC"));
  std::string_view s = written;
  if (s.ends_with(" UTC")) s.remove_suffix(4);
  const std::string statsDate = TagTrim(s);
  std::string_view f = encodedDate;
  if (f.ends_with(" UTC")) f.remove_suffix(4);
  std::string fileDate = TagTrim(f);
  if (const size_t cut = fileDate.find(" / "); cut != std::string::npos) fileDate = TagTrim(fileDate.substr(0, cut));
  const auto value = [&](std::string_view word) { return TagTrim(CutTrailingZeros(Item(items, std::string(word)))); };
  if (statsDate < fileDate) {
    const std::string app = TagTrim(Item(items, "_STATISTICS_WRITING_APP"));
    AddExtra(out.stats.extras, "Statistics_Tags_Issue",
             app + " " + statsDate + " / " + std::string(writingApplication) + " " + fileDate);
    for (std::string_view word : words) {
      const std::string v = value(word);
      if (!v.empty()) AddExtra(out.stats.extras, "FromStats_" + std::string(StatsWordName(word)), v);
    }
    out.found = true;
    return out;
  }
  MatroskaTagStats& st = out.stats;
  st.trusted = true;
  st.hasWritingDate = !written.empty();
  bool any = false;
  for (std::string_view word : words) {
    if (word == "DURATION") st.expectsDuration = true;
    const std::string v = value(word);
    if (v.empty()) continue;
    if (word == "BPS") {
      if (const auto n = ParseMatroskaTagInt(v); n && *n > 0) st.bitRate = *n, st.hasBitRate = any = true;
    } else if (word == "DURATION") {
      if (const auto d = ParseMatroskaStatisticsDuration(v); d.ok) {
        st.durationSeconds = d.seconds;
        st.durationPrec = d.precision;
        st.hasDuration = any = true;
      }
    } else if (word == "NUMBER_OF_BYTES") {
      if (const auto n = ParseMatroskaTagInt(v); n && *n > 0) st.dataBytes = *n, st.hasDataBytes = any = true;
    } else if (word == "NUMBER_OF_FRAMES") {
      if (const auto n = ParseMatroskaTagInt(v); n && *n > 0) st.frameCount = *n, st.hasFrameCount = any = true;
    }
  }
  if (!any) return {};
  out.found = true;
  return out;
}

void MergeMatroskaTagStats(MatroskaTagStats& into, const MatroskaTagStats& from) {
  into.trusted = into.trusted || from.trusted;
  into.bareDuration = into.bareDuration || from.bareDuration;
  into.expectsDuration = into.expectsDuration || from.expectsDuration;
  into.hasWritingDate = false;
  if (from.hasSource) into.source = from.source, into.hasSource = true;
  if (from.hasSourceID) into.sourceID = from.sourceID, into.hasSourceID = true;
  if (from.hasEncodedDate) into.encodedDate = from.encodedDate, into.hasEncodedDate = true;
  for (const JsonKV& kv : from.extras) {
    bool present = false;
    for (const JsonKV& have : into.extras) present = present || have.Key == kv.Key;
    if (!present) into.extras.push_back(kv);
  }
  const auto larger = [](int64_t& value, bool& has, int64_t other, bool otherHas) {
    if (otherHas && (!has || other > value)) value = other, has = true;
  };
  larger(into.bitRate, into.hasBitRate, from.bitRate, from.hasBitRate);
  larger(into.frameCount, into.hasFrameCount, from.frameCount, from.hasFrameCount);
  larger(into.dataBytes, into.hasDataBytes, from.dataBytes, from.hasDataBytes);
  if (from.hasDuration) {
    if (!into.hasDuration || from.durationSeconds > into.durationSeconds) {
      into.durationSeconds = from.durationSeconds;
      into.durationPrec = from.durationPrec;
      into.hasDuration = true;
    } else if (from.durationSeconds == into.durationSeconds) {
      into.durationPrec = std::max(into.durationPrec, from.durationPrec);
    }
  }
}

void MergeMatroskaTailTagStats(MatroskaTagStatsMap& base, const MatroskaTagStatsMap& tail) {
  for (const auto& [uid, record] : tail) {
    const bool tailSource = record.hasSource || record.hasSourceID;
    const auto it = base.find(uid);
    if (it == base.end()) {
      if (tailSource) base[uid] = record;
      continue;
    }
    if (it->second.trusted || !tailSource) {
      MatroskaTagStats part;
      part.source = record.source;
      part.hasSource = record.hasSource;
      part.sourceID = record.sourceID;
      part.hasSourceID = record.hasSourceID;
      part.extras = record.extras;
      MergeMatroskaTagStats(it->second, part);
    } else {
      it->second = record;
    }
  }
}

int MatroskaEncoderScore(std::string_view text) {
  const std::string t = ToLower(TrimSpace(text));
  if (t.empty()) return -1000;
  int score = 0;
  if (t.find("x264") != std::string::npos) score += 10;
  if (t.find("x265") != std::string::npos) score += 10;
  if (t.find("core ") != std::string::npos) score += 3;
  if (t.starts_with("x264 - ") || t.starts_with("x265 - ")) score += 3;
  if (t.starts_with("lavf")) score += 1;
  if (t.find("lavc") != std::string::npos || t.find("ffmpeg") != std::string::npos) score -= 5;
  return score;
}

std::string PreferMatroskaEncoder(const std::string& current, const std::string& candidate) {
  return MatroskaEncoderScore(candidate) > MatroskaEncoderScore(current) ? candidate : current;
}

MatroskaTagsResult ParseMatroskaTags(EbmlBytes payload, std::string_view encodedDate,
                                     std::string_view writingApplication) {
  MatroskaTagsResult result;
  WalkEbml(payload, [&](const EbmlElement& e) {
    if (e.id != kTagID) return;
    const ParsedTag tag = ParseTag(e.data);
    result.scoped.Set(tag.targets.trackUID, tag.targets.otherUID, tag.targets.otherTarget, tag.hasTargets, tag.fields);
    const bool scoped = tag.hasTargets && !tag.targets.otherTarget && tag.targets.otherUID == 0;
    const bool fileLevel = scoped && tag.targets.trackUID == 0;
    if (fileLevel) {
      for (const auto& [key, value] : tag.items) {
        const std::string v = TagTrim(value);
        if (!v.empty()) result.generalValues[key] = v;
      }
    }
    if (!scoped) return;
    const uint64_t uid = tag.targets.trackUID;
    if (const std::string encoder = Item(tag.items, "ENCODER"); !encoder.empty()) {
      std::string& current = result.encoders[uid];
      current = current.empty() ? encoder : PreferMatroskaEncoder(current, encoder);
    }
    for (const char* key : {"ENCODER_SETTINGS", "ENCODER_OPTIONS", "Encoded_Library_Settings"}) {
      const std::string v = Item(tag.items, key);
      if (v.empty()) continue;
      if (result.settings[uid].empty()) result.settings[uid] = v;
      break;
    }
    if (uid == 0) return;
    if (!TagTrim(tag.language).empty() && !Item(tag.items, "LANGUAGE").empty() && result.languages[uid].empty()) {
      result.languages[uid] = TagTrim(tag.language);
    }
    MatroskaTagStatsParse parsed = ParseMatroskaTagStats(tag.items, encodedDate, writingApplication);
    MatroskaTagStats& st = parsed.stats;
    bool found = parsed.found;
    const auto item = [&](const char* key) { return TagTrim(Item(tag.items, key)); };
    if (const std::string v = item("CREATION_TIME"); !v.empty()) {
      st.encodedDate = v + " UTC";
      st.hasEncodedDate = found = true;
    }
    const std::pair<const char*, const char*> plain[] = {
        {"VENDOR_ID", "VENDOR_ID"}, {"COMMENT", "Comment"}, {"ENCODED_BY", "EncodedBy"}, {"FORMAT", "FORMAT"}};
    for (const auto& [key, extra] : plain) {
      if (const std::string v = item(key); !v.empty()) AddExtra(st.extras, extra, v), found = true;
    }
    std::string filter = item("FILTER_CHAIN");
    if (filter.empty()) filter = item("FilterChain");
    if (!filter.empty()) AddExtra(st.extras, "FilterChain", filter), found = true;
    if (const std::string v = item("SOURCE"); !v.empty()) {
      AddExtra(st.extras, "SOURCE", v);
      found = true;
    } else if (const std::string source = item("Source"); !source.empty()) {
      st.source = source;
      st.hasSource = found = true;
    }
    const std::string sourceID = item("SOURCE_ID");
    if (!sourceID.empty()) {
      const auto id = ParseHexSourceID(sourceID);
      if (id && *id >= 1) {
        st.sourceID = *id;
        st.hasSourceID = true;
      } else {
        AddExtra(st.extras, "SOURCE_ID", sourceID);
      }
    }
    if (!sourceID.empty() || found) MergeMatroskaTagStats(result.stats[uid], st);
  });
  return result;
}

MatroskaTagsResult ParseMatroskaTagsFromBuffer(EbmlBytes buffer, std::string_view encodedDate,
                                               std::string_view writingApplication) {
  static constexpr uint8_t kID[4] = {0x12, 0x54, 0xC3, 0x67};
  MatroskaTagsResult result;
  size_t at = 0;
  while (buffer.size() - at >= 4) {
    const auto hit = std::search(buffer.begin() + static_cast<ptrdiff_t>(at), buffer.end(), std::begin(kID),
                                 std::end(kID));
    if (hit == buffer.end()) break;
    const size_t idAt = static_cast<size_t>(hit - buffer.begin());
    const EbmlVint size = ReadEbmlSize(buffer, idAt + 4);
    const size_t dataAt = idAt + 4 + static_cast<size_t>(size.length);
    if (size.ok && size.value != kEbmlUnknownSize && dataAt < buffer.size() && size.value <= buffer.size() - dataAt) {
      const MatroskaTagsResult found =
          ParseMatroskaTags(buffer.subspan(dataAt, static_cast<size_t>(size.value)), encodedDate, writingApplication);
      MergeResult(result, found);
      // After a Tags element that held tags the search resumes after its payload, so IDs planted
      // inside it are not parsed again and again. A candidate that held nothing (such as the
      // Tags ID inside a SeekHead entry, whose neighbours read as a size) is not trusted to skip
      // anything: the search goes on right after its ID.
      at = MatroskaTagsHaveData(found) ? dataAt + static_cast<size_t>(size.value) : idAt + 4;
    } else {
      at = idAt + 1;
    }
  }
  return result;
}

void MergeMatroskaTagEncoders(std::map<uint64_t, std::string>& into, const std::map<uint64_t, std::string>& from) {
  for (const auto& [uid, text] : from) {
    if (text.empty()) continue;
    std::string& current = into[uid];
    current = current.empty() ? text : PreferMatroskaEncoder(current, text);
  }
}

void MergeMatroskaTagValues(std::map<uint64_t, std::string>& into, const std::map<uint64_t, std::string>& from) {
  for (const auto& [uid, text] : from) {
    if (!text.empty() && into[uid].empty()) into[uid] = text;
  }
}

bool MatroskaTagsHaveData(const MatroskaTagsResult& r) {
  return !r.encoders.empty() || !r.settings.empty() || !r.languages.empty() || !r.stats.empty() ||
         !r.generalValues.empty();
}

}  // namespace strev::mediaanalyzer
