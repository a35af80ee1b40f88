#include "torrent/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/crypto.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "torrent/internal/policy.h"
#include "torrent/layout.h"
#include "torrent/support.h"

namespace strev::torrent {
namespace service_test {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FilesUnder;
using testing::ProgressLog;
using testing::TempDir;
using testing::WriteFile;

constexpr int64_t kMovieSize = 300000;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    release_ = dir_ / "Movie.2020.1080p-GRP";
    WriteFile(release_ + "/Movie.mkv", Bytes(kMovieSize, 1));
    tmp_ = dir_ / "tmp";
    logger_ = std::make_shared<testing::CaptureLogger>();
    service_ = std::make_unique<Service>(logger_, tmp_, testing::Registry());
    release_dir_ = fs::path(*TempTorrentPath(Context::Background(), tmp_, release_)).parent_path().string();
    store_ = release_dir_ + "/base-torrents";
  }

  api::TorrentSubject Subject(std::vector<std::string> trackers) const {
    api::TorrentSubject s;
    s.SourcePath = release_;
    s.SourceSize = kMovieSize;
    s.Trackers = std::move(trackers);
    return s;
  }

  Result<api::TorrentResult> Create(const api::TorrentSubject& subject, ProgressLog* progress = nullptr) {
    Context ctx = progress != nullptr ? progress->Attach(Context::Background()) : Context::Background();
    return service_->Create(ctx, subject);
  }

  // A torrent of the release as a client would hold it, with the given piece exponent.
  std::string ClientTorrent(const std::string& name, unsigned piece_exp) {
    return testing::MakeTorrent(release_, dir_ / name, piece_exp);
  }

  // Staging files of any kind still lying in the release's working directory.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const std::string& f : FilesUnder(release_dir_)) {
      const std::string name = fs::path(f).filename().string();
      if (HasPrefix(name, ".generating-") || HasPrefix(name, ".converted-") || HasPrefix(name, ".base-") ||
          name.find(".tmp-") != std::string::npos) {
        out.push_back(f);
      }
    }
    return out;
  }

  // Every artifact of the result lies in the base store under the SHA-256 of its bytes,
  // carries the reported info hash, and is readable by an outside tool.
  void ExpectStoredArtifacts(const api::TorrentResult& result) {
    for (const auto& [tracker, artifact] : result.TrackerArtifacts) {
      SCOPED_TRACE(tracker);
      EXPECT_EQ(fs::path(artifact.Path).parent_path().string(), store_);
      const std::string bytes = testing::ReadFile(artifact.Path);
      EXPECT_EQ(artifact.ContentSHA256, Sha256Hex(bytes));
      EXPECT_EQ(fs::path(artifact.Path).filename().string(), artifact.ContentSHA256 + ".torrent");
      EXPECT_EQ(artifact.InfoHash, testing::InfoHashOf(artifact.Path));
      EXPECT_EQ(testing::TransmissionShowHash(artifact.Path), artifact.InfoHash);
      // The tracker's own policy accepts its artifact.
      api::TorrentSubject one = Subject({tracker});
      const auto policy = resolveTrackerPolicy(testing::Registry().get(), one);
      auto accepted = validateTorrent(policy ? &*policy : nullptr, artifact.Path, one);
      EXPECT_TRUE(accepted) << accepted.error().message();
    }
  }

  static std::vector<std::string> Paths(const std::vector<api::TorrentArtifact>& artifacts) {
    std::vector<std::string> out;
    for (const auto& a : artifacts) out.push_back(a.Path);
    return out;
  }

  TempDir dir_;
  std::string release_, tmp_, release_dir_, store_;
  std::shared_ptr<testing::CaptureLogger> logger_;
  std::unique_ptr<Service> service_;
};

