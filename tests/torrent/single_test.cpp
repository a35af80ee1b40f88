#include "torrent/internal/single.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "torrent/layout.h"
#include "torrent/support.h"

namespace strev::torrent {
namespace single_test {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::EntriesUnder;
using testing::FilesUnder;
using testing::InfoOf;
using testing::ProgressLog;
using testing::TempDir;
using testing::WriteFile;

constexpr int64_t kMovieSize = 200000;
constexpr int64_t kSampleSize = 5000;

class SingleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    release_ = dir_ / "Movie.2020.1080p-GRP";
    WriteFile(release_ + "/Movie.mkv", Bytes(kMovieSize, 1));
    WriteFile(release_ + "/Sample/sample.mkv", Bytes(kSampleSize, 2));
    logger_ = std::make_shared<testing::CaptureLogger>();
    service_ = serviceRecord{logger_, dir_ / "tmp", testing::Registry()};
  }

  api::TorrentSubject Subject(std::vector<std::string> trackers = {"ANT"}) const {
    api::TorrentSubject s;
    s.SourcePath = release_;
    s.SourceSize = kMovieSize + kSampleSize;
    s.Trackers = std::move(trackers);
    return s;
  }

  // Overwrites bytes of a file in place, keeping its size.
  static void Patch(const std::string& path, int64_t offset, std::string_view bytes) {
    std::string content = testing::ReadFile(path);
    content.replace(static_cast<size_t>(offset), bytes.size(), bytes);
    WriteFile(path, content);
  }

  TempDir dir_;
  std::string release_;
  std::shared_ptr<testing::CaptureLogger> logger_;
  serviceRecord service_;
};

TEST_F(SingleTest, CreatesAPrivateUploadTorrentAndPublishesIt) {
  ProgressLog progress;
  const Context ctx = progress.Attach(Context::Background());
  auto created = createSingle(service_, ctx, Subject());
  ASSERT_TRUE(created) << created.error().message();

  const std::string release_torrent = *TempTorrentPath(ctx, service_.tmpRoot, release_);
  EXPECT_EQ(created->Path, release_torrent);
  EXPECT_FALSE(created->PendingPublication);
  EXPECT_EQ(created->RehashedTrackers, std::vector<std::string>{"ANT"});
  auto mi = metainfo::LoadFromFile(created->Path);
  ASSERT_TRUE(mi);
  EXPECT_EQ(mi->CreatedBy, "strev with plenk");
  EXPECT_EQ(mi->Comment, "uploaded with strev");
  EXPECT_EQ(mi->Announce, "");
  EXPECT_TRUE(mi->AnnounceList.empty());
  EXPECT_EQ(created->InfoHash, mi->HashInfoBytes().HexString());
  EXPECT_EQ(testing::TransmissionShowHash(created->Path), created->InfoHash);
  const metainfo::Info info = *mi->UnmarshalInfo();
  EXPECT_EQ(info.Private, true);
  EXPECT_EQ(info.Source, "");
  EXPECT_EQ(info.PieceLength, 65536);  // a thousand pieces wanted, 64 KiB at least

  const auto messages = progress.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Checking reusable torrent");
  EXPECT_TRUE(progress.Saw("Hashing torrent: no compatible reusable artifact"));
  EXPECT_TRUE(progress.Saw("Hashing complete"));
  EXPECT_EQ(messages.back(), "Torrent ready");
  for (const auto& e : progress.Events()) {
    EXPECT_EQ(e.Task, "torrent");
    EXPECT_EQ(e.Tracker, "ANT");
    EXPECT_EQ(e.SourcePath, release_);
    EXPECT_TRUE(HasSuffix(e.Timestamp, "Z")) << e.Timestamp;
  }
  EXPECT_TRUE(logger_->Has("info torrent: tracker policy validation tracker=ANT state=completed decision=accepted count=1"));
  // Nothing staged is left beside the published torrent.
  EXPECT_EQ(FilesUnder(fs::path(release_torrent).parent_path().string()),
            (std::vector<std::string>{".release-owner", fs::path(release_torrent).filename().string()}));
}

