// Real-looking release names of every kind through ParseString, and one parser shared by many
// threads giving the same results as one thread.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "builder_support.h"

namespace strev::releasename {
namespace corpus_test {

using testing_support::Render;

struct Want {
  const char* name;
  Type type;
  std::string title;
  int year = 0, season = 0, episode = 0;
  std::string source = "", resolution = "", group = "";
  std::function<void(const Release&)> more = nullptr;
};

void PrintTo(const Want& row, std::ostream* os) { *os << row.name; }

class CorpusTest : public testing::TestWithParam<Want> {};

TEST_P(CorpusTest, Release) {
  const Want& want = GetParam();
  const Release r = ParseString(want.name);
  SCOPED_TRACE(Render(r));
  EXPECT_EQ(r.String(), want.name);
  EXPECT_EQ(String(r.Type), String(want.type));
  EXPECT_EQ(r.Title, want.title);
  EXPECT_EQ(r.Year, want.year);
  EXPECT_EQ(r.Series, want.season);
  EXPECT_EQ(r.Episode, want.episode);
  EXPECT_EQ(r.Source, want.source);
  EXPECT_EQ(r.Resolution, want.resolution);
  EXPECT_EQ(r.Group, want.group);
  if (want.more) want.more(r);
}

using V = std::vector<std::string>;

const std::vector<Want>& Corpus() {
  static const std::vector<Want> corpus = {
      // Films.
      {"The.Matrix.1999.1080p.BluRay.x264.DTS-HD.MA.5.1-FGT", Type::Movie, "The Matrix", 1999, 0, 0, "BluRay", "1080p",
       "FGT",
       [](const Release& r) {
         EXPECT_EQ(r.Codec, V{"x264"});
         EXPECT_EQ(r.Audio, V{"DTS-HD.MA"});
         EXPECT_EQ(r.Channels, "5.1");
       }},
      {"Blade.Runner.2049.2017.2160p.UHD.BluRay.REMUX.HDR10.HEVC.TrueHD.7.1.Atmos-FraMeSToR", Type::Movie,
       "Blade Runner 2049", 2017, 0, 0, "UHD.BluRay", "2160p", "FraMeSToR",
       [](const Release& r) {
         EXPECT_EQ(r.HDR, V{"HDR10"});
         EXPECT_EQ(r.Audio, (V{"TrueHD", "Atmos"}));
         EXPECT_EQ(r.Other, V{"REMUX"});
       }},
      {"Dune.Part.Two.2024.2160p.WEB-DL.DDP5.1.Atmos.DV.HDR.H.265-FLUX", Type::Movie, "Dune Part Two", 2024, 0, 0,
       "WEB-DL", "2160p", "FLUX",
       [](const Release& r) {
         EXPECT_EQ(r.HDR, (V{"DV", "HDR"}));
         EXPECT_EQ(r.Codec, V{"H.265"});
       }},
      {"Inception 2010 1080p BluRay x264 DTS-HD MA 5.1-GRP", Type::Movie, "Inception", 2010, 0, 0, "BluRay", "1080p",
       "GRP", [](const Release& r) { EXPECT_EQ(r.Audio, V{"DTS-HD.MA"}); }},
      {"Le.Fabuleux.Destin.d.Amelie.Poulain.2001.FRENCH.1080p.BluRay.x264-GRP", Type::Movie,
       "Le Fabuleux Destin d Amelie Poulain", 2001, 0, 0, "BluRay", "1080p", "GRP",
       [](const Release& r) { EXPECT_EQ(r.Language, V{"FRENCH"}); }},
      {"Movie.2019.iNTERNAL.720p.BluRay.x264-GRP", Type::Movie, "Movie", 2019, 0, 0, "BluRay", "720p", "GRP",
       [](const Release& r) { EXPECT_EQ(r.Other, V{"INTERNAL"}); }},
      {"Movie 2019 1080p WEB-DL DD+5.1 H 264-GRP", Type::Movie, "Movie", 2019, 0, 0, "WEB-DL", "1080p", "GRP",
       [](const Release& r) {
         EXPECT_EQ(r.Audio, V{"DDP"});
         EXPECT_EQ(r.Codec, V{"H.264"});
       }},
      {"Movie.Name.2019.HDR10+.2160p.WEB-DL.x265-GRP", Type::Movie, "Movie Name", 2019, 0, 0, "WEB-DL", "2160p", "GRP",
       [](const Release& r) { EXPECT_EQ(r.HDR, V{"HDR10+"}); }},
      {"Movie.2019.1080p.BluRay.x264-GRP.mkv", Type::Movie, "Movie", 2019, 0, 0, "BluRay", "1080p", "GRP",
       [](const Release& r) { EXPECT_EQ(r.Ext, "mkv"); }},
      {"Movie.Title.1999.(AB12345).1080p", Type::Movie, "Movie Title", 1999, 0, 0, "", "1080p", "",
       [](const Release& r) { EXPECT_EQ(r.ID, "AB12345"); }},
      {"Some.Documentary.2019.(Documentary).1080p.WEB", Type::Movie, "Some Documentary", 2019, 0, 0, "WEB", "1080p", "",
       [](const Release& r) { EXPECT_EQ(r.Genre, "Documentary"); }},
      {"Nature.2019.DOCU.1080p.HDTV.x264-GRP", Type::Movie, "Nature", 2019, 0, 0, "HDTV", "1080p", "GRP",
       [](const Release& r) { EXPECT_EQ(r.Genre, "Documentary"); }},
      // Discs.
      {"Oppenheimer.2023.COMPLETE.UHD.BLURAY-SURCODE", Type::Movie, "Oppenheimer", 2023, 0, 0, "UHD.BluRay", "",
       "SURCODE", [](const Release& r) { EXPECT_EQ(r.Other, V{"COMPLETE"}); }},
      {"Interstellar.2014.BD50.1080p.AVC.DTS-HD.MA.5.1-GRP", Type::Movie, "Interstellar", 2014, 0, 0, "", "1080p", "GRP",
       [](const Release& r) {
         EXPECT_EQ(r.Size, "BD50");
         EXPECT_EQ(r.Codec, V{"AVC"});
       }},
      {"Some.Old.Film.1962.DVD9.NTSC-GRP", Type::Movie, "Some Old Film", 1962, 0, 0, "", "", "GRP",
       [](const Release& r) { EXPECT_EQ(r.Size, "DVD9"); }},
      {"The.Sopranos.S01.DVD9.2xDVD9-GRP", Type::Series, "The Sopranos", 0, 1, 0, "", "", "GRP",
       [](const Release& r) {
         EXPECT_EQ(r.Disc, "2x");
         EXPECT_EQ(r.Size, "DVD9");
       }},
      {"Show.S01D02.DVD5-GRP", Type::Series, "Show", 0, 1, 0, "", "", "GRP",
       [](const Release& r) {
         EXPECT_EQ(r.Disc, "D02");
         EXPECT_EQ(r.Size, "DVD5");
       }},
      // Episodes and season packs.
      {"Game.of.Thrones.S08E03.The.Long.Night.1080p.AMZN.WEB-DL.DDP5.1.H.264-GoT", Type::Episode, "Game of Thrones", 0,
       8, 3, "WEB-DL", "1080p", "GoT",
       [](const Release& r) {
         EXPECT_EQ(r.Subtitle, "The Long Night");
         EXPECT_EQ(r.Collection, "AMZN");
       }},
      {"Severance.S02E01.Hello.Ms.Cobel.2160p.ATVP.WEB-DL.DDPA5.1.DV.HDR.H.265-NTb", Type::Episode, "Severance", 0, 2, 1,
       "WEB-DL", "2160p", "NTb",
       [](const Release& r) {
         EXPECT_EQ(r.Subtitle, "Hello Ms Cobel");
         EXPECT_EQ(r.Collection, "ATVP");
         EXPECT_EQ(r.Audio, V{"DDPA"});
       }},
      {"The.Office.US.S05E14.720p.HDTV.x264-CTU", Type::Episode, "The Office US", 0, 5, 14, "HDTV", "720p", "CTU"},
      {"Doctor.Who.2005.S13E01.720p.HDTV.x264-GRP", Type::Episode, "Doctor Who", 2005, 13, 1, "HDTV", "720p", "GRP"},
      {"Top.Gear.22x03.720p.HDTV.x264-FoV", Type::Episode, "Top Gear", 0, 22, 3, "HDTV", "720p", "FoV"},
      {"Show.Name.S01E01E02.1080p.WEB.x264-GRP", Type::Episode, "Show Name", 0, 1, 1, "WEB", "1080p", "GRP"},
      {"The.Daily.Show.2024.03.14.Guest.Name.720p.WEB.h264-EDITH", Type::Episode, "The Daily Show", 2024, 0, 0, "WEB",
       "720p", "EDITH",
       [](const Release& r) {
         EXPECT_EQ(r.Month, 3);
         EXPECT_EQ(r.Day, 14);
         EXPECT_EQ(r.Subtitle, "Guest Name");
       }},
      {"Show.Name.S01E01.Episode.Title.720p.HDTV.x264-GRP[rarbg]", Type::Episode, "Show Name", 0, 1, 1, "HDTV", "720p",
       "GRP", [](const Release& r) { EXPECT_EQ(r.Site, "rarbg"); }},
      {"Breaking.Bad.S01.COMPLETE.1080p.BluRay.x264-ROVERS", Type::Series, "Breaking Bad", 0, 1, 0, "BluRay", "1080p",
       "ROVERS"},
      {"Show.Name.S02.1080p.NF.WEB-DL.DDP5.1.x264-NTb", Type::Series, "Show Name", 0, 2, 0, "WEB-DL", "1080p", "NTb",
       [](const Release& r) { EXPECT_EQ(r.Collection, "NF"); }},
      // Anime.
      {"[SubsPlease] Frieren - 05 (1080p) [ABCD1234].mkv", Type::Episode, "Frieren", 0, 0, 5, "", "1080p", "",
       [](const Release& r) {
         EXPECT_EQ(r.Site, "SubsPlease");
         EXPECT_EQ(r.Sum, "ABCD1234");
         EXPECT_EQ(r.Ext, "mkv");
       }},
      {"[HorribleSubs] One Piece - 1000 [720p].mkv", Type::Episode, "One Piece", 0, 0, 1000, "", "720p", ""},
      {"[Judas] Vinland Saga (Season 2) [1080p][HEVC x265 10bit][Multi-Subs] (Batch)", Type::Series, "Vinland Saga", 0,
       2, 0, "", "1080p", "Batch",
       [](const Release& r) {
         EXPECT_EQ(r.BitDepth, "10BIT");
         EXPECT_EQ(r.Language, V{"MULTiSUB"});
       }},
      // Music.
      {"Pink.Floyd-The.Dark.Side.Of.The.Moon-REMASTERED-CD-FLAC-2011-GRP", Type::Music, "The Dark Side Of The Moon", 2011,
       0, 0, "CD", "", "GRP", [](const Release& r) { EXPECT_EQ(r.Artist, "Pink Floyd"); }},
      {"Daft_Punk-Random_Access_Memories-2CD-2013-GRP", Type::Music, "Random Access Memories", 2013, 0, 0, "CD", "",
       "GRP",
       [](const Release& r) {
         EXPECT_EQ(r.Artist, "Daft Punk");
         EXPECT_EQ(r.Disc, "2x");
       }},
      {"Metallica-Master_Of_Puppets-Remastered-24BIT-96KHZ-WEB-FLAC-2017-GRP", Type::Music, "Master Of Puppets", 2017, 0,
       0, "WEBFLAC", "", "GRP", [](const Release& r) { EXPECT_EQ(r.Audio, (V{"24BIT", "96khz"})); }},
      {"Artist_Name-Album_Title-(CAT123)-WEB-2019-FTD", Type::Music, "Album Title", 2019, 0, 0, "WEB", "", "FTD",
       [](const Release& r) { EXPECT_EQ(r.ID, "CAT123"); }},
      {"The_Beatles-Abbey_Road-Vinyl-1969-GRP", Type::Music, "Abbey Road", 1969, 0, 0, "ViNYL", "", "GRP"},
      {"Artist-Album-2CD2019-GRP", Type::Music, "Album", 2019, 0, 0, "CD", "", "GRP",
       [](const Release& r) { EXPECT_EQ(r.Disc, "2x"); }},
      // Games.
      {"Elden.Ring.Shadow.of.the.Erdtree-RUNE", Type::Game, "Elden Ring Shadow of the Erdtree", 0, 0, 0, "", "", "RUNE"},
      {"Cyberpunk.2077.Update.v2.1-RUNE", Type::Game, "Cyberpunk 2077 Update", 2077, 0, 0, "", "", "RUNE",
       [](const Release& r) { EXPECT_EQ(r.Version, "v2.1"); }},
      {"Hollow.Knight.NSW-VENOM", Type::Game, "Hollow Knight", 0, 0, 0, "", "", "VENOM",
       [](const Release& r) { EXPECT_EQ(r.Platform, "NSW"); }},
      {"Baldurs.Gate.3.v4.1.1-GOG", Type::Game, "Baldurs Gate 3", 0, 0, 0, "", "", "",
       [](const Release& r) { EXPECT_EQ(r.Collection, "GOG"); }},
      // Apps.
      {"Adobe.Photoshop.2024.v25.0.Win64-XYZ", Type::App, "Adobe Photoshop 2024", 2024, 0, 0, "", "", "XYZ",
       [](const Release& r) { EXPECT_EQ(r.Platform, "Win64"); }},
      {"JetBrains.IntelliJ.IDEA.Ultimate.2023.3.MacOSX-XYZ", Type::App, "JetBrains IntelliJ IDEA Ultimate 2023 3", 2023,
       0, 0, "", "", "XYZ", [](const Release& r) { EXPECT_EQ(r.Platform, "MacOSX"); }},
      {"Ubuntu.22.04.LTS.Desktop.amd64", Type::App, "Ubuntu 22 04 LTS Desktop", 0, 0, 0, "", "", "",
       [](const Release& r) { EXPECT_EQ(r.Arch, "x64"); }},
      // Books, comics, magazines, courses.
      {"Stephen.King-The.Shining.EPUB-GRP", Type::Book, "The Shining", 0, 0, 0, "", "", "GRP",
       [](const Release& r) {
         EXPECT_EQ(r.Artist, "Stephen King");
         EXPECT_EQ(r.Container, "ePub");
       }},
      {"Batman.2022.CBR-GRP", Type::Comic, "Batman", 2022, 0, 0, "", "", "GRP"},
      {"Some.Magazine.March.2019.PDF-GRP", Type::Magazine, "Some", 2019, 0, 0, "MAGAZiNE", "", "GRP",
       [](const Release& r) { EXPECT_EQ(r.Month, 3); }},
      {"Udemy.Learn.Python.Programming.2023-GRP", Type::Education, "Learn Python Programming", 2023, 0, 0, "", "", "GRP",
       [](const Release& r) { EXPECT_EQ(r.Collection, "Udemy"); }},
  };
  return corpus;
}

INSTANTIATE_TEST_SUITE_P(Names, CorpusTest, testing::ValuesIn(Corpus()), [](const testing::TestParamInfo<Want>& info) {
  std::string name;
  for (char c : std::string(info.param.name).substr(0, 40))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + std::to_string(info.index);
});

// Everything a build reveals about one name, as text.
std::string Fingerprint(const Parser& parser, const std::string& name) {
  const Release r = parser.ParseRelease(name);
  auto [tags, end] = parser.Parse(name);
  std::string out = fmt::format("{:e}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", r, String(r.Type), r.Title, r.Subtitle, r.Alt,
                                r.Artist, r.Year, r.Series, r.Episode, r.Group, r.Sum, end);
  for (const Tag& tag : tags) out += fmt::format("{:v}", tag);
  return out;
}

TEST(SharedParser, ThreadsAgreeWithOneThread) {
  auto parser = NewDefaultParser();
  std::vector<std::string> names;
  for (const Want& want : Corpus()) {
    names.push_back(want.name);
    names.push_back(std::string(want.name) + "-ALT");
    names.push_back("[site] " + std::string(want.name));
  }
  std::vector<std::string> want;
  for (const std::string& name : names) want.push_back(Fingerprint(*parser, name));

  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the names from its own offset, so threads meet on different names.
        for (std::size_t k = 0; k < names.size(); ++k) {
          const std::size_t at = (k + static_cast<std::size_t>(t) * 7) % names.size();
          std::string fingerprint = Fingerprint(*parser, names[at]);
          if (round == kRounds - 1) got[t].push_back(fingerprint + "#" + std::to_string(at));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), names.size());
    for (const std::string& entry : got[t]) {
      const std::size_t hash = entry.rfind('#');
      const std::size_t at = std::stoul(entry.substr(hash + 1));
      EXPECT_EQ(entry.substr(0, hash), want[at]) << names[at];
    }
  }
}

}  // namespace corpus_test
}  // namespace strev::releasename
