#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "qbittorrent/client.h"
#include "qbittorrent/stand_in.h"

namespace client_test {

using namespace strev::qbittorrent;
using qbittorrent_test_support::Answer;
using qbittorrent_test_support::ClosedPort;
using qbittorrent_test_support::SeenRequest;
using qbittorrent_test_support::StandIn;

const std::string kLogin = "/api/v2/auth/login";
const std::string kInfo = "/api/v2/torrents/info";

Config ConfigFor(const StandIn& server) {
  return Config{.Host = server.BaseUrl(), .Username = "admin", .Password = "secret", .RetryAttempts = 3};
}

struct LoginCase {
  const char* name;
  int status;
  const char* body;
  bool sets_cookie;
  std::optional<strev::Error> want;  // nullopt: success
  const char* want_text = nullptr;
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class LoginTest : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginTest, JudgesTheAnswer) {
  const auto& c = GetParam();
  StandIn server;
  server.Route(kLogin, [&](const SeenRequest&) {
    Answer a{c.status, c.body};
    if (c.sets_cookie) a.set_cookies.push_back("SID=abc; HttpOnly; path=/");
    return a;
  });
  auto client = NewClient(ConfigFor(server));
  auto ctx = strev::Context::Background();
  auto got = client->LoginCtx(ctx);
  if (!c.want) {
    EXPECT_TRUE(got.has_value()) << got.error().message();
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().Is(*c.want)) << got.error().message();
    if (c.want_text) {
      EXPECT_EQ(got.error().message(), c.want_text);
    }
  }
  ASSERT_EQ(server.Count(kLogin), 1);
  EXPECT_EQ(server.Requests()[0].body, "password=secret&username=admin");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginTest,
    testing::Values(LoginCase{"ok_without_cookie", 200, "Ok.", false, std::nullopt},
                    LoginCase{"cookie_whatever_body", 200, "", true, std::nullopt},
                    LoginCase{"fails_even_with_cookie", 200, "Fails.", true, ErrQbitBadCredentials},
                    LoginCase{"lower_case_ok", 200, "ok.", false, ErrQbitBadCredentials},
                    LoginCase{"ok_with_line_break", 200, "Ok.\n", false, ErrQbitBadCredentials},
                    LoginCase{"no_content_without_body", 204, "", false, std::nullopt},
                    LoginCase{"unauthorized", 401, "", false, ErrQbitBadCredentials},
                    LoginCase{"banned", 403, "Forbidden", false, ErrQbitIPBanned},
                    LoginCase{"server_error", 500, "", false, ErrQbitUnexpectedStatus,
                              "login error; status code: 500: unexpected status code"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AuthenticationTest, ApiKeyNeverLogsInAndSendsBearer) {
  StandIn server;
  server.Route(kInfo, [](const SeenRequest&) { return Answer{200, "[]", "application/json"}; });
  auto cfg = ConfigFor(server);
  cfg.APIKey = "k3y";
  auto client = NewClient(cfg);
  auto ctx = strev::Context::Background();
  ASSERT_TRUE(client->LoginCtx(ctx).has_value());
  auto got = client->GetTorrentsCtx(ctx, {});
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(server.Count(kLogin), 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].authorization, "Bearer k3y");
}

TEST(AuthenticationTest, NoCredentialsSendsWithoutLogin) {
  StandIn server;
  server.Route(kInfo, [](const SeenRequest&) { return Answer{200, R"([{"hash":"ab","name":"N"}])", "application/json"}; });
  auto client = NewClient(Config{.Host = server.BaseUrl()});
  auto ctx = strev::Context::Background();
  auto got = client->GetTorrentsCtx(ctx, {});
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Name, "N");
  EXPECT_FALSE((*got)[0].HasMetadata.has_value());
  EXPECT_EQ(server.Count(kLogin), 0);
  EXPECT_EQ(server.Requests()[0].cookie, "");
}

TEST(AuthenticationTest, SessionCookieGoesWithRequestsAndExpiredSessionLogsInAgain) {
  StandIn server;
  std::atomic<int> logins = 0;
  server.Route(kLogin, [&](const SeenRequest&) {
    int n = ++logins;
    return Answer{200, "Ok.", "text/plain", {"SID=s" + std::to_string(n) + "; path=/"}};
  });
  std::atomic<int> infos = 0;
  server.Route(kInfo, [&](const SeenRequest& r) {
    // The first session expires at once.
    if (++infos == 1) return Answer{403, "Forbidden"};
    return Answer{200, r.cookie == "SID=s2" ? "[]" : "bad cookie", "application/json"};
  });
  auto client = NewClient(ConfigFor(server));
  auto ctx = strev::Context::Background();
  auto got = client->GetTorrentsCtx(ctx, {});
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(logins.load(), 2);
  EXPECT_EQ(infos.load(), 2);
}