TEST_F(SingleTest, ProgressTexts) {
  struct Case {
    int64_t completed, total;
    int64_t percent;
  } percents[] = {{1, 3, 33}, {2, 3, 67}, {5, 0, 0}, {4, 3, 100}, {-1, 3, 0}};
  for (const Case& c : percents) EXPECT_EQ(progressPercent(c.completed, c.total), c.percent) << c.completed;

  ProgressLog progress;
  const Context ctx = progress.Attach(Context::Background());
  auto callback = torrentProgressCallback(ctx, Subject({"ANT", "PTP"}));
  callback(0, 0, 0);
  callback(3, 10, 0);
  callback(3, 10, 12.6);
  callback(10, 10, 5);
  EXPECT_EQ(progress.Messages(),
            (std::vector<std::string>{"Preparing torrent pieces", "Hashing pieces... 30% (3/10 pieces)",
                                      "Hashing pieces... [13 MiB/s] 30% (3/10 pieces)", "Hashing complete"}));
  const auto events = progress.Events();
  EXPECT_EQ(events[2].HashRateMiB, 12.6);
  EXPECT_EQ(events[2].CompletedPieces, 3);
  // Two trackers: the work is shared, so no tracker is named.
  EXPECT_EQ(events[0].Tracker, "");
}

TEST_F(SingleTest, ProvidedTorrents) {
  const std::string given = testing::MakeTorrent(release_, dir_ / "given.torrent", 16);
  api::TorrentSubject subject = Subject();
  subject.SourcePath = given;
  ProgressLog progress;
  auto used = createSingle(service_, progress.Attach(Context::Background()), subject);
  ASSERT_TRUE(used) << used.error().message();
  EXPECT_EQ(used->Path, given);
  EXPECT_EQ(used->InfoHash, testing::InfoHashOf(given));
  EXPECT_EQ(progress.Messages().back(), "Using provided torrent");

  fs::create_directory(dir_ / "folder.TORRENT");
  subject.SourcePath = dir_ / "folder.TORRENT";
  auto dir = createSingle(service_, Context::Background(), subject);
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().SameAs(ErrInvalidInput));

  // 1 MiB pieces are outside PTP's range for this size.
  const std::string big = testing::MakeTorrent(release_, dir_ / "big.torrent", 20);
  subject = Subject({"PTP"});
  subject.SourcePath = big;
  auto refused = createSingle(service_, Context::Background(), subject);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "torrent: provided torrent \"" + big +
                                           "\": PTP piece size 1048576 is outside PTP range 32768-262144");
}

TEST_F(SingleTest, WantedFilesAreTakenByTheirExactPath) {
  // A top-level a.mkv is wanted; Sample/a.mkv has the same name and must stay out.
  WriteFile(release_ + "/a.mkv", Bytes(70000, 3));
  WriteFile(release_ + "/Sample/a.mkv", Bytes(1000, 4));
  api::TorrentSubject subject = Subject();
  subject.FileList = {release_ + "/a.mkv", release_ + "/Movie.mkv"};
  auto created = createSingle(service_, Context::Background(), subject);
  ASSERT_TRUE(created) << created.error().message();
  const metainfo::Info info = InfoOf(created->Path);
  EXPECT_EQ(info.Name, "Movie.2020.1080p-GRP");
  ASSERT_EQ(info.Files.size(), 2u);
  EXPECT_EQ(info.Files[0].Path, std::vector<std::string>{"Movie.mkv"});
  EXPECT_EQ(info.Files[1].Path, std::vector<std::string>{"a.mkv"});
}

