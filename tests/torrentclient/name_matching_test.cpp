#include <gtest/gtest.h>

#include "torrentclient/name_matching.h"
#include "torrentclient/torrent_fixture.h"

namespace name_matching_test {

using namespace strev;
using namespace strev::torrentclient;

api::ClientSubject Subject(std::string source, std::vector<std::string> files = {}, std::string disc = "") {
  api::ClientSubject s;
  s.SourcePath = std::move(source);
  s.FileList = std::move(files);
  s.DiscType = std::move(disc);
  return s;
}

struct TermsCase {
  const char* label;
  api::ClientSubject subject;
  std::vector<std::string> want;
};

TEST(BuildSearchTermsTest, Table) {
  const TermsCase cases[] = {
      {"single file, same name, shallow",
       Subject("D:/Rel/Film.2020.1080p.mkv", {"D:/Rel/Film.2020.1080p.mkv"}),
       {"Film.2020.1080p.mkv", "Film.2020.1080p"}},
      {"single file, deep enough for the top subfolder",
       Subject("D:/Media/Movies/Film.2020/Film.2020.mkv", {"D:/Media/Movies/Film.2020/Film.2020.mkv"}),
       {"Film.2020.mkv", "Film.2020", "Movies"}},
      {"brackets become dots, no extension",
       Subject("/x/Show.S01.[1080p]", {"/x/Show.S01.[1080p]/a.mkv", "/x/Show.S01.[1080p]/b.mkv"}),
       {"Show.S01..1080p."}},
      {"folder with one file of another name",
       Subject("/x/Film.2020", {"/x/Film.2020/film-grp.mkv"}),
       {"Film.2020", "film-grp.mkv", "film-grp"}},
      {"Blu-ray folder",
       Subject("/data/media/Film.2020.COMPLETE.BLURAY", {}, "BDMV"),
       {"Film.2020.COMPLETE.BLURAY", "media"}},
      {"symbols only", Subject("/x/+$^", {"/x/+$^"}), {}},
      {"root alone", Subject("/"), {}},
      {"plus sign dropped", Subject("/x/Film+2020", {"/x/Film+2020/a.mkv", "/x/Film+2020/b.mkv"}), {"Film2020"}},
      {"extension differing in letter case is one term",
       Subject("/x/Film.MKV", {"/x/film.mkv"}),
       {"Film.MKV", "Film"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildSearchTerms(c.subject), c.want) << c.label;
  }
}

TEST(LooksLikeFileExtensionTest, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"mkv", true},  {".mp4", true},       {"m2ts", true},   {"x264-GRP", false}, {"1080p", false},
      {"7z", false},  {".abcdefghi", false}, {".a", false},    {"abcdefgh", true},  {" .MKV ", true},
  };
  for (auto [ext, want] : cases) EXPECT_EQ(LooksLikeFileExtension(ext), want) << ext;
  EXPECT_EQ(ExtensionlessSearchBase("Film.2020"), "");
  EXPECT_EQ(ExtensionlessSearchBase(" Film.2020.mkv "), "Film.2020");
  EXPECT_EQ(ExtensionlessSearchBase("dir.mkv/file"), "");
}

TEST(TopSubfolderSearchBaseTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"D:/Media/Movies/Film.2020/film.mkv", "Movies"},
      {"/data/Film.2020/film.mkv", "Film.2020"},
      {"D:\\Rel\\film.mkv", ""},
      {"\\\\nas\\share\\Movies\\Film\\a.mkv", "Film"},
      {"//nas/share", ""},
      {"relative/a/b/c", ""},
  };
  for (auto [path, want] : cases) EXPECT_EQ(TopSubfolderSearchBase(path), want) << path;
}

