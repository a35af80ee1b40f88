// A transport that checks qBittorrent's login answers before the Web API client sees them:
// a 200 answer of the login route must be exactly "Ok." within 4,096 bytes. Every other
// request and answer passes unchanged.
#pragma once

#include <memory>

#include "qbittorrent/http.h"

namespace strev::torrentclient {

inline constexpr size_t kQbitLoginResponseLimit = 4096;

class QbitLoginValidatingTransport final : public qbittorrent::RoundTripper {
 public:
  explicit QbitLoginValidatingTransport(std::shared_ptr<qbittorrent::RoundTripper> base) : base_(std::move(base)) {}
  Result<qbittorrent::HttpResponse> RoundTrip(const Context& ctx, const qbittorrent::HttpRequest& request) override;
  void CloseIdleConnections() override { base_->CloseIdleConnections(); }

 private:
  std::shared_ptr<qbittorrent::RoundTripper> base_;
};

// Wraps the client's own transport (or a default one when it has none).
void InstallQbitLoginValidation(qbittorrent::HttpClient& http);

}  // namespace strev::torrentclient
