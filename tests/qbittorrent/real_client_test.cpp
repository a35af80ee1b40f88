#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>

#include "qbittorrent/client.h"
#include "qbittorrent/real_client.h"

namespace real_client_test {

using namespace strev::qbittorrent;
using qbittorrent_test_support::RealClient;

class RealClientTest : public qbittorrent_test_support::RealClientSuite {
 protected:
  Config Good() const {
    return Config{.Host = server_->BaseUrl(), .Username = RealClient::kUser, .Password = RealClient::kPassword};
  }
};

// A single-file torrent of `content` with one 16 KiB piece; its info hash comes from the
// bencoded info dictionary.
std::string MakeTorrent(const std::string& name, const std::string& content, std::string& info_hash) {
  unsigned char piece[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(content.data()), content.size(), piece);
  std::string info = "d6:lengthi" + std::to_string(content.size()) + "e4:name" + std::to_string(name.size()) + ":" +
                     name + "12:piece lengthi16384e6:pieces20:" + std::string(reinterpret_cast<char*>(piece), 20) +
                     "7:privatei1ee";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(info.data()), info.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  info_hash.clear();
  for (unsigned char b : digest) {
    info_hash.push_back(kHex[b >> 4]);
    info_hash.push_back(kHex[b & 15]);
  }
  return "d8:announce31:http://127.0.0.1:9/announce/abc4:info" + info + "e";
}

TEST_F(RealClientTest, WrongPasswordIsBadCredentials) {
  auto cfg = Good();
  cfg.Password = "wrong";
  auto client = NewClient(cfg);
  auto ctx = strev::Context::Background();
  auto got = client->LoginCtx(ctx);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrQbitBadCredentials)) << got.error().message();
}

TEST_F(RealClientTest, AddListPropertiesTrackersAndExport) {
  auto client = NewClient(Good());
  auto ctx = strev::Context::Background();
  auto version = client->GetWebAPIVersionCtx(ctx);
  ASSERT_TRUE(version.has_value()) << version.error().message();
  EXPECT_TRUE(Version::Parse(*version).has_value()) << *version;

  std::string hash;
  auto bytes = MakeTorrent("fixture.bin", std::string(1000, 'x'), hash);
  auto path = std::filesystem::path(server_->Profile()) / "fixture.torrent";
  std::ofstream(path, std::ios::binary) << bytes;
  auto save = server_->Profile() + "/save";
  auto form = TorrentAddOptions{.Paused = true, .SavePath = save, .Category = "strev", .Tags = "one"}.Prepare();
  auto added = client->AddTorrentFromFileCtx(ctx, path.string(), form);
  ASSERT_TRUE(added.has_value()) << added.error().message();
  EXPECT_EQ(added->SuccessCount, 1);

  std::vector<Torrent> listed;
  for (int i = 0; i < 50 && listed.empty(); ++i) {
    auto got = client->GetTorrentsCtx(ctx, {.Hashes = {hash}, .IncludeTrackers = true});
    ASSERT_TRUE(got.has_value()) << got.error().message();
    listed = *got;
    if (listed.empty()) (void)ctx.Sleep(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Hash, hash);
  EXPECT_EQ(listed[0].Name, "fixture.bin");
  EXPECT_EQ(listed[0].Category, "strev");
  EXPECT_EQ(listed[0].Tags, "one");
  EXPECT_EQ(listed[0].SavePath, save);
  EXPECT_EQ(listed[0].TotalSize, 1000);

  auto props = client->GetTorrentPropertiesCtx(ctx, hash);
  ASSERT_TRUE(props.has_value()) << props.error().message();
  EXPECT_EQ(props->PieceSize, 16384);
  EXPECT_TRUE(props->IsPrivate);

  auto trackers = client->GetTorrentTrackersCtx(ctx, hash);
  ASSERT_TRUE(trackers.has_value()) << trackers.error().message();
  bool announced = false;
  for (const auto& t : *trackers) announced |= t.Url == "http://127.0.0.1:9/announce/abc";
  EXPECT_TRUE(announced);

  auto exported = client->ExportTorrentCtx(ctx, hash);
  ASSERT_TRUE(exported.has_value()) << exported.error().message();
  EXPECT_NE(exported->find("4:infod6:lengthi1000e"), std::string::npos);

  auto unknown = client->GetTorrentPropertiesCtx(ctx, std::string(40, '0'));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().Is(ErrQbitTorrentNotFound)) << unknown.error().message();

  EXPECT_TRUE(client->RecheckCtx(ctx, {hash}).has_value());
}

}  // namespace real_client_test
