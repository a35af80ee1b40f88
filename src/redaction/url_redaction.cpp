// Redaction inside URLs: user information, path secrets, sensitive query parameters and
// fragments, and the reduction of tracker addresses to shareable page links.
#include <array>
#include <string>

#include "base/strings.h"
#include "redaction/internal/redact.h"
#include "redaction/internal/url.h"
#include "redaction/redaction.h"

namespace strev::redaction {
namespace {

using internal::GetPatterns;
using internal::ReplaceAll;

size_t CountOf(std::string_view text, std::string_view sub) {
  if (sub.empty()) return 0;
  size_t n = 0;
  for (size_t at = text.find(sub); at != std::string_view::npos; at = text.find(sub, at + sub.size())) ++n;
  return n;
}

std::string ReplaceEvery(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

bool HasSecrets(std::span<const std::string> secrets) {
  for (const std::string& s : secrets) {
    if (!s.empty()) return true;
  }
  return false;
}

bool IsUnreservedText(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
    if (!ok) return false;
  }
  return true;
}

// Query parameters whose names are too short to be secret words elsewhere: a tracker's "pass",
// a signature "sig" and a key "k".
bool IsSecretParameterName(std::string_view name) {
  return EqualFold(name, "pass") || EqualFold(name, "sig") || EqualFold(name, "k");
}

// Brackets of kRedacted come out of the URL serialisation percent-encoded.
const std::string& EscapedRedacted() {
  static const std::string escaped = internal::QueryEscape(kRedacted);
  return escaped;
}

}  // namespace

namespace internal {

std::string RedactURLPath(std::string_view path) {
  const Patterns& p = GetPatterns();
  std::string out = ReplaceAll(path, p.announce_before, [](std::string& o, std::span<const std::string_view> g) {
    o += '/';
    o += kRedacted;
    o.append(g[2]);
  });
  out = ReplaceAll(out, p.announce_after, [](std::string& o, std::span<const std::string_view> g) {
    o.append(g[1]);
    o += kRedacted;
    o.append(g[3]);
  });
  out = ReplaceAll(out, p.api_torrents, [](std::string& o, std::span<const std::string_view> g) {
    o.append(g[1]);
    o += kRedacted;
    o.append(g[3]);
  });
  out = ReplaceAll(out, p.proxy, [](std::string& o, std::span<const std::string_view> g) {
    o.append(g[1]);
    o += kRedacted;
  });
  for (const RE2* download : {&p.rss_download, &p.torrent_download}) {
    out = ReplaceAll(out, *download, [](std::string& o, std::span<const std::string_view> g) {
      o.append(g[1]);
      o += kRedacted;
    });
  }
  return out;
}

std::optional<std::string> RedactURLValues(std::string_view raw, const KeySet& keys,
                                           std::span<const std::string> secrets) {
  if (raw.empty()) return std::string();
  QueryValues values;
  if (!ParseQuery(raw, values)) return std::nullopt;

  // A known secret that the parameters do not account for spans a parameter boundary;
  // re-encoding parameter by parameter would miss it.
  const std::string unescaped = QueryUnescape(raw).value_or(std::string(raw));
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    long remaining = static_cast<long>(CountOf(unescaped, secret));
    for (const auto& [name, list] : values) {
      remaining -= static_cast<long>(CountOf(name, secret) * list.size());
      for (const std::string& v : list) remaining -= static_cast<long>(CountOf(v, secret));
    }
    if (remaining > 0) return std::nullopt;
  }

