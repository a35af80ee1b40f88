#include "request_mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/workflow.h"
#include "given_options.h"

namespace strev::cli {
namespace request_mapping_test {

api::Request MustBuild(const cliOptions& o, const givenFlags& given, std::vector<std::string> paths = {"movie.mkv"},
                       int64_t screens = 4) {
  auto req = buildCLIRequest(o, given, paths, screens);
  EXPECT_TRUE(req) << req.error().message();
  return req ? *req : api::Request{};
}

// Every override section: an option given with its zero value sets a present zero override;
// the same value not given leaves the override absent.
TEST(RequestMappingTest, OverridesExistOnlyForGivenOptions) {
  struct Case {
    std::string option;
    std::function<bool(const api::Request&)> present;
  } cases[] = {
      {"anon", [](const api::Request& r) { return r.TrackerConfigOverrides.Anon == false; }},
      {"draft", [](const api::Request& r) { return r.TrackerConfigOverrides.Draft == false; }},
      {"modq", [](const api::Request& r) { return r.TrackerConfigOverrides.ModQ == false; }},
      {"channel", [](const api::Request& r) { return r.TrackerConfigOverrides.Channel == ""; }},
      {"foreign", [](const api::Request& r) { return r.TrackerSiteOverrides.TIK.Foreign == false; }},
      {"opera", [](const api::Request& r) { return r.TrackerSiteOverrides.TIK.Opera == false; }},
      {"asian", [](const api::Request& r) { return r.TrackerSiteOverrides.TIK.Asian == false; }},
      {"disctype", [](const api::Request& r) { return r.TrackerSiteOverrides.TIK.DiscType == ""; }},
      {"client", [](const api::Request& r) { return r.ClientOverrides.Client == ""; }},
      {"qbit-cat", [](const api::Request& r) { return r.ClientOverrides.QbitCategory == ""; }},
      {"qbit-tag", [](const api::Request& r) { return r.ClientOverrides.QbitTag == ""; }},
      {"force-recheck", [](const api::Request& r) { return r.ClientOverrides.ForceRecheck == false; }},
      {"imghost", [](const api::Request& r) { return r.ImageHostOverrides.PreferredHost == ""; }},
      {"skip-imagehost-upload", [](const api::Request& r) { return r.ImageHostOverrides.SkipUpload == false; }},
      {"comparison_index", [](const api::Request& r) { return r.ScreenshotOverrides.ComparisonPrimaryIndex == 0; }},
      {"max-piece-size", [](const api::Request& r) { return r.TorrentOverrides.MaxPieceSizeMiB == 0; }},
      {"nohash", [](const api::Request& r) { return r.TorrentOverrides.NoHash == false; }},
      {"rehash", [](const api::Request& r) { return r.TorrentOverrides.Rehash == false; }},
      {"distributor", [](const api::Request& r) { return r.MetadataOverrides.Distributor == ""; }},
      {"original-language", [](const api::Request& r) { return r.MetadataOverrides.OriginalLanguage == ""; }},
      {"commentary", [](const api::Request& r) { return r.MetadataOverrides.Commentary == false; }},
      {"personalrelease", [](const api::Request& r) { return r.MetadataOverrides.PersonalRelease == false; }},
      {"stream", [](const api::Request& r) { return r.MetadataOverrides.StreamOptimized == false; }},
      {"webdv", [](const api::Request& r) { return r.MetadataOverrides.WebDV == false; }},
      {"anime", [](const api::Request& r) { return r.MetadataOverrides.Anime == false; }},
      {"alternate-title", [](const api::Request& r) { return r.MetadataOverrides.AlternateTitle == ""; }},
      {"genres", [](const api::Request& r) { return r.MetadataOverrides.Genres == std::vector<std::string>{}; }},
      {"audio-languages",
       [](const api::Request& r) { return r.MetadataOverrides.AudioLanguages == std::vector<std::string>{}; }},
      {"subtitle-languages",
       [](const api::Request& r) { return r.MetadataOverrides.SubtitleLanguages == std::vector<std::string>{}; }},
      {"tmdb", [](const api::Request& r) { return r.ExternalIDOverrides.TMDBID == 0; }},
      {"imdb", [](const api::Request& r) { return r.ExternalIDOverrides.IMDBID == 0; }},
      {"tvdb", [](const api::Request& r) { return r.ExternalIDOverrides.TVDBID == 0; }},
      {"tvmaze", [](const api::Request& r) { return r.ExternalIDOverrides.TVmazeID == 0; }},
      {"mal", [](const api::Request& r) { return r.ExternalIDOverrides.MALID == 0; }},
      {"no-year", [](const api::Request& r) { return r.ReleaseNameOverrides.NoYear == false; }},
      {"manual-year", [](const api::Request& r) { return r.ReleaseNameOverrides.ManualYear == 0; }},
      {"category", [](const api::Request& r) { return r.ReleaseNameOverrides.Category == ""; }},
      {"daily", [](const api::Request& r) { return r.ReleaseNameOverrides.ManualDate == ""; }},
      {"3d", [](const api::Request& r) { return r.ReleaseNameOverrides.ThreeD == false; }},
  };
  const cliOptions defaults;
  const api::Request none = MustBuild(defaults, {});
  const api::Request empty;
  EXPECT_EQ(none.TrackerConfigOverrides, empty.TrackerConfigOverrides);
  EXPECT_EQ(none.TrackerSiteOverrides, empty.TrackerSiteOverrides);
  EXPECT_EQ(none.ClientOverrides, empty.ClientOverrides);
  EXPECT_EQ(none.ImageHostOverrides, empty.ImageHostOverrides);
  EXPECT_EQ(none.ScreenshotOverrides, empty.ScreenshotOverrides);
  EXPECT_EQ(none.TorrentOverrides, empty.TorrentOverrides);
  EXPECT_EQ(none.MetadataOverrides, empty.MetadataOverrides);
  EXPECT_EQ(none.ExternalIDOverrides, empty.ExternalIDOverrides);
  EXPECT_EQ(none.ReleaseNameOverrides, empty.ReleaseNameOverrides);
  EXPECT_TRUE(none.TrackerIDOverrides.empty());
  for (const auto& c : cases) {
    const api::Request got = MustBuild(defaults, {c.option});
    EXPECT_TRUE(c.present(got)) << c.option;
    EXPECT_FALSE(c.present(none)) << c.option;
  }
}

TEST(RequestMappingTest, TopLevelFields) {
  cliOptions o;
  EXPECT_EQ(MustBuild(o, {}, {"a.mkv", "b.mkv"}).SourcePath, "");
  EXPECT_EQ(MustBuild(o, {}, {" a.mkv"}).SourcePath, " a.mkv");

  EXPECT_EQ(MustBuild(o, {}, {"a"}, 4).Options.Screens, 4);
  o.Screens = -1;
  EXPECT_EQ(MustBuild(o, {"screens"}, {"a"}, 4).Options.Screens, 0);
  o.Screens = 7;
  EXPECT_EQ(MustBuild(o, {}, {"a"}, 4).Options.Screens, 4) << "an option not given keeps the configured count";

  cliOptions site;
  site.SiteUpload = " blu ";
  site.Trackers = "ant,ptp";
  const api::Request siteReq = MustBuild(site, {"site-upload", "trackers"});
  EXPECT_EQ(siteReq.Trackers, std::vector<std::string>{"BLU"});
  EXPECT_EQ(siteReq.Execution.SiteUploadTracker, "BLU");

  cliOptions lists;
  lists.Trackers = " ant, ,ptp ";
  EXPECT_EQ(MustBuild(lists, {"trackers"}).Trackers, (std::vector<std::string>{"ant", "ptp"}));
  lists.Trackers = "";
  EXPECT_TRUE(MustBuild(lists, {"trackers"}).Trackers.empty());

  cliOptions modes;
  EXPECT_EQ(MustBuild(modes, {}).Options.InteractionMode, api::InteractionInteractive);
  modes.Unattended = true;
  EXPECT_EQ(MustBuild(modes, {}).Options.InteractionMode, api::InteractionUnattended);
  modes.Unattended = false;
  modes.UnattendedConfirm = true;
  EXPECT_EQ(MustBuild(modes, {}).Options.InteractionMode, api::InteractionUnattendedConfirm);

  cliOptions level;
  level.LogLevel = "WARNING";
  EXPECT_EQ(MustBuild(level, {"log-level"}).Options.RunLogLevel, "warn");
  EXPECT_EQ(MustBuild(level, {}).Options.RunLogLevel, "");
  level.LogLevel = "loud";
  auto bad = buildCLIRequest(level, {"log-level"}, {"a"}, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "strev: logging: unknown level \"loud\"");
}

TEST(RequestMappingTest, BlurayRelease) {
  struct Case {
    std::string value, mode, release;
  } cases[] = {{"", "skip", ""}, {" AUTO ", "auto", ""}, {"12345", "manual", "12345"}};
  for (const auto& c : cases) {
    cliOptions o;
    o.BlurayRelease = c.value;
    const api::Request req = MustBuild(o, {"bluray-release"});
    ASSERT_TRUE(req.Bluray) << c.value;
    EXPECT_EQ(req.Bluray->Mode, c.mode) << c.value;
    EXPECT_EQ(req.Bluray->Release, c.release) << c.value;
  }
  cliOptions o;
  o.BlurayRelease = "abc";
  EXPECT_FALSE(MustBuild(o, {}).Bluray);
  auto bad = buildCLIRequest(o, {"bluray-release"}, {"a"}, 0);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("strev: parse Blu-ray release: ")) << bad.error().message();
}

TEST(RequestMappingTest, ExternalIDsAndTMDBCategory) {
  cliOptions o;
  o.TMDB = "tv/1399";
  api::Request req = MustBuild(o, {"tmdb"});
  EXPECT_EQ(req.ExternalIDOverrides.TMDBID, 1399);
  EXPECT_EQ(req.ReleaseNameOverrides.Category, "TV");

  o.Category = "MOVIE";
  EXPECT_EQ(MustBuild(o, {"tmdb", "category"}).ReleaseNameOverrides.Category, "MOVIE");
  o.ResetInput = {" release_name.category "};
  EXPECT_FALSE(MustBuild(o, {"tmdb", "reset-input"}).ReleaseNameOverrides.Category);

  struct Case {
    std::string option, value;
    std::optional<int64_t> want;
    std::string error;
  } cases[] = {
      {"tvdb", "0x10", 16, ""},
      {"tvdb", "-3", std::nullopt, "invalid tvdb id \"-3\""},
      {"tvmaze", " 0b11 ", 3, ""},
      {"tvmaze", "x", std::nullopt, "invalid tvmaze id \"x\""},
      {"mal", "", 0, ""},
      {"imdb", "  ", 0, ""},
      {"imdb", "tt0042", 42, ""},
      {"imdb", "tt-42", std::nullopt, "invalid imdb id \"tt-42\""},
      {"tmdb", "movie/0", std::nullopt, "invalid tmdb id \"movie/0\""},
  };
  for (const auto& c : cases) {
    cliOptions ids;
    ids.TVDB = ids.TVmaze = ids.MAL = ids.IMDb = ids.TMDB = c.value;
    auto got = buildExternalIDOverrides({c.option}, ids);
    if (!c.want) {
      ASSERT_FALSE(got) << c.option << " " << c.value;
      EXPECT_EQ(got.error().message(), c.error);
      auto whole = buildCLIRequest(ids, {c.option}, {"a"}, 0);
      ASSERT_FALSE(whole);
      EXPECT_EQ(whole.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << c.option << " " << c.value << ": " << got.error().message();
    const std::optional<int64_t> value = c.option == "tvdb"     ? got->TVDBID
                                         : c.option == "tvmaze" ? got->TVmazeID
                                         : c.option == "mal"    ? got->MALID
                                                                : got->IMDBID;
    EXPECT_EQ(value, c.want) << c.option << " " << c.value;
  }

  for (bool keep : {true, false}) {
    cliOptions k;
    k.KeepExistingIDs = keep;
    auto got = buildExternalIDOverrides({"keep-existing-ids"}, k);
    ASSERT_TRUE(got);
    for (auto flag : {got->KeepTMDB, got->KeepIMDB, got->KeepTVDB, got->KeepTVmaze, got->KeepMAL}) {
      EXPECT_EQ(flag, keep);
    }
  }
}

TEST(RequestMappingTest, HardcodedSubtitles) {
  cliOptions o;
  o.HardcodedSubs = true;
  auto subs = buildMetadataOverrides({"hardcoded-subs"}, o);
  EXPECT_EQ(subs.HardcodedSubs, true);
  EXPECT_EQ(subs.HardcodedSubtitleLanguages, std::vector<std::string>{});

  cliOptions langs;
  auto emptyList = buildMetadataOverrides({"hardcoded-subtitle-languages"}, langs);
  EXPECT_EQ(emptyList.HardcodedSubtitleLanguages, std::vector<std::string>{});
  EXPECT_EQ(emptyList.HardcodedSubs, false);

  langs.HardcodedSubtitleLanguages = "eng, fre";
  auto derived = buildMetadataOverrides({"hardcoded-subtitle-languages"}, langs);
  EXPECT_EQ(derived.HardcodedSubtitleLanguages, (std::vector<std::string>{"English", "French"}));
  EXPECT_EQ(derived.HardcodedSubs, true);

  langs.HardcodedSubs = false;
  auto both = buildMetadataOverrides({"hardcoded-subtitle-languages", "hardcoded-subs"}, langs);
  EXPECT_EQ(both.HardcodedSubs, false) << "both given: both taken as given";
  EXPECT_EQ(both.HardcodedSubtitleLanguages, (std::vector<std::string>{"English", "French"}));
}

TEST(RequestMappingTest, TrackerIDs) {
  cliOptions o;
  o.PTP = "https://passthepopcorn.me/torrents.php?id=1&torrentid=123";
  o.BLU = " 55 ";
  o.BTN = "https://broadcasthe.net/torrents.php?torrentid=5";
  auto ids = buildTrackerIDOverrides({"ptp", "blu"}, o);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::map<std::string, std::string>{{"blu", "55"}, {"ptp", "123"}}));
  auto bad = buildTrackerIDOverrides({"ptp", "btn"}, o);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid btn tracker id \"" + o.BTN + "\"");
}

