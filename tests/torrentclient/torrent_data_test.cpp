#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/crypto.h"
#include "base/strings.h"
#include "metainfo/metainfo.h"
#include "torrentclient/torrent_data.h"
#include "torrentclient/torrent_fixture.h"

namespace torrent_data_test {

using namespace strev;
using namespace strev::torrentclient;
using namespace torrentclient_test_support;

class TorrentDataTest : public testing::Test {
 protected:
  TempDir dir;
  const std::string movie = std::string(40000, 'm');

  api::ClientSubject SingleFile() {
    WriteFile(dir.Join("media/Film.2020.mkv"), movie);
    api::ClientSubject s;
    s.SourcePath = dir.Join("media/Film.2020.mkv");
    s.FileList = {s.SourcePath};
    return s;
  }
};

TEST_F(TorrentDataTest, ReasonsInTheirOrder) {
  auto subject = SingleFile();
  FixtureTorrent single{.name = "Film.2020.mkv", .files = {{{}, movie, ""}}, .single = true};
  // A folder torrent holding the one file under another name for its folder; the "attr"
  // key keeps it from being reduced to a single-file torrent.
  FixtureTorrent folder{.name = "Film.2020", .files = {{{"Film.2020.mkv"}, movie, "x"}}};
  FixtureTorrent extractable{.name = "Film.2020", .files = {{{"Film.2020.mkv"}, movie, ""}}};
  FixtureTorrent other{.name = "Other.mkv", .files = {{{}, "other", ""}}, .single = true};
  FixtureTorrent v2only{.name = "Film.2020.mkv", .meta_version = 2};

  struct Case {
    const char* label;
    std::string expected_hash;
    std::string bytes;
    std::string subject_hash;
    bool valid, client_match;
    std::string reason;
  };
  const Case cases[] = {
      {"garbage", "", "not a torrent", "", false, false, "load_failed"},
      {"info not a dictionary", "", "d4:infoi1ee", "", false, false, "info_unmarshal_failed"},
      {"another hash", std::string(40, 'a'), single.Bytes(), "", false, false, "hash_mismatch"},
      {"expected hash in upper case", ToUpper(single.InfoHash()), single.Bytes(), "", true, true, ""},
      {"single-file torrent of the same name", "", single.Bytes(), "", true, true, ""},
      {"unrelated name", "", other.Bytes(), "", false, false, "path_mismatch"},
      {"single name fits, layout differs", "", folder.Bytes(), "", false, true, "path_mismatch"},
      {"reducible to the file", "", extractable.Bytes(), "", false, true, "single_file_extraction"},
      {"requested hash and another layout", "", folder.Bytes(), folder.InfoHash(), false, false, "content_layout"},
      {"version 2 only", "", v2only.Bytes(), "", false, false, "path_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = subject;
    s.InfoHash = c.subject_hash;
    auto v = ValidateTorrentData(c.expected_hash, c.bytes, s);
    EXPECT_EQ(v.valid, c.valid);
    EXPECT_EQ(v.clientMatch, c.client_match);
    EXPECT_EQ(v.reason, c.reason);
    EXPECT_EQ(v.pieceLength, c.client_match ? 16384 : 0);
  }
  EXPECT_EQ(ValidateTorrentData("", single.Bytes(), subject).infoHash, single.InfoHash());
}

TEST_F(TorrentDataTest, KeptFolderAcceptsTheLooseLayout) {
  WriteFile(dir.Join("media/Film.2020/Film.2020.mkv"), movie);
  api::ClientSubject subject;
  subject.SourcePath = dir.Join("media/Film.2020");
  subject.FileList = {dir.Join("media/Film.2020/Film.2020.mkv")};
  subject.KeepFolder = true;
  FixtureTorrent single{.name = "Film.2020.mkv", .files = {{{}, movie, ""}}, .single = true};
  auto v = ValidateTorrentData("", single.Bytes(), subject);
  EXPECT_EQ(v.reason, "single_file_alternative");
  EXPECT_TRUE(v.clientMatch);
  EXPECT_TRUE(v.matchesSourceContent());
}

TEST(TorrentPathsTest, DiscNamesFitThroughCanonicalNames) {
  api::ClientSubject disc;
  disc.SourcePath = "/data/Film 2020 BLURAY ";
  disc.DiscType = "BDMV";
  metainfo::Info info;
  info.Name = "Film.2020.BLURAY";
  info.PieceLength = 16384;
  info.Files = {metainfo::FileInfo{.Length = 1, .Path = {"BDMV", "index.bdmv"}}};
  EXPECT_EQ(ValidateTorrentPaths(disc, info), std::pair(true, false));
  info.Name = "Other";
  EXPECT_EQ(ValidateTorrentPaths(disc, info), std::pair(false, false));

  EXPECT_EQ(CommonPath({"a/b/c", "a/b/d", "a/bx"}), "a");
  EXPECT_EQ(CommonPath({"/x/y", "x\\y\\z"}), "x/y");
  EXPECT_EQ(CommonPath({}), "");
  EXPECT_FALSE(TorrentPathContainsSourceBase("anything", " "));
}

TEST_F(TorrentDataTest, SnapshotDropsAnnouncesAndCommentAndKeepsTheInfoHash) {
  FixtureTorrent t{.name = "Film.2020.mkv", .files = {{{}, movie, ""}}, .single = true,
                   .announce = "https://tracker.example/announce/secret",
                   .announce_list = {{"https://tracker.example/announce/secret"}},
                   .comment = "https://tracker.example/torrents/4711",
                   .url_list = "https://seed.example/file"};
  auto artifact = dir.Join("release/Film.2020.torrent");
  std::filesystem::create_directories(dir.Join("release"));
  auto snapshot = WriteTorrentFile(artifact, t.Bytes());
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
  auto bytes = ReadFile(*snapshot);
  EXPECT_EQ(*snapshot, dir.Join("release/client-torrents/" + Sha256Hex(bytes) + ".torrent"));
  EXPECT_EQ(ReadFile(artifact), bytes);
  for (const char* gone : {"announce", "comment", "url-list", "tracker.example", "seed.example"}) {
    EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
  }
  auto mi = metainfo::Load(bytes);
  ASSERT_TRUE(mi.has_value());
  EXPECT_EQ(mi->HashInfoBytes().HexString(), t.InfoHash());
  struct stat st {};
  ASSERT_EQ(stat(dir.Join("release/client-torrents").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_FALSE(SanitizeTorrentData("junk").has_value());
  auto bad = WriteTorrentSnapshot(artifact, "junk");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("clients: sanitize torrent: clients: parse torrent metadata: "));
}

TEST_F(TorrentDataTest, IdenticalBytesAreNotRewritten) {
  auto path = dir.Join("a.torrent");
  ASSERT_TRUE(WriteTorrentBytes(path, "same").has_value());
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // Stage nothing: a read-only directory would make any staged file fail.
  ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
  auto again = WriteTorrentBytes(path, "same");
  auto changed = WriteTorrentBytes(path, "other");
  chmod(dir.path().c_str(), 0700);
  EXPECT_TRUE(again.has_value());
  if (geteuid() != 0) {
    ASSERT_FALSE(changed.has_value());
    EXPECT_TRUE(changed.error().message().starts_with("clients: create staged torrent: "));
  }
  ASSERT_TRUE(WriteTorrentBytes(path, "other").has_value());
  EXPECT_EQ(ReadFile(path), "other");
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".torrent-")) << e.path();
  }
}

}  // namespace torrent_data_test
