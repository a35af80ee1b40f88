#include "redaction/internal/url.h"

#include <algorithm>

namespace strev::redaction::internal {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned char Unhex(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ContainsCTLByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

// Accepts "" or ":" followed by digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Characters that may stand unescaped in user information.
bool ValidUserinfo(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

bool ValidEncoded(std::string_view s, Encoding mode) {
  for (char ch : s) {
    switch (ch) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

std::optional<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!ValidOptionalPort(host.substr(close + 1))) return std::nullopt;
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = Unescape(host.substr(0, zone), Encoding::kHost);
      auto h2 = Unescape(host.substr(zone, close - zone), Encoding::kZone);
      auto h3 = Unescape(host.substr(close), Encoding::kHost);
      if (!h1 || !h2 || !h3) return std::nullopt;
      return *h1 + *h2 + *h3;
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) return std::nullopt;
  }
  return Unescape(host, Encoding::kHost);
}

bool ParseAuthority(std::string_view authority, URL& url) {
  const size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return false;
  url.host = std::move(*host);
  if (at == std::string_view::npos) return true;
  const std::string_view info = authority.substr(0, at);
  if (!ValidUserinfo(info)) return false;
  Userinfo user;
  const size_t colon = info.find(':');
  auto name = Unescape(info.substr(0, colon), Encoding::kUserPassword);
  if (!name) return false;
  user.username = std::move(*name);
  if (colon != std::string_view::npos) {
    auto password = Unescape(info.substr(colon + 1), Encoding::kUserPassword);
    if (!password) return false;
    user.password = std::move(*password);
    user.password_set = true;
  }
  url.user = std::move(user);
  return true;
}

// Splits a leading scheme off; false only for a text that begins with ":".
bool SplitScheme(std::string_view raw, std::string& scheme, std::string_view& rest) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return false;
      scheme.assign(raw.substr(0, i));
      std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                     [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; });
      rest = raw.substr(i + 1);
      return true;
    }
    break;
  }
  rest = raw;
  return true;
}

}  // namespace

bool ShouldEscape(unsigned char c, Encoding mode) {
  if (IsAlnum(c)) return false;
  if (mode == Encoding::kHost || mode == Encoding::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        case Encoding::kPath: return c == '?';
        case Encoding::kPathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        case Encoding::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Encoding::kQueryComponent: return true;
        case Encoding::kFragment: return false;
        default: break;
      }
      break;
    default:
      break;
  }
  if (mode == Encoding::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*': return false;
      default: break;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Encoding mode) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' && mode == Encoding::kQueryComponent) {
      out += '+';
    } else if (ShouldEscape(c, mode)) {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view s, Encoding mode) {
  const bool host_like = mode == Encoding::kHost || mode == Encoding::kZone;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return std::nullopt;
      const std::string_view escape = s.substr(i, 3);
      if (mode == Encoding::kHost && Unhex(s[i + 1]) < 8 && escape != "%25") return std::nullopt;
      if (mode == Encoding::kZone) {
        const auto v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        if (escape != "%25" && v != ' ' && ShouldEscape(v, Encoding::kHost)) return std::nullopt;
      }
      i += 3;
      continue;
    }
    if (host_like && c < 0x80 && c != '+' && ShouldEscape(c, mode)) return std::nullopt;
    ++i;
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && mode == Encoding::kQueryComponent) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Userinfo::String() const {
  std::string s = Escape(username, Encoding::kUserPassword);
  if (password_set) {
    s += ':';
    s += Escape(password, Encoding::kUserPassword);
  }
  return s;
}

std::string URL::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path, Encoding::kPath)) {
    auto decoded = Unescape(raw_path, Encoding::kPath);
    if (decoded && *decoded == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path, Encoding::kPath);
}

std::string URL::EscapedFragment() const {
  if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Encoding::kFragment)) {
    auto decoded = Unescape(raw_fragment, Encoding::kFragment);
    if (decoded && *decoded == fragment) return raw_fragment;
  }
  return Escape(fragment, Encoding::kFragment);
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || user) {
      if (!(omit_host && host.empty() && !user)) {
        if (!host.empty() || !path.empty() || user) out += "//";
        if (user) {
          out += user->String();
          out += '@';
        }
        if (!host.empty()) out += Escape(host, Encoding::kHost);
      }
    }
    const std::string escaped_path = EscapedPath();
    if (!escaped_path.empty() && escaped_path[0] != '/' && !host.empty()) out += '/';
    if (out.empty()) {
      // A colon in the first segment would read back as a scheme.
      const std::string_view segment = std::string_view(escaped_path).substr(0, escaped_path.find('/'));
      if (segment.find(':') != std::string_view::npos) out += "./";
    }
    out += escaped_path;
  }
  if (force_query || !raw_query.empty()) {
    out += '?';
    out += raw_query;
  }
  if (!fragment.empty()) {
    out += '#';
    out += EscapedFragment();
  }
  return out;
}

std::optional<URL> ParseURL(std::string_view raw) {
  const size_t hash = raw.find('#');
  const std::string_view main = raw.substr(0, hash);
  if (ContainsCTLByte(main)) return std::nullopt;

  URL url;
  if (main == "*") {
    url.path = "*";
  } else {
    std::string_view rest;
    if (!SplitScheme(main, url.scheme, rest)) return std::nullopt;
    if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
      url.force_query = true;
      rest.remove_suffix(1);
    } else if (const size_t q = rest.find('?'); q != std::string_view::npos) {
      url.raw_query.assign(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }
    bool opaque = false;
    if (rest.empty() || rest[0] != '/') {
      if (!url.scheme.empty()) {
        url.opaque.assign(rest);
        opaque = true;
      } else if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
        return std::nullopt;
      }
    }
    if (!opaque) {
      const bool starts_authority = rest.starts_with("//");
      if (starts_authority && (!url.scheme.empty() || !rest.starts_with("///"))) {
        std::string_view authority = rest.substr(2);
        rest = {};
        if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
          rest = authority.substr(slash);
          authority = authority.substr(0, slash);
        }
        if (!ParseAuthority(authority, url)) return std::nullopt;
      } else if (!url.scheme.empty() && rest.starts_with("/")) {
        url.omit_host = true;
      }
      auto path = Unescape(rest, Encoding::kPath);
      if (!path) return std::nullopt;
      url.path = std::move(*path);
      if (Escape(url.path, Encoding::kPath) != rest) url.raw_path.assign(rest);
    }
  }

  if (hash != std::string_view::npos) {
    const std::string_view frag = raw.substr(hash + 1);
    if (!frag.empty()) {
      auto decoded = Unescape(frag, Encoding::kFragment);
      if (!decoded) return std::nullopt;
      url.fragment = std::move(*decoded);
      if (Escape(url.fragment, Encoding::kFragment) != frag) url.raw_fragment.assign(frag);
    }
  }
  return url;
}

bool ParseQuery(std::string_view query, QueryValues& out) {
  bool ok = true;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      ok = false;
      continue;
    }
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    auto name = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!name || !value) {
      ok = false;
      continue;
    }
    out[std::move(*name)].push_back(std::move(*value));
  }
  return ok;
}

std::string EncodeQuery(const QueryValues& values) {
  std::string out;
  for (const auto& [name, list] : values) {
    const std::string escaped = QueryEscape(name);
    for (const std::string& value : list) {
      if (!out.empty()) out += '&';
      out += escaped;
      out += '=';
      out += QueryEscape(value);
    }
  }
  return out;
}

}  // namespace strev::redaction::internal