TEST(RequestMappingTest, TrackerInput) {
  auto answers = buildCLITrackerInput({"aither:anon = YES", " blu : note =Keep Case", "AITHER:mod=auto"});
  ASSERT_TRUE(answers) << answers.error().message();
  EXPECT_EQ(*answers, (cliTrackerAnswers{{"AITHER", {{"anon", "yes"}, {"mod", "auto"}}}, {"BLU", {{"note", "Keep Case"}}}}));

  EXPECT_EQ(mustBuildCLITrackerInput({"AITHER:anon=auto"}), (cliTrackerAnswers{{"AITHER", {}}}));
  EXPECT_TRUE(mustBuildCLITrackerInput({"AITHER:anon="}).empty());
  EXPECT_TRUE(buildCLITrackerInput({})->empty());

  struct Case {
    std::vector<std::string> values;
    std::string error;
  } cases[] = {
      {{"aither anon"}, "invalid tracker-input \"aither anon\""},
      {{"aither=yes"}, "invalid tracker-input \"aither=yes\""},
      {{":anon=yes"}, "invalid tracker-input \":anon=yes\""},
      {{"aither: =yes"}, "invalid tracker-input \"aither: =yes\""},
      {{"aither:anon= "}, "invalid tracker-input value \"aither:anon= \""},
      {{"aither:anon=yes", "AITHER:anon=no"}, "duplicate tracker-input target AITHER:anon"},
  };
  for (const auto& c : cases) {
    auto got = buildCLITrackerInput(c.values);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().message(), c.error);
  }
}

