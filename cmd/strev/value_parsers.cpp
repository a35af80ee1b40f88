#include "value_parsers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <optional>
#include <set>

#include "base/error.h"
#include "base/strings.h"
#include "imagehosting/policy/policy.h"
#include "pathing/filepath.h"
#include "trackers/impl/catalogue.h"

namespace strev::cli {
namespace {

bool valueParsersIsDigit(char c) { return c >= '0' && c <= '9'; }

int valueParsersHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal integer with an optional sign, digits only, within 64 bits.
std::optional<int64_t> valueParsersDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  for (char c : text) {
    if (!valueParsersIsDigit(c)) return std::nullopt;
    if (magnitude > (kLimit - static_cast<uint64_t>(c - '0')) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!negative && magnitude >= kLimit) return std::nullopt;
  if (negative) return magnitude == kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

// Percent-decoding; '+' becomes a space in query text. Absent on a malformed escape.
std::optional<std::string> valueParsersUnescape(std::string_view text, bool query) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = valueParsersHexDigit(text[i + 1]);
      const int lo = valueParsersHexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && query) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The parts of an http(s) address that the id parsers read: the decoded path and the raw
// query. Refuses control characters, malformed escapes, bad host characters and a port that
// is not a number.
struct ValueParsersURL {
  std::string path;
  std::string rawQuery;
};

bool valueParsersHostByteOK(unsigned char c) {
  if (c >= 0x80) return true;
  if (std::isalnum(c)) return true;
  return std::string_view("-_.~!$&'()*+,;=:[]<>\"%").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<ValueParsersURL> valueParsersParseURL(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  if (const size_t hash = raw.find('#'); hash != std::string_view::npos) {
    if (!valueParsersUnescape(raw.substr(hash + 1), false)) return std::nullopt;
    raw = raw.substr(0, hash);
  }
  const size_t colon = raw.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = raw.substr(colon + 1);
  ValueParsersURL url;
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    url.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!HasPrefix(rest, "//")) return std::nullopt;
  rest.remove_prefix(2);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  if (HasPrefix(authority, "[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && (after.front() != ':' ||
                           !std::all_of(after.begin() + 1, after.end(), valueParsersIsDigit))) {
      return std::nullopt;
    }
    host = authority.substr(1, close - 1);
  } else if (const size_t port = authority.rfind(':'); port != std::string_view::npos) {
    const std::string_view digits = authority.substr(port + 1);
    if (!std::all_of(digits.begin(), digits.end(), valueParsersIsDigit)) return std::nullopt;
    host = authority.substr(0, port);
  }
  for (unsigned char c : host) {
    if (!valueParsersHostByteOK(c)) return std::nullopt;
  }
  if (!valueParsersUnescape(host, false)) return std::nullopt;
  auto path = valueParsersUnescape(rest, false);
  if (!path) return std::nullopt;
  url.path = std::move(*path);
  return url;
}

// The first value of a query parameter; pairs that do not decode are passed over.
std::optional<std::string> valueParsersQueryValue(std::string_view rawQuery, std::string_view name) {
  for (std::string_view pair : Split(rawQuery, "&")) {
    if (pair.find(';') != std::string_view::npos) continue;
    if (pair.empty()) continue;
    std::string_view key = pair;
    std::string_view value;
    if (const size_t eq = pair.find('='); eq != std::string_view::npos) {
      key = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    auto decodedKey = valueParsersUnescape(key, true);
    auto decodedValue = valueParsersUnescape(value, true);
    if (!decodedKey || !decodedValue) continue;
    if (*decodedKey == name) return decodedValue;
  }
  return std::nullopt;
}

// The pieces of a comma list, each trimmed; empty pieces are dropped.
std::vector<std::string_view> valueParsersCommaParts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::string_view part : Split(text, ",")) {
    part = TrimSpace(part);
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

constexpr std::array<std::string_view, 10> kValueParsersTIKDiscTypes = {
    "3D", "BD25", "BD50", "BD66", "BD100", "CUSTOM", "PAL DVD5", "PAL DVD9", "NTSC DVD5", "NTSC DVD9",
};

}  // namespace

Result<TMDBReference> parseTMDBID(std::string_view text) {
  const auto refuse = [&] { return Errorf("invalid tmdb id {}", Quote(text)); };
  const std::string lowered = ToLower(text);
  std::string_view value = TrimSpace(lowered);
  TMDBReference ref;
  if (value.empty() || value == "0") return ref;
  if (HasPrefix(value, "http://") || HasPrefix(value, "https://")) {
    const auto url = valueParsersParseURL(value);
    if (!url) return refuse();
    std::string_view path = url->path;
    while (HasPrefix(path, "/")) path.remove_prefix(1);
    while (HasSuffix(path, "/")) path.remove_suffix(1);
    const auto segments = Split(path, "/");
    if (segments.size() >= 2) {
      const std::string_view kind = segments[segments.size() - 2];
      if (kind == "tv") ref.category = "TV";
      if (kind == "movie") ref.category = "MOVIE";
      const auto id = valueParsersDecimal(segments.back());
      if (!id || *id <= 0) return refuse();
      ref.id = *id;
      return ref;
    }
  }
  if (HasPrefix(value, "tv/")) {
    value.remove_prefix(3);
    ref.category = "TV";
  } else if (HasPrefix(value, "movie/")) {
    value.remove_prefix(6);
    ref.category = "MOVIE";
  }
  const auto id = valueParsersDecimal(value);
  if (!id || *id <= 0) return refuse();
  ref.id = *id;
  return ref;
}

Result<int64_t> parseIMDbID(std::string_view text) {
  const std::string lowered = ToLower(TrimSpace(text));
  std::string_view value = lowered;
  if (HasPrefix(value, "tt")) value.remove_prefix(2);
  const auto id = valueParsersDecimal(value);
  if (!id || *id < 0) return Errorf("invalid imdb id {}", Quote(text));
  return *id;
}

Result<std::string> parseInfoHash(std::string_view text) {
  std::string hash = ToLower(TrimSpace(text));
  const bool ok = hash.size() == 40 && std::all_of(hash.begin(), hash.end(), [](char c) {
                    return valueParsersIsDigit(c) || (c >= 'a' && c <= 'f');
                  });
  if (!ok) return Errorf("invalid infohash {}", Quote(text));
  return hash;
}

Result<std::string> parseImageHost(std::string_view text) {
  std::string host = ToLower(TrimSpace(text));
  const auto refuse = [&] { return Errorf("invalid imghost {}", Quote(text)); };
  if (!imagehostpolicy::IsUploadHost(host)) return refuse();
  auto registry = trackers::impl::NewRegistry();
  if (!registry || !*registry) return refuse();
  if (!(*registry)->OwnerForImageHost(host).empty()) return refuse();
  return host;
}

Result<std::vector<int64_t>> parseManualFrames(std::string_view text) {
  const auto refuse = [&] { return Errorf("invalid manual_frames {}", Quote(text)); };
  std::vector<int64_t> frames;
  for (std::string_view part : valueParsersCommaParts(text)) {
    const auto frame = valueParsersDecimal(part);
    if (!frame || *frame <= 0) return refuse();
    frames.push_back(*frame);
  }
  if (frames.empty()) return refuse();
  return frames;
}

Result<std::vector<std::string>> parseComparisonPaths(std::string_view text) {
  const auto refuse = [&] { return Errorf("invalid comparison {}", Quote(text)); };
  std::vector<std::string> paths;
  for (std::string_view part : valueParsersCommaParts(text)) {
    auto abs = pathing::filepath::Abs(part);
    if (!abs) return refuse();
    paths.push_back(std::move(*abs));
  }
  if (paths.empty()) return refuse();
  return paths;
}

Result<void> validateComparisonIndex(int64_t index) {
  if (index <= 0) return Errorf("invalid comparison_index {}", index);
  return {};
}

Result<std::string> parseTIKDiscType(std::string_view text) {
  std::string value = ToUpper(TrimSpace(text));
  if (std::find(kValueParsersTIKDiscTypes.begin(), kValueParsersTIKDiscTypes.end(), value) == kValueParsersTIKDiscTypes.end()) {
    return Errorf("invalid disctype {}", Quote(text));
  }
  return value;
}

Result<void> validateMaxPieceSize(int64_t mib) {
  switch (mib) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128:
      return {};
    default:
      return Errorf("invalid max-piece-size {}", mib);
  }
}