TEST(TorrentNameEqualsTest, Table) {
  struct Case {
    const char *a, *b;
    bool want;
  };
  const Case cases[] = {
      {"Film.2020.1080p", "film 2020 1080p", true},
      {"Film.2020.1080p", "Film_2020_1080p", true},
      {"Film2020", "film 2020", true},
      // Unicode simple case folding, not an ASCII lower-casing.
      {"ÉTÉ.2020", "été.2020", true},
      {"ΣΟΦΙΑ", "σοφια", true},
      {"Film.2020", "Film.2021", false},
      {"+++", "$$$", false},
      {"  Name ", "name", true},
  };
  for (const auto& c : cases) EXPECT_EQ(TorrentNameEquals(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(TorrentNameMatchesTest, ShapesOfTheSource) {
  auto single = Subject("/x/Film.2020.mkv", {"/x/Film.2020.mkv"});
  EXPECT_TRUE(TorrentNameMatches("Film.2020.mkv", single));
  EXPECT_TRUE(TorrentNameMatches("Film 2020", single));  // less the extension
  EXPECT_FALSE(TorrentNameMatches("  ", single));
  auto disc = Subject("/x/Film.2020.BLURAY", {}, "BDMV");
  EXPECT_TRUE(TorrentNameMatches("Film 2020 BLURAY", disc));
  auto pack = Subject("/x/Show.S01", {"/x/Show.S01/a.mkv", "/x/Show.S01/b.mkv"});
  EXPECT_TRUE(TorrentNameMatches("Show.S01", pack));
  EXPECT_FALSE(TorrentNameMatches("a.mkv", pack));

  qbittorrent::Torrent t;
  t.Name = "renamed";
  t.ContentPath = "/downloads/Show.S01";
  EXPECT_TRUE(TorrentMatchesMeta(t, pack));  // by the content path's base
  auto deep = Subject("/data/Show.S01/a.mkv", {"/data/Show.S01/a.mkv"});
  t.Name = "Show.S01";
  t.ContentPath = "";
  EXPECT_TRUE(TorrentMatchesMeta(t, deep));  // by the top subfolder
}

TEST(ClientContentPathsEqualTest, Table) {
  struct Case {
    const char *a, *b;
    bool want;
  };
  const Case cases[] = {
      {"C:\\Data\\Film", "c:/data/film/", true},
      {"/data/Film", "/data/film", false},
      {"\\\\nas\\share\\A", "//NAS/share/a", true},
      {"/data/./Film/", "/data/Film", true},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ClientContentPathsEqual(c.a, c.b), c.want) << c.a << " vs " << c.b;
  EXPECT_EQ(NormalizeClientContentPath("\\\\nas\\share\\..\\x"), "//nas/x");
}

TEST(QbitTorrentDataVerifiedTest, CompleteSeedingAtTheSourcePath) {
  auto subject = Subject("/data/Film.2020.mkv", {"/data/Film.2020.mkv"});
  config::TorrentClientConfig client;
  qbittorrent::Torrent good;
  good.Progress = 1;
  good.AmountLeft = 0;
  good.Size = 100;
  good.TotalSize = 100;
  good.State = "stalledUP";
  good.ContentPath = "/data/Film.2020.mkv";
  EXPECT_TRUE(QbitTorrentDataVerified(good, subject, client));

  struct Case {
    const char* label;
    void (*spoil)(qbittorrent::Torrent&);
  };
  const Case spoiled[] = {
      {"checking", [](qbittorrent::Torrent& t) { t.State = "checkingUP"; }},
      {"not quite complete", [](qbittorrent::Torrent& t) { t.Progress = 0.999; }},
      {"files deselected", [](qbittorrent::Torrent& t) { t.Size = 50; }},
      {"bytes left", [](qbittorrent::Torrent& t) { t.AmountLeft = 1; }},
      {"another path", [](qbittorrent::Torrent& t) { t.ContentPath = "/data/film.2020.mkv"; }},
  };
  for (const auto& c : spoiled) {
    auto t = good;
    c.spoil(t);
    EXPECT_FALSE(QbitTorrentDataVerified(t, subject, client)) << c.label;
  }

  // The client sees the source through its own mount.
  client.LocalPath = config::StringList(std::vector<std::string>{"/data"});
  client.RemotePath = config::StringList(std::vector<std::string>{"D:\\Media"});
  good.ContentPath = "d:/media/film.2020.mkv";
  EXPECT_TRUE(QbitTorrentDataVerified(good, subject, client));
}

}  // namespace name_matching_test
