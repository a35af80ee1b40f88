#include "metadata/discparse/discparse.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <set>

#include "base/strings.h"

namespace strev::discparse {
namespace {

constexpr std::string_view kQuickSummary = "QUICK SUMMARY:";
constexpr std::string_view kFiles = "FILES:";
constexpr std::string_view kChapters = "CHAPTERS:";
constexpr std::string_view kFileRule = "-------------";
constexpr std::string_view kBlockRule = "********************";
constexpr std::string_view kCode = "[code]";

// Compiled once; a bad pattern is a programming fault that stops the program at start-up.
const RE2& Compiled(const char* pattern) {
  auto* re = new RE2(pattern);
  if (!re->ok()) {
    fmt::print(stderr, "discparse: invalid pattern {}: {}\n", pattern, re->error());
    std::abort();
  }
  return *re;
}

const RE2& kBanner = Compiled(R"((?m)^\*{20}\r?\nPLAYLIST:\s+([^\r\n]+)\r?\n\*{20})");
const RE2& kAudioBitrate = Compiled(R"((?i)^(\d+(?:\.\d+)?)\s*([km])?bps$)");
const RE2& kBitsPerSecond = Compiled(R"((?i)b\s*/\s*s\b)");

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text before the first `sep`, or all of it.
std::string_view Before(std::string_view text, std::string_view sep) {
  const size_t at = text.find(sep);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

std::string_view TrimTrailingSpacesAndLineFeeds(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// The pieces between line feeds, the piece after the last one included.
std::vector<std::string_view> Lines(std::string_view text) { return Split(text, "\n"); }

std::string Trimmed(std::string_view text) { return std::string(TrimSpace(text)); }

// Every "/" of a stream line spaced as " / "; lines with brackets or "**" (forum markup) and
// lines without "/" stay as they are.
std::string normalizeSummarySpaces(std::string_view text) {
  std::string out;
  bool first = true;
  for (std::string_view line : Lines(text)) {
    if (!first) out += '\n';
    first = false;
    if (!Contains(line, "/") || Contains(line, "[") || Contains(line, "]") || Contains(line, "**")) {
      out += line;
      continue;
    }
    bool first_piece = true;
    for (std::string_view piece : Split(line, "/")) {
      if (!first_piece) out += " / ";
      first_piece = false;
      out += TrimSpace(piece);
    }
  }
  return out;
}

// A line's label test form: trimmed, one leading "*" removed, trimmed again, lower case.
std::string LabelForm(std::string_view line) {
  line = TrimSpace(line);
  if (line.starts_with('*')) line = TrimSpace(line.substr(1));
  return ToLower(line);
}

bool isStandaloneDiscTallySummary(std::string_view text) {
  bool playlist = false;
  bool length = false;
  for (std::string_view line : Lines(text)) {
    const std::string form = LabelForm(line);
    playlist = playlist || form.starts_with("playlist:");
    length = length || form.starts_with("length:");
  }
  return playlist && length;
}

// `text` split at `sep` into at most `n` pieces, the last keeping any further separators.
std::vector<std::string_view> SplitN(std::string_view text, std::string_view sep, size_t n) {
  std::vector<std::string_view> pieces;
  while (pieces.size() + 1 < n) {
    const size_t at = text.find(sep);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + sep.size());
  }
  pieces.push_back(text);
  return pieces;
}

// Piece i trimmed, or "" past the end.
std::string PieceAt(const std::vector<std::string_view>& pieces, size_t i) {
  return i < pieces.size() ? Trimmed(pieces[i]) : std::string();
}

BDVideo parseVideoLine(std::string_view value) {
  std::vector<std::string_view> pieces = SplitN(value, "/", 12);
  if (pieces.size() < 9) pieces.resize(9);
  BDVideo video;
  video.Codec = PieceAt(pieces, 0);
  video.Bitrate = PieceAt(pieces, 1);
  size_t offset = 0;
  if (Contains(pieces[2], "Eye")) {
    video.ThreeD = PieceAt(pieces, 2);
    offset = 1;
  }
  video.Resolution = PieceAt(pieces, 2 + offset);
  video.FPS = PieceAt(pieces, 3 + offset);
  video.AspectRatio = PieceAt(pieces, 4 + offset);
  video.Profile = PieceAt(pieces, 5 + offset);
  // A chroma format ("4:2:0") stands before the bit depth in some reports; it is not kept.
  const std::string chroma = PieceAt(pieces, 6 + offset);
  const size_t depth = (chroma == "4:2:0" || chroma == "4:2:2" || chroma == "4:4:4") ? 7 + offset : 6 + offset;
  video.BitDepth = PieceAt(pieces, depth);
  video.HDRDV = PieceAt(pieces, depth + 1);
  video.Color = PieceAt(pieces, depth + 2);
  return video;
}

int64_t parseAudioBitrate(std::string_view bitrate) {
  std::string text;
  for (char c : TrimSpace(bitrate)) {
    if (c != ',') text += c;
  }
  std::string number;
  std::string unit;
  if (!RE2::FullMatch(text, kAudioBitrate, &number, &unit)) return 0;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return 0;
  if (unit == "k" || unit == "K") value *= 1000;
  if (unit == "m" || unit == "M") value *= 1000000;
  // 2^63: the first value a signed 64-bit count cannot hold.
  if (!(value > 0) || value >= 9223372036854775808.0) return 0;
  return static_cast<int64_t>(value);
}

BDAudio parseAudioLine(std::string_view value) {
  // The embedded core's description stands in parentheses after the main stream's items.
  std::string text(Before(value, "("));
  RE2::GlobalReplace(&text, kBitsPerSecond, "bps");
  const std::vector<std::string_view> pieces = Split(text, "/");
  BDAudio audio;
  size_t offset = 0;
  if (pieces.size() > 2 && Contains(pieces[2], "Atmos")) {
    audio.Atmos = PieceAt(pieces, 2);
    offset = 1;
  }
  audio.Language = PieceAt(pieces, 0);
  audio.Codec = PieceAt(pieces, 1);
  audio.Channels = PieceAt(pieces, 2 + offset);
  audio.SampleRate = PieceAt(pieces, 3 + offset);
  audio.Bitrate = PieceAt(pieces, 4 + offset);
  audio.BitDepth = PieceAt(pieces, 5 + offset);
  audio.BitrateBitsPerSecond = parseAudioBitrate(audio.Bitrate);
  return audio;
}

// The disc size in 2^30-byte units, or nothing when the value does not read as a finite
// decimal number.
std::optional<double> parseDiscSize(std::string_view value) {
  std::string text;
  for (char c : TrimSpace(Before(value, "bytes"))) {
    if (c != ',') text += c;
  }
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  double bytes = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(bytes)) return std::nullopt;
  return bytes / 1073741824.0;
}

}  // namespace

std::string NormalizePlaylistName(std::string_view name) {
  std::string text(TrimSpace(name));
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::string_view last = text;
  if (const size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  last = TrimSpace(last);
  if (last.empty()) return "";
  std::string key = ToUpper(last);
  if (!key.ends_with(".MPLS")) key += ".MPLS";
  return key;
}

ReportParts SplitDiscTallyReport(std::string_view report) {
  ReportParts parts;
  if (const size_t marker = report.find(kQuickSummary); marker != std::string_view::npos) {
    const std::string_view before = report.substr(0, marker);
    if (const size_t files = before.find(kFiles); files != std::string_view::npos) {
      std::string_view table = Before(before.substr(files + kFiles.size()), kChapters);
      if (const size_t rule = table.find(kFileRule); rule != std::string_view::npos) {
        table.remove_prefix(rule + kFileRule.size());
      }
      parts.Files = Trimmed(table);
    }
    std::string_view summary = TrimTrailingSpacesAndLineFeeds(report.substr(marker + kQuickSummary.size()));
    summary = TrimTrailingSpacesAndLineFeeds(Before(summary, kBlockRule));
    parts.Summary = normalizeSummarySpaces(summary);
  } else if (isStandaloneDiscTallySummary(report)) {
    parts.Summary = normalizeSummarySpaces(TrimSpace(report));
  }

  const std::vector<std::string_view> code = SplitN(report, kCode, 4);
  if (code.size() >= 3) {
    std::string_view ext = TrimTrailingSpacesAndLineFeeds(code[2]);
    ext = TrimTrailingSpacesAndLineFeeds(Before(ext, kFiles));
    parts.ExtSummary = normalizeSummarySpaces(ext);
  }
  return parts;
}

Result<std::map<std::string, std::string>> SplitDiscTallyPlaylistReports(std::string_view report) {
  struct Banner {
    size_t start;
    std::string name;
  };
  std::vector<Banner> banners;
  re2::StringPiece match[2];
  size_t pos = 0;
  while (pos <= report.size() &&
         kBanner.Match(re2::StringPiece(report.data(), report.size()), pos, report.size(), RE2::UNANCHORED, match, 2)) {
    const size_t start = static_cast<size_t>(match[0].data() - report.data());
    banners.push_back({start, std::string(match[1].data(), match[1].size())});
    pos = start + std::max<size_t>(match[0].size(), 1);
  }

  std::map<std::string, std::string> blocks;
  for (size_t i = 0; i < banners.size(); ++i) {
    const std::string name = NormalizePlaylistName(banners[i].name);
    if (name.empty()) continue;
    if (blocks.contains(name)) return Errorf("duplicate playlist block {} found in DiscTally report", name);
    const size_t end = i + 1 < banners.size() ? banners[i + 1].start : report.size();
    blocks.emplace(name, Trimmed(report.substr(banners[i].start, end - banners[i].start)));
  }
  return blocks;
}

Result<std::vector<PlaylistReport>> ExtractPlaylistReports(std::string_view report,
                                                           const std::vector<std::string>& playlists) {
  std::vector<PlaylistReport> out;
  if (playlists.empty()) return out;
  const auto blocks = TRY(SplitDiscTallyPlaylistReports(report));
  if (blocks.empty()) return Error::New("no playlist blocks found in DiscTally report");
  for (const std::string& requested : playlists) {
    const std::string name = NormalizePlaylistName(requested);
    const auto block = blocks.find(name);
    if (block == blocks.end()) return Errorf("playlist block {} not found in DiscTally report", name);
    ReportParts parts = SplitDiscTallyReport(block->second);
    if (IsBlank(parts.Summary)) return Errorf("playlist block {} did not contain a quick summary", name);
    out.push_back(PlaylistReport{name, block->second, std::move(parts.Summary), std::move(parts.Files),
                                 std::move(parts.ExtSummary)});
  }
  return out;
}

DiscTally ParseDiscTallySummary(std::string_view summary, std::string_view files, std::string_view path) {
  DiscTally tally;
  tally.Path = std::string(path);
  for (std::string_view raw : Lines(summary)) {
    std::string_view line = TrimSpace(raw);
    const bool hidden = line.starts_with('*');
    if (hidden) line = TrimSpace(line.substr(1));
    const std::string label = ToLower(line);
    const size_t colon = line.find(':');
    const std::string value = colon == std::string_view::npos ? std::string() : Trimmed(line.substr(colon + 1));

    if (label.starts_with("playlist:")) {
      tally.Playlist = Trimmed(Before(value, "."));
    } else if (label.starts_with("disc size:")) {
      if (auto size = parseDiscSize(value)) tally.SizeGB = *size;
    } else if (label.starts_with("length:")) {
      tally.Length = Trimmed(Before(value, "."));
    } else if (label.starts_with("disc title:")) {
      tally.Title = value;
    } else if (label.starts_with("disc label:")) {
      tally.Label = value;
    } else if (label.starts_with("video:")) {
      tally.Video.push_back(parseVideoLine(value));
    } else if (label.starts_with("audio:")) {
      BDAudio audio = parseAudioLine(value);
      audio.Hidden = hidden;
      tally.Audio.push_back(std::move(audio));
    } else if (label.starts_with("subtitle:")) {
      tally.Subtitles.push_back(Trimmed(Before(value, "/")));
    }
  }
  tally.Files = ParseDiscTallyFiles(files);
  return tally;
}

std::vector<BDFile> ParseDiscTallyFiles(std::string_view files) {
  std::vector<BDFile> out;
  for (std::string_view raw : Lines(files)) {
    const std::string_view line = TrimSpace(raw);
    if (line.empty()) continue;
    std::vector<std::string> words;
    for (std::string_view word : Fields(line)) words.emplace_back(word);
    if (words.size() < 3) continue;
    // An angle's stream file is named with its angle number: "00002.M2TS (1)".
    if (words[1].starts_with('(') && Contains(words[1], ")")) {
      words[0] += " " + words[1];
      words.erase(words.begin() + 1);
      if (words.size() < 3) continue;
    }
    out.push_back(BDFile{words[0], words[2]});
  }
  return out;
}

}  // namespace strev::discparse
