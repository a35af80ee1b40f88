#include <gtest/gtest.h>

#include <filesystem>

#include "base/sentinels.h"
#include "base/strings.h"
#include "plenk/verify.h"
#include "torrent/internal/create_call.h"
#include "torrent/layout.h"
#include "torrent/service.h"
#include "torrent/support.h"

namespace strev::torrent {
namespace variant_test {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FilesUnder;
using testing::ProgressLog;
using testing::TempDir;
using testing::WriteFile;

TEST(TorrentChoiceTest, NoTailHashingFirstThenNearestToTheBand) {
  struct Case {
    torrentChoice a, b;
    int want;  // sign of compareTorrentChoices(a, b)
  } cases[] = {
      {{"a", 1500, false}, {"b", 3000, false}, -1},
      {{"a", 3000, false}, {"b", 1500, false}, 1},
      {{"a", 500, false}, {"b", 2500, false}, 0},   // both 500 from the band
      {{"a", 1000, false}, {"b", 2000, false}, 0},  // both inside it
      {{"a", 999, false}, {"b", 2001, false}, 0},
      {{"a", 5000, false}, {"b", 1500, true}, -1},  // no hashing beats any piece count
      {{"a", 1500, true}, {"b", 5000, false}, 1},
      {{"a", 1500, true}, {"b", 3000, true}, -1},
  };
  for (const Case& c : cases) {
    const int got = compareTorrentChoices(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.a.pieces << (c.a.hashTail ? "+tail" : "") << " vs " << c.b.pieces
                                             << (c.b.hashTail ? "+tail" : "");
  }
  EXPECT_EQ(pieceCountDistance(0), 1000);
  EXPECT_EQ(pieceCountDistance(1500), 0);
  EXPECT_EQ(pieceCountDistance(2001), 1);
}

// A torrent of a one-file folder with the given piece length, spelled out byte for byte.
std::string FolderTorrent(const std::string& folder, const std::string& file, const std::string& bytes,
                          int64_t piece_length, const std::string& out) {
  metainfo::MetaInfo mi;
  mi.InfoBytes = bencode::Bytes(plenk::testing::RefInfo(fs::path(folder).filename().string(),
                                                        {{{file}, bytes}}, piece_length, false, true));
  std::string encoded;
  EXPECT_TRUE(mi.Write(&encoded));
  WriteFile(out, encoded);
  return out;
}

TEST(TorrentChoiceTest, CreateSearchesTheCandidateNearestToTheBandFirst) {
  struct Case {
    std::string what;
    int64_t size;
    std::vector<int64_t> piece_lengths;  // candidates in the client's order
    size_t want;                         // index of the candidate taken
  } cases[] = {
      {"3,000 then 1,500 pieces", 3000, {1, 2}, 1},
      {"5,000 then 1,250 pieces", 5000, {1, 4}, 1},
      {"2,500 then 500 pieces: equal distance, candidate order", 5000, {2, 10}, 0},
      {"500 then 2,500 pieces", 5000, {10, 2}, 0},
  };
  TempDir d;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = d / ("Release." + std::to_string(n++));
    const std::string bytes = Bytes(c.size, 7);
    WriteFile(folder + "/video.mkv", bytes);
    api::TorrentSubject subject;
    subject.SourcePath = folder;
    subject.Trackers = {"XYZ"};  // declares no policy
    std::vector<std::string> paths;
    for (const int64_t pl : c.piece_lengths) {
      const std::string path = FolderTorrent(folder, "video.mkv", bytes, pl,
                                             d / ("c" + std::to_string(n) + "-" + std::to_string(pl) + ".torrent"));
      subject.ClientTorrentCandidates.push_back({path, testing::InfoHashOf(path), ""});
      paths.push_back(path);
    }
    Service service(std::make_shared<testing::CaptureLogger>(), d / "tmp", testing::Registry());
    Context ctx = Context::Background();
    auto got = service.Create(ctx, subject);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Path, paths[c.want]);
    EXPECT_TRUE(got->RehashedTrackers.empty());
  }
}

constexpr int64_t kPiece = 65536;

// A season pack whose torrent a client holds: E02 shares its last piece with E03, E04 ends
// the torrent off a piece boundary.
class SeasonPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pack_ = dir_ / "Show.S01.1080p-GRP";
    WriteFile(pack_ + "/Show.S01E01.mkv", Bytes(2 * kPiece, 1));
    WriteFile(pack_ + "/Show.S01E02.mkv", Bytes(kPiece + kPiece / 2, 2));
    WriteFile(pack_ + "/Show.S01E03.mkv", Bytes(kPiece / 2, 3));
    WriteFile(pack_ + "/Show.S01E04.mkv", Bytes(40000, 4));
    torrent_ = testing::MakeTorrent(pack_, dir_ / "pack.torrent", 16);
    tmp_ = dir_ / "tmp";
    logger_ = std::make_shared<testing::CaptureLogger>();
    service_ = std::make_unique<Service>(logger_, tmp_, testing::Registry());
  }

  api::TorrentSubject Episode(const std::string& name, std::vector<std::string> trackers) const {
    api::TorrentSubject s;
    s.SourcePath = pack_ + "/" + name;
    s.SourceSize = static_cast<int64_t>(fs::file_size(s.SourcePath));
    s.Trackers = std::move(trackers);
    s.ClientTorrentCandidates = {{torrent_, testing::InfoHashOf(torrent_), ""}};
    return s;
  }

  std::string ReleaseDir(const api::TorrentSubject& s) const {
    return fs::path(*TempTorrentPath(Context::Background(), tmp_, s.SourcePath)).parent_path().string();
  }
  std::vector<std::string> Leftovers(const api::TorrentSubject& s) const {
    std::vector<std::string> out;
    for (const std::string& f : FilesUnder(ReleaseDir(s))) {
      const std::string name = fs::path(f).filename().string();
      if (HasPrefix(name, ".generating-") || HasPrefix(name, ".converted-") || HasPrefix(name, ".base-")) {
        out.push_back(f);
      }
    }
    return out;
  }
  // The artifact checks out completely against the episode on disk.
  static void ExpectVerifies(const std::string& torrent, const std::string& episode) {
    auto verified = plenk::VerifyDataContext(Context::Background(), torrent, episode, {});
    ASSERT_TRUE(verified) << verified.error().message();
    EXPECT_EQ(verified->Completion, 100);
    EXPECT_EQ(verified->GoodPieces, verified->TotalPieces);
    EXPECT_EQ(testing::TransmissionShowHash(torrent), testing::InfoHashOf(torrent));
  }
  Result<api::TorrentResult> Create(const api::TorrentSubject& s, ProgressLog* progress = nullptr) {
    Context ctx = progress != nullptr ? progress->Attach(Context::Background()) : Context::Background();
    return service_->Create(ctx, s);
  }

  TempDir dir_;
  std::string pack_, torrent_, tmp_;
  std::shared_ptr<testing::CaptureLogger> logger_;
  std::unique_ptr<Service> service_;
};

