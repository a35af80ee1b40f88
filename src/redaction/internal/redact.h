// Steps of the redaction that the module's files share. Not for use outside redaction.
#pragma once

#include <re2/re2.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "redaction/internal/url.h"
#include "redaction/redaction.h"

namespace strev::redaction::internal {

// Every pattern, compiled once.
struct Patterns {
  Patterns();
  RE2 announce_before;   // passkey before "/announce"
  RE2 announce_after;    // passkey after "/announce/"
  RE2 api_torrents;      // token after "/api/torrents/"
  RE2 proxy;             // secret after "/proxy/"
  RE2 rss_download;      // key after "/rss/download/<id>/"
  RE2 torrent_download;  // key after "/torrent/download/<id>."
  RE2 url;               // URL finder
  RE2 userinfo;          // user information of a URL
  RE2 query_param;       // sensitive query parameter
  RE2 quoted_value;      // sensitive key, separator, quoted value
  RE2 plain_value;       // sensitive key, separator, optional scheme, plain value
  RE2 quoted_key_pair;   // a quoted or bare key, separator, optional scheme, first value character
  RE2 redacted_ahead;    // anchored: optional scheme and "[REDACTED"
  RE2 cookie_tail;       // cookie pairs after a redacted cookie value
  RE2 authorization_tail;  // items after a redacted bearer token
  RE2 authorization_scheme;  // an authorization header with its scheme and credentials
  RE2 digest_response;   // the response of a Digest credential
  RE2 input_tag;         // an HTML input element (its attributes)
  RE2 tag_attribute;     // name or value attribute of an element
  RE2 long_hex;          // 32 or more hexadecimal digits
};
const Patterns& GetPatterns();

// Calls `fn(out, groups)` for every non-overlapping match from left to right; `fn` appends
// the replacement of the match to `out`. Unmatched groups are null views.
template <class Fn>
std::string ReplaceAll(std::string_view text, const RE2& re, Fn&& fn) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(n));
  std::vector<std::string_view> views(static_cast<size_t>(n));
  std::string out;
  size_t pos = 0;
  size_t copied = 0;
  bool matched = false;
  const re2::StringPiece subject(text.data(), text.size());
  while (pos <= text.size() && re.Match(subject, pos, text.size(), RE2::UNANCHORED, groups.data(), n)) {
    for (int i = 0; i < n; ++i) {
      views[static_cast<size_t>(i)] = groups[static_cast<size_t>(i)].data() == nullptr
                                          ? std::string_view{}
                                          : std::string_view(groups[static_cast<size_t>(i)].data(),
                                                             groups[static_cast<size_t>(i)].size());
    }
    const size_t start = static_cast<size_t>(groups[0].data() - text.data());
    const size_t end = start + groups[0].size();
    out.append(text.substr(copied, start - copied));
    fn(out, std::span<const std::string_view>(views));
    copied = end;
    matched = true;
    pos = end > start ? end : end + 1;
  }
  if (!matched) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Offset of a group view inside the text it was matched in.
inline size_t OffsetIn(std::string_view text, std::string_view part) {
  return static_cast<size_t>(part.data() - text.data());
}

// RedactValue for text found inside text (a JSON string, a decoded URL part); nesting is
// bounded, and text nested too deep is replaced whole.
std::string RedactNested(std::string_view text, const KeySet& keys, std::span<const std::string> secrets);
// Every step after normalisation: URLs, path secrets, key and value text, headers, long
// hexadecimal runs, known secrets.
std::string ApplyPatterns(std::string_view normalized, const KeySet& keys, std::span<const std::string> secrets);

std::string RedactKnownSecrets(std::string_view text, std::span<const std::string> secrets);
// Removes terminal escape sequences, then every control character except line feed and tab,
// and the bidirectional embedding, override and isolate controls. Text without any of them
// is returned unchanged.
std::string NormalizeSecretText(std::string_view text);
// Deletes control characters other than line feed and tab, and the bidirectional controls,
// but keeps the text inside escape sequences.
std::string DeleteControls(std::string_view text);
std::string CanonicalSensitiveKey(std::string_view key);
bool IsSensitiveKey(std::string_view key, const KeySet& keys);
// Whether a key names a secret whatever the key set: its canonical form ends in a secret word
// ("db_password", "client-secret", "c_secure_pass", "pwd", "credentials") or in the name of one
// of the configuration's secret settings ("tmdb_api", "ImgBBAPI", "announce_url").
bool IsSecretKeyName(std::string_view key);

// The rewritten form of one URL-finder match.
std::string RedactURL(std::string_view match, const KeySet& keys, std::span<const std::string> secrets);
// The path patterns (announce before and after, API torrents, proxy) in that order.
std::string RedactURLPath(std::string_view path);
// A raw query with sensitive parameters redacted and known secrets replaced, re-encoded;
// nullopt when the query cannot be parsed or a known secret spans parameters.
std::optional<std::string> RedactURLValues(std::string_view raw, const KeySet& keys,
                                           std::span<const std::string> secrets);
// Occurrences of `secret` in the decoded path, query and fragment of `url`.
size_t URLSecretCount(const URL& url, std::string_view secret);

}  // namespace strev::redaction::internal