TEST_F(SingleTest, StagedWantedFilesNeverOutliveTheCreation) {
  WriteFile(release_ + "/Movie, Extended.mkv", Bytes(70000, 5));
  api::TorrentSubject subject = Subject();
  subject.FileList = {release_ + "/Movie, Extended.mkv", release_ + "/Sample/sample.mkv"};
  auto created = createSingle(service_, Context::Background(), subject);
  ASSERT_TRUE(created) << created.error().message();
  const metainfo::Info info = InfoOf(created->Path);
  EXPECT_EQ(info.Name, "Movie.2020.1080p-GRP");
  ASSERT_EQ(info.Files.size(), 2u);
  EXPECT_EQ(info.Files[0].Path, std::vector<std::string>{"Movie, Extended.mkv"});

  // A creation that fails after staging (PTP cannot live with 1 MiB pieces on 10 GiB).
  subject.Trackers = {"PTP"};
  subject.SourceSize = 10 * 1024 * testing::kMiB;
  subject.TorrentOverrides.MaxPieceSizeMiB = 1;
  auto failed = createSingle(service_, Context::Background(), subject);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "torrent: resolve tracker piece size: PTP piece-size policies conflict: max exponent 20 is below PTP "
            "minimum 22");
  for (const std::string& entry : EntriesUnder(service_.tmpRoot)) {
    EXPECT_EQ(entry.find("wanted-files-"), std::string::npos) << entry;
    EXPECT_EQ(entry.find(".generating-"), std::string::npos) << entry;
  }
}

TEST_F(SingleTest, DeferredCreationStaysStagedUntilPublished) {
  api::TorrentSubject subject = Subject();
  subject.DeferGenerationPublication = true;
  ProgressLog progress;
  auto created = createSingle(service_, progress.Attach(Context::Background()), subject);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(created->PendingPublication);
  EXPECT_TRUE(HasPrefix(fs::path(created->Path).filename().string(), ".generating-"));
  EXPECT_EQ(progress.Messages().back(), "Checking source before publishing torrent");
  const std::string destination = *TempTorrentPath(Context::Background(), service_.tmpRoot, release_);
  EXPECT_FALSE(fs::exists(destination));
  auto published = created->PendingPublication->Publish();
  ASSERT_TRUE(published);
  EXPECT_EQ(*published, destination);
  EXPECT_FALSE(fs::exists(created->Path));
  auto again = created->PendingPublication->Publish();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "torrent: generation staging file is no longer available");
  EXPECT_TRUE(created->PendingPublication->Discard());
  EXPECT_TRUE(fs::exists(destination));
}

TEST_F(SingleTest, CancellingWhileHashingLeavesNoFile) {
  WriteFile(release_ + "/Movie.mkv", Bytes(8 * testing::kMiB, 1));
  const Context base = Context::Background().WithCancel();
  const Context ctx = api::WithUploadProgressReporter(base, [&](api::UploadProgressUpdate u) {
    if (HasPrefix(u.Message, "Hashing pieces")) base.Cancel();
  });
  auto created = createSingle(service_, ctx, Subject());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "torrent: canceled after hashing: context canceled");
  EXPECT_TRUE(created.error().Is(ErrCanceled));
  // Neither the staging file nor the release torrent.
  for (const std::string& f : FilesUnder(service_.tmpRoot)) EXPECT_FALSE(HasSuffix(f, ".torrent")) << f;
}

class CandidateTest : public SingleTest {
 protected:
  void SetUp() override {
    SingleTest::SetUp();
    candidate_ = testing::MakeTorrent(release_, dir_ / "client.torrent", 16);
  }
  std::string candidate_;
};

TEST_F(CandidateTest, ClientReportedIdentityMustStillHold) {
  const std::string bytes = testing::ReadFile(candidate_);
  const std::string hash = testing::InfoHashOf(candidate_);
  struct Case {
    std::string what;
    std::string client_hash;
    std::vector<api::ClientTorrentCandidate> listed;
    std::string want;
  } cases[] = {
      {"unlisted", "", {}, ""},
      {"the client's torrent", hash, {}, ""},
      {"the client's torrent, other hash", std::string(40, '0'), {}, "torrent: client artifact infohash changed"},
      {"listed with its hash and digest in capitals", "", {{candidate_, ToUpper(hash), ToUpper(Sha256Hex(bytes))}}, ""},
      {"listed without a hash", hash, {{candidate_, " ", ""}}, "torrent: client artifact infohash missing"},
      {"listed with other bytes", "", {{candidate_, hash, std::string(64, 'f')}}, "torrent: client artifact bytes changed"},
  };
  for (const Case& c : cases) {
    api::TorrentSubject subject = Subject();
    subject.ClientTorrentPath = candidate_;
    subject.ClientTorrentInfoHash = c.client_hash;
    subject.ClientTorrentCandidates = c.listed;
    auto got = validateClientCandidateBytes(candidate_, bytes, subject);
    EXPECT_EQ(got ? "" : got.error().message(), c.want) << c.what;
  }
}

