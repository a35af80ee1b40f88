// Debian's qbittorrent-nox on 127.0.0.1 with a private profile: legal notice accepted, known
// credentials, DHT/LSD/PeX/UPnP off, bound to the loopback interface. Started per fixture and
// stopped (SIGTERM, then SIGKILL) when it goes.
#pragma once

#include <string>
#include <sys/types.h>

namespace qbittorrent_test_support {

class RealClient {
 public:
  static constexpr const char* kUser = "admin";
  static constexpr const char* kPassword = "loopback-secret";

  // Empty when the binary is missing; `skip_reason` then says so.
  static bool Available(std::string& skip_reason);
  RealClient();
  ~RealClient();
  bool Started() const { return pid_ > 0 && ready_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& Profile() const { return profile_; }
  const std::string& Log() const { return log_; }

 private:
  std::string profile_, log_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace qbittorrent_test_support