Result<CLIAudioTrackSelection> parseCLIAudioTrackSelection(std::string_view text) {
  const std::string value = ToLower(TrimSpace(text));
  if (value == "all" || value == "primary") return CLIAudioTrackSelection{value, {}};
  const auto refuse = [] {
    return Error::New("audio-tracks must be primary, all, or comma-separated one-based ordinals");
  };
  if (value.empty()) return refuse();
  CLIAudioTrackSelection selection{"selected", {}};
  std::set<int64_t> seen;
  for (std::string_view part : Split(value, ",")) {
    const auto ordinal = valueParsersDecimal(TrimSpace(part));
    if (!ordinal || *ordinal < 1) return refuse();
    if (seen.insert(*ordinal).second) selection.ordinals.push_back(*ordinal);
  }
  return selection;
}

Result<std::vector<api::AudioAnalysisVariant>> parseCLIAudioVariants(std::string_view text) {
  const std::string value = ToLower(TrimSpace(text));
  if (value == "both") return std::vector{api::AudioAnalysisVariantWaveform, api::AudioAnalysisVariantSpectrogram};
  if (value == "waveform") return std::vector{api::AudioAnalysisVariantWaveform};
  if (value == "spectrogram") return std::vector{api::AudioAnalysisVariantSpectrogram};
  return Error::New("audio-images must be both, waveform, or spectrogram");
}