TEST_F(SeasonPackTest, AnEpisodeIsCutOutOfThePackOnceAndServesEveryTracker) {
  const api::TorrentSubject subject = Episode("Show.S01E02.mkv", {"ANT", "PTP"});
  ProgressLog progress;
  auto got = Create(subject, &progress);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->TrackerArtifacts.size(), 2u);
  const api::TorrentArtifact artifact = got->TrackerArtifacts.at("ANT");
  EXPECT_EQ(got->TrackerArtifacts.at("PTP"), artifact);
  EXPECT_EQ(got->BaseArtifacts.size(), 1u);
  EXPECT_EQ(got->Path, artifact.Path);
  EXPECT_EQ(fs::path(artifact.Path).parent_path().filename().string(), "base-torrents");
  // Only the shared last piece was hashed, and only once; nothing else.
  const auto messages = progress.Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Hashing final partial torrent piece"), 2);
  EXPECT_FALSE(progress.Saw("Hashing torrent"));
  EXPECT_EQ(got->RehashedTrackers, (std::vector<std::string>{"ANT", "PTP"}));

  const metainfo::Info info = testing::InfoOf(artifact.Path);
  EXPECT_EQ(info.Name, "Show.S01E02.mkv");
  EXPECT_TRUE(info.Files.empty());
  EXPECT_EQ(info.Length, kPiece + kPiece / 2);
  ExpectVerifies(artifact.Path, subject.SourcePath);
  EXPECT_TRUE(Leftovers(subject).empty());
}