TEST_F(ServiceTest, HashesOnceReusesNextRunAndHashesAgainAfterAnEditInPlace) {
  const api::TorrentSubject subject = Subject({"PTP", "HDB", "ANT"});
  ProgressLog first_progress;
  auto first = Create(subject, &first_progress);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->TrackerArtifacts.size(), 3u);
  ExpectStoredArtifacts(*first);
  // The torrent hashed for PTP suits HDB and ANT too: one artifact, hashed in this call.
  EXPECT_EQ(first->BaseArtifacts.size(), 1u);
  EXPECT_EQ(first->RehashedTrackers, (std::vector<std::string>{"PTP", "HDB", "ANT"}));
  EXPECT_TRUE(first->SkippedTrackers.empty());
  EXPECT_EQ(first->Path, first->TrackerArtifacts.at("PTP").Path);
  EXPECT_EQ(first->InfoHash, first->TrackerArtifacts.at("PTP").InfoHash);
  EXPECT_FALSE(first->PendingPublication);
  // A variant is hashed as a forced rehash of the one-tracker subject.
  EXPECT_TRUE(first_progress.Saw("Hashing torrent: rehash requested"));
  EXPECT_EQ(first_progress.Messages().back(), "Torrent ready");
  EXPECT_TRUE(Leftovers().empty());
  const auto stored = FilesUnder(store_);

  ProgressLog second_progress;
  auto second = Create(subject, &second_progress);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->RehashedTrackers.empty());
  EXPECT_FALSE(second_progress.Saw("Hashing"));
  for (const auto& [tracker, artifact] : first->TrackerArtifacts) {
    EXPECT_EQ(second->TrackerArtifacts.at(tracker), artifact) << tracker;
  }
  EXPECT_EQ(FilesUnder(store_), stored);
  EXPECT_TRUE(Leftovers().empty());

  // A header rewritten in place keeps every name and size; the next run must not reuse.
  std::string movie = testing::ReadFile(release_ + "/Movie.mkv");
  movie.replace(0, 4, "EDIT");
  WriteFile(release_ + "/Movie.mkv", movie);
  ProgressLog third_progress;
  auto third = Create(subject, &third_progress);
  ASSERT_TRUE(third) << third.error().message();
  EXPECT_EQ(third->RehashedTrackers, (std::vector<std::string>{"PTP", "HDB", "ANT"}));
  EXPECT_TRUE(third_progress.Saw("Hashing torrent: rehash requested"));
  EXPECT_NE(third->InfoHash, first->InfoHash);
  ExpectStoredArtifacts(*third);
}

TEST_F(ServiceTest, EachTrackerTakesWhatItsPolicyAccepts) {
  // 512 KiB pieces: HDB and ANT accept them; PTP wants 32 KiB to 256 KiB for this size.
  const std::string client = ClientTorrent("client.torrent", 19);
  api::TorrentSubject subject = Subject({"hdb", " ANT ", "", "Ptp", "ant"});
  subject.ClientTorrentPath = client;
  subject.ClientTorrentInfoHash = testing::InfoHashOf(client);
  auto got = Create(subject);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->TrackerArtifacts.size(), 3u);
  ExpectStoredArtifacts(*got);
  const api::TorrentArtifact& hdb = got->TrackerArtifacts.at("HDB");
  const api::TorrentArtifact& ptp = got->TrackerArtifacts.at("PTP");
  EXPECT_EQ(got->TrackerArtifacts.at("ANT"), hdb);
  EXPECT_NE(ptp.Path, hdb.Path);
  // The client's torrent is kept in its cleaned form, its info untouched.
  EXPECT_EQ(hdb.InfoHash, subject.ClientTorrentInfoHash);
  EXPECT_EQ(metainfo::LoadFromFile(hdb.Path)->Comment, "uploaded with strev");
  EXPECT_EQ(testing::InfoOf(ptp.Path).PieceLength, 65536);
  EXPECT_EQ(got->RehashedTrackers, std::vector<std::string>{"PTP"});
  EXPECT_EQ(Paths(got->BaseArtifacts), (std::vector<std::string>{hdb.Path, ptp.Path}));
  // The primary torrent is the first tracker's choice as found: the client's own file.
  EXPECT_EQ(got->Path, client);
  EXPECT_EQ(got->InfoHash, hdb.InfoHash);

  // Two trackers that both accept the client's torrent share it and hash nothing.
  const std::string dir2 = dir_ / "tmp2";
  Service fresh(logger_, dir2, testing::Registry());
  subject.Trackers = {"HDB", "ANT"};
  ProgressLog progress;
  Context ctx = progress.Attach(Context::Background());
  auto shared = fresh.Create(ctx, subject);
  ASSERT_TRUE(shared) << shared.error().message();
  EXPECT_EQ(shared->TrackerArtifacts.at("HDB"), shared->TrackerArtifacts.at("ANT"));
  EXPECT_EQ(shared->BaseArtifacts.size(), 1u);
  EXPECT_EQ(shared->Path, client);
  EXPECT_TRUE(shared->RehashedTrackers.empty());
  EXPECT_FALSE(progress.Saw("Hashing"));
}