std::string pathLastSegment(std::string_view text) {
  std::string_view value = TrimSpace(text);
  while (HasPrefix(value, "/")) value.remove_prefix(1);
  while (HasSuffix(value, "/")) value.remove_suffix(1);
  if (value.empty()) return "";
  const size_t slash = value.rfind('/');
  return std::string(TrimSpace(slash == std::string_view::npos ? value : value.substr(slash + 1)));
}

Result<std::string> parseTrackerIDOverride(std::string_view tracker, std::string_view value) {
  const auto refuse = [&] { return Errorf("invalid {} tracker id {}", tracker, Quote(value)); };
  const std::string_view trimmed = TrimSpace(value);
  if (trimmed.empty()) return refuse();
  const std::string lowered = ToLower(trimmed);
  if (!HasPrefix(lowered, "http://") && !HasPrefix(lowered, "https://")) return std::string(trimmed);
  const auto url = valueParsersParseURL(trimmed);
  if (!url) return refuse();
  std::string_view path = TrimSpace(url->path);
  while (HasSuffix(path, "/")) path.remove_suffix(1);
  const std::string key = ToLower(TrimSpace(tracker));
  std::string id;
  if (key == "hdb" || key == "btn" || key == "ptp") {
    const auto found = valueParsersQueryValue(url->rawQuery, key == "ptp" ? "torrentid" : "id");
    if (found) id = std::string(TrimSpace(*found));
  } else if (key == "bhd") {
    id = pathLastSegment(path);
    const bool torrentPage =
        path.find("/download/") != std::string_view::npos || path.find("/torrents/") != std::string_view::npos;
    const size_t dot = id.rfind('.');
    if (torrentPage && dot != std::string::npos && dot + 1 < id.size()) {
      const std::string_view tail = TrimSpace(std::string_view(id).substr(dot + 1));
      if (!tail.empty()) id = std::string(tail);
    }
  } else {
    id = pathLastSegment(path);
  }
  if (id.empty()) return refuse();
  return id;
}

std::optional<int64_t> parseDecimalInt64(std::string_view text) { return valueParsersDecimal(text); }

}  // namespace strev::cli
