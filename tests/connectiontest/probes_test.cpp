#include <gtest/gtest.h>

#include "config/config.h"
#include "connectiontest/connectiontest.h"
#include "qbittorrent/real_client.h"
#include "support/loopback_http.h"

namespace probes_test {

using namespace strev;
using namespace strev::connectiontest;
using test_support::Answer;
using test_support::LoopbackServer;
using test_support::SeenRequest;

class ProbeTest : public testing::Test {
 protected:
  Outcome Probe(std::string_view kind, std::string_view name = "") {
    return connectiontest::Test(ctx, kind, name, cfg, {.TMDBBaseURL = server.BaseURL(), .SrrDBBaseURL = server.BaseURL() + "/srr/"});
  }
  void Serve(const std::string& path, Answer answer) {
    server.Route(path, [answer](const SeenRequest&) { return answer; });
  }
  LoopbackServer server;
  config::Config cfg;
  Context ctx = Context::Background();
};

TEST_F(ProbeTest, TMDB) {
  for (std::string key : {"", "[REDACTED]", "strev-enc:v1:zzz"}) {
    cfg.MainSettings.TMDBAPI = key;
    EXPECT_EQ(Probe("tmdb"), (Outcome{"missing_configuration", "Enter a TMDB API key before testing."}));
  }
  EXPECT_TRUE(server.Requests().empty());
  cfg.MainSettings.TMDBAPI = " k&y ";
  struct Case {
    Answer answer;
    std::string code;
    std::string message_start;
  };
  const Case cases[] = {
      {{200, R"({"id":155,"title":"The Dark Knight"})"}, "success", "TMDB authorized a fixed public movie-details read."},
      {{200, R"({"success":false,"status_code":7})"}, "remote_error", "The service returned an API error response."},
      {{200, R"({"status_code":7})"}, "remote_error", "TMDB returned an unsuccessful API response."},
      {{200, R"({"id":156,"title":"x"})"}, "unexpected_response", "The response did not identify the expected"},
      {{401, ""}, "authentication_required", "The service returned HTTP 401 (Unauthorized)."},
  };
  for (const auto& c : cases) {
    Serve("/3/movie/155", c.answer);
    auto got = Probe("tmdb");
    EXPECT_EQ(got.code, c.code) << c.answer.body;
    EXPECT_TRUE(got.message.starts_with(c.message_start)) << got.message;
  }
  EXPECT_EQ(server.Requests().back().params.at("api_key"), "k&y");
}

TEST_F(ProbeTest, SrrDBAndUnknownKinds) {
  Serve("/srr/v1/search/r:strev.connection.test.synthetic", {200, R"({"resultsCount":0,"results":[]})"});
  EXPECT_EQ(Probe("srrdb").code, "success");
  Serve("/srr/v1/search/r:strev.connection.test.synthetic", {200, R"({"resultsCount":0,"results":{}})"});
  EXPECT_EQ(Probe("srrdb").code, "unexpected_response");
  EXPECT_EQ(Probe("bogus"), (Outcome{"invalid_configuration", "Choose a supported Settings integration to test."}));
}

TEST_F(ProbeTest, SonarrAndRadarrInstances) {
  cfg.ArrIntegration.SonarrURL2 = server.BaseURL() + "/sonarr/";
  cfg.ArrIntegration.SonarrAPIKey2 = "key2";
  Serve("/sonarr/api/v3/system/status", {200, R"({"appName":"Sonarr","version":"4.0.1"})"});
  EXPECT_EQ(Probe("sonarr", "2"),
            (Outcome{"success", "The application returned an authenticated API v3 status response."}));
  auto seen = server.Requests().back();
  EXPECT_EQ(seen.Header("x-api-key"), "key2");
  for (std::string name : {"4", "01", ""}) EXPECT_EQ(Probe("sonarr", name).code, "invalid_configuration") << name;
  EXPECT_EQ(Probe("sonarr", "1").code, "missing_configuration");
  Serve("/sonarr/api/v3/system/status", {200, R"({"appName":"Radarr","version":"5.0"})"});
  EXPECT_EQ(Probe("sonarr", "2").code, "unexpected_response");
  cfg.ArrIntegration.RadarrURL = server.BaseURL() + "/radarr?x=1";
  cfg.ArrIntegration.RadarrAPIKey = "k";
  EXPECT_EQ(Probe("radarr", "0").code, "invalid_configuration");
}

TEST_F(ProbeTest, TorrentClientAnswers) {
  auto& c = cfg.TorrentClients["nox"];
  c.Type = "qbit";
  c.URL = server.BaseURL() + "/qb/";
  c.Username = "admin";
  c.Password = "secret";
  struct Case {
    const char* label;
    Answer login;
    Answer version;
    std::string code;
  };
  const Case cases[] = {
      {"login Ok.", {200, "Ok.", "text/plain", {{"Set-Cookie", "SID=s1; path=/"}}}, {200, "v5.0.1"}, "success"},
      {"login 204 of newer versions", {204, ""}, {200, "v5.2.0"}, "success"},
      {"login refused by text", {200, "Fails."}, {200, "v5.0.1"}, "credentials_rejected"},
      {"login refused by status", {401, ""}, {200, "v5.0.1"}, "credentials_rejected"},
      {"version without v", {200, "Ok."}, {200, "5.0.1"}, "unexpected_response"},
      {"version too short", {200, "Ok."}, {200, "v."}, "unexpected_response"},
      {"an HTML page", {200, "Ok."}, {200, "<html>v5.0</html>"}, "unexpected_response"},
      {"login answered by something else", {200, "Welcome"}, {200, "v5.0.1"}, "unexpected_response"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    Serve("/qb/api/v2/auth/login", k.login);
    Serve("/qb/api/v2/app/version", k.version);
    EXPECT_EQ(Probe("torrent_client", "nox").code, k.code);
  }
  // The session cookie of the login goes with the version request, with the referrer.
  Serve("/qb/api/v2/auth/login", cases[0].login);
  Serve("/qb/api/v2/app/version", cases[0].version);
  (void)Probe("torrent_client", "nox");
  auto seen = server.Requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2].body, "username=admin&password=secret");
  EXPECT_EQ(seen.back().Header("cookie"), "SID=s1");
  EXPECT_EQ(seen.back().Header("referer"), server.BaseURL() + "/qb/");
}

