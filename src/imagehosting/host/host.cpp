#include "imagehosting/host/host.h"

#include <re2/re2.h>

#include <map>

#include "base/strings.h"
#include "redaction/internal/url.h"

namespace strev::imagehost {
namespace {

using redaction::internal::ParseURL;
using redaction::internal::URL;

// Each image host's own public domains.
const std::map<std::string, std::string, std::less<>>& HostKeys() {
  static const std::map<std::string, std::string, std::less<>> kKeys = {
      {"ibb.co", "imgbb"},
      {"i.ibb.co", "imgbb"},
      {"pixhost.to", "pixhost"},
      {"pixhost.org", "pixhost"},
      {"imgbox.com", "imgbox"},
      {"imgbox", "imgbox"},
      {"beyondhd.co", "bhd"},
      {"bam.land", "bam"},
      {"onlyimage.org", "onlyimage"},
      {"ptscreens.com", "ptscreens"},
      {"image.passtheima.ge", "passtheimage"},
      {"imgur.com", "imgur"},
      {"postimg.cc", "postimg"},
      {"samaritano.cc", "samaritano"},
      {"sharex.example.tracker", "sharex"},
      {"img.sharex.example.tracker", "sharex"},
      {"kshare.club", "kshare"},
      {"img.pterclub.com", "pterclub"},
      {"s3.pterclub.com", "pterclub"},
      {"yoko.ilikeshots.club", "ilikeshots"},
  };
  return kKeys;
}

constexpr std::string_view kProxyHosts[] = {"wsrv.nl", "wsrv.aither.cc"};
constexpr std::string_view kSourceOnlyHost = "passthepopcorn.me";
constexpr std::string_view kOnlyImageDomain = "onlyimage.org";
constexpr std::string_view kOnlyImageDirect = "img.onlyimage.org";
constexpr std::string_view kImgboxDomain = "imgbox.com";
constexpr std::string_view kPixhostDomains[] = {"pixhost.to", "pixhost.org"};
constexpr std::string_view kSizeInfixDomains[] = {"beyondhd.co", "ptscreens.com", "img.blutopia.cc"};

const RE2& OnlyImagePage() {
  static const RE2 re(R"((?i)^/image/([a-z0-9]+)/?$)");
  return re;
}
const RE2& OnlyImageMedium() {
  static const RE2 re(R"((?i)\.md(\.(?:png|jpe?g|gif|webp|avif|bmp))$)");
  return re;
}
const RE2& ImgboxThumb() {
  static const RE2 re(R"((?i)_t(\.(?:png|jpe?g|gif|webp|avif|bmp))$)");
  return re;
}
const RE2& SizeInfix() {
  static const RE2 re(R"((?i)\.(?:md|th|thumb)(\.(?:png|jpe?g|gif|webp|avif|bmp))$)");
  return re;
}

// The host without port, lower-cased.
std::string HostName(const URL& u) {
  std::string h = u.host;
  if (!h.empty() && h.front() == '[') {
    size_t end = h.find(']');
    h = h.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  } else if (size_t colon = h.rfind(':'); colon != std::string::npos) {
    h = h.substr(0, colon);
  }
  return ToLower(h);
}

bool IsWeb(const URL& u) { return u.scheme == "http" || u.scheme == "https"; }

bool OnDomain(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

bool IsProxy(const URL& u) {
  if (!IsWeb(u)) return false;
  std::string h = HostName(u);
  for (auto p : kProxyHosts) {
    if (OnDomain(h, p)) return true;
  }
  return false;
}

std::string Replace(const std::string& path, const RE2& re, std::string_view rewrite) {
  std::string out = path;
  RE2::Replace(&out, re, re2::StringPiece(rewrite.data(), rewrite.size()));
  return out;
}

std::string normalizeDirectImageURL(URL u, const std::string& text) {
  std::string host = HostName(u);
  std::string id;
  if ((host == kOnlyImageDomain || host == "www." + std::string(kOnlyImageDomain)) &&
      RE2::FullMatch(u.path, OnlyImagePage(), &id)) {
    return "https://" + std::string(kOnlyImageDirect) + "/" + id + ".png";
  }
  if (host == kOnlyImageDirect) {
    std::string path = Replace(u.path, OnlyImageMedium(), "\\1");
    if (EqualFold(path, u.path)) return text;
    u.path = path;
    u.raw_path.clear();
    return u.String();
  }
  std::string imgbox_suffix = "." + std::string(kImgboxDomain);
  if (host.ends_with(imgbox_suffix)) {
    std::string front = host.substr(0, host.size() - imgbox_suffix.size());
    if (front.starts_with("thumbs") &&
        std::all_of(front.begin() + 6, front.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      u.host = "images" + front.substr(6) + imgbox_suffix;
      u.path = Replace(u.path, ImgboxThumb(), "_o\\1");
      u.raw_path.clear();
      return u.String();
    }
  }
  for (auto domain : kPixhostDomains) {
    if (OnDomain(host, domain) && ToLower(u.path).starts_with("/thumbs/")) {
      u.path = "/images/" + u.path.substr(8);
      u.raw_path.clear();
      std::string first = host.substr(0, host.find('.'));
      if (first.size() > 1 && first[0] == 't' &&
          std::all_of(first.begin() + 1, first.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
          host.find('.') != std::string::npos) {
        u.host = "img" + first.substr(1) + host.substr(host.find('.'));
      }
      return u.String();
    }
  }
  for (auto domain : kSizeInfixDomains) {
    if (OnDomain(host, domain)) {
      std::string path = Replace(u.path, SizeInfix(), "\\1");
      if (EqualFold(path, u.path)) return text;
      u.path = path;
      u.raw_path.clear();
      return u.String();
    }
  }
  return text;
}

}  // namespace

bool IsWsrvProxyURL(std::string_view url) {
  auto u = ParseURL(TrimSpace(url));
  return u && IsProxy(*u);
}

std::string WsrvSourceURL(std::string_view url) {
  if (!IsWsrvProxyURL(url)) return "";
  auto u = ParseURL(TrimSpace(url));
  redaction::internal::QueryValues values;
  redaction::internal::ParseQuery(u->raw_query, values);
  auto it = values.find("url");
  if (it == values.end() || it->second.empty()) return "";
  return it->second.front();
}

bool IsSourceOnlyURL(std::string_view url) {
  auto u = ParseURL(TrimSpace(url));
  if (!u || !IsWeb(*u)) return false;
  return IsProxy(*u) || OnDomain(HostName(*u), kSourceOnlyHost);
}

std::string NormalizeRawURL(std::string_view url) {
  std::string text(TrimSpace(url));
  auto u = ParseURL(text);
  if (!u || !IsWeb(*u) || HostName(*u).empty()) return text;
  std::string source = WsrvSourceURL(text);
  if (!source.empty()) {
    auto s = ParseURL(source);
    if (!s) return text;
    if (IsWeb(*s) && !HostName(*s).empty() && !IsProxy(*s)) return normalizeDirectImageURL(*s, source);
    return text;
  }
  return normalizeDirectImageURL(*u, text);
}

std::string DirectImageURL(std::string_view url) {
  std::string out = NormalizeRawURL(url);
  return IsWsrvProxyURL(out) ? "" : out;
}

std::string ExtractHost(std::string_view url) {
  if (TrimSpace(url).empty()) return "";
  std::string target(url);
  if (IsWsrvProxyURL(url)) {
    target = DirectImageURL(url);
    if (target.empty()) return "";
  }
  auto u = ParseURL(target);
  if (!u || u->host.empty()) return "";
  std::string host = ToLower(u->host);
  const auto& keys = HostKeys();
  if (auto it = keys.find(host); it != keys.end()) return it->second;
  if (host.starts_with("www.")) {
    if (auto it = keys.find(host.substr(4)); it != keys.end()) return it->second;
  }
  auto labels = Split(host, ".");
  if (labels.size() >= 2) {
    std::string last_two = std::string(labels[labels.size() - 2]) + "." + std::string(labels.back());
    if (auto it = keys.find(last_two); it != keys.end()) return it->second;
    if (auto it = keys.find(labels[labels.size() - 2]); it != keys.end()) return it->second;
  }
  return host;
}

}  // namespace strev::imagehost