TEST_F(ServiceTest, RehashAndTrackersThatMayNotBeHashedFor) {
  const std::string client = ClientTorrent("client.torrent", 17);
  api::TorrentSubject subject = Subject({"PTP", "HDB", "ANT"});
  subject.ClientTorrentPath = client;
  subject.ClientTorrentInfoHash = testing::InfoHashOf(client);
  subject.SkipIfRehashTrackers = {"hdb"};
  subject.TorrentOverrides.Rehash = true;
  subject.TorrentOverrides.NoHash = true;  // rehash wins
  auto rehashed = Create(subject);
  ASSERT_TRUE(rehashed) << rehashed.error().message();
  // The client's torrent is not considered; HDB may not be hashed for; ANT takes PTP's.
  EXPECT_EQ(rehashed->SkippedTrackers, std::vector<std::string>{"HDB"});
  EXPECT_EQ(rehashed->RehashedTrackers, (std::vector<std::string>{"PTP", "ANT"}));
  EXPECT_EQ(rehashed->TrackerArtifacts.at("PTP"), rehashed->TrackerArtifacts.at("ANT"));
  EXPECT_FALSE(rehashed->TrackerArtifacts.contains("HDB"));
  EXPECT_NE(rehashed->TrackerArtifacts.at("PTP").InfoHash, subject.ClientTorrentInfoHash);

  // Without a rehash, a torrent hashed in this call is not offered to a skip-on-rehash
  // tracker, which is then skipped.
  const std::string other_tmp = dir_ / "tmp2";
  Service fresh(logger_, other_tmp, testing::Registry());
  api::TorrentSubject plain = Subject({"ANT", "HDB"});
  plain.SkipIfRehashTrackers = {"HDB"};
  Context ctx = Context::Background();
  auto skipped = fresh.Create(ctx, plain);
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(skipped->SkippedTrackers, std::vector<std::string>{"HDB"});
  EXPECT_EQ(skipped->RehashedTrackers, std::vector<std::string>{"ANT"});
}

TEST_F(ServiceTest, Refusals) {
  api::TorrentSubject nohash = Subject({});
  nohash.TorrentOverrides.NoHash = true;
  api::TorrentSubject deferred = Subject({"ANT"});
  deferred.DeferWrapperConversion = true;
  deferred.TorrentOverrides.NoHash = true;
  api::TorrentSubject blank = Subject({"ANT"});
  blank.SourcePath = "  ";
  struct Case {
    std::string what;
    api::TorrentSubject subject;
    bool cancel;
    std::string want;
    Error sentinel;
  } cases[] = {
      {"nothing reusable, nothing may be hashed", nohash, false,
       "torrent: no reusable torrent found with nohash enabled: not found", ErrNotFound},
      {"deferred conversion without anything reusable", deferred, false,
       "torrent: reusable variants unavailable: not found", ErrNotFound},
      {"blank source", blank, false, "invalid input", ErrInvalidInput},
      {"canceled", Subject({"ANT"}), true, "torrent: create canceled: context canceled", ErrCanceled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Context ctx = Context::Background().WithCancel();
    if (c.cancel) ctx.Cancel();
    auto got = service_->Create(ctx, c.subject);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_TRUE(got.error().Is(c.sentinel));
  }
  EXPECT_TRUE(FilesUnder(store_).empty());
  EXPECT_TRUE(Leftovers().empty());

  // With trackers that are all skipped the call succeeds with nothing.
  api::TorrentSubject skipped = Subject({"ant", "PTP"});
  skipped.TorrentOverrides.NoHash = true;
  auto none = Create(skipped);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->TrackerArtifacts.empty());
  EXPECT_EQ(none->SkippedTrackers, (std::vector<std::string>{"ANT", "PTP"}));
  EXPECT_EQ(none->Path, "");

  // A base store that cannot be listed.
  WriteFile(store_, "not a directory");
  auto unlisted = Create(Subject({"ANT"}));
  ASSERT_FALSE(unlisted);
  EXPECT_TRUE(HasPrefix(unlisted.error().message(), "torrent: list retained bases: ")) << unlisted.error().message();
}

