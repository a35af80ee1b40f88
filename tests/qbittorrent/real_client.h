// Debian's qbittorrent-nox on 127.0.0.1 with a private profile: legal notice accepted, known
// credentials, DHT/LSD/PeX/UPnP off, bound to the loopback interface, torrent states refreshed
// every 30 ms (so that a short recheck shows in the Web API). Started per fixture and
// stopped (SIGTERM, then SIGKILL) when it goes.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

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

// A test suite sharing one real client: started before the suite's first test and stopped
// after its last. Every test is skipped when the binary is missing and fails when the client
// did not start. A fixture with its own SetUp calls this one first and returns when the test
// was skipped or failed.
class RealClientSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    if (!RealClient::Available(reason)) {
      skip_reason_ = reason;
      return;
    }
    server_ = new RealClient();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_TRUE(server_->Started()) << "qbittorrent-nox did not start; see " << server_->Log();
  }
  bool Unusable() const { return IsSkipped() || HasFatalFailure(); }

  inline static RealClient* server_ = nullptr;
  inline static std::string skip_reason_;
};

}  // namespace qbittorrent_test_support
