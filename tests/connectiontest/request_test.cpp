#include <gtest/gtest.h>

#include <thread>

#include "connectiontest/connectiontest.h"
#include "qbittorrent/stand_in.h"
#include "support/loopback_http.h"

namespace request_test {

using namespace strev;
using namespace strev::connectiontest;
using test_support::Answer;
using test_support::LoopbackServer;
using test_support::SeenRequest;

const std::string kJsonError =
    "The service returned an API error response. Check the account's API access, request requirements and service "
    "status.";

class RequestTest : public testing::Test {
 protected:
  // Serves `answer` at /probe and returns the judged outcome of a GET.
  RequestResult Get(Answer answer, const Headers& headers = {}) {
    server.Route("/probe", [answer](const SeenRequest&) { return answer; });
    return Request(ctx, client, "GET", server.BaseURL() + "/probe", "", headers);
  }
  LoopbackServer server;
  Context ctx = Context::Background();
  ProbeClient client{.Transport = httpclient::DefaultTransport(), .Timeout = std::chrono::seconds(10)};
};

TEST_F(RequestTest, AcceptedBodiesAreClassified) {
  struct Case {
    const char* label;
    std::string body;
    std::string code;
    std::string message_start;
  };
  const Case cases[] = {
      {"success false", R"({"success":false})", "remote_error", kJsonError},
      {"status failed", R"({"status":"Failed"})", "remote_error", kJsonError},
      {"status ok", R"({"status":"OK"})", "", ""},
      {"empty errors", R"({"errors":[]})", "", ""},
      {"errors listed", R"({"errors":["bad key"]})", "remote_error", kJsonError},
      {"error text", R"({"error":"bad"})", "remote_error", kJsonError},
      {"error zero", R"({"error":0})", "", ""},
      {"error object", R"({"error":{"code":1}})", "remote_error", kJsonError},
      {"a JSON object is never examined as HTML", R"({"title":"<h1>Forbidden</h1>"})", "", ""},
      {"challenge", "<html><head><title>Just a moment...</title></head></html>", "challenge_required",
       "The service returned a browser or anti-bot challenge."},
      {"forbidden page", "<html><body><h1> Forbidden </h1></body></html>", "access_denied",
       "The service returned an access-denied page."},
      {"forbidden area is no verdict", "<html><body><h1>Forbidden area</h1></body></html>", "", ""},
      {"maintenance", "<!doctype html><title>Site under   Maintenance</title>", "unavailable",
       "The service returned an unavailable or maintenance page."},
      {"alert notice", R"(<div class="alert alert-danger"><p>Your key expired</p></div>)", "remote_error",
       "The service displayed an error notice."},
      {"role alert with error class", R"(<span role="alert" class="x error">nope</span>)", "remote_error",
       "The service displayed an error notice."},
      {"an empty title skips to the next element", "<title> </title><h1>Bad Gateway</h1>", "unavailable",
       "The service returned an unavailable or maintenance page."},
      {"plain text", "Ok.", "", ""},
      {"version", "v4.5.2", "", ""},
      {"JSON array", "[1,2]", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = Get({200, c.body, "text/html"});
    EXPECT_EQ(got.code, c.code);
    EXPECT_TRUE(got.message.starts_with(c.message_start)) << got.message;
    if (c.code.empty()) {
      EXPECT_EQ(got.body, c.body);
    }
  }
}

TEST_F(RequestTest, Statuses) {
  struct Case {
    int status;
    std::string code, message;
  };
  const Case cases[] = {
      {401, "authentication_required",
       "The service returned HTTP 401 (Unauthorized). Check authentication and reverse-proxy access; this response "
       "alone does not identify which credential or layer rejected the request."},
      {403, "access_denied",
       "The service returned HTTP 403 (Forbidden). Check account permissions, IP restrictions, authentication and "
       "proxy access."},
      {429, "rate_limited", "The service returned HTTP 429 (Too Many Requests). Wait before testing again."},
      {503, "unavailable",
       "The service or reverse proxy returned HTTP 503. Check service availability and upstream proxy connectivity, "
       "then retry."},
      {302, "unexpected_response",
       "The service returned HTTP 302 (redirect). Check the final service URL, login requirements and reverse "
       "proxy; connection tests do not follow redirects."},
      {204, "unexpected_response",
       "The service returned HTTP 204. Check its URL, API version and request permissions."},
  };
  for (const auto& c : cases) {
    auto got = Get({c.status, "", "text/plain", {{"Location", "/elsewhere"}}});
    EXPECT_EQ(got.code, c.code) << c.status;
    EXPECT_EQ(got.message, c.message) << c.status;
  }
}

TEST_F(RequestTest, BodyLimitAndDefaultHeaders) {
  auto at_limit = Get({200, std::string(kResponseLimit, 'a')});
  EXPECT_EQ(at_limit.code, "");
  EXPECT_EQ(at_limit.body.size(), kResponseLimit);
  auto over = Get({200, std::string(kResponseLimit + 1, 'a')});
  EXPECT_EQ(over.code, "unexpected_response");
  EXPECT_EQ(over.message, "The service response exceeded the connection test limit.");

  (void)Get({200, "x"}, {{"Accept", "text/plain"}});
  auto seen = server.Requests().back();
  EXPECT_EQ(seen.Header("accept"), "text/plain");
  EXPECT_EQ(seen.Header("user-agent"), "strev/connection-test");
}

TEST_F(RequestTest, LoginAcceptsARedirectAnswer) {
  server.Route("/login", [](const SeenRequest&) { return Answer{302, "", "text/html", {{"Location", "/home"}}}; });
  server.Route("/home", [](const SeenRequest&) { return Answer{500, ""}; });
  auto login = SubmitLogin(ctx, client, server.BaseURL() + "/login", {{"user", "a b"}, {"pass", "p&q"}});
  EXPECT_EQ(login.code, "");
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);  // the redirect is not followed
  EXPECT_EQ(seen[0].body, "user=a+b&pass=p%26q");
  EXPECT_EQ(seen[0].Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].Header("user-agent"), "strev");
  auto same = Request(ctx, client, "POST", server.BaseURL() + "/login", "", {});
  EXPECT_EQ(same.code, "unexpected_response");
  EXPECT_TRUE(same.message.find("(redirect)") != std::string::npos);
}