TEST(RequestMappingTest, ScreenshotAndTorrentValues) {
  cliOptions o;
  o.ManualFrames = "10, 20";
  o.Comparison = "/a.mkv,/b.mkv";
  o.MenuImages = " ";
  o.InfoHash = std::string(40, 'A');
  auto shots = buildScreenshotOverrides({"manual_frames", "comparison", "menu-images"}, o);
  EXPECT_EQ(shots.ManualFrames, (std::vector<int64_t>{10, 20}));
  EXPECT_EQ(shots.ComparisonPaths, (std::vector<std::string>{"/a.mkv", "/b.mkv"}));
  EXPECT_FALSE(shots.MenuPaths) << "a refused value leaves the member absent";
  EXPECT_EQ(buildTorrentOverrides({"infohash"}, o).InfoHash, std::string(40, 'a'));
}

TEST(RequestMappingTest, DescriptionFile) {
  const std::string path = ::testing::TempDir() + "request_mapping_desc.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << "[b]hi[/b]\n";
  }
  cliOptions o;
  o.DescriptionFile = " " + path + " ";
  EXPECT_EQ(MustBuild(o, {"descfile"}).DescriptionOverrideRaw, "[b]hi[/b]\n");
  EXPECT_EQ(MustBuild(o, {}).DescriptionOverrideRaw, "");
  std::remove(path.c_str());
  auto missing = buildCLIRequest(o, {"descfile"}, {"a"}, 0);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("read description file: open " + path + ": "))
      << missing.error().message();
}

