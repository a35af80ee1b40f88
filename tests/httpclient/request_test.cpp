#include <gtest/gtest.h>

#include <string>

#include "httpclient/httpclient.h"
#include "support/loopback_http.h"

namespace request_test {

using namespace strev;
using namespace strev::httpclient;
using test_support::Answer;
using test_support::LoopbackServer;
using test_support::SeenRequest;

Request get(std::string url, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Request r;
  r.URL = std::move(url);
  r.Headers = std::move(headers);
  return r;
}

TEST(Request, RedirectsKeepCredentialsOnlyWithinTheOrigin) {
  LoopbackServer site, other;
  other.Route("/landing", [](const SeenRequest&) { return Answer{200, "elsewhere"}; });
  site.Route("/start", [](const SeenRequest&) { return Answer{302, "", "text/plain", {{"Location", "/same"}}}; });
  site.Route("/same", [&](const SeenRequest&) {
    return Answer{307, "", "text/plain", {{"Location", other.BaseURL() + "/landing"}}};
  });
  Client client = New(std::chrono::seconds(10));
  auto resp = Do(Context::Background(), client,
                 get(site.BaseURL() + "/start", {{"Authorization", "Bearer k"}, {"Cookie", "a=b"}, {"X-Keep", "1"}}));
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ(resp->Status, 200);
  EXPECT_EQ(resp->Body, "elsewhere");
  EXPECT_EQ(resp->URL, other.BaseURL() + "/landing");
  auto seen = site.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Header("authorization"), "Bearer k");  // same origin
  auto far = other.Requests();
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0].Header("authorization"), "");
  EXPECT_EQ(far[0].Header("cookie"), "");
  EXPECT_EQ(far[0].Header("x-keep"), "1");
}

TEST(Request, SeeOtherTurnsAPostIntoAGet) {
  LoopbackServer site;
  site.Route("/form", [](const SeenRequest&) { return Answer{303, "", "text/plain", {{"Location", "/done"}}}; });
  site.Route("/done", [](const SeenRequest& r) { return Answer{200, r.method + ":" + r.body}; });
  Request post = get(site.BaseURL() + "/form");
  post.Method = "POST";
  post.Body = "x=1";
  auto resp = Do(Context::Background(), New(std::chrono::seconds(10)), post);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  EXPECT_EQ(resp->Body, "GET:");
}

TEST(Request, RedirectPolicyAndLoopsStop) {
  LoopbackServer site;
  site.Route("/loop", [](const SeenRequest&) { return Answer{302, "", "text/plain", {{"Location", "/loop"}}}; });
  auto looped = Do(Context::Background(), New(std::chrono::seconds(10)), get(site.BaseURL() + "/loop"));
  ASSERT_FALSE(looped.has_value());
  EXPECT_NE(looped.error().message().find("stopped after 10 redirects"), std::string::npos) << looped.error().message();
  EXPECT_EQ(site.Requests().size(), 10u);

  struct Refuse : RedirectPolicy {
    Result<void> Check(const Request& next, const std::vector<Request>& via) const override {
      return Errorf("refused {} after {}", next.URL, via.size());
    }
  };
  Client client = New(std::chrono::seconds(10));
  client.CheckRedirect = std::make_shared<Refuse>();
  auto refused = Do(Context::Background(), client, get(site.BaseURL() + "/loop"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "GET " + site.BaseURL() + "/loop: refused " + site.BaseURL() + "/loop after 1");
}

TEST(Request, BodyLimitCutsTheAnswer) {
  LoopbackServer site;
  const std::string big(100000, 'x');
  site.Route("/big", [&](const SeenRequest&) { return Answer{200, big, "text/plain"}; });
  struct Case {
    size_t limit;
    size_t want;
    bool truncated;
  } cases[] = {{0, big.size(), false}, {big.size(), big.size(), false}, {big.size() - 1, big.size() - 1, true},
               {10, 10, true}};
  for (const auto& c : cases) {
    Request r = get(site.BaseURL() + "/big");
    r.MaxBodyBytes = c.limit;
    auto resp = Do(Context::Background(), New(std::chrono::seconds(10)), r);
    ASSERT_TRUE(resp.has_value()) << resp.error().message();
    EXPECT_EQ(resp->Body.size(), c.want) << c.limit;
    EXPECT_EQ(resp->BodyTruncated, c.truncated) << c.limit;
  }
}

TEST(Request, CancelledContextSendsNothing) {
  LoopbackServer site;
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  auto resp = Do(ctx, New(std::chrono::seconds(10)), get(site.BaseURL() + "/x"));
  ASSERT_FALSE(resp.has_value());
  EXPECT_TRUE(resp.error().Is(ErrCanceled)) << resp.error().message();
  EXPECT_TRUE(site.Requests().empty());
}

TEST(Request, URLHelpers) {
  auto parts = ParseURL("HTTPS://Example.ORG/a/b?c=d");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->Scheme, "https");
  EXPECT_EQ(parts->Host, "example.org");
  EXPECT_EQ(parts->Port, 443);
  EXPECT_EQ(parts->Path, "/a/b");
  EXPECT_EQ(parts->Query, "c=d");
  EXPECT_FALSE(ParseURL("ftp://example.org/x").has_value());
  EXPECT_FALSE(ParseURL("/relative").has_value());

  EXPECT_EQ(ResolveURL("http://127.0.0.1:8080/a/b?x=1", "../c").value(), "http://127.0.0.1:8080/c");
  EXPECT_EQ(ResolveURL("http://127.0.0.1:8080/a", "https://other.example/z").value(), "https://other.example/z");
  EXPECT_EQ(WithQuery("http://127.0.0.1/api?old=1&x=2", "cursor=a&per_page=100").value(),
            "http://127.0.0.1/api?cursor=a&per_page=100");
  EXPECT_EQ(WithQuery("http://127.0.0.1/api?old=1", "").value(), "http://127.0.0.1/api");
  EXPECT_EQ(QueryEscape("a b&c=d/é~"), "a+b%26c%3Dd%2F%C3%A9~");

  struct Case {
    std::string host;
    bool want;
  } hosts[] = {{"127.0.0.1", true}, {"127.1.2.3", true}, {"localhost", true}, {"::1", true}, {"[::1]", true},
               {"128.0.0.1", false}, {"127.0.0.256", false}, {"example.org", false}, {"127.0.0.1.example", false}};
  for (const auto& c : hosts) EXPECT_EQ(IsLoopbackHost(c.host), c.want) << c.host;
}

}  // namespace request_test