TEST_F(SeasonPackTest, TheLastEpisodeNeedsNoHashingAtAll) {
  api::TorrentSubject subject = Episode("Show.S01E04.mkv", {"ANT"});
  subject.TorrentOverrides.NoHash = true;
  auto got = Create(subject);
  ASSERT_TRUE(got) << got.error().message();
  const api::TorrentArtifact artifact = got->TrackerArtifacts.at("ANT");
  EXPECT_TRUE(got->RehashedTrackers.empty());
  ExpectVerifies(artifact.Path, subject.SourcePath);
  // The conversion is published beside the release torrent; its cleaned copy is retained.
  bool converted = false;
  for (const std::string& f : FilesUnder(ReleaseDir(subject))) converted |= HasPrefix(f, "converted-");
  EXPECT_TRUE(converted);
  EXPECT_TRUE(Leftovers(subject).empty());
}

TEST_F(SeasonPackTest, ConversionsThatMayNotBeMade) {
  api::TorrentSubject nohash = Episode("Show.S01E02.mkv", {"ANT"});
  nohash.TorrentOverrides.NoHash = true;
  auto skipped = Create(nohash);
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(skipped->SkippedTrackers, std::vector<std::string>{"ANT"});
  EXPECT_TRUE(skipped->TrackerArtifacts.empty());

  // A deferred conversion needs something reusable as it is first.
  api::TorrentSubject deferred = Episode("Show.S01E04.mkv", {"ANT"});
  deferred.TorrentOverrides.NoHash = true;
  deferred.DeferWrapperConversion = true;
  auto probe = Create(deferred);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().message(), "torrent: reusable variants unavailable: not found");
  EXPECT_TRUE(probe.error().Is(ErrNotFound));
  for (const std::string& f : FilesUnder(ReleaseDir(deferred))) EXPECT_FALSE(HasPrefix(f, "converted-")) << f;
}

TEST_F(SeasonPackTest, AConversionThatFailsReuseIsDiscardedAndTheEpisodeHashed) {
  // The episode's header was rewritten after the pack was made: same name, same size.
  const std::string episode = pack_ + "/Show.S01E02.mkv";
  std::string bytes = testing::ReadFile(episode);
  bytes.replace(0, 4, "EDIT");
  WriteFile(episode, bytes);
  const api::TorrentSubject subject = Episode("Show.S01E02.mkv", {"ANT"});
  ProgressLog progress;
  auto got = Create(subject, &progress);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(progress.Saw("Hashing final partial torrent piece"));
  EXPECT_TRUE(progress.Saw("Hashing torrent: rehash requested"));
  EXPECT_EQ(got->RehashedTrackers, std::vector<std::string>{"ANT"});
  const api::TorrentArtifact artifact = got->TrackerArtifacts.at("ANT");
  ExpectVerifies(artifact.Path, episode);
  const auto lines = logger_->Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("stage=piece_hash reason=torrent: candidate boundary piece mismatch piece=0") != std::string::npos;
  }));
  EXPECT_EQ(FilesUnder(fs::path(artifact.Path).parent_path().string()).size(), 1u);
  EXPECT_TRUE(Leftovers(subject).empty());
}

}  // namespace variant_test
}  // namespace strev::torrent
