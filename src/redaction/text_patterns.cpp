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
#define STREV_AUTH_SCHEMES "(?:bearer|basic|token|apikey|api-key|digest)\\s+"

const std::vector<std::string>& DefaultCanonicalKeys() {
  static const std::vector<std::string> canonical = [] {
    std::vector<std::string> out;
    for (const std::string& key : DefaultSensitiveKeys()) out.push_back(internal::CanonicalSensitiveKey(key));
    return out;
  }();
  return canonical;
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

// The end of a bracketed value ({...} or [...]) that starts at `start`: after its matching
// closer, brackets inside quoted runs not counted; the end of the text when it is never closed.
size_t BracketValueEnd(std::string_view text, size_t start) {
  int depth = 0;
  char quote = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth == 0) return i + 1;
        break;
      default:
        break;
    }
  }
  return text.size();
}

size_t LineEnd(std::string_view text, size_t start) {
  const size_t end = text.find_first_of("\r\n", start);
  return end == std::string_view::npos ? text.size() : end;
}

bool IsBracketValue(char c) { return c == '{' || c == '['; }

// Whether a key names a list of cookies ("Cookie", "Set-Cookie", "xCookie"): every pair of the
// list is secret, so the value runs to the end of the line.
bool IsCookieKey(std::string_view name) { return HasSuffix(internal::CanonicalSensitiveKey(name), "cookie"); }