  QueryValues redacted;
  for (const auto& [name, list] : values) {
    std::string new_name = RedactNested(name, keys, secrets);
    // A name that held a secret itself (a nested address whose last parameter is secret)
    // hands its value to that parameter.
    if (IsSensitiveKey(name, keys) || IsSecretKeyName(name) || IsSecretParameterName(name) || new_name != name) {
      redacted[new_name] = {std::string(kRedacted)};
      continue;
    }
    auto& out = redacted[new_name];
    for (const std::string& v : list) out.push_back(RedactNested(v, keys, secrets));
  }
  return EncodeQuery(redacted);
}

size_t URLSecretCount(const URL& url, std::string_view secret) {
  size_t n = CountOf(url.path, secret);
  if (auto query = QueryUnescape(url.raw_query)) n += CountOf(*query, secret);
  const std::string& frag = url.fragment;
  if (frag.find('=') == std::string::npos && frag.find('&') == std::string::npos) {
    return n + CountOf(frag, secret);
  }
  QueryValues values;
  (void)ParseQuery(ReplaceEvery(frag, ";", "%3B"), values);
  if (auto decoded = PathUnescape(EncodeQuery(values))) n += CountOf(*decoded, secret);
  for (const auto& [name, list] : values) {
    n += CountOf(name, secret);
    for (const std::string& v : list) n += CountOf(v, secret);
  }
  return n;
}

std::string RedactURL(std::string_view raw_match, const KeySet& keys, std::span<const std::string> secrets) {
  // Known secrets go first: parsing lower-cases the scheme, which a secret glued to the
  // front of "https://" would otherwise become part of.
  const std::string replaced = RedactKnownSecrets(raw_match, secrets);
  const std::string_view match = replaced;
  size_t cut = match.size();
  while (cut > 0 && std::string_view(".,;:)").find(match[cut - 1]) != std::string_view::npos) --cut;
  std::string suffix(match.substr(cut));
  auto url = ParseURL(match.substr(0, cut));
  if (!url || url->host.empty()) return std::string(kRedacted) + suffix;

  // Trailing punctuation belongs to the URL when a known secret needs it.
  if (!suffix.empty() && HasSecrets(secrets)) {
    if (auto whole = ParseURL(match)) {
      for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        if (URLSecretCount(*whole, secret) > URLSecretCount(*url, secret)) {
          url = std::move(whole);
          suffix.clear();
          break;
        }
      }
    }
  }

  if (url->user) url->user = Userinfo{.username = std::string(kRedacted)};
  // Decoded parts are redacted as text: once re-encoded, a "key=value" or a URL inside them
  // would be invisible to the steps that follow.
  url->path = RedactNested(RedactURLPath(RedactKnownSecrets(url->path, secrets)), keys, secrets);
  url->raw_path.clear();
  url->raw_query = RedactURLValues(url->raw_query, keys, secrets).value_or(std::string(kRedacted));
  if (url->fragment.find('=') != std::string::npos || url->fragment.find('&') != std::string::npos) {
    std::optional<std::string> fragment;
    if (auto values = RedactURLValues(url->fragment, keys, secrets)) fragment = PathUnescape(*values);
    url->fragment = fragment.value_or(std::string(kRedacted));
  }
  url->fragment = RedactNested(url->fragment, keys, secrets);
  url->raw_fragment.clear();

  // The scheme is written as it stood: parsing lower-cases it, and text glued to the front
  // of "https://" (a secret among it) must not come out altered beyond recognition.
  if (!url->scheme.empty() && EqualFold(match.substr(0, url->scheme.size()), url->scheme)) {
    url->scheme.assign(match.substr(0, url->scheme.size()));
  }
  return ReplaceEvery(url->String(), EscapedRedacted(), kRedacted) + suffix;
}

}  // namespace internal

std::string TrackerPageURL(std::string_view raw_url) {
  auto url = internal::ParseURL(TrimSpace(raw_url));
  if (!url || url->host.empty() || (url->scheme != "http" && url->scheme != "https")) return "";

  internal::QueryValues kept;
  internal::QueryValues query;
  if (internal::ParseQuery(url->raw_query, query)) {
    for (const char* name : {"id", "torrentid", "hash"}) {
      auto it = query.find(name);
      if (it != query.end() && it->second.size() == 1 && IsUnreservedText(it->second[0])) kept[name] = it->second;
    }
    auto page = query.find("page");
    if (page != query.end() && page->second.size() == 1 && page->second[0] == "torrent-details") {
      kept["page"] = page->second;
    }
  }
  url->raw_query.clear();
  url->fragment.clear();
  url->raw_fragment.clear();
  url->user.reset();
  url->force_query = false;

  // The kept values are added after redaction: a torrent hash is what the link is for.
  std::string out = RedactValue(url->String());
  if (!kept.empty()) {
    out += '?';
    out += internal::EncodeQuery(kept);
  }
  return out;
}

}  // namespace strev::redaction
