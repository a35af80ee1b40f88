// URL parsing and serialisation with the escaping rules of RFC 3986 as browsers and most
// HTTP stacks apply them: percent-escapes are decoded into Path and Fragment, RawPath and
// RawFragment keep the original spelling only when it differs from the default escaping,
// and the query stays raw. Redaction relies on these exact rules to find secrets in the
// decoded parts and to write the address back without reformatting harmless parts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strev::redaction::internal {

enum class Encoding { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

bool ShouldEscape(unsigned char c, Encoding mode);
std::string Escape(std::string_view s, Encoding mode);
// Decodes percent-escapes (and "+" as space for query components); nullopt on a malformed
// escape or, for hosts, on a character a host may not hold.
std::optional<std::string> Unescape(std::string_view s, Encoding mode);

inline std::string QueryEscape(std::string_view s) { return Escape(s, Encoding::kQueryComponent); }
inline std::optional<std::string> QueryUnescape(std::string_view s) {
  return Unescape(s, Encoding::kQueryComponent);
}
inline std::optional<std::string> PathUnescape(std::string_view s) { return Unescape(s, Encoding::kPathSegment); }

struct Userinfo {
  std::string username;
  std::string password;
  bool password_set = false;
  std::string String() const;
};

struct URL {
  std::string scheme;
  std::string opaque;
  std::optional<Userinfo> user;
  std::string host;
  std::string path;
  std::string raw_path;
  bool omit_host = false;
  bool force_query = false;
  std::string raw_query;
  std::string fragment;
  std::string raw_fragment;

  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  std::string String() const;
};

// nullopt when the text is not a URL (control bytes, bad escapes, bad port, a colon in a
// relative first segment, ...).
std::optional<URL> ParseURL(std::string_view raw);

// Query parameters by name, names in byte order (the order Encode writes them).
using QueryValues = std::map<std::string, std::vector<std::string>>;

// Parses "a=1&b=2". Every well-formed parameter is stored in `out`; false when any part was
// malformed (a ";" separator, a bad escape).
bool ParseQuery(std::string_view query, QueryValues& out);
// "a=1&b=2" with names sorted and names and values query-escaped.
std::string EncodeQuery(const QueryValues& values);

}  // namespace strev::redaction::internal
