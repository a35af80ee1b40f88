#include "torrent/extraction.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto.h"
#include "base/strings.h"
#include "metainfo/bencode.h"
#include "plenk/verify.h"
#include "torrent/internal/extraction_publish.h"
#include "torrent/layout.h"
#include "torrent/support.h"

namespace strev::torrent {
namespace extraction_test {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FilesUnder;
using testing::TempDir;
using testing::WriteFile;

constexpr int64_t kPiece = 65536;

struct PackFile {
  std::string path;  // inside the pack folder
  int64_t size;
};

// A season pack on disk and its torrent (64 KiB pieces).
struct Pack {
  std::string folder;
  std::string torrent;
  std::string infoBytes;
};

Pack MakePack(const TempDir& d, const std::string& name, const std::vector<PackFile>& files) {
  Pack pack;
  pack.folder = d / name;
  uint32_t seed = 10;
  for (const PackFile& f : files) WriteFile(pack.folder + "/" + f.path, Bytes(f.size, seed++));
  pack.torrent = testing::MakeTorrent(pack.folder, d / (name + ".torrent"), 16);
  pack.infoBytes = std::string(metainfo::LoadFromFile(pack.torrent)->InfoBytes.view());
  return pack;
}

api::TorrentSubject FileSubject(const std::string& path) {
  api::TorrentSubject s;
  s.SourcePath = path;
  return s;
}

// The info dictionary with a change applied through its dynamic form.
std::string Rewritten(const std::string& info_bytes, const std::function<void(bencode::Value::Dict&)>& change) {
  bencode::Value v;
  EXPECT_TRUE(bencode::Unmarshal(info_bytes, &v));
  change(v.AsDict());
  return *bencode::Marshal(v);
}

TEST(ExtractionPlanTest, Table) {
  TempDir d;
  struct Case {
    std::string what;
    std::vector<PackFile> files;
    std::string wanted;
    bool plan;
    int64_t first_piece, count, tail;
  } cases[] = {
      {"last file, partial end", {{"E01.mkv", 2 * kPiece}, {"E02.mkv", 50000}}, "E02.mkv", true, 2, 1, 0},
      {"middle, one and a half pieces", {{"E01.mkv", 2 * kPiece}, {"E02.mkv", kPiece + kPiece / 2}, {"E03.mkv", 1000}},
       "E02.mkv", true, 2, 2, kPiece / 2},
      {"middle, exactly two pieces", {{"E01.mkv", kPiece}, {"E02.mkv", 2 * kPiece}, {"E03.mkv", 1000}}, "E02.mkv",
       true, 1, 2, 0},
      {"one byte after a boundary", {{"E01.mkv", kPiece + 1}, {"E02.mkv", 1000}}, "E02.mkv", false, 0, 0, 0},
      {"two folders with the same file", {{"A/E02.mkv", kPiece}, {"B/E02.mkv", kPiece}}, "A/E02.mkv", false, 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pack pack = MakePack(d, "Pack" + std::to_string(n++), c.files);
    auto plan = planSingleFileExtraction(pack.infoBytes, FileSubject(pack.folder + "/" + c.wanted));
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_EQ(plan->has_value(), c.plan);
    if (!c.plan) continue;
    const metainfo::Info pack_info = testing::InfoOf(pack.torrent);
    EXPECT_EQ((*plan)->tailBytes, c.tail);
    EXPECT_EQ((*plan)->pieces, std::string(reinterpret_cast<const char*>(pack_info.Pieces.data()) + c.first_piece * 20,
                                           static_cast<size_t>(c.count * 20)));
    metainfo::Info converted;
    ASSERT_TRUE(bencode::Unmarshal(*bencode::Marshal((*plan)->dictionary), &converted));
    EXPECT_EQ(converted.Name, fs::path(c.wanted).filename().string());
    EXPECT_TRUE(converted.Files.empty());
    EXPECT_EQ(converted.Private, true);
    EXPECT_EQ(converted.PieceLength, kPiece);
  }
}

TEST(ExtractionPlanTest, EntryKeysAndNames) {
  TempDir d;
  const Pack pack = MakePack(d, "Show.S01", {{"E01.mkv", kPiece}, {"E02.mkv", 1000}});
  const api::TorrentSubject e02 = FileSubject(pack.folder + "/E02.mkv");
  // Extended attributes cannot be carried by the single-file form.
  const std::string with_attr = Rewritten(pack.infoBytes, [](bencode::Value::Dict& info) {
    info["files"].AsList()[1].AsDict()["attr"] = bencode::Value("x");
  });
  EXPECT_FALSE(planSingleFileExtraction(with_attr, e02)->has_value());
  // "name.utf-8" is rewritten when present, and not added when absent.
  const std::string with_utf8 = Rewritten(pack.infoBytes, [](bencode::Value::Dict& info) {
    info["name.utf-8"] = info["name"];
    info["entropy"] = bencode::Value("kept");
  });
  auto plan = planSingleFileExtraction(with_utf8, e02);
  ASSERT_TRUE(plan && *plan);
  const auto& dict = (*plan)->dictionary.AsDict();
  EXPECT_EQ(dict.at("name.utf-8").AsString(), "E02.mkv");
  EXPECT_EQ(dict.at("entropy").AsString(), "kept");
  EXPECT_FALSE(planSingleFileExtraction(pack.infoBytes, e02)->value().dictionary.AsDict().contains("name.utf-8"));
  // Not a single-file subject, or not a multi-file torrent: nothing.
  EXPECT_FALSE(planSingleFileExtraction(pack.infoBytes, FileSubject(pack.folder))->has_value());
  const std::string single = std::string(metainfo::LoadFromFile(testing::MakeTorrent(pack.folder + "/E02.mkv", d / "e02.torrent", 16))
                                             ->InfoBytes.view());
  EXPECT_FALSE(planSingleFileExtraction(single, e02)->has_value());
}

class ExtractionPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // E02 shares its last piece with E03; E04 starts on a boundary and ends the torrent.
    pack_ = MakePack(d_, "Show.S01", {{"E01.mkv", 2 * kPiece},
                                      {"E02.mkv", kPiece + kPiece / 2},
                                      {"E03.mkv", kPiece / 2},
                                      {"E04.mkv", 40000}});
    tmp_ = d_ / "tmp";
  }
  preparedSingleFileExtraction Prepare(const std::string& episode, const trackerTorrentPolicy* policy = nullptr) {
    auto prepared = prepareSingleFileExtraction(pack_.torrent, policy, FileSubject(pack_.folder + "/" + episode));
    EXPECT_TRUE(prepared && *prepared);
    return prepared && *prepared ? std::move(**prepared) : preparedSingleFileExtraction{};
  }
  std::string ReleaseDir(const std::string& episode) {
    return fs::path(*TempTorrentPath(Context::Background(), tmp_, pack_.folder + "/" + episode)).parent_path().string();
  }