TEST_F(ServiceTest, CancellationDiscardsWhatTheCallStaged) {
  const std::string first = ClientTorrent("first.torrent", 16);
  const std::string second = ClientTorrent("second.torrent", 17);
  api::TorrentSubject checking = Subject({"ANT"});
  checking.ClientTorrentCandidates = {{first, testing::InfoHashOf(first), ""}, {second, testing::InfoHashOf(second), ""}};
  checking.ForceRecheck = true;
  api::TorrentSubject deferred = Subject({"ANT"});
  deferred.DeferGenerationPublication = true;
  struct Case {
    std::string what;
    api::TorrentSubject subject;
    std::string cancel_on;  // the progress message that cancels the call
    std::string want;
  } cases[] = {
      {"while candidates are checked", checking, "Verifying torrent pieces",
       "torrent: canceled while checking candidates: context canceled"},
      {"after hashing, before publication", deferred, "Checking source before publishing torrent",
       "torrent: canceled before publication: context canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Context base = Context::Background().WithCancel();
    Context ctx = api::WithUploadProgressReporter(base, [&](api::UploadProgressUpdate u) {
      if (u.Message == c.cancel_on) base.Cancel();
    });
    auto got = service_->Create(ctx, c.subject);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_TRUE(got.error().Is(ErrCanceled));
    EXPECT_TRUE(FilesUnder(store_).empty());
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(ServiceTest, AProvidedTorrentIsUsedAsItIs) {
  const std::string given = ClientTorrent("Given.TORRENT", 16);
  api::TorrentSubject subject = Subject({"ANT"});
  subject.SourcePath = " " + given + " ";
  auto got = Create(subject);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Path, given);
  EXPECT_EQ(got->InfoHash, testing::InfoHashOf(given));
  EXPECT_TRUE(got->TrackerArtifacts.empty());
  EXPECT_TRUE(got->BaseArtifacts.empty());
  EXPECT_FALSE(fs::exists(store_));
}

TEST_F(ServiceTest, DeferredGenerationReachesTheStoreOnlyThroughPublish) {
  api::TorrentSubject subject = Subject({"PTP", "ANT"});
  subject.DeferGenerationPublication = true;
  ProgressLog progress;
  auto kept = Create(subject, &progress);
  ASSERT_TRUE(kept) << kept.error().message();
  ASSERT_TRUE(kept->PendingPublication);
  EXPECT_FALSE(progress.Saw("Torrent ready"));
  const api::TorrentArtifact artifact = kept->TrackerArtifacts.at("PTP");
  EXPECT_EQ(kept->Path, artifact.Path);
  EXPECT_TRUE(FilesUnder(store_).empty());
  auto published = kept->PendingPublication->Publish();
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_EQ(*published, artifact.Path);
  ExpectStoredArtifacts(*kept);
  EXPECT_TRUE(Leftovers().empty());

  // Discarding leaves nothing behind (a rehash, or the published artifact would be reused).
  subject.Trackers = {"HDB"};
  subject.TorrentOverrides.Rehash = true;
  auto dropped = Create(subject);
  ASSERT_TRUE(dropped) << dropped.error().message();
  ASSERT_TRUE(dropped->PendingPublication);
  EXPECT_TRUE(dropped->PendingPublication->Discard());
  EXPECT_EQ(FilesUnder(store_), std::vector<std::string>{fs::path(artifact.Path).filename().string()});
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ServiceTest, ConcurrentCallsForOneReleaseBothSucceed) {
  const api::TorrentSubject subject = Subject({"PTP", "HDB", "ANT"});
  std::optional<Result<api::TorrentResult>> results[2];
  {
    std::jthread a([&] { results[0] = Create(subject); });
    std::jthread b([&] { results[1] = Create(subject); });
  }
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(*r) << (*r).error().message();
    EXPECT_EQ((*r)->TrackerArtifacts.size(), 3u);
    ExpectStoredArtifacts(**r);
  }
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ServiceTest, AForcedRecheckFailureFailsTheCallWhenNothingElseIsValid) {
  const std::string client = ClientTorrent("client.torrent", 16);
  // Inside the second piece: the file's ends still match.
  std::string movie = testing::ReadFile(release_ + "/Movie.mkv");
  movie[70000] = static_cast<char>(movie[70000] ^ 0x5a);
  WriteFile(release_ + "/Movie.mkv", movie);
  api::TorrentSubject subject = Subject({"ANT"});
  subject.ClientTorrentPath = client;
  subject.ClientTorrentInfoHash = testing::InfoHashOf(client);
  subject.ForceRecheck = true;
  auto got = Create(subject);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrExplicitClientRecheckFailed));
  EXPECT_EQ(got.error().message(),
            "explicit client recheck failed: torrent: candidate piece mismatch good=4 total=5 bad=1 missing=0");
  EXPECT_TRUE(FilesUnder(store_).empty());
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace service_test
}  // namespace strev::torrent
