#include "plenk/verify.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/strings.h"
#include "plenk/create.h"
#include "plenk/internal/verifier.h"
#include "metainfo/metainfo.h"
#include "support.h"

namespace strev::plenk {
namespace verify_test {

using testing::Bytes;
using testing::RefFile;
using testing::RefInfo;
using testing::RefPieces;
using testing::TempDir;
using testing::WriteFile;

constexpr int64_t kPiece = 16384;
const std::string kNFD = "Cafe\xcc\x81.mkv";
const std::string kNFC = "Caf\xc3\xa9.mkv";

// Writes a torrent for the files (in this order) without going through the creator, so
// that a verification fault cannot hide behind a matching creation fault.
std::string WriteTorrent(const TempDir& dir, const std::string& name, const std::vector<RefFile>& files, bool single,
                         int64_t piece = kPiece) {
  static int written = 0;
  const std::string path = dir / ("t-" + std::to_string(++written) + ".torrent");
  WriteFile(path, "d4:info" + RefInfo(name, files, piece, single, true) + "e");
  return path;
}

std::vector<RefFile> Files(const std::vector<std::pair<std::string, int64_t>>& spec) {
  std::vector<RefFile> out;
  uint32_t seed = 1;
  for (const auto& [path, size] : spec) {
    RefFile f;
    for (std::string_view part : Split(path, "/")) f.path.emplace_back(part);
    f.bytes = Bytes(size, seed++);
    out.push_back(std::move(f));
  }
  return out;
}

void Lay(const std::string& root, const std::vector<RefFile>& files) {
  for (const RefFile& f : files) WriteFile(root + "/" + Join(f.path, "/"), f.bytes);
}

Result<VerificationResult> Verify(const std::string& torrent, const std::string& content,
                                  std::vector<std::string>* warnings = nullptr) {
  return VerifyDataContext(Context::Background(), torrent, content, nullptr, [&](std::string_view line) {
    if (warnings != nullptr) warnings->emplace_back(line);
  });
}

void Corrupt(const std::string& path, int64_t at) {
  std::string bytes = testing::ReadFile(path);
  bytes[static_cast<size_t>(at)] ^= 0x5a;
  WriteFile(path, bytes);
}

// Four files, 10 pieces of 16 KiB: a [0, 40000), b [40000, 40000) empty,
// c [40000, 100000), d [100000, 163840).
const std::vector<std::pair<std::string, int64_t>> kLayout = {
    {"a.mkv", 40000}, {"b.nfo", 0}, {"sub/c.mkv", 60000}, {"sub/d.mkv", 63840}};

struct Damage {
  std::string what;
  std::function<void(const std::string& root)> apply;
  int64_t good, bad, missing;
  std::vector<int64_t> bad_pieces;
  std::vector<std::string> missing_files;
};

TEST(VerifyTest, CountsAreExactAfterDamage) {
  const std::vector<Damage> cases = {
      {"intact", [](const std::string&) {}, 10, 0, 0, {}, {}},
      {"one byte in a", [](const std::string& r) { Corrupt(r + "/a.mkv", 20000); }, 9, 1, 0, {1}, {}},
      {"bytes in two pieces of c", [](const std::string& r) {
         Corrupt(r + "/sub/c.mkv", 0);       // byte 40000: piece 2
         Corrupt(r + "/sub/c.mkv", 59999);   // byte 99999: piece 6
       }, 8, 2, 0, {2, 6}, {}},
      {"c deleted", [](const std::string& r) { std::filesystem::remove(r + "/sub/c.mkv"); },
       5, 0, 5, {}, {"sub/c.mkv"}},  // bytes 40000..99999 touch pieces 2..6
      {"d truncated", [](const std::string& r) { std::filesystem::resize_file(r + "/sub/d.mkv", 100); },
       6, 0, 4, {}, {"sub/d.mkv (size mismatch)"}},  // bytes 100000.. touch pieces 6..9
      {"the empty file deleted (at 40000, inside piece 2)",
       [](const std::string& r) { std::filesystem::remove(r + "/b.nfo"); }, 9, 0, 1, {}, {"b.nfo"}},
      {"everything deleted", [](const std::string& r) { std::filesystem::remove_all(r); std::filesystem::create_directory(r); },
       0, 0, 10, {}, {"a.mkv", "b.nfo", "sub/c.mkv", "sub/d.mkv"}},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto files = Files(kLayout);
    const std::string root = dir / "Release";
    Lay(root, files);
    const std::string torrent = WriteTorrent(dir, "Release", files, false);
    c.apply(root);
    auto got = Verify(torrent, root + "/");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->TotalPieces, 10);
    EXPECT_EQ(got->GoodPieces, c.good);
    EXPECT_EQ(got->BadPieces, c.bad);
    EXPECT_EQ(got->MissingPieces, c.missing);
    auto bad = got->BadPieceIndices;
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(bad, c.bad_pieces);
    EXPECT_EQ(got->MissingFiles, c.missing_files);
    const int64_t present = 10 - c.missing;
    EXPECT_DOUBLE_EQ(got->Completion, present > 0 ? 100.0 * static_cast<double>(c.good) / static_cast<double>(present) : 0);
  }
}

TEST(VerifyTest, AnEmptyFileAtAPieceBoundaryMarksNothingMissing) {
  TempDir dir;
  const auto files = Files({{"a", kPiece}, {"b", 0}, {"c", kPiece}});
  Lay(dir / "R", files);
  const std::string torrent = WriteTorrent(dir, "R", files, false);
  std::filesystem::remove(dir / "R/b");
  auto got = Verify(torrent, dir / "R");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->GoodPieces, 2);
  EXPECT_EQ(got->MissingPieces, 0);
  EXPECT_EQ(got->MissingFiles, std::vector<std::string>{"b"});
  EXPECT_DOUBLE_EQ(got->Completion, 100);
}

