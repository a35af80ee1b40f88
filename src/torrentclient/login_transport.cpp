#include "torrentclient/login_transport.h"

#include "base/strings.h"

namespace strev::torrentclient {

Result<qbittorrent::HttpResponse> QbitLoginValidatingTransport::RoundTrip(const Context& ctx,
                                                                         const qbittorrent::HttpRequest& request) {
  auto answer = base_->RoundTrip(ctx, request);
  if (!answer) return std::unexpected(Wrap(answer.error(), "qbit HTTP request"));
  if (!HasSuffix(qbittorrent::ParseUrl(request.url).path, "/api/v2/auth/login") || answer->status != 200) {
    return answer;
  }
  // The transport below has read the whole body already; the limit still refuses anything
  // that is not a short login answer.
  if (answer->body.size() > kQbitLoginResponseLimit) {
    return std::unexpected(Error::New("qbit login response exceeds limit"));
  }
  if (answer->body != "Ok.") return std::unexpected(Error::New("qbit login response was not successful"));
  return answer;
}

void InstallQbitLoginValidation(qbittorrent::HttpClient& http) {
  auto base = http.transport ? http.transport : qbittorrent::NewCurlTransport({.timeout = http.timeout});
  http.transport = std::make_shared<QbitLoginValidatingTransport>(std::move(base));
}

}  // namespace strev::torrentclient