bool IsQuotedValue(std::string_view value) {
  if (value.front() == '"' || value.front() == '\'' || IsBracketValue(value.front())) return true;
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
// escaped JSON inside strings), quoted values that are never closed, keys that are glued to
// other text or end in a secret name ("db_password", "1token"), separators written as
// percent-escapes ("passkey%3D..."), bracketed values ({"apikey":{"v":"..."}} in a block
// that does not parse: the whole structure goes) and cookie lists (every pair goes).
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

  const auto inside_covered = [&](size_t at) {
    auto it = covered.upper_bound(at);
    return it != covered.begin() && std::prev(it)->second > at;
  };

  // The last plain run and the last line measured: a value that starts inside one ends where
  // it ends, which keeps long runs of candidates linear.
  size_t plain_start = 0;
  size_t plain_end = 0;
  size_t line_start = 0;
  size_t line_end = 0;
  const auto value_end_of = [&](size_t start, bool cookie) {
    const char c = text[start];
    if (c == '"' || c == '\'' || c == '\\') return ValueEnd(text, start);
    if (IsBracketValue(c)) return BracketValueEnd(text, start);
    if (cookie) {
      if (start < line_start || start >= line_end) {
        line_start = start;
        line_end = std::max(LineEnd(text, start), start + 1);
      }
      return line_end;
    }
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
    if (!internal::IsSecretKeyName(name) && !(quoted_key && internal::IsSensitiveKey(name, keys))) continue;
    if (p.redacted_ahead.Match(subject, sep_end, text.size(), RE2::ANCHOR_START, nullptr, 0)) continue;
    // A structure nested in one already redacted goes with it; measuring it again would
    // cost time in proportion to the nesting.
    if (IsBracketValue(text[value_start]) && inside_covered(value_start)) continue;
    const size_t value_end = value_end_of(value_start, IsCookieKey(name));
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

std::string RedactAuthorizationSchemes(std::string_view text) {
  return ReplaceAll(text, GetPatterns().authorization_scheme,
                    [](std::string& out, std::span<const std::string_view> g) {
                      const std::string_view scheme = g[2];
                      if (EqualFold(scheme, "bearer") || EqualFold(scheme, "basic") || EqualFold(scheme, "token") ||
                          HasPrefix(g[4], "[REDACTED")) {
                        out.append(g[0]);
                        return;
                      }
                      out.append(g[1]);
                      out.append(g[2]);
                      out.append(g[3]);
                      out += kRedacted;
                    });
}

// <input name="passkey" value="..."> and the like: the value of an input element whose name
// is secret.
std::string RedactFormInputs(std::string_view text, const KeySet& keys) {
  const internal::Patterns& p = GetPatterns();
  return ReplaceAll(text, p.input_tag, [&](std::string& out, std::span<const std::string_view> g) {
    const std::string_view tag = g[0];
    std::string_view name;
    std::string_view value;
    re2::StringPiece attr[3];
    const re2::StringPiece subject(tag.data(), tag.size());
    size_t pos = 0;
    while (pos < tag.size() && p.tag_attribute.Match(subject, pos, tag.size(), RE2::UNANCHORED, attr, 3)) {
      const std::string_view which(attr[1].data(), attr[1].size());
      const std::string_view token(attr[2].data(), attr[2].size());
      (EqualFold(which, "name") ? name : value) = token;
      pos = OffsetIn(tag, token) + token.size();
    }
    if (name.empty() || value.empty()) {
      out.append(tag);
      return;
    }
    std::string unquoted(name);
    if (unquoted.front() == '"' || unquoted.front() == '\'') {
      unquoted = unquoted.substr(1, unquoted.size() >= 2 && unquoted.back() == unquoted.front() ? unquoted.size() - 2
                                                                                                 : unquoted.size() - 1);
    }
    if (!internal::IsSecretKeyName(unquoted) && !internal::IsSensitiveKey(unquoted, keys)) {
      out.append(tag);
      return;
    }
    const size_t at = OffsetIn(tag, value);
    out.append(tag.substr(0, at));
    AppendRedactedValue(out, value);
    out.append(tag.substr(at + value.size()));
  });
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
    // Passkeys and tokens in paths may hold "-" and "_" besides letters and digits.
    : announce_before(R"re((?i)/([A-Za-z0-9_-]{10,})(/announce(?:\.php)?))re"),
      // A passkey or token after these paths ends at any character that cannot be part of
      // it, not only at "/", "?" or "#": a glued "&" must not let it through.
      announce_after(R"re((?i)(/announce(?:\.php)?/)([A-Za-z0-9_-]{10,})($|[^A-Za-z0-9_-]))re"),
      api_torrents(R"re((?i)(/api/torrents/)([A-Za-z0-9_-]{10,})($|[^A-Za-z0-9_-]))re"),
      proxy(R"re((?i)(/proxy/)([^/\s?#"]+))re"),
      rss_download(R"re((?i)(/rss/download/[^/\s?#"]+/)([^/\s?#"]+))re"),
      torrent_download(R"re((?i)(/torrents?/download/[^/\s?#".]+\.)([^/\s?#"]+))re"),
      url(R"re((?i)(?:[a-z][a-z0-9+.-]*://|//)[^\s<>"']+)re"),
      userinfo(R"re((?i)(\b[a-z][a-z0-9+.-]*://|//)([^/@\s]+)@)re"),
      query_param(
          R"re((?i)([?&](anti[_-]?csrf[_-]?token|api[_-]?key|api[_-]?token|auth|auth[_-]?key|csrf|info[_-]?hash|k|key|pass|passkey|password|rss[_-]?key|secret|session(?:[_-]?id)?|sig|token|torrent[_-]?pass|uid|user|user[_-]?id|userid)=)(?:\[REDACTED\]|[^&\s,\[\])}"']+))re"),
      quoted_value("(?i)\\b(" STREV_SECRET_KEYS R"re()\b(\s*[:=]\s*)("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'))re"),
      plain_value("(?i)\\b(" STREV_SECRET_KEYS R"re()\b(\s*[:=]\s*)()re" STREV_AUTH_SCHEMES
                  R"re()?([^"'\s,;)\]}]+))re"),
      // Key tokens are bounded in length so that an unclosed quote costs linear time.
      quoted_key_pair(
          R"re((?i)("(?:[^"\\\r\n]|\\.){1,128}"|'(?:[^'\\\r\n]|\\.){1,128}'|\\{1,8}"[^"\\\r\n]{1,128}\\{1,8}"|\b[a-z0-9_][a-z0-9_.-]{0,127})((?:%2[27])?\s{0,64}(?:[:=]|%3[ad])\s{0,64}(?:%2[27])?)()re" STREV_AUTH_SCHEMES
          R"re()?([^\s,;)\]}]))re"),
      redacted_ahead("(?i)(?:" STREV_AUTH_SCHEMES R"re()?\[REDACTED)re"),
      cookie_tail(R"re((?i)(\bcookie\b\s*[:=]\s*\[REDACTED\])(?:[;]\s*[^,\r\n]+)+)re"),
      authorization_tail(R"re((?i)(\bauthorization\b\s*[:=]\s*bearer\s+\[REDACTED\])(?:,\s*[^,\s]+)+)re"),
      authorization_scheme(R"re((?i)(\bauthorization\s*[:=]\s*)([a-z][a-z0-9_.+~-]*)([ \t]+)([^\r\n]+))re"),
      digest_response(R"re((?i)(\bdigest\s[^\r\n]*?\bresponse\s*=\s*)("[^"\r\n]*"?|[^,\s"]+))re"),
      input_tag(R"re((?i)<input\b[^>]*)re"),
      tag_attribute(R"re((?i)\b(name|value)\s*=\s*("[^"]*"?|'[^']*'?|[^\s>"']+))re"),
      long_hex(R"re(\b[a-fA-F0-9]{32,}\b)re") {}

#undef STREV_SECRET_KEYS
#undef STREV_AUTH_SCHEMES

const Patterns& GetPatterns() {
  static const Patterns patterns;
  return patterns;
}

std::string ApplyPatterns(std::string_view normalized, const KeySet& keys, std::span<const std::string> secrets) {
  const Patterns& p = GetPatterns();
  // Credentials whose extent no key=value rule can tell: an authorization header with a
  // scheme other than the three whose credential is one token (Digest parameter lists, API
  // key schemes), the response of a Digest credential, and form inputs named as secrets.
  std::string text = RedactAuthorizationSchemes(normalized);
  text = ReplaceAll(text, p.digest_response, [](std::string& out, std::span<const std::string_view> g) {
    out.append(g[1]);
    AppendRedactedValue(out, g[2]);
  });
  text = RedactFormInputs(text, keys);
  // Pairs whose value cannot belong to a URL (quoted, or after white space) go first: the
  // URL step may swallow their key ("?q=password=" before a quoted value, or a "//" run that
  // fails to parse) and re-encode or replace it, hiding the pair from the later steps.
  text = RedactQuotedValues(text);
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
