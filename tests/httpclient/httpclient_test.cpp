#include "httpclient/httpclient.h"

#include <gtest/gtest.h>

namespace strev::httpclient {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(HttpClientTest, NewAppliesTheDefaultTimeout) {
  struct {
    Duration in, want;
  } cases[] = {
      {Duration::zero(), seconds(45)},
      {seconds(-3), seconds(45)},
      {nanoseconds(1), nanoseconds(1)},
      {seconds(60), seconds(60)},
  };
  for (const auto& c : cases) {
    Client client = New(c.in);
    EXPECT_EQ(client.Timeout, c.want) << c.in.count();
    EXPECT_EQ(client.Transport, nullptr);
    EXPECT_EQ(client.CheckRedirect, nullptr);
    EXPECT_EQ(client.Jar, nullptr);
  }
}

TEST(HttpClientTest, CloneSharesEverythingButTheTimeout) {
  struct FakeTransport : Transport {
    Result<Response> RoundTrip(const Context&, const Request&) override { return Response{}; }
  };
  struct FakePolicy : RedirectPolicy {
    Result<void> Check(const Request&, const std::vector<Request>&) const override { return Ok(); }
  };
  struct FakeJar : CookieJar {};
  Client original = New(seconds(10));
  original.Transport = std::make_shared<FakeTransport>();
  original.CheckRedirect = std::make_shared<FakePolicy>();
  original.Jar = std::make_shared<FakeJar>();

  Client copy = CloneWithTimeout(&original, seconds(60));
  EXPECT_EQ(copy.Timeout, seconds(60));
  EXPECT_EQ(copy.Transport, original.Transport);
  EXPECT_EQ(copy.CheckRedirect, original.CheckRedirect);
  EXPECT_EQ(copy.Jar, original.Jar);
  EXPECT_EQ(original.Timeout, seconds(10));

  // No timeout at all would let a stalled site hold a run forever.
  EXPECT_EQ(CloneWithTimeout(&original, Duration::zero()).Timeout, seconds(45));

  Client fresh = CloneWithTimeout(nullptr, seconds(5));
  EXPECT_EQ(fresh.Timeout, seconds(5));
  EXPECT_EQ(fresh.Jar, nullptr);
}

}  // namespace
}  // namespace strev::httpclient
