#include <gtest/gtest.h>

#include "qbittorrent/client.h"
#include "qbittorrent/errors.h"
#include "torrentclient/proxy.h"
#include "torrentclient/search_stand_in.h"

namespace proxy_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;

TEST(ProxyURLTest, SearchAndHashListing) {
  struct Case {
    const char* label;
    std::string got, want;
  };
  auto search = [](std::string_view base, std::string_view term) { return BuildProxySearchURL(base, term).value(); };
  const Case cases[] = {
      {"path with trailing slash", search("https://proxy.example/inst/ab12/", "Film 2020"),
       "https://proxy.example/inst/ab12/api/v2/torrents/search?filter=unregistered%2Ctracker_down&limit=100&"
       "reverse=true&search=Film+2020&sort=added_on"},
      {"the base's own query goes along", search("https://proxy.example/inst?key=k1&limit=5", "x"),
       "https://proxy.example/inst/api/v2/torrents/search?filter=unregistered%2Ctracker_down&key=k1&limit=100&"
       "reverse=true&search=x&sort=added_on"},
      {"hash listing", BuildProxyHashListURL("https://proxy.example/inst/ab12", "abcd").value(),
       "https://proxy.example/inst/ab12/api/v2/torrents/info?hashes=abcd&limit=100&reverse=true&sort=added_on"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
  auto bad = BuildProxySearchURL("https://proxy.example/x?a=%zz", "t");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("clients: proxy url parse: ")) << bad.error().message();
}

class ProxyStandInTest : public testing::Test {
 protected:
  SearchStandIn proxy{"/inst/ab12"};
  std::unique_ptr<qbittorrent::Client> client = qbittorrent::NewClient({.Host = proxy.BaseUrl(), .Timeout = 15});
  Context ctx = Context::Background();
};

TEST_F(ProxyStandInTest, WrappedAndBareAnswersGiveTheSameTorrents) {
  proxy.torrents = {{.hash = "aa", .name = "Film 2020"}, {.hash = "bb", .name = "Film 2020 extras"}};
  auto bare = SearchProxyTorrents(ctx, client->GetHTTPClient(), proxy.BaseUrl(), "Film");
  proxy.wrap_search = true;
  auto wrapped = SearchProxyTorrents(ctx, client->GetHTTPClient(), proxy.BaseUrl(), "Film");
  ASSERT_TRUE(bare.has_value() && wrapped.has_value());
  ASSERT_EQ(bare->size(), 2u);
  ASSERT_EQ(wrapped->size(), 2u);
  EXPECT_EQ((*wrapped)[1].Name, "Film 2020 extras");
}

TEST_F(ProxyStandInTest, TermsKeepTheFirstOfEachHash) {
  proxy.torrents = {{.hash = "aa11", .name = "Film 2020"}, {.hash = "AA11 ", .name = "Film 2020 copy"},
                    {.hash = "", .name = "Film 2020 blank"}};
  auto got = SearchProxyTorrentTerms(ctx, client->GetHTTPClient(), proxy.BaseUrl(), {"Film", "2020"});
  ASSERT_TRUE(got.has_value()) << got.error().message();
  std::vector<std::string> names;
  for (const auto& t : *got) names.push_back(t.Name);
  // The blank hash is never taken as a repeat.
  EXPECT_EQ(names, (std::vector<std::string>{"Film 2020", "Film 2020 blank", "Film 2020 blank"}));
}

TEST_F(ProxyStandInTest, StatusesOfTheListing) {
  auto http = client->GetHTTPClient();
  auto missing = FetchProxyTorrents(ctx, http, proxy.BaseUrl() + "/nothing");
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());
  proxy.server.Route("/inst/ab12/api/v2/torrents/search",
                     [](const SearchStandIn::SeenRequest&) { return SearchStandIn::Answer{502, "bad"}; });
  auto failed = SearchProxyTorrents(ctx, http, proxy.BaseUrl(), "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "clients: proxy search status 502");
  proxy.server.Route("/inst/ab12/api/v2/torrents/search",
                     [](const SearchStandIn::SeenRequest&) { return SearchStandIn::Answer{200, "\"text\""}; });
  failed = SearchProxyTorrents(ctx, http, proxy.BaseUrl(), "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message().starts_with("clients: proxy search decode: ")) << failed.error().message();
}

TEST_F(ProxyStandInTest, PropertiesAndTrackers) {
  proxy.torrents = {{.hash = "aa", .name = "Film", .properties_comment = "from properties",
                     .trackers = {{"http://127.0.0.1:9/announce", 2}}}};
  auto http = client->GetHTTPClient();
  auto props = FetchTorrentProperties(ctx, nullptr, &http, proxy.BaseUrl(), "aa", true);
  ASSERT_TRUE(props.has_value()) << props.error().message();
  EXPECT_EQ(props->Comment, "from properties");
  auto unknown = FetchTorrentProperties(ctx, nullptr, &http, proxy.BaseUrl(), "zz", true);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().SameAs(qbittorrent::ErrQbitTorrentNotFound));

  auto fetched = FetchTorrentTrackers(ctx, nullptr, &http, proxy.BaseUrl(), "aa", true, {});
  ASSERT_TRUE(fetched.has_value());
  ASSERT_EQ(fetched->size(), 1u);
  EXPECT_EQ((*fetched)[0].Status, 2);
  int before = proxy.server.Count("/inst/ab12/api/v2/torrents/trackers");
  auto listed = FetchTorrentTrackers(ctx, nullptr, &http, proxy.BaseUrl(), "aa", true, {{.Url = "u"}});
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ((*listed)[0].Url, "u");
  EXPECT_EQ(proxy.server.Count("/inst/ab12/api/v2/torrents/trackers"), before);
  // 404 and 403 are answers without trackers.
  auto none = FetchTorrentTrackers(ctx, nullptr, &http, proxy.BaseUrl(), "zz", true, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

}  // namespace proxy_test
