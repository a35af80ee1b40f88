// A loopback qBittorrent Web UI for injection tests: it accepts logins, records add requests
// and lists the torrents it was told to hold, with their trackers.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qbittorrent/stand_in.h"

namespace torrentclient_test_support {

using qbittorrent_test_support::Answer;
using qbittorrent_test_support::SeenRequest;
using qbittorrent_test_support::StandIn;

inline const std::string kLoginPath = "/api/v2/auth/login";
inline const std::string kAddPath = "/api/v2/torrents/add";
inline const std::string kInfoPath = "/api/v2/torrents/info";
inline const std::string kTrackersPath = "/api/v2/torrents/trackers";

class FakeQbit {
 public:
  FakeQbit() {
    server.Route(kLoginPath, [this](const SeenRequest&) {
      std::lock_guard lock(mu);
      return login_answer;
    });
    server.Route(kAddPath, [this](const SeenRequest&) {
      std::lock_guard lock(mu);
      if (install_on_add) installed[add_hash] = add_trackers;
      return add_answer;
    });
    server.Route(kInfoPath, [this](const SeenRequest&) {
      std::lock_guard lock(mu);
      std::string body = "[";
      for (const auto& [hash, _] : installed) {
        if (body.size() > 1) body += ",";
        body += R"({"hash":")" + listed_hash(hash) + R"(","name":"x"})";
      }
      return Answer{200, body + "]", "application/json"};
    });
    server.Route(kTrackersPath, [this](const SeenRequest& r) {
      std::lock_guard lock(mu);
      std::string body = "[";
      for (const auto& [hash, trackers] : installed) {
        if (r.query.find(hash) == std::string::npos) continue;
        for (const auto& t : trackers) {
          if (body.size() > 1) body += ",";
          body += R"({"url":")" + t + R"(","status":2})";
        }
      }
      return Answer{200, body + "]", "application/json"};
    });
  }
  std::string BaseUrl() const { return server.BaseUrl(); }
  // The multipart fields of the n-th add request.
  std::map<std::string, std::string> AddFields(size_t n = 0) const {
    size_t seen = 0;
    for (const auto& r : server.Requests()) {
      if (r.path != kAddPath) continue;
      if (seen++ == n) return r.parts;
    }
    return {};
  }

  StandIn server;
  mutable std::mutex mu;  // guards everything below
  Answer login_answer{200, "Ok.", "text/plain", {"SID=abc; path=/"}};
  Answer add_answer{200, "Ok."};
  bool install_on_add = true;
  std::string add_hash;                   // what an add request installs
  std::vector<std::string> add_trackers;  // with these trackers
  std::map<std::string, std::vector<std::string>> installed;
  bool upper_case_hashes = false;

 private:
  std::string listed_hash(const std::string& h) const {
    if (!upper_case_hashes) return h;
    std::string u = h;
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }
};

}  // namespace torrentclient_test_support
