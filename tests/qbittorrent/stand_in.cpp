#include "qbittorrent/stand_in.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <chrono>
#include <thread>

namespace qbittorrent_test_support {

struct StandIn::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mu;  // guards routes and seen
  std::map<std::string, Handler> routes;
  std::vector<SeenRequest> seen;
};

StandIn::StandIn() : impl_(std::make_unique<Impl>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.method, req.path, req.body, req.get_header_value("Authorization"),
                     req.get_header_value("Cookie"), req.get_header_value("Content-Type"), ""};
    if (auto q = req.target.find('?'); q != std::string::npos) seen.query = req.target.substr(q + 1);
    for (const auto& [name, file] : req.files) {
      seen.parts[name] = file.content;
      seen.part_filenames[name] = file.filename;
    }
    Handler handler;
    {
      std::lock_guard lock(impl_->mu);
      impl_->seen.push_back(seen);
      if (auto it = impl_->routes.find(req.path); it != impl_->routes.end()) handler = it->second;
    }
    Answer answer = handler ? handler(seen) : Answer{404, "Not Found"};
    res.status = answer.status;
    for (const auto& c : answer.set_cookies) res.headers.emplace("Set-Cookie", c);
    if (!answer.body.empty() || answer.status != 204) res.set_content(answer.body, answer.content_type.c_str());
  };
  impl_->server.Get(".*", handle);
  impl_->server.Post(".*", handle);
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

StandIn::~StandIn() {
  // stop() only ends a loop that is running: a stand-in that goes before its thread reached
  // the accept loop would otherwise leave the loop waiting for ever.
  for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->server.stop();
  impl_->thread.join();
}

void StandIn::Route(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[path] = std::move(handler);
}

std::string StandIn::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<SeenRequest> StandIn::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

int StandIn::Count(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  int n = 0;
  for (const auto& r : impl_->seen) n += r.path == path;
  return n;
}

int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace qbittorrent_test_support
