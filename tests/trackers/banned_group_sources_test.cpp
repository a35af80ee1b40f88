#include "trackers/banned_group_sources.h"

#include <gtest/gtest.h>

#include <atomic>

#include "banned_fixtures.h"
#include "support/loopback_http.h"
#include "trackers/banned_group_patterns.h"

namespace banned_group_sources_test {

using namespace strev;
using namespace strev::trackers;
using banned_fixtures::registryWith;
using test_support::Answer;
using test_support::LoopbackServer;
using test_support::SeenRequest;
using Strings = std::vector<std::string>;

TEST(BannedGroupPatterns, Expansion) {
  struct Case {
    std::string pattern;
    Strings want;
  } cases[] = {
      {R"(\b(FOO|BAR)\b)", {"BAR", "FOO"}},
      {"^(GRP[12])$", {"GRP1", "GRP2"}},
      {"^(X.Y)$", {"X.Y"}},
      {"^(A+)$", {"A+"}},          // unbounded: stripped
      {"[a-z]", {"a-z"}},          // a range of 25 above its first: stripped
      {R"(\d{3})", {"d{3}"}},      // 1,000 combinations: stripped
      {"[a-q]", {}},               // 17 characters: within the span limit
      {"^(AB){1,2}$", {"AB", "ABAB"}},
      {"^x{0}(Y)$", {"Y"}},
      {"(?i)^(foo|Foo)$", {"foo"}},  // one spelling per key
      {R"(^(Tea[mn]) (\d)$)", {}},
      {"^(?:A|B)[- ]?C$", {"A C", "A-C", "AC", "B C", "B-C", "BC"}},
      {"(?P<g>ZZ)", {"ZZ"}},
      {"  ", {}},
      {"(", {}},                   // does not parse, strips to nothing
      {"^(BAD)[$", {"BAD"}},       // does not parse: stripped
      {R"(\b\b)", {}},
  };
  for (const auto& c : cases) {
    Strings got = trashGuideReleaseGroupNames(c.pattern);
    if (c.pattern == "[a-q]") {
      EXPECT_EQ(got.size(), 17u) << c.pattern;
      continue;
    }
    if (c.pattern == R"(^(Tea[mn]) (\d)$)") {
      EXPECT_EQ(got.size(), 20u) << c.pattern;
      continue;
    }
    EXPECT_EQ(got, c.want) << c.pattern;
  }
  EXPECT_EQ(stripTRaSHReleaseGroupPattern(R"(  \b(A|B C)\b  [x]  )"), "AB C x");
  EXPECT_FALSE(expandTRaSHReleaseGroupPattern("^(A|B){10}$"));  // 1,024 strings
  EXPECT_TRUE(expandTRaSHReleaseGroupPattern("^(A|B){9}$"));    // 512, the limit
}

TEST(BannedGroupItems, Names) {
  auto parse = [](std::string text) { return json::Parse(text).value(); };
  struct Case {
    std::string item, want;
  } cases[] = {
      {R"("  X ")", "X"},
      {R"({"name":"X"})", "X"},
      {R"({"name":7,"group":"X"})", "X"},
      {R"({"attributes":{"release_group":"X"}})", "X"},
      {R"({"releaseGroup":"X"})", "X"},
      {R"({"name":"","group":"Y"})", ""},  // later members are not consulted
      {R"({"id":1})", ""},
      {"12", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(bannedGroupName(parse(c.item)), c.want) << c.item;
}

TEST(BannedGroupItems, Pages) {
  struct Case {
    std::string body;
    size_t items;
    std::string cursor, err;
  } cases[] = {
      {R"(["A", {"name":"B"}, 5])", 3, "", ""},
      {R"({"data":[{"name":"A"}],"meta":{"next_cursor":" c2 "}})", 1, "c2", ""},
      {R"({"data":[{"name":"A"}],"meta":{"next_cursor":"  "}})", 1, "", ""},
      {R"({"data":[]})", 0, "", ""},
      {R"({"name":"ONE"})", 1, "", ""},
      {R"({"other":1})", 0, "", "unmarshal banned groups page: missing data"},
      {R"({"data":{"name":"A"}})", 0, "", "unmarshal banned groups page: \"data\" is a object, not an array"},
      {R"("text")", 0, "", "unmarshal banned groups page: cannot read a string as a page object"},
  };
  for (const auto& c : cases) {
    auto got = bannedGroupsPageItems(json::Parse(c.body).value());
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().message(), c.err);
      continue;
    }
    ASSERT_TRUE(got) << c.body << ": " << got.error().message();
    EXPECT_EQ(got->Items.size(), c.items) << c.body;
    EXPECT_EQ(got->NextCursor, c.cursor) << c.body;
  }
}

TEST(BannedGroupItems, Decoding) {
  struct Case {
    std::string body, err;
  } cases[] = {
      {" [1] \n", ""},
      {"", "decode banned groups response: unexpected end of JSON input"},
      {"[1] [2]", "decode banned groups response: trailing JSON value"},
      {"{} {}", "decode banned groups response: trailing JSON value"},
      {"1 2", "decode banned groups response: trailing JSON value"},
      {"[1] x", "decode banned groups response: "},
      {"[1", "decode banned groups response: "},
  };
  for (const auto& c : cases) {
    auto got = decodeBannedGroupsJSON(c.body, false);
    if (c.err.empty()) {
      EXPECT_TRUE(got) << c.body << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_TRUE(got.error().message().starts_with(c.err)) << c.body << ": " << got.error().message();
    }
  }
}

// A tracker API on loopback: "TST" reads it through its default endpoint.
struct API {
  LoopbackServer server;
  config::Config cfg;
  std::shared_ptr<Registry> registry;

