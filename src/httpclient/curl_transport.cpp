// The libcurl transport and the URL helpers built on libcurl's URL parser.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/strings.h"
#include "httpclient/httpclient.h"

namespace strev::httpclient {
namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  std::string part(CURLUPart which, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, which, &out, flags) != CURLUE_OK || out == nullptr) return "";
    std::string s(out);
    curl_free(out);
    return s;
  }
};

Error urlError(std::string_view url, CURLUcode code) {
  return Errorf("parse URL {}: {}", Quote(url), curl_url_strerror(code));
}

Result<void> setURL(UrlHandle& u, std::string_view url) {
  const std::string text(url);
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return urlError(url, rc);
  const std::string scheme = ToLower(u.part(CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return Errorf("parse URL {}: unsupported scheme", Quote(url));
  if (u.part(CURLUPART_HOST).empty()) return Errorf("parse URL {}: missing host", Quote(url));
  return Ok();
}

struct Exchange {
  const Context* ctx = nullptr;
  Response* response = nullptr;
  size_t limit = 0;
  bool cancelled = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t n = size * count;
  std::string& body = x->response->Body;
  if (x->limit > 0 && body.size() + n > x->limit) {
    body.append(data, x->limit - body.size());
    x->response->BodyTruncated = true;
    return 0;  // stop reading: the rest is not wanted
  }
  body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (HasPrefix(line, "HTTP/")) {
    x->response->Headers.clear();  // a new answer (after 100 Continue, for example)
    return n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    x->response->Headers.emplace_back(std::string(TrimSpace(line.substr(0, colon))),
                                      std::string(TrimSpace(line.substr(colon + 1))));
  }
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  if (x->ctx->Done()) {
    x->cancelled = true;
    return 1;
  }
  return 0;
}

class CurlTransport final : public Transport {
 public:
  Result<Response> RoundTrip(const Context& ctx, const Request& request) override {
    globalInit();
    if (auto err = ctx.Err()) return *err;
    UrlHandle u;
    TRY(setURL(u, request.URL));

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return Error::New("curl: cannot create a request handle");
    CURL* h = easy.get();
    Response response;
    response.URL = request.URL;
    Exchange x{&ctx, &response, request.MaxBodyBytes, false};

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.Headers) {
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers = curl_slist_append(headers, line.c_str());
    }
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);

    curl_easy_setopt(h, CURLOPT_URL, request.URL.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
    if (request.Method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.Method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.Body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    }
    if (auto deadline = ctx.Deadline()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, left.count())));
    }

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_WRITE_ERROR && response.BodyTruncated) {
      // The body limit was reached: the answer up to the limit is what the caller asked for.
    } else if (rc != CURLE_OK) {
      if (x.cancelled || ctx.Done()) {
        if (auto err = ctx.Err()) return *err;
      }
      if (rc == CURLE_OPERATION_TIMEDOUT && ctx.Deadline()) return ErrDeadlineExceeded;
      return Errorf("curl: {}", curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.Status = static_cast<int>(status);
    return response;
  }
};

}  // namespace

std::shared_ptr<Transport> DefaultTransport() {
  static const std::shared_ptr<Transport> transport = std::make_shared<CurlTransport>();
  return transport;
}

Result<URLParts> ParseURL(std::string_view url) {
  globalInit();
  UrlHandle u;
  TRY(setURL(u, url));
  URLParts parts;
  parts.Scheme = ToLower(u.part(CURLUPART_SCHEME));
  parts.Host = ToLower(u.part(CURLUPART_HOST));
  if (parts.Host.size() >= 2 && parts.Host.front() == '[' && parts.Host.back() == ']') {
    parts.Host = parts.Host.substr(1, parts.Host.size() - 2);
  }
  const std::string port = u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.Port = port.empty() ? 0 : std::atoi(port.c_str());
  parts.Path = u.part(CURLUPART_PATH);
  parts.Query = u.part(CURLUPART_QUERY);
  return parts;
}

Result<std::string> ResolveURL(std::string_view base, std::string_view reference) {
  globalInit();
  UrlHandle u;
  TRY(setURL(u, base));
  const std::string ref(reference);
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, ref.c_str(), 0);
  if (rc != CURLUE_OK) return urlError(reference, rc);
  std::string resolved = u.part(CURLUPART_URL);
  TRY(ParseURL(resolved));
  return resolved;
}

Result<std::string> WithQuery(std::string_view url, std::string_view query) {
  globalInit();
  UrlHandle u;
  TRY(setURL(u, url));
  const std::string q(query);
  CURLUcode rc = curl_url_set(u.h, CURLUPART_QUERY, q.empty() ? nullptr : q.c_str(), 0);
  if (rc != CURLUE_OK) return urlError(url, rc);
  return u.part(CURLUPART_URL);
}

}  // namespace strev::httpclient