TEST(VerifyTest, SingleFileTorrents) {
  TempDir dir;
  const auto files = Files({{"Movie.mkv", 50000}});
  const std::string torrent = WriteTorrent(dir, "Movie.mkv", files, true);
  WriteFile(dir / "elsewhere/renamed.bin", files[0].bytes);
  WriteFile(dir / "holder/Movie.mkv", files[0].bytes);
  WriteFile(dir / "short/Movie.mkv", files[0].bytes.substr(1));
  std::filesystem::create_directories(dir / "dirs/Movie.mkv");
  std::filesystem::create_directories(dir / "none");

  struct Row {
    std::string content;
    int64_t good, missing;
    std::vector<std::string> missing_files;
  } rows[] = {
      {"elsewhere/renamed.bin", 4, 0, {}},  // a file of the right size, whatever its name
      {"holder", 4, 0, {}},
      {"holder/../holder/./", 4, 0, {}},
      {"short/Movie.mkv", 0, 4, {"Movie.mkv (size mismatch)"}},
      {"short", 0, 4, {"Movie.mkv (size mismatch)"}},
      {"none", 0, 4, {"Movie.mkv"}},
      {"missing", 0, 4, {"Movie.mkv"}},
  };
  for (const Row& row : rows) {
    auto got = Verify(torrent, dir / row.content);
    ASSERT_TRUE(got) << row.content << ": " << got.error().message();
    EXPECT_EQ(got->GoodPieces, row.good) << row.content;
    EXPECT_EQ(got->MissingPieces, row.missing) << row.content;
    EXPECT_EQ(got->MissingFiles, row.missing_files) << row.content;
  }
  auto directory = Verify(torrent, dir / "dirs");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "expected content file \"" + dir / "dirs/Movie.mkv" + "\", but found a directory");
}