  explicit API(BannedGroupPolicy policy, std::string key = "KEY") {
    policy.DefaultEndpoint = server.BaseURL() + "/api/bans?stale=1";
    registry = registryWith({{"TST", {}, policy}});
    cfg.Trackers.Trackers["TST"].APIKey = std::move(key);
  }
  Result<DynamicBannedGroups> fetch(const BannedGroupsLimits& limits = {}) {
    return fetchDynamicBannedGroupsWithClient(Context::Background(), "TST", *registry, nullptr, cfg, limits);
  }
  size_t requests() const { return server.Requests().size(); }
};

std::string page(const std::string& name, const std::string& next) {
  return R"({"data":[{"name":")" + name + R"("}],"meta":{"next_cursor":")" + next + R"("}})";
}

TEST(BannedGroupSources, PagesFollowCursors) {
  API api({});
  api.server.Route("/api/bans", [](const SeenRequest& r) {
    auto it = r.params.find("cursor");
    const std::string cursor = it == r.params.end() ? "" : it->second;
    if (cursor.empty()) return Answer{200, page("A", "c 2")};
    if (cursor == "c 2") return Answer{200, page("B", "c3")};
    return Answer{200, R"({"data":["C", {"id":9}],"meta":{}})"};
  });
  auto got = api.fetch();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Groups, (Strings{"A", "B", "C"}));
  EXPECT_EQ(got->RawItems.size(), 4u);  // the unnamed item is kept as received
  auto seen = api.server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].query, "per_page=100");  // the endpoint's own query is replaced
  EXPECT_EQ(seen[1].query, "cursor=c+2&per_page=100");
  EXPECT_EQ(seen[0].Header("authorization"), "Bearer KEY");
  EXPECT_EQ(seen[0].Header("accept"), "application/json");
  EXPECT_EQ(seen[0].Header("content-type"), "application/json");
}

TEST(BannedGroupSources, WalkLimits) {
  {
    API api({});
    api.server.Route("/api/bans", [](const SeenRequest& r) {
      return Answer{200, page("A", r.params.count("cursor") ? "again" : "again")};
    });
    auto got = api.fetch();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "fetch banned groups TST: repeated cursor \"again\"");
    EXPECT_EQ(api.requests(), 2u);
  }
  {
    API api({});
    std::atomic<int> n{0};
    api.server.Route("/api/bans", [&](const SeenRequest&) { return Answer{200, page("A", "p" + std::to_string(++n))}; });
    auto got = api.fetch();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "fetch banned groups TST: exceeded 1000 pages");
    EXPECT_EQ(api.requests(), 1000u);
  }
  {
    // Every page is small, but together they pass the walk's byte cap.
    API api({});
    std::atomic<int> n{0};
    const std::string pad(400, ' ');
    api.server.Route("/api/bans", [&](const SeenRequest&) { return Answer{200, page("A", "p" + std::to_string(++n)) + pad}; });
    auto got = api.fetch({.MaxTotalBytes = 1000});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "fetch banned groups TST: responses exceed 1000 bytes in total");
    EXPECT_EQ(api.requests(), 3u);
  }
}

TEST(BannedGroupSources, BodySizeLimitIsExact) {
  for (size_t extra : {0, 1}) {
    API api({});
    std::string body = R"(["A"])";
    body.resize(kBannedGroupsMaxBodyBytes + extra, ' ');
    api.server.Route("/api/bans", [&](const SeenRequest&) { return Answer{200, body}; });
    auto got = api.fetch();
    if (extra == 0) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->Groups, Strings{"A"});
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "decode banned groups TST: response body exceeds 4194304 bytes");
    }
  }
}

TEST(BannedGroupSources, Authorization) {
  struct Case {
    std::string name;
    BannedGroupPolicy policy;
    std::string key;
    int firstStatus;
    std::string err;
    Strings authorizations;
  } cases[] = {
      {"401 then the bare key", {.RawAPIKeyFallback = true}, "KEY", 401, "", {"Bearer KEY", "KEY"}},
      {"403 then the bare key", {.RawAPIKeyFallback = true}, "KEY", 403, "", {"Bearer KEY", "KEY"}},
      {"no fallback", {}, "KEY", 401, "fetch banned groups TST: status 401", {"Bearer KEY"}},
      {"500 is not retried", {.RawAPIKeyFallback = true}, "KEY", 500, "fetch banned groups TST: status 500", {"Bearer KEY"}},
      {"empty key allowed", {}, "", 200, "", {"Bearer"}},
      {"required key missing", {.RequireAPIKey = true}, " ", 200, "banned groups refresh skipped", {}},
  };
  for (const auto& c : cases) {
    API api(c.policy, c.key);
    const int first = c.firstStatus;
    api.server.Route("/api/bans", [first](const SeenRequest& r) {
      if (r.Header("authorization").starts_with("Bearer") && first != 200) return Answer{first, "no"};
      return Answer{200, R"(["A"])"};
    });
    auto got = api.fetch();
    if (c.err.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.err) << c.name;
    }
    Strings seen;
    for (const auto& r : api.server.Requests()) seen.push_back(r.Header("authorization"));
    EXPECT_EQ(seen, c.authorizations) << c.name;
  }
  API skipped({.RequireAPIKey = true}, "");
  EXPECT_TRUE(skipped.fetch().error().Is(ErrBannedGroupsRefreshSkipped));
}