TEST_F(ProbeTest, TorrentClientConfiguration) {
  EXPECT_EQ(Probe("torrent_client", "missing").code, "missing_configuration");
  cfg.TorrentClients["w"].Type = "watch";
  EXPECT_EQ(Probe("torrent_client", "w"),
            (Outcome{"unsupported", "A watch folder is local storage and has no remote connection to authenticate."}));
  auto& c = cfg.TorrentClients["q"];
  c.Type = "qbittorrent";
  c.URL = server.BaseURL() + "/?a=1";
  EXPECT_EQ(Probe("torrent_client", "q").code, "invalid_configuration");
  c.URL = server.BaseURL();
  c.Password = "[REDACTED]";
  EXPECT_EQ(Probe("torrent_client", "q"),
            (Outcome{"missing_configuration", "Restore or enter this instance's credentials before testing."}));
  EXPECT_TRUE(server.Requests().empty());

  // Behind the proxy no login is sent, user information goes as Basic credentials, and a 401
  // gets the proxy's own message.
  auto& p = cfg.TorrentClients["p"];
  p.Type = "vanto";
  p.VantoProxyURL = "http://u:p%40ss@127.0.0.1:" + std::to_string(server.Port()) + "/inst/ab";
  p.Username = "ignored";
  Serve("/inst/ab/api/v2/app/version", {401, ""});
  auto got = Probe("torrent_client", "p");
  EXPECT_EQ(got.code, "authentication_required");
  EXPECT_TRUE(got.message.starts_with("The vanto proxy or its upstream returned HTTP 401")) << got.message;
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/inst/ab/api/v2/app/version");
  EXPECT_EQ(seen[0].Header("authorization"), "Basic dTpwQHNz");
  EXPECT_EQ(seen[0].Header("referer"), "");
}

class RealProbeTest : public qbittorrent_test_support::RealClientSuite {};

TEST_F(RealProbeTest, SuccessAndRejectedCredentials) {
  config::Config cfg;
  auto& c = cfg.TorrentClients["nox"];
  c.Type = "qbit";
  c.URL = server_->BaseUrl();
  c.Username = qbittorrent_test_support::RealClient::kUser;
  c.Password = qbittorrent_test_support::RealClient::kPassword;
  auto ctx = Context::Background();
  EXPECT_EQ(connectiontest::Test(ctx, "torrent_client", "nox", cfg),
            (Outcome{"success",
                     "qBittorrent authorized the application-version request. No torrents were added or changed."}));
  c.Password = "wrong";
  EXPECT_EQ(connectiontest::Test(ctx, "torrent_client", "nox", cfg).code, "credentials_rejected");
}

}  // namespace probes_test