TEST(AuthenticationTest, FailedLoginBeforeARequestIsReLoginFailed) {
  StandIn server;
  server.Route(kLogin, [](const SeenRequest&) { return Answer{500, ""}; });
  auto client = NewClient(ConfigFor(server));
  auto ctx = strev::Context::Background();
  auto got = client->GetTorrentsCtx(ctx, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrQbitUnexpectedStatus));
  EXPECT_NE(got.error().message().find("qbit re-login failed: login error; status code: 500"), std::string::npos)
      << got.error().message();
  EXPECT_EQ(server.Count(kInfo), 0);
}

TEST(RetryTest, ServerErrorIsSentOnce) {
  StandIn server;
  server.Route(kInfo, [](const SeenRequest&) { return Answer{502, "Bad Gateway"}; });
  auto cfg = ConfigFor(server);
  cfg.Username = cfg.Password = "";
  auto client = NewClient(cfg);
  auto ctx = strev::Context::Background();
  auto got = client->GetTorrentsCtx(ctx, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(server.Count(kInfo), 1);
  EXPECT_EQ(got.error().message(), "get torrents error: error making get request: " + server.BaseUrl() +
                                       "/api/v2/torrents/info: error making request: All attempts fail:\n"
                                       "#1: unrecoverable status: 502");
}

TEST(RetryTest, RefusedConnectionIsTriedEveryAttemptAndListed) {
  std::vector<std::string> lines;
  Config cfg{.Host = "http://127.0.0.1:" + std::to_string(ClosedPort()), .RetryAttempts = 2};
  cfg.Log = [&](const std::string& line) { lines.push_back(line); };
  auto client = NewClient(cfg);
  auto ctx = strev::Context::Background();
  auto got = client->RecheckCtx(ctx, {"aa", "bb"});
  ASSERT_FALSE(got.has_value());
  const auto& text = got.error().message();
  auto url = cfg.Host + "/api/v2/torrents/recheck";
  auto attempt = "Post \"" + url + "\": connection refused";
  EXPECT_EQ(text, "could not recheck torrents; hashes: [aa bb]: error making post request: " + url +
                      ": error making request: All attempts fail:\n#1: " + attempt + "\n#2: " + attempt);
  auto* list = got.error().As<WrappedErrors>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->errors.size(), 2u);
  auto* request = got.error().As<RequestError>();
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->connection);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "\"" + std::string("Post \\\"") + url + "\\\": connection refused\": attempt 1 - " + url + "\n");
}

TEST(RetryTest, SingleAttemptStillLogsInAgainButDoesNotRepeat) {
  StandIn server;
  server.Route(kLogin, [](const SeenRequest&) { return Answer{200, "Ok.", "text/plain", {"SID=x; path=/"}}; });
  server.Route(kInfo, [](const SeenRequest&) { return Answer{403, "Forbidden"}; });
  auto cfg = ConfigFor(server);
  cfg.RetryAttempts = 1;
  auto client = NewClient(cfg);
  auto ctx = strev::Context::Background();
  auto got = client->GetTorrentsCtx(ctx, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().ends_with("All attempts fail:\n#1: qbit re-login")) << got.error().message();
  EXPECT_EQ(server.Count(kLogin), 2);
  EXPECT_EQ(server.Count(kInfo), 1);
}

TEST(RetryTest, CancelledContextStopsAtOnce) {
  auto cfg = Config{.Host = "http://127.0.0.1:" + std::to_string(ClosedPort())};
  auto client = NewClient(cfg);
  auto ctx = strev::Context::Background().WithCancel();
  ctx.Cancel();
  auto got = client->ExportTorrentCtx(ctx, "aa");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(strev::ErrCanceled)) << got.error().message();
}

TEST(OperationsTest, NotFoundAnswers) {
  StandIn server;  // every route answers 404
  auto cfg = ConfigFor(server);
  cfg.Username = cfg.Password = "";
  auto client = NewClient(cfg);
  auto ctx = strev::Context::Background();
  auto trackers = client->GetTorrentTrackersCtx(ctx, "abc");
  ASSERT_TRUE(trackers.has_value()) << trackers.error().message();
  EXPECT_TRUE(trackers->empty());
  auto props = client->GetTorrentPropertiesCtx(ctx, "abc");
  ASSERT_FALSE(props.has_value());
  EXPECT_TRUE(props.error().Is(ErrQbitTorrentNotFound));
  EXPECT_EQ(props.error().message(),
            "could not get torrent properties; torrent hash 'abc' was not found: torrent not found");
  auto exported = client->ExportTorrentCtx(ctx, "abc");
  ASSERT_FALSE(exported.has_value());
  EXPECT_TRUE(exported.error().Is(ErrQbitTorrentNotFound));
  EXPECT_EQ(server.Requests()[0].query, "hash=abc");
}

