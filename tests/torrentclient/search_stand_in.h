// A loopback qBittorrent Web UI that holds a list of torrents for search tests: it answers
// logins, paged and hash-filtered listings, properties, trackers, exports and rechecks the
// way the Web API v2 does, and logs every request.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qbittorrent/stand_in.h"

namespace torrentclient_test_support {

struct HeldTorrent {
  std::string hash, name, content_path, save_path, state = "stalledUP", tracker, comment, category;
  std::string properties_comment;
  int64_t size = 0, added_on = 0, num_complete = 0;
  double progress = 1;
  std::string bytes;  // the export; empty: the export fails with 409
  std::vector<std::pair<std::string, int>> trackers;  // url, status
};

// Query or form text split into decoded key/value pairs.
inline std::map<std::string, std::string> ParseForm(const std::string& text) {
  auto unescape = [](std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos <= text.size() && !text.empty()) {
    auto amp = text.find('&', pos);
    auto pair = text.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    auto eq = pair.find('=');
    if (!pair.empty()) out[unescape(pair.substr(0, eq))] = eq == std::string::npos ? "" : unescape(pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return out;
}

inline std::string TorrentJson(const HeldTorrent& t) {
  return fmt::format(
      R"({{"hash":"{}","name":"{}","content_path":"{}","save_path":"{}","size":{},"total_size":{},"progress":{},)"
      R"("amount_left":{},"state":"{}","num_complete":{},"num_seeds":0,"tracker":"{}","comment":"{}","category":"{}",)"
      R"("added_on":{}}})",
      t.hash, t.name, t.content_path, t.save_path, t.size, t.size, t.progress, t.progress >= 1 ? 0 : t.size,
      t.state, t.num_complete, t.tracker, t.comment, t.category, t.added_on);
}

class SearchStandIn {
 public:
  using Answer = qbittorrent_test_support::Answer;
  using SeenRequest = qbittorrent_test_support::SeenRequest;

  explicit SearchStandIn(std::string prefix = "") : prefix_(std::move(prefix)) {
    server.Route(prefix_ + "/api/v2/auth/login", [this](const SeenRequest&) {
      std::lock_guard lock(mu);
      return login_answer;
    });
    server.Route(prefix_ + "/api/v2/app/webapiVersion", [](const SeenRequest&) { return Answer{200, "2.8.3"}; });
    server.Route(prefix_ + "/api/v2/torrents/info", [this](const SeenRequest& r) { return Info(ParseForm(r.query)); });
    server.Route(prefix_ + "/api/v2/torrents/search", [this](const SeenRequest& r) {
      auto q = ParseForm(r.query);
      std::lock_guard lock(mu);
      std::string body;
      for (const auto& t : torrents) {
        if (t.name.find(q["search"]) == std::string::npos) continue;
        body += (body.empty() ? "" : ",") + TorrentJson(t);
      }
      return Answer{200, wrap_search ? R"({"torrents":[)" + body + "]}" : "[" + body + "]", "application/json"};
    });
    server.Route(prefix_ + "/api/v2/torrents/properties", [this](const SeenRequest& r) {
      std::lock_guard lock(mu);
      auto* t = Find(ParseForm(r.query)["hash"]);
      if (t == nullptr) return Answer{404, "Not Found"};
      return Answer{200, fmt::format(R"({{"comment":"{}","piece_size":16384}})", t->properties_comment),
                    "application/json"};
    });
    server.Route(prefix_ + "/api/v2/torrents/trackers", [this](const SeenRequest& r) {
      std::lock_guard lock(mu);
      auto* t = Find(ParseForm(r.query)["hash"]);
      if (t == nullptr) return Answer{404, "Not Found"};
      std::string body;
      for (const auto& [url, status] : t->trackers) {
        body += (body.empty() ? "" : ",") + fmt::format(R"({{"url":"{}","status":{}}})", url, status);
      }
      return Answer{200, "[" + body + "]", "application/json"};
    });
    server.Route(prefix_ + "/api/v2/torrents/export", [this](const SeenRequest& r) {
      std::lock_guard lock(mu);
      auto* t = Find(ParseForm(r.query.empty() ? r.body : r.query)["hash"]);
      if (t == nullptr || t->bytes.empty()) return Answer{409, "Conflict"};
      return Answer{200, t->bytes, "application/x-bittorrent"};
    });
    server.Route(prefix_ + "/api/v2/torrents/recheck", [this](const SeenRequest&) {
      std::lock_guard lock(mu);
      rechecks++;
      return Answer{200, ""};
    });
  }

  std::string BaseUrl() const { return server.BaseUrl() + prefix_; }
  int Exports() const { return server.Count(prefix_ + "/api/v2/torrents/export"); }

  qbittorrent_test_support::StandIn server;
  std::mutex mu;  // guards everything below
  Answer login_answer{200, "Ok.", "text/plain", {"SID=abc; path=/"}};
  std::vector<HeldTorrent> torrents;  // listed newest first
  bool wrap_search = false;
  int rechecks = 0;
  // States served to hash-filtered listings once a recheck was asked for, one per listing
  // (the last one stays); the progress goes with it.
  std::deque<std::pair<std::string, double>> recheck_states;
  bool vanish_after_recheck = false;

 private:
  HeldTorrent* Find(const std::string& hash) {
    for (auto& t : torrents) {
      if (t.hash == hash) return &t;
    }
    return nullptr;
  }
  Answer Info(std::map<std::string, std::string> q) {
    std::lock_guard lock(mu);
    std::vector<const HeldTorrent*> list;
    for (auto& t : torrents) {
      if (!q["hashes"].empty() && q["hashes"] != t.hash) continue;
      if (!q["hashes"].empty() && rechecks > 0) {
        if (vanish_after_recheck) continue;
        if (!recheck_states.empty()) {
          t.state = recheck_states.front().first;
          t.progress = recheck_states.front().second;
          if (recheck_states.size() > 1) recheck_states.pop_front();
        }
      }
      list.push_back(&t);
    }
    size_t offset = q["offset"].empty() ? 0 : std::stoul(q["offset"]);
    size_t limit = q["limit"].empty() ? list.size() : std::stoul(q["limit"]);
    std::string body;
    for (size_t i = offset; i < list.size() && i < offset + limit; ++i) {
      body += (body.empty() ? "" : ",") + TorrentJson(*list[i]);
    }
    return Answer{200, "[" + body + "]", "application/json"};
  }
  std::string prefix_;
};

}  // namespace torrentclient_test_support
