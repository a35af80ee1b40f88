// The history list, the upload ledger and the tracker records.
#include <gtest/gtest.h>

#include "content_fixture.h"
#include "services/db/errors.h"

namespace strev::db {
namespace upload_history_test {

using testing::ContentDB;
using testing::QueryText;
using testing::QueryTexts;
using testing::TempDir;

Time At(int minute) { return Time::FromCivil(2026, 3, 14, 12, minute, 0); }

class UploadHistoryTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ContentDB db_{dir_};
  Context ctx_ = Context::Background();
  UploadHistoryStore& store_ = db_.uploads();
};

TEST_F(UploadHistoryTest, BlankKeysAreRefusedBeforeAnyStatement) {
  auto expectInvalid = [](const Result<void>& r, std::string_view what) {
    ASSERT_FALSE(r) << what;
    EXPECT_TRUE(r.error().SameAs(ErrInvalidInput)) << what << ": " << r.error().message();
  };
  expectInvalid(store_.CreateUploadRecord(ctx_, {"  ", "", {}, "/a"}), "tracker");
  expectInvalid(store_.CreateUploadRecord(ctx_, {"PTP", "", {}, " "}), "path");
  expectInvalid(store_.UpdateLatestUploadRecordStatus(ctx_, "/a", "PTP", " "), "status");
  expectInvalid(store_.SaveTrackerRuleFailures(ctx_, "/a", " ", {}), "rule tracker");
  expectInvalid(store_.SaveTrackerTimestamp(ctx_, {" ", {}}), "timestamp");
  expectInvalid(store_.SaveTrackerMetadata(ctx_, api::TrackerMetadata{}), "metadata");
  EXPECT_TRUE(store_.ListUploadHistoryByPath(ctx_, "\t").error().SameAs(ErrInvalidInput));
  EXPECT_TRUE(store_.GetTrackerTimestamp(ctx_, "").error().SameAs(ErrInvalidInput));
  EXPECT_EQ(db_.Count("upload_records") + db_.Count("tracker_timestamps") + db_.Count("tracker_metadata"), 0);

  UploadHistoryStore detached(nullptr);
  auto none = detached.ListTrackerMetadataByPath(ctx_, "/a");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "db: repository not initialized");
}

TEST_F(UploadHistoryTest, TheLatestRecordIsTheGreatestTimeThenTheLaterInsert) {
  ASSERT_TRUE(store_.CreateUploadRecord(ctx_, {"PTP", "failed", At(1), "/a"}));
  ASSERT_TRUE(store_.CreateUploadRecord(ctx_, {"PTP", "uploaded", At(5), "/a"}));
  ASSERT_TRUE(store_.CreateUploadRecord(ctx_, {"BTN", "   ", At(5), "/a"}));  // same time, inserted later
  ASSERT_TRUE(store_.CreateUploadRecord(ctx_, {"PTP", "pending", At(3), "/a"}));

  auto list = store_.ListUploadHistoryByPath(ctx_, " /a ");
  ASSERT_TRUE(list) << list.error().message();
  std::vector<std::string> got;
  for (const auto& r : *list) got.push_back(r.Tracker + ":" + r.Status);
  EXPECT_EQ(got, (std::vector<std::string>{"BTN:pending", "PTP:uploaded", "PTP:pending", "PTP:failed"}));
  EXPECT_TRUE((*list)[0].CreatedAt.Equal(At(5)));

  // The update reaches the newest record of that tracker only.
  ASSERT_TRUE(store_.UpdateLatestUploadRecordStatus(ctx_, " /a", "PTP ", " uploaded-2 "));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT status FROM upload_records ORDER BY id"),
            (std::vector<std::string>{"failed", "uploaded-2", "pending", "pending"}));
  auto missing = store_.UpdateLatestUploadRecordStatus(ctx_, "/a", "HDB", "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().SameAs(ErrNotFound));

  // A tracker stored with blanks around it is not found by the trimmed update.
  ASSERT_TRUE(store_.CreateUploadRecord(ctx_, {" ANT ", "", {}, "/b"}));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT '[' || tracker || ']' FROM upload_records WHERE source_path = '/b'"),
            "[ ANT ]");
  EXPECT_TRUE(store_.UpdateLatestUploadRecordStatus(ctx_, "/b", "ANT", "x").error().SameAs(ErrNotFound));
}