TEST(ReleaseNameOverridesTest, GivenValuesEvenWhenZero) {
  cliOptions o;
  o.ReleaseFeatures = {" remaster ", "  ", "imax"};
  o.NoYear = false;
  const auto got = buildReleaseNameOverrides({"release-features", "no-year", "edition"}, o);
  ASSERT_TRUE(got.ReleaseFeatures);
  EXPECT_EQ(*got.ReleaseFeatures, (std::vector<api::ReleaseFeature>{api::ReleaseFeature("remaster"),
                                                                    api::ReleaseFeature(""),
                                                                    api::ReleaseFeature("imax")}));
  EXPECT_EQ(got.NoYear, false);
  EXPECT_EQ(got.Edition, "");
  EXPECT_FALSE(got.Repack);
  EXPECT_FALSE(got.NoAKA);
  EXPECT_FALSE(buildReleaseNameOverrides({}, o).ReleaseFeatures);
}

TEST(SplitCSVTest, Vectors) {
  struct Case {
    std::string input;
    std::vector<std::string> want;
  } cases[] = {{"x,,y", {"x", "y"}}, {"   ", {}}, {"", {}}, {" a , b ,", {"a", "b"}}};
  for (const auto& c : cases) EXPECT_EQ(splitCSV(c.input), c.want) << c.input;
}

}  // namespace request_mapping_test
}  // namespace strev::cli
