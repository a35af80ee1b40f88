#include "preparationstate/state.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"
#include "pathing/temp_tree.h"

namespace state_test {

using namespace strev;
using namespace strev::preparationstate;
using strev::testing::TempTree;

TEST(ReleaseAssessmentsTest, StatusesFollowTheSourceKindTypeAndCodec) {
  using Mutate = std::function<void(State&)>;
  struct Row {
    const char* name;
    Mutate mutate;
    std::string unique_id, encode;
  } rows[] = {
      {"blu-ray disc",
       [](State& s) {
         s.DiscType = "BDMV";
         s.Type = "ENCODE";
         s.SourcePath = "/m/Film.mkv";
       },
       "not_applicable", "not_applicable"},
      {"web-dl matroska with a unique id",
       [](State& s) {
         s.SourcePath = "/m/Show.S01E01.WEB-DL.mkv";
         s.Type = "WEBDL";
         s.DudivEdodUniqueIDPresent = true;
       },
       "present", "not_applicable"},
      {"matroska encode without either",
       [](State& s) {
         s.SourcePath = "/m/Film.MKV";
         s.Type = "encode";
       },
       "missing", "missing"},
      {"av1 encode",
       [](State& s) {
         s.SourcePath = "/m/Film.mp4";
         s.Type = "ENCODE";
         s.VideoCodec = "av1";
         s.DudivEdodEncodeSettingsPresent = true;
       },
       "not_applicable", "not_applicable"},
      {"mp4 encode with settings",
       [](State& s) {
         s.SourcePath = "/m/Film.mp4";
         s.Type = "ENCODE";
         s.DudivEdodEncodeSettingsPresent = true;
       },
       "not_applicable", "present"},
      {"file list decides over the source path",
       [](State& s) {
         s.SourcePath = "/m/Pack.mkv";
         s.FileList = {"/m/Pack/a.mp4", "/m/Pack/b.MKV"};
       },
       "missing", "not_applicable"},
      {"file list of mp4 files only",
       [](State& s) {
         s.SourcePath = "/m/Pack.mkv";
         s.FileList = {"/m/Pack/a.mp4", "/m/Pack.mkv/b.mp4"};
       },
       "not_applicable", "not_applicable"},
      {"dot only in a folder name", [](State& s) { s.SourcePath = "/m/Film.mkv/video"; }, "not_applicable",
       "not_applicable"},
  };
  for (const auto& row : rows) {
    State s;
    s.VideoBitrate.BitsPerSecond = 42;
    row.mutate(s);
    auto got = s.ReleaseAssessments();
    EXPECT_EQ(got.DudivEdodUniqueID.str(), row.unique_id) << row.name;
    EXPECT_EQ(got.DudivEdodEncodeSettings.str(), row.encode) << row.name;
    EXPECT_EQ(got.VideoBitrate.BitsPerSecond, 42) << row.name;
    EXPECT_EQ(got.Naming, api::NamingAssessment{}) << row.name;
  }
}

TEST(SeasonEpisodeTest, ExplicitSeasonZeroAndParsedFallback) {
  struct Row {
    const char* name;
    int64_t season_int, episode_int;
    std::string season_str, daily;
    int64_t parsed_season, parsed_episode;
    int64_t want_season, want_episode;
    bool signal;
  } rows[] = {
      {"explicit season zero", 0, 0, "S00", "", 3, 0, 0, 0, false},
      {"no season string falls back", 0, 0, "", "", 3, 0, 3, 0, true},
      {"own values win", 2, 5, "S02", "", 3, 9, 2, 5, true},
      {"episode falls back", 0, 0, "S00", "", 0, 4, 0, 4, true},
      {"daily date alone", 0, 0, "", " 2024-01-02 ", 0, 0, 0, 0, true},
      {"nothing", 0, 0, "", "  ", 0, 0, 0, 0, false},
  };
  for (const auto& row : rows) {
    State s;
    s.SeasonInt = row.season_int;
    s.EpisodeInt = row.episode_int;
    s.SeasonStr = row.season_str;
    s.DailyEpisodeDate = row.daily;
    s.Release.Season = row.parsed_season;
    s.Release.Episode = row.parsed_episode;
    auto got = s.CanonicalSeasonEpisode();
    EXPECT_EQ(got.Season, row.want_season) << row.name;
    EXPECT_EQ(got.Episode, row.want_episode) << row.name;
    EXPECT_EQ(s.HasTVSeasonEpisodeSignal(), row.signal) << row.name;
  }
}

TEST(CloneDiscResourcesTest, CopiesShareTheLeasesButNothingElse) {
  TempTree tree;
  std::string dir = tree.MakeDir("tmp/hdr-provisional/capture-a");
  auto lease = NewHDRCaptureLease(dir);
  ASSERT_TRUE(lease);
  DiscResource disc;
  disc.ID = "disc-1";
  disc.FileList = {"a.m2ts"};
  disc.HDRCaptures["00800.MPLS"].Directory = dir;
  disc.HDRCaptures["00800.MPLS"].Lease = *lease;
  std::vector<DiscResource> original{disc};
  auto copy = cloneDiscResources(original);
  copy[0].FileList.push_back("b.m2ts");
  copy[0].HDRCaptures["00800.MPLS"].Path = "changed";
  EXPECT_EQ(original[0].FileList.size(), 1u);
  EXPECT_EQ(original[0].HDRCaptures["00800.MPLS"].Path, "");
  // Releasing through the copy releases the one lock both hold.
  copy[0].HDRCaptures["00800.MPLS"].Lease->release();
  EXPECT_FALSE(original[0].HDRCaptures["00800.MPLS"].Lease->held());
}

}  // namespace state_test

namespace state_test {

TEST(DiscResourceJSONTest, ACopyThroughJSONCarriesNoLease) {
  TempTree tree;
  std::string dir = tree.MakeDir("tmp/hdr-provisional/capture-j");
  auto lease = NewHDRCaptureLease(dir);
  ASSERT_TRUE(lease);
  DiscResource disc;
  disc.HDRCaptures["00800.MPLS"].Directory = dir;
  disc.HDRCaptures["00800.MPLS"].Lease = *lease;
  disc.HDRCaptures["00800.MPLS"].TrackID = 4113;
  auto text = json::Marshal(disc);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("Lease"), std::string::npos) << *text;
  DiscResource back;
  ASSERT_TRUE(json::Unmarshal(*text, back));
  EXPECT_EQ(back.HDRCaptures["00800.MPLS"].TrackID, 4113u);
  EXPECT_EQ(back.HDRCaptures["00800.MPLS"].Directory, dir);
  EXPECT_FALSE(back.HDRCaptures["00800.MPLS"].Lease.has_value());
}

}  // namespace state_test