TEST_F(UploadHistoryTest, HistoryEntriesSkipRowsWithoutReleaseFacts) {
  // Rows written by SQL as older builds left them: some only carry fields that do not count.
  db_.Exec(R"(
    INSERT INTO file_metadata (path, info_hash, updated_at, release_category, release_codec)
      VALUES ('/only-hash', 'abc', '2026-01-05T00:00:00Z', 'MOVIE', '["HEVC"]');
    INSERT INTO file_metadata (path, updated_at, release_year) VALUES ('/year', '2026-01-01T00:00:00Z', 1999);
    INSERT INTO file_metadata (path, updated_at, file_list) VALUES ('/files', '2026-01-03T00:00:00Z', '["a.mkv"]');
    INSERT INTO file_metadata (path, updated_at, file_list, release_title)
      VALUES ('/blank', '2026-01-04T00:00:00Z', ' [] ', '   ');
    INSERT INTO file_metadata (path, updated_at, release_title, release_source, release_resolution)
      VALUES ('/b-title', '2026-01-02T00:00:00Z', 'Film', 'BluRay', '1080p'),
             ('/a-title', '2026-01-02T00:00:00Z', 'Other', '', ''),
             ('/bad-time', 'not a time', 'X', '', '');
    INSERT INTO upload_records (tracker, status, created_at, source_path)
      VALUES ('PTP', 'failed', '2026-02-01T00:00:00Z', '/b-title'),
             ('BTN', 'uploaded', '2026-02-01T00:00:00Z', '/b-title'),
             ('HDB', 'pending', '2026-01-01T00:00:00Z', '/b-title');
    INSERT INTO tracker_rule_failures (source_path, tracker, rule, disposition, created_at)
      VALUES ('/b-title', 'PTP', 'r1', 'strict', 't'), ('/b-title', 'PTP', 'r2', 'waivable', 't'),
             ('/year', 'PTP', 'r3', 'advisory', 't'), ('/year', 'PTP', 'r4', 'advisory', 't');
  )");
  auto entries = db_.history().ListHistoryEntries(ctx_);
  ASSERT_TRUE(entries) << entries.error().message();
  std::vector<std::string> got;
  for (const auto& e : *entries) {
    got.push_back(fmt::format("{}|{}|{}|{}|{}", e.SourcePath, e.ReleaseTitle, e.LatestUploadStatus, e.RuleFailureCount,
                              e.RuleAdvisoryCount));
  }
  // Newest update text first ("not a time" sorts above every date), then by path.
  EXPECT_EQ(got, (std::vector<std::string>{"/bad-time|X||0|0", "/files|||0|0", "/a-title|Other||0|0",
                                           "/b-title|Film|uploaded|2|0", "/year|||0|2"}));
  EXPECT_TRUE((*entries)[0].MetadataUpdatedAt.IsZero());
  EXPECT_TRUE((*entries)[3].LatestUploadAt.Equal(Time::FromCivil(2026, 2, 1)));
  EXPECT_TRUE((*entries)[1].LatestUploadAt.IsZero());
}

TEST_F(UploadHistoryTest, RuleFailuresAreReplacedPerPathAndTracker) {
  struct Row {
    std::string given;
    std::string stored;
  };
  const std::vector<Row> dispositions = {{"strict", "strict"},     {"advisory", "advisory"}, {"warning", "advisory"},
                                         {"waivable", "waivable"}, {"blocking", "waivable"}, {"", "waivable"},
                                         {"Advisory", "strict"},   {"odd", "strict"}};
  std::vector<api::TrackerRuleFailure> failures;
  for (const Row& row : dispositions) {
    failures.push_back({"ignored",
                        "ignored",
                        " rule-" + row.given + " ",
                        " why ",
                        api::RuleDisposition(row.given),
                        row.given == "odd",
                        {}});
  }
  failures.push_back({"", "", "   ", "blank rule", api::RuleDisposition("strict"), false, {}});
  ASSERT_TRUE(store_.SaveTrackerRuleFailures(ctx_, " /a ", " ptp ", failures));
  auto list = store_.ListTrackerRuleFailuresByPath(ctx_, "/a");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), dispositions.size());
  for (size_t i = 0; i < dispositions.size(); ++i) {
    const auto& f = (*list)[i];
    EXPECT_EQ(f.Disposition.str(), dispositions[i].stored) << dispositions[i].given;
    EXPECT_EQ(f.Tracker, "PTP");
    EXPECT_EQ(f.SourcePath, "/a");
    EXPECT_EQ(f.Rule, "rule-" + dispositions[i].given);
    EXPECT_EQ(f.Reason, "why");
    EXPECT_FALSE(f.CreatedAt.IsZero());
  }
  EXPECT_TRUE((*list)[7].Authorized);

  // Another tracker keeps its own; an empty list clears only this tracker's.
  ASSERT_TRUE(store_.SaveTrackerRuleFailures(ctx_, "/a", "BTN", {{"", "", "r", "", {}, false, At(1)}}));
  ASSERT_TRUE(store_.SaveTrackerRuleFailures(ctx_, "/a", "Ptp", {}));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT tracker || ':' || rule FROM tracker_rule_failures"),
            std::vector<std::string>{"BTN:r"});
}

