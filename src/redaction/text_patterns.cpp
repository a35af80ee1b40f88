// The pattern steps of the redaction: URLs and path secrets, key and value text, headers,
// long hexadecimal runs and known secrets.
#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "base/strings.h"
#include "json/value.h"
#include "redaction/internal/redact.h"
#include "redaction/redaction.h"

namespace strev::redaction {
namespace {

using internal::GetPatterns;
using internal::OffsetIn;
using internal::ReplaceAll;

// Key names of the key=value, key: value and header patterns.
#define STREV_SECRET_KEYS                                                                   \
  "anti[_-]?csrf[_-]?token|api[_-]?key|api[_-]?token|authorization|auth|auth[_-]?key|cookie|" \
  "csrf|passkey|password|rss[_-]?key|secret|session(?:[_-]?id)?|token|torrent[_-]?pass"

// Authorization schemes whose credential follows after white space.
#define STREV_AUTH_SCHEMES "(?:bearer|basic|token)\\s+"

// Canonical key endings that mark a secret in key and value text where the key is longer
// than the names above ("db_password", "access_token", "client-secret").
constexpr std::string_view kSecretKeyEndings[] = {
    "token", "auth", "authkey", "apikey", "authorization", "cookie", "csrf", "passkey",
    "password", "rsskey", "secret", "session", "sessionid", "torrentpass",
};

const std::vector<std::string>& DefaultCanonicalKeys() {
  static const std::vector<std::string> canonical = [] {
    std::vector<std::string> out;
    for (const std::string& key : DefaultSensitiveKeys()) out.push_back(internal::CanonicalSensitiveKey(key));
    return out;
  }();
  return canonical;
}

bool HasSecretKeyEnding(std::string_view key) {
  const std::string canonical = internal::CanonicalSensitiveKey(key);
  return std::any_of(std::begin(kSecretKeyEndings), std::end(kSecretKeyEndings),
                     [&](std::string_view ending) { return HasSuffix(canonical, ending); });
}

// The member name of a key token: "name", 'name', \"name\" or a bare word.
std::string KeyName(std::string_view key) {
  if (key.front() == '"') {
    if (auto decoded = json::Parse(key); decoded.has_value() && decoded->is_string()) return decoded->as_string();
    return std::string(key.substr(1, key.size() - 2));
  }
  if (key.front() == '\'') return std::string(key.substr(1, key.size() - 2));
  if (key.front() == '\\') {
    const size_t open = key.find('"') + 1;
    const size_t close = key.find_last_not_of("\\\"") + 1;
    return std::string(key.substr(open, close > open ? close - open : 0));
  }
  return std::string(key);
}

// Writes the redacted form of a value token: quotes (plain or escaped) stay around the
// replacement; a value that was never closed gets no closing quote.
void AppendRedactedValue(std::string& out, std::string_view value) {
  if (value.front() == '"' || value.front() == '\'') {
    out += value.front();
    out += kRedacted;
    if (value.size() >= 2 && value.back() == value.front()) out += value.back();
  } else if (value.front() == '\\' && value.find('"') != std::string_view::npos) {
    const size_t open = value.find('"') + 1;
    out.append(value.substr(0, open));
    out += kRedacted;
    // Keep the closing \" only when the range ends with it (ranges of several values are
    // merged, and their inner text must go).
    const size_t content_end = value.find_first_of("\\\"", open);
    if (content_end != std::string_view::npos) {
      const std::string_view tail = value.substr(content_end);
      if (tail.size() >= 2 && tail.back() == '"' && tail.find_first_not_of('\\') == tail.size() - 1) out.append(tail);
    }
  } else {
    out += kRedacted;
  }
}

bool IsPlainValueEnd(char c) {
  return c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ',' ||
         c == ';' || c == ')' || c == ']' || c == '}';
}

// The end of the value token that starts at `start`: a quoted string (to its closing
// quote, or the end of the text when it is never closed), an escaped quoted string
// (\"...\") or a plain run.
size_t ValueEnd(std::string_view text, size_t start) {
  const char c = text[start];
  if (c == '"' || c == '\'') {
    for (size_t i = start + 1; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == c) {
        return i + 1;
      }
    }
    return text.size();
  }
  if (c == '\\') {
    size_t i = start;
    while (i < text.size() && text[i] == '\\') ++i;
    if (i < text.size() && text[i] == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '\\' && text[end] != '"') ++end;
      size_t close = end;
      while (close < text.size() && text[close] == '\\') ++close;
      if (close > end && close < text.size() && text[close] == '"') return close + 1;
      return end;
    }
  }
  size_t i = start;
  while (i < text.size() && !IsPlainValueEnd(text[i])) ++i;
  return std::max(i, start + 1);
}