TEST(VerifyTest, NamesMatchAcrossNormalisationForms) {
  TempDir dir;
  // The torrent names the file in NFD, the disk holds NFC, and the reverse.
  const auto nfd = Files({{"x/" + kNFD, 30000}});
  Lay(dir / "A", Files({{"x/" + kNFC, 30000}}));
  auto a = Verify(WriteTorrent(dir, "A", nfd, false), dir / "A");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GoodPieces, 2);
  EXPECT_TRUE(a->MissingFiles.empty());

  Lay(dir / "B", nfd);
  auto b = Verify(WriteTorrent(dir, "B", Files({{"x/" + kNFC, 30000}}), false), dir / "B");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GoodPieces, 2);

  // Both forms in the torrent and on disk, with different bytes: each takes its exact match.
  auto both = Files({{kNFC, 20000}, {kNFD, 20000}});
  Lay(dir / "C", both);
  auto c = Verify(WriteTorrent(dir, "C", both, false), dir / "C");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GoodPieces, 3);
  EXPECT_EQ(c->BadPieces, 0);

  // A single-file torrent named in NFC found in a directory that holds the NFD name.
  const auto single = Files({{kNFC, 1000}});
  WriteFile(dir / ("D/" + kNFD), single[0].bytes);
  auto d = Verify(WriteTorrent(dir, kNFC, single, true), dir / "D");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GoodPieces, 1);
}

TEST(VerifyTest, LinksExtraFilesAndWalkWarnings) {
  TempDir dir;
  const auto files = Files({{"a.bin", 20000}, {"b.bin", 20000}});
  Lay(dir / "store", files);
  std::filesystem::create_directories(dir / "R");
  std::filesystem::create_symlink(dir / "store/a.bin", dir / "R/a.bin");
  std::filesystem::copy_file(dir / "store/b.bin", dir / "R/b.bin");
  WriteFile(dir / "R/extra.txt", "ignored");
  std::filesystem::create_symlink(dir / "nowhere", dir / "R/dead");
  std::filesystem::create_directory_symlink(dir / "store", dir / "R/dirlink");
  const std::string torrent = WriteTorrent(dir, "R", files, false);

  std::vector<std::string> warnings;
  ::testing::internal::CaptureStderr();
  auto got = Verify(torrent, dir / "R", &warnings);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->GoodPieces, 3);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Warning: could not stat symlink target for \"" + dir / "R/dead" + "\": ", 0), 0u);

  warnings.clear();
  auto absent = Verify(torrent, dir / "absent", &warnings);
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->MissingFiles, (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(absent->MissingPieces, 3);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Warning: error walking path \"" + dir / "absent" + "\": ", 0), 0u);

  auto on_a_file = Verify(torrent, dir / "store/a.bin");
  ASSERT_TRUE(on_a_file);
  EXPECT_EQ(on_a_file->MissingFiles.size(), 2u);
}

TEST(VerifyTest, BadPiecesComeInRangeOrder) {
  TempDir dir;
  const auto files = Files({{"a", 20 * kPiece}});
  Lay(dir / "R", files);
  const std::string torrent = WriteTorrent(dir, "R", files, false);
  for (int64_t piece = 0; piece < 20; ++piece) Corrupt(dir / "R/a", piece * kPiece + 5);
  auto mi = metainfo::LoadFromFile(torrent);
  pieceVerifier v(*mi->UnmarshalInfo(), nullptr);
  ASSERT_TRUE(v.locateFiles(Context::Background(), dir / "R", {}));
  ASSERT_TRUE(v.verifyPieces(Context::Background(), 4, kPiece));
  // Ranges of 5 pieces: piece 0 on the caller, then [1,5), [5,10), [10,15), [15,20).
  const std::vector<int64_t> order = v.badPieceIndices();
  ASSERT_EQ(order.size(), 20u);
  EXPECT_EQ(order.front(), 0);
  for (int64_t range = 0; range < 4; ++range) {
    int64_t last = -1;
    for (int64_t index : order) {
      if (index < std::max<int64_t>(range * 5, 1) || index >= range * 5 + 5) continue;
      EXPECT_GT(index, last);
      last = index;
    }
  }
}

