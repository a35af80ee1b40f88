#include "torrent/layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "torrent/internal/layout_checks.h"
#include "torrent/support.h"

namespace strev::torrent {
namespace layout_test {

using testing::TempDir;
using testing::WriteFile;

metainfo::FileInfo File(std::vector<std::string> path, int64_t length) {
  metainfo::FileInfo f;
  f.Path = std::move(path);
  f.Length = length;
  return f;
}

metainfo::Info Single(std::string name, int64_t length, int64_t piece_length, int64_t digests) {
  metainfo::Info info;
  info.Name = std::move(name);
  info.Length = length;
  info.PieceLength = piece_length;
  info.Pieces.assign(static_cast<size_t>(digests * 20), 1);
  return info;
}

metainfo::Info Multi(std::string name, std::vector<metainfo::FileInfo> files, int64_t piece_length) {
  metainfo::Info info;
  info.Name = std::move(name);
  info.PieceLength = piece_length;
  int64_t total = 0;
  for (const auto& f : files) total += f.Length;
  info.Files = std::move(files);
  info.Pieces.assign(static_cast<size_t>((total + piece_length - 1) / piece_length * 20), 1);
  return info;
}

TEST(PieceMetadataTest, Table) {
  auto with = [](metainfo::Info info, auto change) {
    change(info);
    return info;
  };
  const metainfo::Info ok = Single("a.mkv", 100, 64, 2);
  const metainfo::Info multi = Multi("R", {File({"a"}, 10), File({"b", "c"}, 10)}, 16);
  struct Case {
    std::string what;
    metainfo::Info info;
    std::string want;
  } cases[] = {
      {"sound single file", ok, ""},
      {"sound multi file", multi, ""},
      {"exactly one piece length", Single("a", 64, 64, 1), ""},
      {"one byte more", Single("a", 65, 64, 1), "torrent: incomplete piece metadata"},
      {"empty file without digests", Single("a", 0, 64, 0), ""},
      {"empty file with a digest", Single("a", 0, 64, 1), "torrent: incomplete piece metadata"},
      {"hybrid", with(ok, [](auto& i) { i.MetaVersion = 2; }), "torrent: unsupported or invalid piece metadata"},
      {"zero piece length", with(ok, [](auto& i) { i.PieceLength = 0; }), "torrent: unsupported or invalid piece metadata"},
      {"30-byte digests", with(ok, [](auto& i) { i.Pieces.resize(30); }), "torrent: unsupported or invalid piece metadata"},
      {"empty name", with(ok, [](auto& i) { i.Name = ""; }), "torrent: unsafe name metadata"},
      {"name with a colon", with(ok, [](auto& i) { i.Name = "C:x"; }), "torrent: unsafe name metadata"},
      {"name.utf-8 differs", with(ok, [](auto& i) { i.NameUtf8 = "b.mkv"; }), "torrent: ambiguous name metadata"},
      {"path.utf-8 differs", with(multi, [](auto& i) { i.Files[0].PathUtf8 = {"z"}; }), "torrent: invalid file metadata"},
      {"negative length", with(multi, [](auto& i) { i.Files[0].Length = -1; }), "torrent: invalid file metadata"},
      {"no path", with(multi, [](auto& i) { i.Files[0].Path.clear(); }), "torrent: invalid file metadata"},
      {"dot-dot component", with(multi, [](auto& i) { i.Files[1].Path = {"..", "c"}; }), "torrent: unsafe file path metadata"},
      {"backslash component", with(multi, [](auto& i) { i.Files[1].Path = {"a\\b"}; }), "torrent: unsafe file path metadata"},
  };
  for (const Case& c : cases) {
    auto got = ValidatePieceMetadata(c.info);
    EXPECT_EQ(got ? "" : got.error().message(), c.want) << c.what;
  }
}

TEST(TorrentLayoutTest, AgainstTheSubjectOnDisk) {
  TempDir d;
  WriteFile(d / "Show/a.mkv", std::string(10, 'a'));
  WriteFile(d / "Show/Sub/b.mkv", std::string(20, 'b'));
  WriteFile(d / "Movie.mkv", std::string(30, 'm'));
  api::TorrentSubject show;
  show.SourcePath = d / "Show";
  api::TorrentSubject movie;
  movie.SourcePath = d / "Movie.mkv";
  api::TorrentSubject provided;
  provided.SourcePath = d / "given.torrent";
  const auto good = Multi("Show", {File({"Sub", "b.mkv"}, 20), File({"a.mkv"}, 10)}, 16);
  struct Case {
    std::string what;
    metainfo::Info info;
    const api::TorrentSubject& subject;
    std::string want;
  } cases[] = {
      {"same files in another order", good, show, ""},
      {"single file", Single("Movie.mkv", 30, 16, 2), movie, ""},
      {"a provided torrent names no content", Single("x", 30, 16, 2), provided, ""},
      {"other name", Multi("show", {File({"Sub", "b.mkv"}, 20), File({"a.mkv"}, 10)}, 16), show,
       "torrent: candidate name mismatch"},
      {"file set as a single file", Single("Show", 30, 16, 2), show, "torrent: candidate folder layout mismatch"},
      {"single file in a folder", Multi("Movie.mkv", {File({"Movie.mkv"}, 30)}, 16), movie,
       "torrent: candidate folder layout mismatch"},
      {"extra file", Multi("Show", {File({"Sub", "b.mkv"}, 20), File({"a.mkv"}, 10), File({"c"}, 1)}, 16), show,
       "torrent: candidate content mismatch"},
      {"missing file", Multi("Show", {File({"a.mkv"}, 10)}, 16), show, "torrent: candidate content mismatch"},
      {"other size", Multi("Show", {File({"Sub", "b.mkv"}, 21), File({"a.mkv"}, 10)}, 16), show,
       "torrent: candidate content mismatch"},
      {"letter case counts", Multi("Show", {File({"sub", "b.mkv"}, 20), File({"a.mkv"}, 10)}, 16), show,
       "torrent: candidate content mismatch"},
  };
  for (const Case& c : cases) {
    auto got = ValidateTorrentLayout(c.info, c.subject);
    EXPECT_EQ(got ? "" : got.error().message(), c.want) << c.what;
  }
}

TEST(TorrentPathsTest, ReleaseTorrentPathClaimsTheDirectory) {
  TempDir d;
  WriteFile(d / "src/Movie.2020.mkv", "m");
  auto path = TempTorrentPath(Context::Background(), d / "tmp", d / "src/Movie.2020.mkv");
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(std::filesystem::path(*path).filename().string(), std::filesystem::path(*path).parent_path().filename().string() + ".torrent");
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(*path).parent_path()));
  EXPECT_EQ(*TempTorrentPath(Context::Background(), d / "tmp", d / "src/Movie.2020.mkv"), *path);
  auto no_root = TempTorrentPath(Context::Background(), "", d / "src/Movie.2020.mkv");
  ASSERT_FALSE(no_root);
  EXPECT_EQ(no_root.error().message(), "torrent: tmp dir: paths: tmp root is required");
}

TEST(TorrentPathsTest, TrackerLists) {
  EXPECT_TRUE(hasTracker({"ptp"}, {"ANT", "PTP"}));
  EXPECT_FALSE(hasTracker({" PTP"}, {"PTP"}));
  EXPECT_FALSE(hasTracker({}, {}));
}

}  // namespace layout_test
}  // namespace strev::torrent