TEST(OperationsTest, AddByUrlAndFile) {
  StandIn server;
  std::atomic<int> adds = 0;
  server.Route("/api/v2/torrents/add", [&](const SeenRequest& r) {
    ++adds;
    if (r.content_type.starts_with("multipart/form-data")) {
      bool ok = r.part_filenames.count("torrents") && r.part_filenames.at("torrents").size() == 16 &&
                r.parts.at("torrents") == "d4:infod4:name1:xee" && r.parts.count("category") &&
                r.parts.at("category") == "movies";
      return ok ? Answer{200, R"({"success_count":1,"added_torrent_ids":["abc"]})", "application/json"}
                : Answer{415, "bad"};
    }
    if (r.body == "category=movies&urls=magnet%3A%3Fxt%3Durn%3Abtih%3Aabc") return Answer{200, "Ok."};
    if (r.body.find("urls=dup") != std::string::npos) return Answer{409, "Conflict"};
    return Answer{200, "<html>", "text/html"};
  });
  auto cfg = ConfigFor(server);
  cfg.Username = cfg.Password = "";
  auto client = NewClient(cfg);
  auto ctx = strev::Context::Background();

  std::map<std::string, std::string> form{{"category", "movies"}};
  std::map<std::string, std::string> empty_form;
  auto none = client->AddTorrentFromUrlCtx(ctx, "", empty_form);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().Is(ErrQbitNoTorrentURL));
  EXPECT_EQ(adds.load(), 0);

  auto by_url = client->AddTorrentFromUrlCtx(ctx, "magnet:?xt=urn:btih:abc", form);
  ASSERT_TRUE(by_url.has_value()) << by_url.error().message();
  EXPECT_EQ(by_url->SuccessCount, 1);
  EXPECT_EQ(form["urls"], "magnet:?xt=urn:btih:abc");

  std::map<std::string, std::string> dup;
  auto conflict = client->AddTorrentFromUrlCtx(ctx, "dup", dup);
  ASSERT_FALSE(conflict.has_value());
  EXPECT_TRUE(conflict.error().Is(ErrQbitAddFailed));
  EXPECT_EQ(conflict.error().message(), "could not add torrent: url: dup | conflicts detected: torrent(s) failed to be added");

  std::map<std::string, std::string> other;
  auto html = client->AddTorrentFromUrlCtx(ctx, "http://127.0.0.1/x.torrent", other);
  ASSERT_FALSE(html.has_value());
  EXPECT_TRUE(html.error().Is(ErrQbitUnexpectedContentType));

  auto path = std::filesystem::temp_directory_path() / ("qbt-add-" + GenerateTorrentName() + ".torrent");
  std::ofstream(path, std::ios::binary) << "d4:infod4:name1:xee";
  auto by_file = client->AddTorrentFromFileCtx(ctx, path.string(), {{"category", "movies"}});
  std::filesystem::remove(path);
  ASSERT_TRUE(by_file.has_value()) << by_file.error().message();
  EXPECT_EQ(by_file->AddedTorrentIds, std::vector<std::string>{"abc"});

  auto missing = client->AddTorrentFromFileCtx(ctx, path.string(), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message().rfind("could not add torrent; filePath: " + path.string() + ": error opening file " + path.string(), 0), 0u) << missing.error().message();
}

TEST(FilterTest, TranslatedByWebApiVersion) {
  struct Case {
    const char* version;  // nullptr: no version route
    const char* filter;
    const char* want;
  };
  const Case cases[] = {{"2.11.0", "paused", "paused"},   {"4.6.0", "paused", "stopped"},
                        {"4.6.0", "resumed", "running"},  {"2.8.3", "running", "resumed"},
                        {nullptr, "paused", "paused"},    {"4.6.0", "completed", "completed"}};
  for (const auto& c : cases) {
    StandIn server;
    if (c.version) {
      server.Route("/api/v2/app/webapiVersion", [&](const SeenRequest&) { return Answer{200, c.version}; });
    }
    server.Route(kInfo, [](const SeenRequest&) { return Answer{200, "[]", "application/json"}; });
    auto client = NewClient(Config{.Host = server.BaseUrl(), .RetryAttempts = 1});
    auto ctx = strev::Context::Background();
    ASSERT_TRUE(client->GetTorrentsCtx(ctx, {.Filter = c.filter}).has_value());
    auto requests = server.Requests();
    EXPECT_EQ(requests.back().query, std::string("filter=") + c.want) << c.version << " " << c.filter;
  }
}

}  // namespace client_test
