#include "providerid/providerid.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "base/strings.h"

namespace strev::providerid {
namespace {

constexpr std::string_view kMaxInt64 = "9223372036854775807";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// Digit texts of at most 19 digits compared as numbers with the largest signed 64-bit value.
bool FitsInt64(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits.size() < kMaxInt64.size() || (digits.size() == kMaxInt64.size() && digits <= kMaxInt64);
}

// ASCII digits without sign or leading zero, not "0", at most 9223372036854775807.
bool IsCanonicalPositiveDecimal(std::string_view text) {
  return AllDigits(text) && text.front() != '0' && FitsInt64(text);
}

// The parts of an absolute URL that the catalogue rules look at. Parsing follows RFC 3986 as
// common HTTP stacks read it: the fragment is cut at the first "#", the query at the first
// "?", user information ends at the last "@" of the authority and the port follows the last
// ":" of the host.
struct URLParts {
  std::string scheme;
  bool has_user = false;
  std::string host;  // without the port
  std::string port;
  std::string raw_path;  // as written
  std::string path;      // percent-escapes decoded
  std::string raw_query;
  bool force_query = false;  // a lone "?" with nothing after it
};

// Decodes percent-escapes; nothing on a malformed escape.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return std::nullopt;
    out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

std::optional<URLParts> ParseURL(std::string_view raw) {
  const size_t hash = raw.find('#');
  if (hash != std::string_view::npos && !Unescape(raw.substr(hash + 1))) return std::nullopt;
  std::string_view rest = raw.substr(0, hash);
  for (char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }

  URLParts url;
  size_t colon = 0;
  while (colon < rest.size() && (IsAlpha(rest[colon]) || (colon > 0 && (IsDigit(rest[colon]) || rest[colon] == '+' ||
                                                                         rest[colon] == '-' || rest[colon] == '.')))) {
    ++colon;
  }
  if (colon == 0 || colon >= rest.size() || rest[colon] != ':') return std::nullopt;  // no scheme
  url.scheme = ToLower(rest.substr(0, colon));
  rest.remove_prefix(colon + 1);

  if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Only a URL with an authority names a host.
  if (!rest.starts_with("//") || rest.starts_with("///")) return std::nullopt;
  rest.remove_prefix(2);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_user = true;
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) return std::nullopt;  // an IP literal is never the catalogue's host
  if (const size_t port = authority.rfind(':'); port != std::string_view::npos) {
    url.port = std::string(authority.substr(port + 1));
    if (!std::all_of(url.port.begin(), url.port.end(), IsDigit)) return std::nullopt;
    authority = authority.substr(0, port);
  }
  auto host = Unescape(authority);
  auto path = Unescape(rest);
  if (!host || !path) return std::nullopt;
  url.host = std::move(*host);
  url.raw_path = std::string(rest);
  url.path = std::move(*path);
  return url;
}

// Bytes a path may hold as written without being escaped again.
bool PathByteAsWritten(unsigned char c) {
  if (IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c))) return true;
  return std::string_view("-_.~!$&'()*+,;=:@[]%/").find(static_cast<char>(c)) != std::string_view::npos;
}
// Bytes that escaping a decoded path leaves alone.
bool PathByteUnescaped(unsigned char c) {
  if (IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c))) return true;
  return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// The path as written when that is a valid escaped form, else the decoded path escaped.
std::string EscapedPath(const URLParts& url) {
  if (std::all_of(url.raw_path.begin(), url.raw_path.end(),
                  [](char c) { return PathByteAsWritten(static_cast<unsigned char>(c)); })) {
    return url.raw_path;
  }
  std::string out;
  for (char ch : url.path) {
    const auto c = static_cast<unsigned char>(ch);
    if (PathByteUnescaped(c)) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Query parameters by name; nothing when a part is malformed (a ";" or a bad escape).
std::optional<std::map<std::string, std::vector<std::string>>> ParseQuery(std::string_view query) {
  std::map<std::string, std::vector<std::string>> values;
  for (std::string_view pair : Split(query, "&")) {
    if (pair.find(';') != std::string_view::npos) return std::nullopt;
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string key(pair.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    std::replace(key.begin(), key.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    auto k = Unescape(key);
    auto v = Unescape(value);
    if (!k || !v) return std::nullopt;
    values[std::move(*k)].push_back(std::move(*v));
  }
  return values;
}

// The release id of a catalogue URL that parsed and names the catalogue's host.
Result<std::string> ReleaseIDOf(const URLParts& url) {
  std::string_view trimmed = url.path;
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::vector<std::string_view> parts = Split(trimmed, "/");
  if (parts.size() == 3 && (parts[0] == "movies" || parts[0] == "dvd") && IsCanonicalPositiveDecimal(parts[2]) &&
      url.raw_query.empty()) {
    return std::string(parts[2]);
  }
  if (url.path != "/movies/movies.php" && url.path != "/dvd/movies.php") return ErrBlurayReleaseURL;
  const auto query = ParseQuery(url.raw_query);
  if (!query || query->size() != 1) return ErrBlurayReleaseURL;
  const auto& [key, values] = *query->begin();
  if (key != "id" || values.size() != 1 || !IsCanonicalPositiveDecimal(values[0])) return ErrBlurayReleaseURL;
  return values[0];
}

}  // namespace

Result<BlurayRelease> ParseBlurayRelease(std::string_view input) {
  const std::string_view s = TrimSpace(input);
  if (IsCanonicalPositiveDecimal(s)) {
    return BlurayRelease{std::string(s), fmt::format("https://{}/movies/movies.php?id={}", kBlurayHost, s)};
  }
  const auto url = ParseURL(s);
  if (!url || (url->scheme != "https" && url->scheme != "http") || url->has_user || !url->port.empty()) {
    return ErrBlurayReleaseInput;
  }
  if (!EqualFold(url->host, kBlurayDomain) && !EqualFold(url->host, kBlurayHost)) return ErrBlurayReleaseInput;
  std::string id = TRY(ReleaseIDOf(*url));
  std::string page = fmt::format("https://{}{}", kBlurayHost, EscapedPath(*url));
  if (url->force_query || !url->raw_query.empty()) page += "?" + url->raw_query;
  return BlurayRelease{std::move(id), std::move(page)};
}

std::string IMDb::Digits() const {
  if (Number <= 0) return "";
  return fmt::format("{:07d}", Number);
}

std::string IMDb::URL() const {
  const std::string digits = Digits();
  if (digits.empty()) return "";
  return fmt::format("https://{}/title/tt{}", kIMDbHost, digits);
}

int64_t ParseDecimal(std::string_view text) {
  const std::string_view s = TrimSpace(text);
  if (!AllDigits(s) || !FitsInt64(s)) return 0;
  int64_t value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  return value;
}

}  // namespace strev::providerid