  TempDir d_;
  Pack pack_;
  std::string tmp_;
};

TEST_F(ExtractionPublishTest, ASharedLastPieceIsHashedAgainAndTheResultVerifiesCompletely) {
  const std::string e02 = pack_.folder + "/E02.mkv";
  preparedSingleFileExtraction prepared = Prepare("E02.mkv");
  EXPECT_EQ(prepared.pieceCount, 2);
  testing::ProgressLog progress;
  auto published = prepared.publish(progress.Attach(Context::Background()), tmp_, FileSubject(e02));
  ASSERT_TRUE(published) << published.error().message();
  ASSERT_TRUE(published->publication);
  EXPECT_EQ(published->publication->stage, published->path);
  EXPECT_EQ(published->publication->destination, "");
  EXPECT_TRUE(HasPrefix(fs::path(published->path).filename().string(), ".converted-"));
  EXPECT_EQ(progress.Messages(), (std::vector<std::string>{"Hashing final partial torrent piece",
                                                           "Hashing final partial torrent piece"}));
  EXPECT_EQ(progress.Events().back().CompletedPieces, 1);

  auto verified = plenk::VerifyDataContext(Context::Background(), published->path, e02, {});
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_EQ(verified->GoodPieces, 2);
  EXPECT_EQ(verified->TotalPieces, 2);
  EXPECT_EQ(verified->Completion, 100);
  EXPECT_EQ(testing::TransmissionShowHash(published->path), testing::InfoHashOf(published->path));
  // The pack's digest of the shared piece, as copied, does not describe E02 alone.
  WriteFile(d_ / "copied.torrent", prepared.encoded);
  auto stale = plenk::VerifyDataContext(Context::Background(), d_ / "copied.torrent", e02, {});
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->BadPieceIndices, std::vector<int64_t>{1});
}