TEST(VerifyTest, ProgressCancellationAndEmptyTorrents) {
  TempDir dir;
  const auto files = Files({{"a", 10 * kPiece}});
  Lay(dir / "R", files);
  const std::string torrent = WriteTorrent(dir, "R", files, false);

  std::vector<std::tuple<int64_t, int64_t>> reports;
  std::mutex mu;
  auto got = VerifyDataContext(Context::Background(), torrent, dir / "R", [&](int64_t done, int64_t total, double) {
    std::lock_guard lock(mu);
    reports.emplace_back(done, total);
  });
  ASSERT_TRUE(got);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_tuple(int64_t{10}, int64_t{10}));

  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  auto before = VerifyDataContext(ctx, torrent, dir / "R", nullptr);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().message(), "context canceled");

  // Cancelled during the piece phase: on the first read of piece 0.
  auto mi = metainfo::LoadFromFile(torrent);
  Context during = Context::Background().WithCancel();
  int calls = 0;
  pieceVerifier v(*mi->UnmarshalInfo(), [&](int64_t, int64_t, double) { ++calls; });
  ASSERT_TRUE(v.locateFiles(during, dir / "R", {}));
  during.Cancel();
  auto r = v.verifyPieces(during, 2, kPiece);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "context canceled");
  EXPECT_EQ(calls, 0);  // no final report

  WriteFile(dir / "empty.torrent", "d4:infod4:name1:x12:piece lengthi16384e5:filesld6:lengthi0e4:pathl1:aeeeee");
  std::vector<std::tuple<int64_t, int64_t>> none;
  auto empty = VerifyDataContext(Context::Background(), dir / "empty.torrent", dir / "R",
                                 [&](int64_t d, int64_t t, double) { none.emplace_back(d, t); });
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->TotalPieces, 0);
  EXPECT_EQ(empty->Completion, 0);
  EXPECT_TRUE(none.empty());
}

TEST(VerifyTest, LoadFailures) {
  TempDir dir;
  WriteFile(dir / "junk.torrent", "not bencode");
  WriteFile(dir / "badinfo.torrent", "d4:infoi1ee");
  auto junk = Verify(dir / "junk.torrent", dir.path());
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().message().rfind("could not load torrent file \"" + dir / "junk.torrent" + "\": ", 0), 0u);
  auto missing = Verify(dir / "none.torrent", dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind("could not load torrent file", 0), 0u);
  auto bad = Verify(dir / "badinfo.torrent", dir.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "could not unmarshal info dictionary from \"" + dir / "badinfo.torrent" +
                                       "\": can't unmarshal a bencode integer into a Info");
}

// Thousands of small files under a low descriptor limit, in a child process: creation and
// verification each keep at most one file open per worker, so every piece still hashes.
TEST(VerifyTest, ManySmallFilesUnderALowDescriptorLimit) {
  TempDir dir;
  const std::string root = dir / "many";
  std::vector<RefFile> files;
  for (int i = 0; i < 3000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%04d.bin", i / 100, i);
    RefFile f;
    for (std::string_view part : Split(name, "/")) f.path.emplace_back(part);
    f.bytes = Bytes(700 + i % 50, static_cast<uint32_t>(i));
    files.push_back(std::move(f));
  }
  Lay(root, files);
  const std::string reference = dir / "reference.torrent";
  WriteFile(reference, "d4:info" + RefInfo("many", files, kPiece, false, true) + "e");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit low{48, 48};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(10);
    CreateOptions o;
    o.Path = root;
    o.OutputPath = dir / "made";
    o.PieceLengthExp = 15;
    o.IsPrivate = true;
    auto made = CreateContext(Context::Background(), o);
    if (!made) {
      std::fprintf(stderr, "create: %s\n", made.error().message().c_str());
      ::_exit(11);
    }
    auto verified = VerifyDataContext(Context::Background(), reference, root, nullptr);
    if (!verified) ::_exit(12);
    if (verified->GoodPieces != verified->TotalPieces || verified->TotalPieces == 0) {
      std::fprintf(stderr, "verify: %lld of %lld good\n", static_cast<long long>(verified->GoodPieces),
                   static_cast<long long>(verified->TotalPieces));
      ::_exit(13);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto made = metainfo::LoadFromFile(dir / "made.torrent");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->InfoBytes.view(), RefInfo("many", files, 32768, false, true));
}

}  // namespace verify_test
}  // namespace strev::plenk
