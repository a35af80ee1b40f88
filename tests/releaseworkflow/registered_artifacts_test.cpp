// The registered artifact authority: its checks, merging across retries, and its life as a
// durable private resource of the on-disk vault (round trip across a restart, expiry after 24
// hours, refusal of invalid records on both sides).
#include "releaseworkflow/registered_artifacts.h"

#include <gtest/gtest.h>

#include "releaseworkflow/errors.h"
#include "releaseworkflow/private_vault.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace registered_artifacts_test {

// A staged torrent file; never stored with the authority.
class StagedPublication final : public api::TorrentPublication {
 public:
  Result<std::string> Publish() override { return std::string("/t"); }
  Result<void> Discard() override { return Ok(); }
};

api::TorrentResult Torrent(std::string tracker, std::string path, std::string url = "") {
  api::TorrentResult t;
  t.Tracker = std::move(tracker);
  t.Path = std::move(path);
  t.URL = std::move(url);
  t.InfoHash = "abcd";
  return t;
}

RegisteredArtifactAuthority Authority(std::string source = "/media/Film.2001") {
  RegisteredArtifactAuthority a;
  a.ClientSubject.SourcePath = std::move(source);
  a.ClientSubject.FileList = {"Film.2001.mkv"};
  a.ClientSubject.ClientOverrides.QbitCategory = "movies";
  a.Torrents["AITHER"] = Torrent("AITHER", "/tmp/aither.torrent");
  return a;
}

TEST(RegisteredArtifactAuthorityTest, ValidationChecksInOrder) {
  struct Case {
    std::string what;
    std::function<void(RegisteredArtifactAuthority&)> change;
    std::string want;  // empty: valid
  } cases[] = {
      {"as made", [](auto&) {}, ""},
      {"blank source", [](auto& a) { a.ClientSubject.SourcePath = " \t"; }, "registered artifact authority source is required"},
      {"blank source wins over no torrent",
       [](auto& a) {
         a.ClientSubject.SourcePath = "";
         a.Torrents.clear();
       },
       "registered artifact authority source is required"},
      {"no torrent", [](auto& a) { a.Torrents.clear(); }, "registered artifact authority torrents are required"},
      {"lower-case key",
       [](auto& a) { a.Torrents = {{"aither", Torrent("AITHER", "/t")}}; },
       "registered artifact authority tracker \"aither\" is invalid"},
      {"padded key",
       [](auto& a) { a.Torrents = {{" AITHER", Torrent("AITHER", "/t")}}; },
       "registered artifact authority tracker \" AITHER\" is invalid"},
      {"blank key", [](auto& a) { a.Torrents = {{"  ", Torrent("", "/t")}}; },
       "registered artifact authority tracker \"  \" is invalid"},
      {"torrent names the tracker in lower case with blanks",
       [](auto& a) { a.Torrents = {{"AITHER", Torrent("  aither ", "/t")}}; }, ""},
      {"torrent names another tracker",
       [](auto& a) { a.Torrents = {{"AITHER", Torrent("BLU", "/t")}}; },
       "registered artifact authority tracker AITHER does not match torrent"},
      {"address only", [](auto& a) { a.Torrents = {{"AITHER", Torrent("AITHER", " ", "https://t/1")}}; }, ""},
      {"neither path nor address",
       [](auto& a) { a.Torrents = {{"AITHER", Torrent("AITHER", " ", "\t")}}; },
       "registered artifact authority tracker AITHER has no exact torrent"},
      {"cross-seed",
       [](auto& a) { a.Torrents["AITHER"].CrossSeed = true; },
       "registered artifact authority tracker AITHER cannot be a cross-seed"},
  };
  for (const auto& c : cases) {
    RegisteredArtifactAuthority a = Authority();
    c.change(a);
    auto valid = a.Validate();
    auto marshalled = a.MarshalPrivateResource();
    if (c.want.empty()) {
      EXPECT_TRUE(valid) << c.what << ": " << valid.error().message();
      EXPECT_TRUE(marshalled) << c.what;
    } else {
      ASSERT_FALSE(valid) << c.what;
      EXPECT_EQ(valid.error().message(), c.want) << c.what;
      ASSERT_FALSE(marshalled) << c.what;
      EXPECT_EQ(marshalled.error().message(), c.want) << c.what;
    }
  }
}

TEST(RegisteredArtifactAuthorityTest, PayloadFormAndDecoding) {
  RegisteredArtifactAuthority a = Authority();
  a.Torrents["AITHER"].PendingPublication = std::make_shared<StagedPublication>();
  a.Torrents["AITHER"].TrackerArtifacts["AITHER"] = api::TorrentArtifact{"/t/a.torrent", "ih", "sha"};
  auto encoded = a.MarshalPrivateResource();
  ASSERT_TRUE(encoded) << encoded.error().message();
  EXPECT_EQ(encoded->kind, "releaseworkflow/registered-artifact-authority/v1");
  for (std::string_view member : {"\"ClientSubject\":", "\"Torrents\":{\"AITHER\":", "\"QbitCategory\":\"movies\"",
                                  "\"ContentSHA256\":\"sha\""}) {
    EXPECT_NE(encoded->bytes.find(member), std::string::npos) << member << " in " << encoded->bytes;
  }
  EXPECT_EQ(encoded->bytes.find("PendingPublication"), std::string::npos);

  auto decoded = decodeRegisteredArtifactAuthority(encoded->bytes);
  ASSERT_TRUE(decoded) << decoded.error().message();
  const auto* retained = dynamic_cast<const RetainedRegisteredArtifacts*>(decoded->get());
  ASSERT_NE(retained, nullptr);
  RegisteredArtifactAuthority want = a;
  want.Torrents["AITHER"].PendingPublication.reset();
  EXPECT_EQ(retained->authority.ClientSubject, want.ClientSubject);
  EXPECT_EQ(retained->authority.Torrents, want.Torrents);

  auto garbage = decodeRegisteredArtifactAuthority("{not json");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message().starts_with("decode registered artifact authority: "))
      << garbage.error().message();
  auto blank = decodeRegisteredArtifactAuthority(
      R"({"ClientSubject":{"SourcePath":"  "},"Torrents":{"AITHER":{"Tracker":"AITHER","Path":"/t"}}})");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "registered artifact authority source is required");
}

