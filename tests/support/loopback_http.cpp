#include "support/loopback_http.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

namespace test_support {

struct LoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mu;  // guards routes and seen
  std::map<std::string, Handler> routes;
  std::vector<SeenRequest> seen;
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen;
    seen.method = req.method;
    seen.path = req.path;
    seen.body = req.body;
    if (auto q = req.target.find('?'); q != std::string::npos) seen.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.params) seen.params[k] = v;
    for (const auto& [k, v] : req.headers) {
      std::string name = k;
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      seen.headers[name] = v;
    }
    Handler handler;
    {
      std::lock_guard lock(impl_->mu);
      impl_->seen.push_back(seen);
      if (auto it = impl_->routes.find(req.path); it != impl_->routes.end()) handler = it->second;
    }
    Answer answer = handler ? handler(seen) : Answer{404, "not found", "text/plain"};
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k, v);
    res.set_content(answer.body, answer.content_type);
  };
  impl_->server.Get(".*", handle);
  impl_->server.Post(".*", handle);
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // Stopping a server that has not started listening yet would leave the thread listening.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  impl_->server.stop();
  impl_->thread.join();
}

void LoopbackServer::Route(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[path] = std::move(handler);
}

std::string LoopbackServer::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<SeenRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

}  // namespace test_support
