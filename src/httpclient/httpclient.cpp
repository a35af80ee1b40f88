#include "httpclient/httpclient.h"

#include <cstdlib>

#include "base/strings.h"

namespace strev::httpclient {
namespace {

Duration EffectiveTimeout(Duration timeout) { return timeout > Duration::zero() ? timeout : kDefaultTimeout; }

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const URLParts& a, const URLParts& b) {
  return a.Scheme == b.Scheme && a.Host == b.Host && a.Port == b.Port;
}

void dropHeader(Request& request, std::string_view name) {
  std::erase_if(request.Headers, [&](const auto& h) { return EqualFold(h.first, name); });
}

}  // namespace

Client New(Duration timeout) {
  Client client;
  client.Timeout = EffectiveTimeout(timeout);
  return client;
}

Client CloneWithTimeout(const Client* client, Duration timeout) {
  Client copy = client != nullptr ? *client : Client{};
  copy.Timeout = EffectiveTimeout(timeout);
  return copy;
}

std::string Response::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (EqualFold(key, name)) return value;
  }
  return "";
}

Result<Response> Do(const Context& ctx, const Client& client, Request request) {
  const Context bounded = ctx.WithTimeout(EffectiveTimeout(client.Timeout));
  const std::shared_ptr<Transport> transport = client.Transport ? client.Transport : DefaultTransport();
  std::vector<Request> via;
  for (;;) {
    auto sent = transport->RoundTrip(bounded, request);
    if (!sent) return Wrapf(sent.error(), "{} {}", request.Method, request.URL);
    Response response = std::move(*sent);
    const std::string location = response.Header("Location");
    if (!isRedirect(response.Status) || location.empty()) return response;

    auto target = ResolveURL(request.URL, location);
    if (!target) return Wrapf(target.error(), "{} {}: redirect", request.Method, request.URL);
    Request next = request;
    next.URL = *target;
    if (response.Status == 303 || ((response.Status == 301 || response.Status == 302) && request.Method == "POST")) {
      if (next.Method != "HEAD") next.Method = "GET";
      next.Body.clear();
      dropHeader(next, "Content-Type");
      dropHeader(next, "Content-Length");
    }
    auto from = ParseURL(request.URL);
    auto to = ParseURL(next.URL);
    if (!from || !to || !sameOrigin(*from, *to)) {
      dropHeader(next, "Authorization");
      dropHeader(next, "Cookie");
    }
    via.push_back(std::move(request));
    if (client.CheckRedirect) {
      if (auto ok = client.CheckRedirect->Check(next, via); !ok) {
        return Wrapf(ok.error(), "{} {}", via.back().Method, via.back().URL);
      }
    } else if (static_cast<int>(via.size()) >= kMaxRedirects) {
      return Errorf("{} {}: stopped after {} redirects", via.back().Method, via.back().URL, kMaxRedirects);
    }
    request = std::move(next);
  }
}

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool IsLoopbackHost(std::string_view host) {
  std::string h = ToLower(TrimSpace(host));
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h == "localhost" || h == "::1") return true;
  // 127.0.0.0/8 in dotted-quad form.
  auto parts = Split(h, ".");
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (auto p : parts) {
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (std::atoi(std::string(p).c_str()) > 255) return false;
  }
  return true;
}

}  // namespace strev::httpclient
