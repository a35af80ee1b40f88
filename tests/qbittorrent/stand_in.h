// A loopback stand-in for a qBittorrent Web UI: routes are set per test, every request is
// logged, and the server listens on 127.0.0.1 at a port of its own choosing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qbittorrent_test_support {

struct SeenRequest {
  std::string method, path, body, authorization, cookie, content_type;
  std::string query;  // raw query text
  std::map<std::string, std::string> parts;           // multipart fields by name
  std::map<std::string, std::string> part_filenames;  // multipart file names by field name
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain; charset=UTF-8";
  std::vector<std::string> set_cookies;
};

class StandIn {
 public:
  using Handler = std::function<Answer(const SeenRequest&)>;
  StandIn();
  ~StandIn();
  // Routes by path (e.g. "/api/v2/auth/login"); an unrouted path answers 404.
  void Route(const std::string& path, Handler handler);
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>"
  int Port() const { return port_; }
  std::vector<SeenRequest> Requests() const;
  int Count(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// The socket listens once the constructor returns: early connections wait in its backlog.
// A port on 127.0.0.1 that nothing listens on (bound and closed again).
int ClosedPort();

}  // namespace qbittorrent_test_support