bool IsQuotedValue(std::string_view value) {
  if (value.front() == '"' || value.front() == '\'') return true;
  return value.front() == '\\' && value.find('"') != std::string_view::npos;
}

enum class PairScope {
  kAll,
  // Only pairs whose value cannot be part of a URL: quoted, or after white space.
  kOutsideURLs,
};

// Rewrites "key": value (quoted key) and key=value (bare key) pairs whose key is secret by
// name, or by the sensitive-key set for quoted keys. This catches what the header patterns
// miss: JSON-form members in text that is not parsed as JSON (truncated or malformed bodies,
// escaped JSON inside strings), quoted values that are never closed, and keys that are
// glued to other text or end in a secret name ("db_password", "1token").
//
// Every key candidate is examined, also those inside another pair's key or value token, so
// that a secret pair is found however quotes around it are misaligned (malformed JSON such
// as "token":"passkey":"x", or an apostrophe that opens a quoted run). Values are measured
// here rather than by the pattern, and a plain run is measured once, which keeps long runs
// linear.
std::string RedactKeyValuePairs(std::string_view text, const KeySet& keys, PairScope scope) {
  const internal::Patterns& p = GetPatterns();
  const re2::StringPiece subject(text.data(), text.size());
  re2::StringPiece g[5];
  std::map<size_t, size_t> covered;  // disjoint value ranges to redact: start -> end
  const auto cover = [&](size_t start, size_t end) {
    auto it = covered.lower_bound(start);
    if (it != covered.begin() && std::prev(it)->second >= start) {
      --it;
      start = it->first;
    }
    while (it != covered.end() && it->first <= end) {
      end = std::max(end, it->second);
      it = covered.erase(it);
    }
    covered.emplace(start, end);
  };

  // The last plain run measured: a plain value that starts inside it ends where it ends.
  size_t plain_start = 0;
  size_t plain_end = 0;
  const auto value_end_of = [&](size_t start) {
    const char c = text[start];
    if (c == '"' || c == '\'' || c == '\\') return ValueEnd(text, start);
    if (start >= plain_start && start < plain_end) return plain_end;
    plain_start = start;
    plain_end = ValueEnd(text, start);
    return plain_end;
  };

  size_t pos = 0;
  while (pos < text.size() && p.quoted_key_pair.Match(subject, pos, text.size(), RE2::UNANCHORED, g, 5)) {
    const std::string_view key(g[1].data(), g[1].size());
    const size_t key_start = OffsetIn(text, key);
    const size_t value_start = OffsetIn(text, std::string_view(g[4].data(), g[4].size()));
    const size_t sep_end = OffsetIn(text, std::string_view(g[2].data(), g[2].size())) + g[2].size();
    pos = key_start + 1;

    const bool quoted_key = key.front() == '"' || key.front() == '\'' || key.front() == '\\';
    const std::string name = KeyName(key);
    if (!HasSecretKeyEnding(name) && !(quoted_key && internal::IsSensitiveKey(name, keys))) continue;
    if (p.redacted_ahead.Match(subject, sep_end, text.size(), RE2::ANCHOR_START, nullptr, 0)) continue;
    const size_t value_end = value_end_of(value_start);
    if (scope == PairScope::kOutsideURLs) {
      const bool spaced = text[value_start - 1] == ' ' || text[value_start - 1] == '\t';
      if (!spaced && !IsQuotedValue(text.substr(value_start, value_end - value_start))) continue;
    }
    cover(value_start, value_end);
  }
  if (covered.empty()) return std::string(text);
  std::string out;
  size_t copied = 0;
  for (const auto& [start, end] : covered) {
    out.append(text.substr(copied, start - copied));
    AppendRedactedValue(out, text.substr(start, end - start));
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string RedactQuotedValues(std::string_view text) {
  return ReplaceAll(text, GetPatterns().quoted_value, [](std::string& out, std::span<const std::string_view> g) {
    const std::string_view quoted = g[3];
    out.append(g[1]);
    out.append(g[2]);
    out += quoted.front();
    out += kRedacted;
    out += quoted.back();
  });
}

}  // namespace

namespace internal {

Patterns::Patterns()
    : announce_before(R"re((?i)/([A-Za-z0-9]{10,})(/announce(?:\.php)?))re"),
      // A passkey or token after these paths ends at any character that cannot be part of
      // it, not only at "/", "?" or "#": a glued "&" or "-" must not let it through.
      announce_after(R"re((?i)(/announce(?:\.php)?/)([A-Za-z0-9]{10,})($|[^A-Za-z0-9]))re"),
      api_torrents(R"re((?i)(/api/torrents/)([A-Za-z0-9]{10,})($|[^A-Za-z0-9]))re"),
      proxy(R"re((?i)(/proxy/)([^/\s?#"]+))re"),
      url(R"re((?i)(?:[a-z][a-z0-9+.-]*://|//)[^\s<>"']+)re"),
      userinfo(R"re((?i)(\b[a-z][a-z0-9+.-]*://|//)([^/@\s]+)@)re"),
      query_param(
          R"re((?i)([?&](anti[_-]?csrf[_-]?token|api[_-]?key|api[_-]?token|auth|auth[_-]?key|csrf|info[_-]?hash|key|passkey|password|rss[_-]?key|secret|session(?:[_-]?id)?|token|torrent[_-]?pass|uid|user|user[_-]?id|userid)=)(?:\[REDACTED\]|[^&\s,\[\])}"']+))re"),
      quoted_value("(?i)\\b(" STREV_SECRET_KEYS R"re()\b(\s*[:=]\s*)("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'))re"),
      plain_value("(?i)\\b(" STREV_SECRET_KEYS R"re()\b(\s*[:=]\s*)()re" STREV_AUTH_SCHEMES
                  R"re()?([^"'\s,;)\]}]+))re"),
      // Key tokens are bounded in length so that an unclosed quote costs linear time.
      quoted_key_pair(
          R"re((?i)("(?:[^"\\\r\n]|\\.){1,128}"|'(?:[^'\\\r\n]|\\.){1,128}'|\\{1,8}"[^"\\\r\n]{1,128}\\{1,8}"|\b[a-z0-9_][a-z0-9_.-]{0,127})(\s{0,64}[:=]\s{0,64})()re" STREV_AUTH_SCHEMES
          R"re()?([^\s,;)\]}\[{]))re"),
      redacted_ahead("(?i)(?:" STREV_AUTH_SCHEMES R"re()?\[REDACTED)re"),
      cookie_tail(R"re((?i)(\bcookie\b\s*[:=]\s*\[REDACTED\])(?:[;]\s*[^,\r\n]+)+)re"),
      authorization_tail(R"re((?i)(\bauthorization\b\s*[:=]\s*bearer\s+\[REDACTED\])(?:,\s*[^,\s]+)+)re"),
      long_hex(R"re(\b[a-fA-F0-9]{32,}\b)re") {}

#undef STREV_SECRET_KEYS
#undef STREV_AUTH_SCHEMES

const Patterns& GetPatterns() {
  static const Patterns patterns;
  return patterns;
}

std::string ApplyPatterns(std::string_view normalized, const KeySet& keys, std::span<const std::string> secrets) {
  const Patterns& p = GetPatterns();
  // Pairs whose value cannot belong to a URL (quoted, or after white space) go first: the
  // URL step may swallow their key ("?q=password=" before a quoted value, or a "//" run that
  // fails to parse) and re-encode or replace it, hiding the pair from the later steps.
  std::string text = RedactQuotedValues(normalized);
  text = RedactKeyValuePairs(text, keys, PairScope::kOutsideURLs);
  // Path secrets too: a word glued after "/announce" can read as a URL scheme, and the URL
  // step would then replace "announce" before the path patterns see it.
  text = RedactURLPath(text);

  text = ReplaceAll(text, p.url, [&](std::string& out, std::span<const std::string_view> g) {
    out += RedactURL(g[0], keys, secrets);
  });
  text = RedactURLPath(text);
  text = ReplaceAll(text, p.userinfo, [](std::string& out, std::span<const std::string_view> g) {
    out.append(g[1]);
    out += kRedacted;
    out += '@';
  });
  text = ReplaceAll(text, p.query_param, [](std::string& out, std::span<const std::string_view> g) {
    out.append(g[1]);
    out += kRedacted;
  });
  text = RedactQuotedValues(text);
  text = ReplaceAll(text, p.plain_value, [](std::string& out, std::span<const std::string_view> g) {
    if (EqualFold(g[4], "[REDACTED") || EqualFold(g[4], kRedacted)) {
      out.append(g[0]);
      return;
    }
    out.append(g[1]);
    out.append(g[2]);
    out.append(g[3]);
    out += kRedacted;
  });
  text = RedactKeyValuePairs(text, keys, PairScope::kAll);
  text = ReplaceAll(text, p.cookie_tail, [](std::string& out, std::span<const std::string_view> g) {
    out.append(g[1]);
  });
  text = ReplaceAll(text, p.authorization_tail, [](std::string& out, std::span<const std::string_view> g) {
    out.append(g[1]);
  });
  text = ReplaceAll(text, p.long_hex, [](std::string& out, std::span<const std::string_view>) { out += kRedacted; });
  return RedactKnownSecrets(text, secrets);
}

std::string RedactKnownSecrets(std::string_view text, std::span<const std::string> secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    if (secret.empty() || out.find(secret) == std::string::npos) continue;
    std::string replaced;
    size_t from = 0;
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, from)) {
      replaced.append(out, from, at - from);
      replaced += kRedacted;
      from = at + secret.size();
    }
    replaced.append(out, from);
    out = std::move(replaced);
  }
  return out;
}

std::string CanonicalSensitiveKey(std::string_view key) {
  const std::string lowered = ToLower(TrimSpace(NormalizeSecretText(key)));
  std::string out;
  out.reserve(lowered.size());
  for (char c : lowered) {
    if (c != '_' && c != '-' && c != ' ') out += c;
  }
  return out;
}

bool IsSensitiveKey(std::string_view key, const KeySet& keys) {
  if (keys.empty()) return false;
  const std::string canonical = CanonicalSensitiveKey(key);
  if (&keys == &DefaultSensitiveKeys()) {
    return std::any_of(DefaultCanonicalKeys().begin(), DefaultCanonicalKeys().end(),
                       [&](const std::string& member) { return canonical.find(member) != std::string::npos; });
  }
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& member) {
    return canonical.find(CanonicalSensitiveKey(member)) != std::string::npos;
  });
}

}  // namespace internal

const KeySet& DefaultSensitiveKeys() {
  static const KeySet keys = {"token", "passkey",  "password", "auth", "cookie",    "session",       "csrf",
                              "email", "username", "user",     "key",  "info_hash", "anticsrftoken", "torrent_pass",
                              "popcron"};
  return keys;
}

}  // namespace strev::redaction
