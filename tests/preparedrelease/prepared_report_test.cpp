// The multiple-season warning and the prepared-facts log lines.
#include <gtest/gtest.h>

#include "preparedrelease/prepared_report.h"
#include "run_fixture.h"

namespace prepared_report_test {

using namespace strev;
using namespace strev::preparedrelease;

envelope WithFiles(std::vector<std::string> files, int64_t episode_season = 0) {
  envelope e;
  e.result.Release.Source.SourcePath = "/tv/Show";
  e.result.Release.Episode.Season = episode_season;
  e.resources.fileList = std::move(files);
  return e;
}

std::vector<std::string> Episodes(int season, int from, int to) {
  std::vector<std::string> out;
  for (int e = from; e <= to; ++e) out.push_back(fmt::format("/tv/Show/Show.S{:02d}E{:02d}.mkv", season, e));
  return out;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SeasonWarningTest, NamesTheSeasonsAndListsFilesOutsideThePrimaryOne) {
  const std::string lead =
      "Multiple seasons detected: S01, S02. Trackers that do not allow multiple seasons may reject this release "
      "during duplicate checking.";
  struct Case {
    const char* name;
    envelope e;
    std::string want;  // empty: no diagnostic
  };
  const std::vector<Case> cases = {
      {"one stray episode", WithFiles(Join({Episodes(1, 1, 10), Episodes(2, 1, 1)})),
       lead + "\nAdditional season file: \"Show.S02E01.mkv\" — S02"},
      {"season 0 loses a tie", WithFiles(Join({Episodes(0, 1, 2), Episodes(1, 1, 2)})),
       "Multiple seasons detected: S00, S01. Trackers that do not allow multiple seasons may reject this release "
       "during duplicate checking.\nAdditional season file: \"Show.S00E01.mkv\" — S00\nAdditional season file: "
       "\"Show.S00E02.mkv\" — S00"},
      {"the episode facts choose the primary season", WithFiles(Join({Episodes(1, 1, 3), Episodes(2, 1, 1)}), 2),
       lead + "\nAdditional season file: \"Show.S01E01.mkv\" — S01\nAdditional season file: \"Show.S01E02.mkv\" — "
              "S01\nAdditional season file: \"Show.S01E03.mkv\" — S01"},
      {"seven others: five listed", WithFiles(Join({Episodes(1, 1, 8), Episodes(2, 1, 7)})),
       lead + "\nAdditional season file: \"Show.S02E01.mkv\" — S02\nAdditional season file: \"Show.S02E02.mkv\" — "
              "S02\nAdditional season file: \"Show.S02E03.mkv\" — S02\nAdditional season file: \"Show.S02E04.mkv\" — "
              "S02\nAdditional season file: \"Show.S02E05.mkv\" — S02\n2 additional season files omitted."},
      {"one season", WithFiles(Episodes(1, 1, 4)), ""},
      {"no season markers", WithFiles({"/tv/Show/a.mkv", "/tv/Show/b.mkv"}), ""},
  };
  for (const auto& c : cases) {
    auto got = sourceSeasonDiagnostics(c.e);
    if (c.want.empty()) {
      EXPECT_TRUE(got.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].Code, "multiple_source_seasons");
    EXPECT_EQ(got[0].Severity, api::DiagnosticSeverityWarning);
    EXPECT_EQ(got[0].Message, c.want) << c.name;
  }
}

TEST(SeasonWarningTest, ManifestEntriesSkipSamplesOutsideDiscs) {
  envelope e;
  auto& release = e.result.Release;
  release.Source.SourcePath = "/tv/Show";
  auto add = [&](std::string path, std::string type) {
    api::SourceManifestEntry entry;
    entry.Path = std::move(path);
    entry.Type = api::SourceEntryType(std::move(type));
    release.Source.Entries.push_back(entry);
  };
  add("/tv/Show", "directory");
  add("/tv/Show/Show.S01E01.mkv", "file");
  add("/tv/Show/Show.S02E01.sample.mkv", "file");
  add("/tv/Show/Show.S02E02.nfo", "file");
  EXPECT_TRUE(sourceSeasonDiagnostics(e).empty()) << "a sample and a non-video file do not count";
  add("/tv/Show/Show.S02E03!sample.mkv", "file");
  EXPECT_EQ(sourceSeasonDiagnostics(e).size(), 1u) << "\"!sample\" counts";

  // A disc source counts every file, video or not.
  envelope disc;
  disc.result.Release.Source.SourcePath = "/tv/Show";
  disc.result.Release.Source.Classification.DiscType = "BDMV";
  disc.result.Release.Source.Entries = release.Source.Entries;
  disc.result.Release.Source.Entries.erase(disc.result.Release.Source.Entries.end() - 1);
  EXPECT_EQ(sourceSeasonDiagnostics(disc).size(), 1u);
}

TEST(PreparedFactsLogTest, WritesFourDebugLines) {
  auto logger = std::make_shared<strev::preparedrelease::testing::LinesLogger>();
  api::PreparedRelease r;
  r.Generation = 3;
  r.Identity.Category = api::CanonicalCategoryMovie;
  r.Identity.TMDBID = 603;
  r.Identity.Provenance.TMDB = api::IdentityProvenance("provider");
  r.Media.AudioLanguages = std::vector<std::string>{"en", "fr"};
  r.Media.WebDV = true;
  api::TMDBMetadata tmdb;
  r.ProviderMetadata.TMDB = tmdb;
  logPreparedFacts(Context::Background(), logger, "memory", 7, r);
  const auto lines = logger->Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "prepared release: generation=3 cache=memory correction_revision=7 category=\"movie\" type=\"\" "
            "source=\"\" resolution=\"\"");
  EXPECT_EQ(lines[1],
            "prepared release: external ids generation=3 tmdb=603(provider) imdb=0() tvdb=0() tvmaze=0() mal=0()");
  EXPECT_EQ(lines[2],
            "prepared release: provider metadata available generation=3 tmdb=true imdb=false tvdb=false "
            "tvmaze=false anilist=false bluray=false");
  EXPECT_TRUE(lines[3].starts_with("prepared release: media generation=3 audio_languages=[\"en\" \"fr\"] "))
      << lines[3];
  EXPECT_NE(lines[3].find(" webdv=true stream_optimized=0 service=\"\""), std::string::npos) << lines[3];
}

}  // namespace prepared_report_test