TEST_F(RequestTest, FailuresWithoutAnAnswer) {
  auto refused = Request(ctx, client, "GET", fmt::format("http://127.0.0.1:{}/", qbittorrent_test_support::ClosedPort()),
                         "", {});
  EXPECT_EQ(refused.code, "unreachable");
  auto invalid = Request(ctx, client, "GET", "no url at all", "", {});
  EXPECT_EQ(invalid.code, "invalid_configuration");
  EXPECT_EQ(invalid.message, "The connection URL or credentials are invalid. Review the entered settings.");

  server.Route("/slow", [](const SeenRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return Answer{200, "late"};
  });
  ProbeClient quick{.Transport = httpclient::DefaultTransport(), .Timeout = std::chrono::milliseconds(100)};
  auto slow = Request(ctx, quick, "GET", server.BaseURL() + "/slow", "", {});
  EXPECT_EQ(slow.code, "timeout");

  auto canceled = Context::Background().WithCancel();
  canceled.Cancel();
  EXPECT_EQ(RequestFailure(canceled, Error::New("x")).code, "canceled");
  EXPECT_EQ(RequestFailure(ctx, Error::New("curl: SSL peer certificate or SSH remote key was not OK")).code,
            "tls_error");
  EXPECT_EQ(RequestFailure(ctx, Error::New("curl: Couldn't connect to server")).code, "unreachable");
}

TEST(CookieHeadersTest, OneHeaderOfTheUsableCookies) {
  auto headers = CookieHeaders({{"sid", "abc"}, {"blank", " "}, {" ", "x"}, {"pref", "a b,c"}, {"bad;", "v\"1"}});
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].first, "Cookie");
  EXPECT_EQ(headers[0].second, "bad=v1; pref=\"a b,c\"; sid=abc");
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"User-Agent", "strev"}));
}

TEST(CredentialPresentTest, Table) {
  EXPECT_TRUE(CredentialPresent("key"));
  EXPECT_FALSE(CredentialPresent(""));
  EXPECT_FALSE(CredentialPresent("[REDACTED]"));
  EXPECT_FALSE(CredentialPresent("strev-enc:v1:abc"));
}

}  // namespace request_test
