#include "trackers/upload_torrent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/strings.h"
#include "metainfo/bencode.h"

namespace strev::trackers {
namespace upload_torrent_test {

namespace fs = std::filesystem;
using bencode::Value;

class UploadTorrentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "uploadtorrent-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // A torrent as another client writes it: tracker fields, a source flag and an info key
  // the metainfo model does not know.
  static std::string ClientTorrent() {
    Value::Dict info{{"length", Value(int64_t{5})},
                     {"name", Value("a.mkv")},
                     {"piece length", Value(int64_t{16384})},
                     {"pieces", Value(std::string(20, 'p'))},
                     {"private", Value(int64_t{1})},
                     {"source", Value("XYZ")},
                     {"x-unknown", Value("kept?")}};
    Value::Dict top{{"announce", Value("https://tracker.invalid/announce")},
                    {"announce-list", Value(Value::List{Value(Value::List{Value("https://t.invalid/a")})})},
                    {"comment", Value("from a client")},
                    {"created by", Value("SomeClient 1.0")},
                    {"creation date", Value(int64_t{1700000000})},
                    {"info", Value(info)},
                    {"nodes", Value(Value::List{Value("host:1")})},
                    {"url-list", Value("https://seed.invalid/")}};
    return *bencode::Marshal(Value(top));
  }

  std::string dir_;
};

TEST_F(UploadTorrentTest, WritesTheCleanedCopyWithARewrittenInfoDictionary) {
  Write(Path("in.torrent"), ClientTorrent());
  ASSERT_TRUE(WriteUploadTorrent(Path("in.torrent"), Path("out/clean.torrent")));

  auto mi = metainfo::LoadFromFile(Path("out/clean.torrent"));
  ASSERT_TRUE(mi) << mi.error().message();
  EXPECT_EQ(mi->Announce, "");
  EXPECT_TRUE(mi->AnnounceList.empty());
  EXPECT_TRUE(mi->Nodes.empty());
  EXPECT_TRUE(mi->UrlList.empty());
  EXPECT_EQ(mi->Comment, "uploaded with strev");
  EXPECT_EQ(mi->CreatedBy, "strev");
  EXPECT_EQ(mi->CreationDate, 1700000000);
  // The info dictionary is the model's own encoding: no source, no unknown key, rest kept.
  EXPECT_EQ(std::string(mi->InfoBytes.view()),
            "d6:lengthi5e4:name5:a.mkv12:piece lengthi16384e6:pieces20:" + std::string(20, 'p') + "7:privatei1ee");
  struct stat st {};
  ASSERT_EQ(::stat(Path("out/clean.torrent").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UploadTorrentTest, RewritesInPlaceWithoutLeavingStagingOrBackupFiles) {
  Write(Path("t.torrent"), ClientTorrent());
  ASSERT_TRUE(WriteUploadTorrent(Path("t.torrent"), Path("t.torrent")));
  const std::string once = Read(Path("t.torrent"));
  // A second pass over the cleaned copy changes nothing.
  ASSERT_TRUE(WriteUploadTorrent(Path("t.torrent"), Path("t.torrent")));
  EXPECT_EQ(Read(Path("t.torrent")), once);
  EXPECT_EQ(Names(), std::vector<std::string>{"t.torrent"});
  EXPECT_EQ(metainfo::Load(once)->CreatedBy, "strev");
}

TEST_F(UploadTorrentTest, RefusesWhatCannotBeLoadedOrReplaced) {
  Write(Path("bad.torrent"), "not bencode");
  auto bad = WriteUploadTorrent(Path("bad.torrent"), Path("out.torrent"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(ErrInvalidUploadTorrent));
  EXPECT_TRUE(HasPrefix(bad.error().message(), "trackers: load upload torrent: invalid upload torrent: "))
      << bad.error().message();

  Write(Path("in.torrent"), ClientTorrent());
  fs::create_directory(Path("target.torrent"));
  auto dir = WriteUploadTorrent(Path("in.torrent"), Path("target.torrent"));
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "trackers: replace upload torrent: " + Path("target.torrent") + " is a directory");
  EXPECT_TRUE(fs::is_directory(Path("target.torrent")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"bad.torrent", "in.torrent", "target.torrent"}));
}

}  // namespace upload_torrent_test
}  // namespace strev::trackers
