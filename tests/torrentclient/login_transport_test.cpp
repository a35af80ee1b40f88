#include <gtest/gtest.h>

#include "torrentclient/login_transport.h"

namespace login_transport_test {

using namespace strev;
using namespace strev::torrentclient;

// Answers every request with a fixed status and body.
class FixedAnswer final : public qbittorrent::RoundTripper {
 public:
  FixedAnswer(int status, std::string body) : status_(status), body_(std::move(body)) {}
  Result<qbittorrent::HttpResponse> RoundTrip(const Context&, const qbittorrent::HttpRequest& r) override {
    return qbittorrent::HttpResponse{status_, r.url, {}, body_};
  }

 private:
  int status_;
  std::string body_;
};

TEST(LoginTransportTest, OnlyExactOkPasses) {
  struct Case {
    const char* path;
    int status;
    std::string body;
    const char* want_error;  // nullptr: passes with the body unchanged
  };
  const Case cases[] = {
      {"/api/v2/auth/login", 200, "Ok.", nullptr},
      {"/qbt/api/v2/auth/login", 200, "Ok.\n", "qbit login response was not successful"},
      {"/api/v2/auth/login", 200, "ok.", "qbit login response was not successful"},
      {"/api/v2/auth/login", 200, "Fails.", "qbit login response was not successful"},
      {"/api/v2/auth/login", 200, std::string(4097, 'O'), "qbit login response exceeds limit"},
      {"/api/v2/auth/login", 403, "Forbidden", nullptr},
      {"/api/v2/torrents/info", 200, "[]", nullptr},
  };
  for (const auto& c : cases) {
    QbitLoginValidatingTransport t(std::make_shared<FixedAnswer>(c.status, c.body));
    auto got = t.RoundTrip(Context::Background(), {"POST", std::string("http://127.0.0.1:1") + c.path, {}, ""});
    if (c.want_error == nullptr) {
      ASSERT_TRUE(got.has_value()) << c.path << " " << c.status;
      EXPECT_EQ(got->body, c.body);
      EXPECT_EQ(got->status, c.status);
    } else {
      ASSERT_FALSE(got.has_value()) << c.path << " " << c.body.substr(0, 10);
      EXPECT_EQ(got.error().message(), c.want_error);
    }
  }
}

}  // namespace login_transport_test