TEST(BannedGroupSources, KeyNeverLeavesTheOriginOrHTTPS) {
  LoopbackServer elsewhere;
  elsewhere.Route("/steal", [](const SeenRequest&) { return Answer{200, R"(["A"])"}; });
  API api({});
  api.server.Route("/api/bans", [&](const SeenRequest&) {
    return Answer{302, "", "text/plain", {{"Location", elsewhere.BaseURL() + "/steal"}}};
  });
  auto got = api.fetch();
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find("refused"), std::string::npos) << got.error().message();
  EXPECT_TRUE(elsewhere.Requests().empty());

  // Plain http to a host other than this machine is refused before anything is sent.
  BannedGroupPolicy remote{.DefaultEndpoint = "http://banned.example/api"};
  auto reg = registryWith({{"RMT", {}, remote}});
  config::Config cfg;
  cfg.Trackers.Trackers["RMT"].APIKey = "KEY";
  auto refused = fetchDynamicBannedGroupsWithClient(Context::Background(), "RMT", *reg, nullptr, cfg);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "fetch banned groups RMT: the API key is sent only to an https endpoint");
}

TEST(BannedGroupSources, SourceSelection) {
  // No policy, or nothing to build an endpoint from: nothing to fetch.
  auto reg = registryWith({{"NONE", {"x"}, std::nullopt}, {"EMPTY", {}, BannedGroupPolicy{.EndpointPath = "  "}}});
  config::Config cfg;
  for (std::string t : {"NONE", "EMPTY", "UNKNOWN"}) {
    auto got = fetchDynamicBannedGroupsWithClient(Context::Background(), t, *reg, nullptr, cfg);
    ASSERT_FALSE(got) << t;
    EXPECT_TRUE(got.error().Is(ErrBannedGroupsRefreshSkipped)) << t;
  }
  // The built-in base URL and the endpoint path.
  BannedGroupPolicy policy{.EndpointPath = "/api/blacklists/releasegroups", .DefaultEndpoint = "https://fallback.example"};
  EXPECT_EQ(bannedGroupsEndpoint("TST", *registryWith({{"TST", {}, policy}}), policy),
            "https://TST.example/api/blacklists/releasegroups");
  policy.EndpointPath = "";
  EXPECT_EQ(bannedGroupsEndpoint("TST", *registryWith({{"TST", {}, policy}}), policy), "https://fallback.example");
}

TEST(BannedGroupSources, CustomFormatDocument) {
  LoopbackServer docs;
  docs.Route("/cf.json", [](const SeenRequest&) {
    return Answer{200, R"({"name":"LQ","specifications":[
      {"implementation":"ReleaseGroupSpecification","fields":{"value":"\\b(FOO|BAR)\\b"}},
      {"implementation":"SourceSpecification","fields":{"value":"^(IGNORED)$"}},
      {"implementation":"ReleaseGroupSpecification","fields":{"value":"^(bar|Baz)$"}}]})"};
  });
  docs.Route("/none.json", [](const SeenRequest&) { return Answer{200, R"({"specifications":[]})"}; });
  docs.Route("/gone.json", [](const SeenRequest&) { return Answer{404, "gone"}; });

  // A document address wins over the endpoint path, and needs no API key.
  BannedGroupPolicy policy{.EndpointPath = "/api/bans", .TRaSHGuideURL = docs.BaseURL() + "/cf.json",
                           .RequireAPIKey = true};
  auto reg = registryWith({{"TST", {}, policy}});
  auto got = fetchDynamicBannedGroupsWithClient(Context::Background(), "TST", *reg, nullptr, config::Config{});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Groups, (Strings{"BAR", "Baz", "FOO"}));
  ASSERT_EQ(got->RawItems.size(), 3u);
  EXPECT_EQ(got->RawItems[0].Find("name")->as_string(), "BAR");
  EXPECT_EQ(docs.Requests().at(0).Header("authorization"), "");

  auto none = fetchTRaSHGuideBannedGroupsWithClient(Context::Background(), docs.BaseURL() + "/none.json", nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "TRaSH banned groups contained no release groups");
  auto gone = fetchTRaSHGuideBannedGroupsWithClient(Context::Background(), docs.BaseURL() + "/gone.json", nullptr);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "fetch TRaSH banned groups: status 404");
}

}  // namespace banned_group_sources_test
