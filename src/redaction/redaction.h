// Removal of secrets from text before it is logged, shown, returned in an error or stored
// as a diagnostic.
//
// Three kinds of secret are recognised: values the caller names (known secrets), values
// under a sensitive key (JSON members, URL query parameters, key=value and key: value text,
// cookie and authorization headers), and values that look like secrets (passkeys in
// announce paths, long hexadecimal runs). Every replacement writes kRedacted. All functions
// are pure, never fail and may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace strev::redaction {

inline constexpr std::string_view kRedacted = "[REDACTED]";

// Sensitive key names. A key is sensitive when its canonical form (lower case, without "_",
// "-" and spaces) contains the canonical form of a member, so "key" makes "apikey" and
// "monkey" sensitive. Functions take a pointer: nullptr means DefaultSensitiveKeys(), an
// empty set means that no key is sensitive.
using KeySet = std::vector<std::string>;

// token, passkey, password, auth, cookie, session, csrf, email, username, user, key,
// info_hash, anticsrftoken, torrent_pass, popcron.
const KeySet& DefaultSensitiveKeys();

// The redacted form of `text`. `secrets` are replaced wherever they occur (case-sensitive;
// empty entries are ignored). A text in which nothing is redacted comes back byte for byte;
// a redacted text also loses its terminal escape sequences and control characters other
// than line feed and tab.
std::string RedactValue(std::string_view text, const KeySet* keys = nullptr,
                        std::span<const std::string> secrets = {});

// A redacted copy of a decoded JSON value: members under sensitive keys become the string
// kRedacted, strings are redacted as text (or, when they hold JSON text, as JSON).
// Containers nested deeper than an internal limit are replaced whole by kRedacted.
json::Value RedactPrivateInfo(const json::Value& value, const KeySet* keys = nullptr,
                              std::span<const std::string> secrets = {});

// A top-level bracketed ("{...}" or "[...]") range of a text, in byte offsets; End is exclusive.
struct Block {
  int64_t Start = 0;
  int64_t End = 0;
  friend bool operator==(const Block&, const Block&) = default;
};

// The closed top-level blocks of `text` in text order. Quoted runs (double or single quotes,
// with backslash escapes) hide brackets, also outside any block; a closer that does not match
// the innermost opener is ignored.
std::vector<Block> ExtractJSONBlocks(std::string_view text);

// A shareable page address for a tracker address: http(s) only, without user information,
// fragment and query except the parameters "id", "torrentid" and "hash" (one plain value
// each) and "page=torrent-details"; redacted. Empty when the address is not usable.
std::string TrackerPageURL(std::string_view raw_url);

// `text` made safe to write to a terminal or a line-oriented log: control characters (other
// than tab and one final line feed), DEL, C1 controls, bidirectional formatting controls,
// line and paragraph separators and invalid UTF-8 bytes are written as escapes ("\n", "\r",
// "\x1b", "\u202e", "\xff"), so outside text can neither start a new log line nor drive the
// terminal. Other text, backslashes included, is unchanged.
std::string EscapeTerminalText(std::string_view text);

}  // namespace strev::redaction
