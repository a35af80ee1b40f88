#include <gtest/gtest.h>
#include <re2/re2.h>

#include "torrentclient/tracker_identification.h"

namespace tracker_identification_test {

using namespace strev;
using namespace strev::torrentclient;

TrackerPatterns Table() {
  TrackerPatterns t;
  t["aaa"] = TrackerPattern{{"aaa.example/announce"}, {"aaa.example/torrents/"},
                            std::make_shared<const re2::RE2>(R"(aaa\.example/torrents/(\d+))"), "", true};
  t["bbb"] = TrackerPattern{{"tracker.bbb.example"}, {}, nullptr, "1", false};
  return t;
}

TEST(ExtractTrackerMatchesTest, CommentIdAndWorkingId) {
  auto patterns = Table();
  std::vector<std::string> urls{"https://aaa.example/announce/k", "https://TRACKER.bbb.example/a"};
  auto [matches, found] = ExtractTrackerMatchesWithPatterns("See https://AAA.example/torrents/4711 ok", urls, true,
                                                            {"bbb"}, patterns);
  // The comment keeps its letter case for the expression, so the upper-case host fails it:
  // only the working id of bbb remains.
  ASSERT_TRUE(found);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0], (api::TrackerMatch{"bbb", "1"}));

  std::tie(matches, found) = ExtractTrackerMatchesWithPatterns("https://aaa.example/torrents/4711", urls, true,
                                                               {"bbb"}, patterns);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0], (api::TrackerMatch{"aaa", "4711"}));
  EXPECT_EQ(matches[1], (api::TrackerMatch{"bbb", "1"}));

  std::tie(matches, found) = ExtractTrackerMatchesWithPatterns("https://aaa.example/torrents/4711", urls, false,
                                                               {}, patterns);
  EXPECT_FALSE(found);
  EXPECT_TRUE(matches.empty());
}

TEST(CollectTrackerURLsTest, PseudoTrackersBlanksAndRepeatsSkipped) {
  std::vector<qbittorrent::TorrentTracker> trackers(4);
  trackers[0].Url = "** [DHT] **";
  trackers[1].Url = " https://a.example/x ";
  trackers[2].Url = "** [PeX] **";
  trackers[3].Url = "https://b.example/y";
  EXPECT_EQ(CollectTrackerURLs("https://a.example/x", trackers),
            (std::vector<std::string>{"https://a.example/x", "https://b.example/y"}));
}

TEST(MatchTrackerURLsTest, UpperCaseUrlRecognised) {
  EXPECT_EQ(MatchTrackerURLs({"HTTPS://AAA.EXAMPLE/ANNOUNCE/x", " "}, Table()), std::vector<std::string>{"AAA"});
}

TEST(ApplyPreferredTrackerPriorityTest, Table) {
  const std::vector<std::string> abc{"a", "b", "c"};
  EXPECT_EQ(ApplyPreferredTrackerPriority(abc, "C"), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(ApplyPreferredTrackerPriority(abc, "x"), abc);
  EXPECT_TRUE(ApplyPreferredTrackerPriority({}, "c").empty());
}

TEST(MatchOrderTest, SortIdsAndImpliedTrackers) {
  api::TorrentMatch ranked_idle;
  ranked_idle.Hash = "idle";
  ranked_idle.TrackerURLs = {{"aaa", "1"}};
  api::TorrentMatch working;
  working.Hash = "working";
  working.HasWorkingTracker = true;
  working.TrackerURLs = {{"zzz", "9"}, {"aaa", "2"}};
  std::vector<api::TorrentMatch> matches{ranked_idle, working};
  SortMatchingTorrents(matches, {"aaa"});
  EXPECT_EQ(matches[0].Hash, "working");
  auto ids = CollectTrackerIDs(matches, {"aaa"});
  EXPECT_EQ(ids["aaa"], "2");
  EXPECT_EQ(ids["zzz"], "9");
  EXPECT_EQ(EnsureMatchedTrackersForKnownIDs({"BBB"}, ids, Table()), (std::vector<std::string>{"BBB", "AAA"}));
  EXPECT_EQ(DedupeStrings({" a", "a", "", "b "}), (std::vector<std::string>{"a", "b"}));
}

}  // namespace tracker_identification_test
