// A loopback HTTP server for tests: handlers are set per path, every request is recorded, and
// the server listens on 127.0.0.1 at a port of its own choosing until it is destroyed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct SeenRequest {
  std::string method, path, query;  // query: the raw text after "?"
  std::map<std::string, std::string> params;  // decoded query parameters
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
  }
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::map<std::string, std::string> headers;
};

class LoopbackServer {
 public:
  using Handler = std::function<Answer(const SeenRequest&)>;
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // An unrouted path answers 404.
  void Route(const std::string& path, Handler handler);
  std::string BaseURL() const;  // "http://127.0.0.1:<port>"
  int Port() const { return port_; }
  std::vector<SeenRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace test_support
