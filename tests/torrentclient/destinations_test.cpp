#include <gtest/gtest.h>

#include "torrentclient/destinations.h"
#include "torrentclient/service.h"

namespace destinations_test {

using namespace strev;
using namespace strev::torrentclient;

config::TorrentClientConfig Client(std::string type, std::optional<bool> allow_fallback = std::nullopt) {
  config::TorrentClientConfig c;
  c.Type = std::move(type);
  c.AllowFallback = allow_fallback;
  return c;
}

std::vector<std::string> Names(const std::optional<DestinationSet>& set) {
  if (!set) return {"<absent>"};
  std::vector<std::string> out;
  for (const auto& [name, _] : *set) out.push_back(name);
  return out;
}

struct Case {
  const char* name;
  std::map<std::string, config::TorrentClientConfig> clients;
  std::vector<std::string> inject_list;
  std::string default_client;
  std::optional<std::string> override_client;
  std::string tracker_client;  // the tracker's own "torrent_client"
  std::string path = "/tmp/x.torrent";
  std::string url;
  std::vector<std::string> want;
  bool want_disabled = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SelectionTest : public testing::TestWithParam<Case> {};

TEST_P(SelectionTest, Destinations) {
  const auto& c = GetParam();
  config::Config cfg;
  cfg.TorrentClients = c.clients;
  cfg.ClientSetup.InjectClients = config::CSVList(c.inject_list);
  cfg.ClientSetup.DefaultClient = c.default_client;
  config::TrackerConfig tracker;
  tracker.TorrentClient = c.tracker_client;
  cfg.Trackers.Trackers[" Aither "] = tracker;
  api::ClientSubject subject;
  subject.ClientOverrides.Client = c.override_client;
  api::TorrentResult result;
  result.Path = c.path;
  result.URL = c.url;
  result.Tracker = "aither";
  auto got = ResolveInjectionDestinations(cfg, subject, result);
  EXPECT_EQ(Names(got.destinations), c.want);
  if (c.want_disabled) {
    ASSERT_TRUE(got.destinations.has_value());
    EXPECT_TRUE(HasDisabledTorrentClient(*got.destinations));
  }
}

const std::map<std::string, config::TorrentClientConfig> kTwo{{"qb1", Client("qbit")}, {"qb2", Client("")}};

INSTANTIATE_TEST_SUITE_P(
    Table, SelectionTest,
    testing::Values(
        Case{.name = "no_clients", .clients = {}, .override_client = "qb1", .want = {"<absent>"}},
        Case{.name = "only_client", .clients = {{"qb1", Client("")}}, .want = {"qb1"}},
        Case{.name = "two_clients_nothing_chosen", .clients = kTwo, .want = {"<absent>"}},
        Case{.name = "list_of_none_and_blank", .clients = kTwo, .inject_list = {"none", "  "},
             .want = {"none"}, .want_disabled = true},
        Case{.name = "list_of_client_and_none", .clients = kTwo, .inject_list = {"qb2", "none"}, .want = {"qb2"}},
        Case{.name = "override_none_in_capitals", .clients = kTwo, .override_client = " NONE ", .want = {"none"},
             .want_disabled = true},
        Case{.name = "tracker_none_without_such_client", .clients = kTwo, .tracker_client = "none",
             .want = {"<absent>"}},
        Case{.name = "tracker_none_names_a_client",
             .clients = {{"none", Client("qbit")}, {"qb1", Client("qbit")}},
             .tracker_client = "none",
             .want = {"none"}},
        Case{.name = "override_beats_tracker", .clients = kTwo, .override_client = "qb2", .tracker_client = "qb1",
             .want = {"qb2"}},
        Case{.name = "blank_override_leaves_tracker", .clients = kTwo, .override_client = " ",
             .tracker_client = "qb1", .want = {"qb1"}},
        Case{.name = "exact_key_among_case_twins",
             .clients = {{"Main", Client("qbit")}, {"main", Client("qbit")}},
             .inject_list = {"main"},
             .want = {"main"}},
        Case{.name = "ambiguous_fold_dropped",
             .clients = {{"Main", Client("qbit")}, {"main", Client("qbit")}},
             .inject_list = {"MAIN"},
             .want = {"<absent>"}},
        Case{.name = "two_selectors_one_client", .clients = kTwo, .inject_list = {"qb1", "QB1"}, .want = {"qb1"}},
        Case{.name = "default_client", .clients = kTwo, .default_client = "qb2", .want = {"qb2"}},
        Case{.name = "default_none", .clients = kTwo, .default_client = "None", .want = {"none"},
             .want_disabled = true},
        Case{.name = "url_only_falls_back_from_watch",
             .clients = {{"w", Client("watch")}, {"qa", Client("qbit")}, {"qb", Client("vanto", false)},
                         {"qc", Client("QBittorrent", true)}},
             .default_client = "w", .path = " ", .url = "magnet:?xt=urn:btih:aa",
             .want = {"qa", "qc"}},
        Case{.name = "url_only_no_fallback_allowed_drops_watch",
             .clients = {{"w", Client("watch")}, {"qa", Client("qbit", false)}},
             .default_client = "w", .path = "", .url = "magnet:?xt=urn:btih:aa",
             .want = {"<absent>"}},
        Case{.name = "url_only_disabled_gets_no_fallback", .clients = kTwo, .inject_list = {"none"}, .path = "",
             .url = "magnet:?xt=urn:btih:aa", .want = {"none"}, .want_disabled = true},
        Case{.name = "url_only_named_watch_stays",
             .clients = {{"w", Client("watch")}, {"qa", Client("qbit")}},
             .override_client = "w", .path = "", .url = "magnet:?xt=urn:btih:aa",
             .want = {"w"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyClientOverridesTest, CategoryAndTag) {
  config::TorrentClientConfig c;
  c.Category = "movies";
  c.QbitCategoryValue = "movies";
  c.Tags = {"a"};
  c.QbitTagsValue = {"b"};
  auto blank = ApplyClientOverrides(std::string(""), std::nullopt, c);
  EXPECT_EQ(blank.Category, "");
  EXPECT_EQ(blank.QbitCategoryValue, "");
  EXPECT_EQ(blank.Tags, std::vector<std::string>{"a"});
  auto tagged = ApplyClientOverrides(std::nullopt, std::string("  x  "), c);
  EXPECT_EQ(tagged.Category, "movies");
  EXPECT_EQ(tagged.QbitTag, "x");
  EXPECT_TRUE(tagged.Tags.empty());
  EXPECT_TRUE(tagged.QbitTagsValue.empty());
}

TEST(ServiceTest, WithoutRegistryOrLoggerStillSelectsAndLooksUpTrackers) {
  config::Config cfg;
  cfg.TorrentClients = {{"qb1", Client("qbit")}};
  config::TrackerConfig tracker;
  tracker.TorrentClient = "QB1";
  cfg.Trackers.Trackers["Aither"] = tracker;
  auto service = Service::NewServiceWithRegistry(cfg, nullptr, nullptr);
  EXPECT_TRUE(service->Patterns().empty());
  EXPECT_TRUE(service->EffectiveTrackerPriority().empty());
  ASSERT_NE(service->TrackerConfig(" aither "), nullptr);
  EXPECT_EQ(service->TrackerConfig(""), nullptr);
  api::TorrentResult result;
  result.Path = "/tmp/x.torrent";
  result.Tracker = "AITHER";
  auto got = service->ResolveInjectionDestinations({}, result);
  EXPECT_TRUE(got.overrides.from_tracker);
  EXPECT_EQ(Names(got.destinations), std::vector<std::string>{"qb1"});
}

}  // namespace destinations_test