TEST_F(ExtractionPublishTest, TheLastFileIsPublishedWithoutReadingAndOnlyOnce) {
  const std::string e04 = pack_.folder + "/E04.mkv";
  preparedSingleFileExtraction prepared = Prepare("E04.mkv");
  // Nothing is read for a conversion without a shared piece: no partial-piece event (and,
  // when not run as root, the unreadable file would fail any read).
  fs::permissions(e04, fs::perms::none);
  testing::ProgressLog progress;
  auto first = prepared.publish(progress.Attach(Context::Background()), tmp_, FileSubject(e04));
  fs::permissions(e04, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(first->publication);
  EXPECT_TRUE(progress.Messages().empty());
  const std::string name = "converted-" + Sha256Hex(prepared.encoded) + ".torrent";
  EXPECT_EQ(first->path, ReleaseDir("E04.mkv") + "/" + name);
  EXPECT_EQ(testing::ReadFile(first->path), prepared.encoded);

  const auto before = fs::last_write_time(first->path);
  auto second = Prepare("E04.mkv").publish(Context::Background(), tmp_, FileSubject(e04));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, first->path);
  EXPECT_EQ(fs::last_write_time(first->path), before);
  EXPECT_EQ(FilesUnder(ReleaseDir("E04.mkv")), (std::vector<std::string>{".release-owner", name}));

  auto blank = prepared.publish(Context::Background(), " ", FileSubject(e04));
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->path, "");
}

TEST_F(ExtractionPublishTest, CancellationAndPolicies) {
  const std::string e02 = pack_.folder + "/E02.mkv";
  const Context base = Context::Background().WithCancel();
  const Context ctx = api::WithUploadProgressReporter(base, [&](api::UploadProgressUpdate) { base.Cancel(); });
  auto canceled = Prepare("E02.mkv").publish(ctx, tmp_, FileSubject(e02));
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().message(), "torrent: canceled before partial piece: context canceled");
  for (const std::string& f : FilesUnder(tmp_)) EXPECT_FALSE(HasPrefix(fs::path(f).filename().string(), ".converted-"));

  trackerTorrentPolicy tiny;
  tiny.name = "X";
  tiny.maxTorrentBytes = 100;
  EXPECT_FALSE(*prepareSingleFileExtraction(pack_.torrent, &tiny, FileSubject(e02)));
  trackerTorrentPolicy small_pieces;
  small_pieces.maxPieceExp = 15;
  EXPECT_FALSE(*prepareSingleFileExtraction(pack_.torrent, &small_pieces, FileSubject(e02)));
  // A client torrent whose reported hash no longer matches is not converted.
  api::TorrentSubject subject = FileSubject(e02);
  subject.ClientTorrentPath = pack_.torrent;
  subject.ClientTorrentInfoHash = std::string(40, '0');
  EXPECT_FALSE(*prepareSingleFileExtraction(pack_.torrent, nullptr, subject));
}

}  // namespace extraction_test
}  // namespace strev::torrent
