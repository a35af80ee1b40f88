// The request function and failure classifier shared by every connection test.
#include <openssl/evp.h>

#include <cstdlib>

#include "base/strings.h"
#include "connectiontest/connectiontest.h"
#include "connectiontest/html_notice.h"
#include "connectiontest/internal/exchange.h"
#include "json/value.h"
#include "qbittorrent/errors.h"

namespace strev::connectiontest {

namespace {

constexpr auto kRunBudget = std::chrono::seconds(10);

const char* const kInvalidConfiguration =
    "The connection URL or credentials are invalid. Review the entered settings.";

bool HasHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return true;
  }
  return false;
}

bool JsonFlagsError(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::kBool:
      return v.as_bool();
    case json::Value::Kind::kNumber:
      return std::strtod(v.number_literal().c_str(), nullptr) != 0;
    case json::Value::Kind::kObject:
      return !v.as_object().empty();
    case json::Value::Kind::kArray:
      return !v.as_array().empty();
    case json::Value::Kind::kString:
      return !IsBlank(v.as_string());
    default:
      return false;
  }
}

bool CookieNameByte(unsigned char c) {
  // A token character of RFC 7230.
  if (c <= 0x20 || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}
bool CookieValueByte(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\'; }

}  // namespace

bool CredentialPresent(std::string_view value) {
  return !value.empty() && value != "[REDACTED]" && !value.starts_with("strev-enc:");
}

Outcome RequestFailure(const Context& ctx, const Error& err) {
  if (auto ended = ctx.Err()) {
    if (ended->Is(ErrDeadlineExceeded)) {
      return {"timeout", "The connection test timed out. Check the address, service and proxy availability."};
    }
    return {"canceled", "The connection test was canceled."};
  }
  const auto& text = err.message();
  bool timed_out = err.Is(ErrDeadlineExceeded) || text.find("Timeout was reached") != std::string::npos;
  if (const auto* net = err.As<qbittorrent::NetworkError>(); net && net->timeout) timed_out = true;
  if (const auto* req = err.As<qbittorrent::RequestError>(); req && req->timeout) timed_out = true;
  if (timed_out) {
    return {"timeout", "The connection test timed out. Check the address, service and proxy availability."};
  }
  for (std::string_view tls : {"SSL peer certificate", "SSL certificate problem", "CA cert", "certificate verify",
                               "unknown authority", "self-signed certificate", "self signed certificate"}) {
    if (text.find(tls) != std::string::npos) {
      return {"tls_error",
              "The service certificate could not be verified. Check the certificate and configured TLS options."};
    }
  }
  return {"unreachable", "The service could not be reached. Check its address, service status and proxy settings."};
}

Outcome ClassifyBody(const Context& ctx, std::string_view body) {
  if (auto ended = ctx.Err()) return RequestFailure(ctx, *ended);
  if (auto parsed = json::Parse(body); parsed && parsed->is_object()) {
    bool api_error = false;
    if (const auto* s = parsed->Find("success"); s && s->is_bool() && !s->as_bool()) api_error = true;
    if (const auto* s = parsed->Find("status"); s && s->is_string()) {
      auto status = ToLower(s->as_string());
      api_error |= status == "fail" || status == "error" || status == "failed" || status == "failure";
    }
    for (const char* key : {"error", "errors"}) {
      if (const auto* e = parsed->Find(key); e && JsonFlagsError(*e)) api_error = true;
    }
    if (api_error) {
      return {"remote_error",
              "The service returned an API error response. Check the account's API access, request requirements "
              "and service status."};
    }
    return {};
  }
  if (TrimSpace(body).starts_with('<')) {
    auto verdict = ClassifyHTML(ctx, body);
    if (auto ended = ctx.Err()) return RequestFailure(ctx, *ended);
    if (verdict) return *verdict;
  }
  return {};
}

namespace internal {

Exchange Send(const Context& ctx, const ProbeClient& client, std::string_view method, std::string_view url,
              std::string_view body, const Headers& headers) {
  Exchange x;
  if (!httpclient::ParseURL(url)) {
    x.outcome = {"invalid_configuration", kInvalidConfiguration};
    return x;
  }
  httpclient::Request request;
  request.Method = std::string(method);
  request.URL = std::string(url);
  request.Body = std::string(body);
  request.Headers = headers;
  if (!HasHeader(request.Headers, "Accept")) request.Headers.emplace_back("Accept", "application/json");
  if (!HasHeader(request.Headers, "User-Agent")) {
    request.Headers.emplace_back("User-Agent", "strev/connection-test");
  }
  request.MaxBodyBytes = kResponseLimit + 1;
  auto transport = client.Transport ? client.Transport : httpclient::DefaultTransport();
  auto bounded = ctx.WithTimeout(client.Timeout > Duration::zero() ? client.Timeout : kRunBudget);
  auto answer = transport->RoundTrip(bounded, request);
  if (!answer) {
    x.outcome = RequestFailure(ctx, answer.error());
    return x;
  }
  x.status = answer->Status;
  x.headers = std::move(answer->Headers);
  x.body = std::move(answer->Body);
  x.truncated = answer->BodyTruncated || x.body.size() > kResponseLimit;
  return x;
}

Outcome Judge(const Context& ctx, Exchange& x, bool accept_redirects) {
  if (!x.outcome.code.empty()) return x.outcome;
  int s = x.status;
  if (s == 200 || (accept_redirects && (s == 302 || s == 303))) {
    if (x.truncated) return {"unexpected_response", "The service response exceeded the connection test limit."};
    return ClassifyBody(ctx, x.body);
  }
  if (s == 401) {
    return {"authentication_required",
            "The service returned HTTP 401 (Unauthorized). Check authentication and reverse-proxy access; this "
            "response alone does not identify which credential or layer rejected the request."};
  }
  if (s == 403) {
    return {"access_denied",
            "The service returned HTTP 403 (Forbidden). Check account permissions, IP restrictions, authentication "
            "and proxy access."};
  }
  if (s == 429) return {"rate_limited", "The service returned HTTP 429 (Too Many Requests). Wait before testing again."};
  if (s >= 500 && s <= 599) {
    return {"unavailable", fmt::format("The service or reverse proxy returned HTTP {}. Check service availability "
                                       "and upstream proxy connectivity, then retry.",
                                       s)};
  }
  if (s >= 300 && s <= 399) {
    return {"unexpected_response",
            fmt::format("The service returned HTTP {} (redirect). Check the final service URL, login requirements "
                        "and reverse proxy; connection tests do not follow redirects.",
                        s)};
  }
  return {"unexpected_response",
          fmt::format("The service returned HTTP {}. Check its URL, API version and request permissions.", s)};
}

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace internal

RequestResult Request(const Context& ctx, const ProbeClient& client, std::string_view method, std::string_view url,
                      std::string_view body, const Headers& headers) {
  auto x = internal::Send(ctx, client, method, url, body, headers);
  auto verdict = internal::Judge(ctx, x, false);
  if (!verdict.code.empty()) return {"", verdict.code, verdict.message};
  return {std::move(x.body), "", ""};
}

Outcome SubmitLogin(const Context& ctx, const ProbeClient& client, std::string_view url,
                    const std::vector<std::pair<std::string, std::string>>& form) {
  std::string body;
  for (const auto& [k, v] : form) {
    if (!body.empty()) body += "&";
    body += httpclient::QueryEscape(k) + "=" + httpclient::QueryEscape(v);
  }
  auto x = internal::Send(ctx, client, "POST", url, body,
                          {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", "strev"}});
  return internal::Judge(ctx, x, true);
}

Headers CookieHeaders(const std::map<std::string, std::string>& cookies) {
  std::string line;
  for (const auto& [name, value] : cookies) {
    if (IsBlank(name) || IsBlank(value)) continue;
    std::string n, v;
    for (unsigned char c : name) {
      if (CookieNameByte(c)) n.push_back(static_cast<char>(c));
    }
    for (unsigned char c : value) {
      if (CookieValueByte(c)) v.push_back(static_cast<char>(c));
    }
    if (n.empty()) continue;
    if (v.find_first_of(" ,") != std::string::npos) v = "\"" + v + "\"";
    if (!line.empty()) line += "; ";
    line += n + "=" + v;
  }
  Headers out;
  if (!line.empty()) out.emplace_back("Cookie", line);
  out.emplace_back("User-Agent", "strev");
  return out;
}

Outcome Run(const Context& ctx, const Probe& probe, const Options& options) {
  auto bounded = ctx.WithTimeout(kRunBudget);
  ProbeClient client;
  client.Transport = options.Transport ? options.Transport : httpclient::DefaultTransport();
  client.Timeout = kRunBudget;
  auto out = probe(bounded, client);
  bounded.Cancel();
  return out;
}

}  // namespace strev::connectiontest