TEST_F(UploadHistoryTest, TimestampsKeepTheirCaseAndRejectBadStoredText) {
  ASSERT_TRUE(store_.SaveTrackerTimestamp(ctx_, {" PTP ", At(7)}));
  auto got = store_.GetTrackerTimestamp(ctx_, "PTP");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->Equal(At(7)));
  EXPECT_TRUE(store_.GetTrackerTimestamp(ctx_, "ptp").error().SameAs(ErrNotFound));
  ASSERT_TRUE(store_.SaveTrackerTimestamp(ctx_, {"PTP", {}}));
  EXPECT_TRUE(store_.GetTrackerTimestamp(ctx_, "PTP")->After(At(7)));

  db_.Exec("INSERT INTO tracker_timestamps VALUES ('EMPTY', ''), ('BAD', 'yesterday')");
  auto empty = store_.GetTrackerTimestamp(ctx_, "EMPTY");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsZero());
  auto bad = store_.GetTrackerTimestamp(ctx_, "BAD");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("db tracker timestamp parse: ")) << bad.error().message();
}

TEST_F(UploadHistoryTest, TrackerMetadataRoundTripsAndRefusesUnreadablePreviews) {
  api::TrackerMetadata m;
  m.SourcePath = "/a";
  m.Tracker = "PTP";
  m.TrackerID = "123";
  m.TMDBID = 603;
  m.Category = api::Category("film");
  m.ImageURLs = {"https://i/1.png"};
  m.Matched = true;
  m.UpdatedAt = At(9);
  ASSERT_TRUE(store_.SaveTrackerMetadata(ctx_, m));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT category || image_previews FROM tracker_metadata"), "MOVIE{}");
  m.Tracker = "BTN";
  m.Category = api::Category("documentary");
  m.ImagePreviews = {{"https://i/2.png", "https://i/2t.png"}, {"https://i/1.png", "https://i/1t.png"}};
  ASSERT_TRUE(store_.SaveTrackerMetadata(ctx_, m));
  EXPECT_EQ(
      QueryText(db_.raw(), "SELECT category || '|' || image_previews FROM tracker_metadata WHERE tracker = 'BTN'"),
      R"(|{"https://i/1.png":"https://i/1t.png","https://i/2.png":"https://i/2t.png"})");

  auto list = store_.ListTrackerMetadataByPath(ctx_, " /a ");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Tracker, "BTN");
  EXPECT_EQ((*list)[0].ImagePreviews.size(), 2u);
  EXPECT_EQ((*list)[1].Category.str(), "MOVIE");
  EXPECT_TRUE((*list)[1].ImagePreviews.empty());
  EXPECT_TRUE((*list)[1].Matched);
  EXPECT_EQ((*list)[1].ImageURLs, std::vector<std::string>{"https://i/1.png"});

  // A broken URL list reads as empty; broken previews fail the listing.
  db_.Exec("UPDATE tracker_metadata SET image_urls = 'oops' WHERE tracker = 'PTP'");
  EXPECT_TRUE(store_.ListTrackerMetadataByPath(ctx_, "/a")->at(1).ImageURLs.empty());
  db_.Exec(R"(UPDATE tracker_metadata SET image_previews = '{"a": 1}' WHERE tracker = 'PTP')");
  auto broken = store_.ListTrackerMetadataByPath(ctx_, "/a");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("db decode tracker image previews: ")) << broken.error().message();
}

}  // namespace upload_history_test
}  // namespace strev::db
