#include "torrent/internal/base_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto.h"
#include "base/strings.h"
#include "metainfo/bencode.h"
#include "torrent/layout.h"
#include "torrent/support.h"

namespace strev::torrent {
namespace base_store_test {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FilesUnder;
using testing::TempDir;
using testing::WriteFile;

class BaseStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = d_ / "Movie.2020";
    WriteFile(source_ + "/Movie.mkv", Bytes(100000, 1));
    tmp_ = d_ / "tmp";
    subject_.SourcePath = source_;
    release_dir_ = fs::path(*TempTorrentPath(Context::Background(), tmp_, source_)).parent_path().string();
    store_ = release_dir_ + "/base-torrents";
  }

  // A torrent of the source as a client keeps it: with an announce URL and a comment.
  std::string ClientTorrent(const std::string& name) {
    const std::string path = testing::MakeTorrent(source_, d_ / name, 16);
    auto mi = metainfo::LoadFromFile(path);
    mi->Announce = "https://tracker.invalid/announce";
    mi->Comment = "client";
    std::string bytes;
    EXPECT_TRUE(mi->Write(&bytes));
    WriteFile(path, bytes);
    return path;
  }

  std::vector<std::string> StoreFiles() const { return FilesUnder(store_); }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const std::string& f : FilesUnder(release_dir_)) {
      const std::string name = fs::path(f).filename().string();
      if (HasPrefix(name, ".base-") || name.find(".tmp-") != std::string::npos ||
          name.find(".backup-") != std::string::npos) {
        out.push_back(f);
      }
    }
    return out;
  }

  TempDir d_;
  std::string source_, tmp_, release_dir_, store_;
  api::TorrentSubject subject_;
};

TEST_F(BaseStoreTest, RetainsTheCleanedFormOnce) {
  const std::string client = ClientTorrent("client.torrent");
  auto first = retainVariant(Context::Background(), tmp_, client, subject_);
  ASSERT_TRUE(first) << first.error().message();
  auto second = retainVariant(Context::Background(), tmp_, client, subject_);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*first, *second);
  ASSERT_EQ(StoreFiles().size(), 1u);
  EXPECT_TRUE(Leftovers().empty());

  const std::string retained = testing::ReadFile(*first);
  EXPECT_EQ(fs::path(*first).filename().string(), Sha256Hex(retained) + ".torrent");
  EXPECT_NE(retained, testing::ReadFile(client));
  auto mi = metainfo::Load(retained);
  EXPECT_EQ(mi->Announce, "");
  EXPECT_EQ(mi->Comment, "uploaded with strev");
  // The info dictionary of a torrent made here survives the cleaning byte for byte.
  EXPECT_EQ(mi->HashInfoBytes().HexString(), testing::InfoHashOf(client));
  // The name is what variantPath gives for the stored bytes.
  EXPECT_EQ(*variantPath(Context::Background(), tmp_, *first, subject_), *first);
}

TEST_F(BaseStoreTest, RefusesAChangedClientTorrentAndWritesNothing) {
  const std::string client = ClientTorrent("client.torrent");
  subject_.ClientTorrentPath = client;
  subject_.ClientTorrentInfoHash = std::string(40, 'a');
  auto got = retainVariant(Context::Background(), tmp_, client, subject_);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "torrent: retain base artifact: torrent: client artifact infohash changed");
  EXPECT_TRUE(StoreFiles().empty());
  EXPECT_TRUE(Leftovers().empty());

  // A torrent of other content is refused by the content check.
  subject_.ClientTorrentPath.clear();
  const std::string other = testing::MakeTorrent(source_ + "/Movie.mkv", d_ / "other.torrent", 16);
  auto mismatch = retainVariant(Context::Background(), tmp_, other, subject_);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "torrent: retain base artifact: torrent: candidate name mismatch");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(BaseStoreTest, RetainedIdentityChanged) {
  const std::string client = ClientTorrent("client.torrent");
  auto retained = retainVariant(Context::Background(), tmp_, client, subject_);
  ASSERT_TRUE(retained);
  WriteFile(*retained, "tampered");
  auto again = retainVariant(Context::Background(), tmp_, client, subject_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "torrent: retained base identity changed");
  EXPECT_EQ(testing::ReadFile(*retained), "tampered");
  EXPECT_TRUE(Leftovers().empty());
}

class VariantPublicationTest : public BaseStoreTest {
 protected:
  std::shared_ptr<generatedTorrentPublication> Staged(const std::string& bytes, const std::string& destination) {
    const std::string stage = release_dir_ + "/.generating-" + std::to_string(n_++) + ".torrent";
    WriteFile(stage, bytes);
    return std::make_shared<generatedTorrentPublication>(stage, destination);
  }
  int n_ = 0;
};

TEST_F(VariantPublicationTest, PublishesKeepsEqualDestinationsAndStopsAtAChangedOne) {
  fs::create_directories(store_);
  WriteFile(store_ + "/same.torrent", "same");
  WriteFile(store_ + "/other.torrent", "other");
  variantPublication publication;
  publication.path = "primary";
  auto fresh = Staged("fresh", store_ + "/fresh.torrent");
  auto same = Staged("same", store_ + "/same.torrent");
  publication.files = {fresh, same};
  auto published = publication.Publish();
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_EQ(*published, "primary");
  EXPECT_EQ(testing::ReadFile(store_ + "/fresh.torrent"), "fresh");
  EXPECT_EQ(fresh->stage, "");
  EXPECT_EQ(same->stage, "");
  EXPECT_TRUE(publication.Discard());
  EXPECT_TRUE(publication.Discard());

  variantPublication changed;
  auto clash = Staged("mine", store_ + "/other.torrent");
  auto later = Staged("later", store_ + "/later.torrent");
  changed.files = {clash, later};
  auto stopped = changed.Publish();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "torrent: generated base destination changed");
  EXPECT_FALSE(fs::exists(store_ + "/later.torrent"));
  EXPECT_TRUE(fs::exists(later->stage));
  EXPECT_TRUE(changed.Discard());
  EXPECT_FALSE(fs::exists(clash->stage.empty() ? "/nonexistent" : clash->stage));
  EXPECT_TRUE(Leftovers().empty());
  for (const std::string& f : FilesUnder(release_dir_)) EXPECT_FALSE(HasPrefix(fs::path(f).filename().string(), ".generating-"));
}

}  // namespace base_store_test
}  // namespace strev::torrent