TEST(RegisteredArtifactAuthorityTest, MergeAcrossRetries) {
  RegisteredArtifactAuthority earlier = Authority("/media/earlier");
  earlier.Torrents["BLU"] = Torrent("BLU", "/tmp/blu-old.torrent");
  RegisteredArtifactAuthority newer = Authority("/media/newer");
  newer.Torrents = {{"BLU", Torrent("BLU", "/tmp/blu-new.torrent")}};

  RegisteredArtifactAuthority merged = mergeRegisteredArtifactAuthorities(earlier, newer);
  EXPECT_EQ(merged.ClientSubject.SourcePath, "/media/newer");
  ASSERT_EQ(merged.Torrents.size(), 2u);
  EXPECT_EQ(merged.Torrents.at("AITHER").Path, "/tmp/aither.torrent");
  EXPECT_EQ(merged.Torrents.at("BLU").Path, "/tmp/blu-new.torrent");
  EXPECT_EQ(earlier.Torrents.at("BLU").Path, "/tmp/blu-old.torrent") << "the inputs stay as they were";

  // A newer authority without torrents changes nothing, client subject included.
  RegisteredArtifactAuthority empty_newer = Authority("/media/newer");
  empty_newer.Torrents.clear();
  RegisteredArtifactAuthority kept = mergeRegisteredArtifactAuthorities(earlier, empty_newer);
  EXPECT_EQ(kept.ClientSubject.SourcePath, "/media/earlier");
  EXPECT_EQ(kept.Torrents, earlier.Torrents);

  // Without earlier torrents the newer authority stands, even an empty one.
  RegisteredArtifactAuthority empty_earlier = Authority("/media/earlier");
  empty_earlier.Torrents.clear();
  RegisteredArtifactAuthority taken = mergeRegisteredArtifactAuthorities(empty_earlier, empty_newer);
  EXPECT_EQ(taken.ClientSubject.SourcePath, "/media/newer");
  EXPECT_TRUE(taken.Torrents.empty());
}

class RetainedAuthorityTest : public ::testing::Test {
 protected:
  std::unique_ptr<PrivateArtifactVault> Open() {
    auto vault = PrivateArtifactVault::New(dir_.path() + "/vault");
    EXPECT_TRUE(vault) << vault.error().message();
    return vault ? std::move(*vault) : nullptr;
  }

  db::testing::TempDir dir_;
  const api::WorkflowID workflow_{"workflow_1"};
  const api::UploadResultID result_{"upload_result_1"};
  const Time now_ = Time::FromCivil(2026, 3, 14, 12);
};

TEST_F(RetainedAuthorityTest, SurvivesARestartForADay) {
  auto vault = Open();
  ASSERT_TRUE(vault->Put("cli", workflow_, "registered-artifacts:upload_result_1",
                         std::make_shared<RetainedRegisteredArtifacts>(Authority()),
                         now_.Add(kRegisteredArtifactAuthorityLifetime)));
  auto reopened = Open();
  auto read = registeredArtifactAuthority(*reopened, "cli", workflow_, result_, now_.Add(std::chrono::hours(23)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ClientSubject, Authority().ClientSubject);
  EXPECT_EQ(read->Torrents, Authority().Torrents);
  EXPECT_FALSE(registeredArtifactAuthority(*reopened, "cli", workflow_, result_, now_.Add(std::chrono::hours(25))));
  EXPECT_FALSE(registeredArtifactAuthority(*reopened, "cli", workflow_, api::UploadResultID("upload_result_2"),
                                           now_.Add(std::chrono::hours(1))));
}

TEST_F(RetainedAuthorityTest, InvalidAuthorityIsNeverWrittenAndOtherValuesAreNoAuthority) {
  auto vault = Open();
  RegisteredArtifactAuthority invalid = Authority();
  invalid.Torrents["AITHER"].CrossSeed = true;
  auto put = vault->Put("cli", workflow_, "registered-artifacts:upload_result_1",
                        std::make_shared<RetainedRegisteredArtifacts>(invalid), now_.Add(std::chrono::hours(24)));
  ASSERT_FALSE(put);
  EXPECT_NE(put.error().message().find("registered artifact authority tracker AITHER cannot be a cross-seed"),
            std::string::npos)
      << put.error().message();
  EXPECT_FALSE(registeredArtifactAuthority(*vault, "cli", workflow_, result_, now_));

  ASSERT_TRUE(vault->Put("cli", workflow_, "registered-artifacts:upload_result_1", MakePrivateRecord(std::string("x")),
                         now_.Add(std::chrono::hours(24))));
  EXPECT_FALSE(registeredArtifactAuthority(*vault, "cli", workflow_, result_, now_));
}

}  // namespace registered_artifacts_test
}  // namespace strev::releaseworkflow