TEST_F(CandidateTest, ForcedRecheckFailureCarriesTheSentinel) {
  Patch(release_ + "/Movie.mkv", 70000, "X");  // inside piece 1, not at either end of a file
  api::TorrentSubject subject = Subject();
  ProgressLog progress;
  const Context ctx = progress.Attach(Context::Background());
  // Without a recheck the ends of the files still match.
  EXPECT_TRUE(validateCandidateTorrentContent(ctx, candidate_, logger_.get(), subject));
  subject.ForceRecheck = true;
  auto got = validateCandidateTorrentContent(ctx, candidate_, logger_.get(), subject);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrExplicitClientRecheckFailed));
  EXPECT_EQ(got.error().message(),
            "explicit client recheck failed: torrent: candidate piece mismatch good=3 total=4 bad=1 missing=0");
  EXPECT_EQ(progress.Messages().back(), "Torrent piece verification failed");
  EXPECT_TRUE(logger_->Has("debug torrent: reusable candidate rejected path=" + candidate_ + " stage=piece_hash"));
}

TEST_F(CandidateTest, AnEditInPlaceAtAFileEndIsNotReusable) {
  api::TorrentSubject subject = Subject();
  ASSERT_TRUE(validateCandidateTorrentContent(Context::Background(), candidate_, logger_.get(), subject));
  const std::string original = testing::ReadFile(release_ + "/Movie.mkv");
  struct Case {
    std::string file;
    int64_t offset;
    std::string want;
  } cases[] = {
      {"/Movie.mkv", 10, "torrent: candidate boundary piece mismatch piece=0"},              // a retagged header
      {"/Movie.mkv", kMovieSize - 1, "torrent: candidate boundary piece mismatch piece=3"},  // a patched trailer
      {"/Sample/sample.mkv", 0, "torrent: candidate boundary piece mismatch piece=3"},
  };
  for (const Case& c : cases) {
    const std::string path = release_ + c.file;
    const std::string before = testing::ReadFile(path);
    Patch(path, c.offset, before[static_cast<size_t>(c.offset)] == 'Z' ? "Y" : "Z");
    auto got = validateCandidateTorrentContent(Context::Background(), candidate_, logger_.get(), subject);
    EXPECT_EQ(got ? "" : got.error().message(), c.want) << c.file << "@" << c.offset;
    EXPECT_FALSE(!got && got.error().Is(ErrExplicitClientRecheckFailed));
    WriteFile(path, before);
  }
  EXPECT_TRUE(logger_->Has("debug torrent: reusable candidate rejected path=" + candidate_ +
                           " stage=piece_hash reason=torrent: candidate boundary piece mismatch piece=0"));
}

TEST_F(CandidateTest, FindReusableSkipsRejectedCandidatesAndUsesTheCache) {
  const std::string other = testing::MakeTorrent(release_ + "/Movie.mkv", dir_ / "other.torrent", 16);
  validationCache cache;
  api::TorrentSubject subject = Subject();
  auto found = findReusableTorrent(Context::Background(), {dir_ / "none.torrent", dir_.path(), other, candidate_},
                                   nullptr, cache, logger_.get(), subject);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, candidate_);
  ASSERT_TRUE(cache.contains(other));
  EXPECT_EQ(cache[other]->message(), "torrent: candidate name mismatch");
  EXPECT_FALSE(cache[candidate_].has_value());
  // A cached failure excludes a candidate without checking it again.
  cache[candidate_] = Error::New("earlier failure");
  auto none = findReusableTorrent(Context::Background(), {candidate_}, nullptr, cache, logger_.get(), subject);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
}

}  // namespace single_test
}  // namespace strev::torrent
