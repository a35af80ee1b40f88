// The release state repository and the column codecs of the content tables.
#include <gtest/gtest.h>

#include "services/db/errors.h"
#include "services/db/release_state.h"
#include "test_support.h"

namespace strev::db {
namespace release_state_test {

using testing::QueryText;
using testing::TempDir;

class ReleaseStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = OpenContext(ctx_, dir_.File("db.sqlite"));
    ASSERT_TRUE(repo) << repo.error().message();
    repo_ = std::move(*repo);
    ASSERT_TRUE(repo_->MigrateContext(ctx_));
    store_ = std::make_unique<ReleaseStateStore>(repo_.get());
    raw_ = testing::OpenRaw(dir_.File("db.sqlite"));
  }

  TempDir dir_;
  Context ctx_ = Context::Background();
  std::unique_ptr<SQLiteRepository> repo_;
  std::unique_ptr<ReleaseStateStore> store_;
  std::unique_ptr<Conn> raw_;
};

TEST_F(ReleaseStateTest, SaveNormalisesTheCategoryAndReplacesTheWholeRow) {
  struct Row {
    std::string given;
    std::string stored;
  };
  for (const Row& row : std::vector<Row>{{"film", "MOVIE"}, {"Series", "TV"}, {"Documentary", ""}}) {
    api::FileMetadata m;
    m.Path = "/media/a.mkv";
    m.Category = api::Category(row.given);
    ASSERT_TRUE(store_->Save(ctx_, m));
    EXPECT_EQ(QueryText(*raw_, "SELECT release_category FROM file_metadata"), row.stored) << row.given;
  }
  api::FileMetadata full;
  full.Path = "/media/a.mkv";
  full.Codec = {"HEVC"};
  full.FileList = {"a.mkv", "b.srt"};
  full.Scene = true;
  full.SourceSize = 1LL << 40;
  full.UpdatedAt = Time::FromCivil(2026, 3, 14, 12, 0, 0, 0, 3600);
  ASSERT_TRUE(store_->Save(ctx_, full));
  auto loaded = store_->GetByPath(ctx_, "/media/a.mkv");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Codec, std::vector<std::string>{"HEVC"});
  EXPECT_EQ(loaded->FileList, (std::vector<std::string>{"a.mkv", "b.srt"}));
  EXPECT_TRUE(loaded->Scene);
  EXPECT_EQ(loaded->SourceSize, 1LL << 40);
  EXPECT_TRUE(loaded->UpdatedAt.Equal(full.UpdatedAt));

  api::FileMetadata cleared;
  cleared.Path = "/media/a.mkv";
  ASSERT_TRUE(store_->Save(ctx_, cleared));
  EXPECT_EQ(QueryText(*raw_, "SELECT release_codec || file_list || release_cut FROM file_metadata"), "[][][]");
  // The zero time is stored as the current time, in UTC.
  const std::string stored = QueryText(*raw_, "SELECT updated_at FROM file_metadata");
  EXPECT_EQ(stored.back(), 'Z');
  EXPECT_TRUE(Time::ParseRFC3339(stored));
}

TEST_F(ReleaseStateTest, PathsAreKeysAsGiven) {
  auto blank = store_->GetByPath(ctx_, "   ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().SameAs(ErrInvalidInput));
  api::FileMetadata m;
  m.Path = "/media/a.mkv ";
  ASSERT_TRUE(store_->Save(ctx_, m));
  auto trimmed = store_->GetByPath(ctx_, "/media/a.mkv");
  ASSERT_FALSE(trimmed);
  EXPECT_TRUE(trimmed.error().SameAs(ErrNotFound));
  EXPECT_TRUE(store_->GetByPath(ctx_, "/media/a.mkv "));
}

TEST_F(ReleaseStateTest, UnreadableListsReadEmpty) {
  ASSERT_TRUE(raw_->Exec(ctx_, "INSERT INTO file_metadata (path, updated_at, release_codec) VALUES ('/a', 'x', 'oops')"));
  auto loaded = store_->GetByPath(ctx_, "/a");
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(loaded->Codec.empty());
  EXPECT_TRUE(loaded->UpdatedAt.IsZero());
}

TEST_F(ReleaseStateTest, ExternalIdentityCategoryAndDocuments) {
  struct Row {
    std::string stored;
    api::CanonicalCategory want;
  };
  for (const Row& row : std::vector<Row>{{"", api::CanonicalCategoryUnknown},
                                         {"documentary", api::CanonicalCategoryUnknown},
                                         {"Series", api::CanonicalCategoryTV}}) {
    ASSERT_TRUE(raw_->Exec(ctx_, "INSERT OR REPLACE INTO external_ids (source_path, category, updated_at) VALUES "
                                 "('/a', ?, '2026-03-14T12:00:00Z')",
                           {row.stored}));
    auto identity = store_->GetExternalIdentity(ctx_, "/a");
    ASSERT_TRUE(identity) << identity.error().message();
    EXPECT_EQ(identity->Category, row.want) << row.stored;
  }
  ASSERT_TRUE(raw_->Exec(ctx_, "UPDATE external_ids SET override_json = ''"));
  auto broken = store_->GetExternalIdentity(ctx_, "/a");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(HasPrefix(broken.error().message(), "db get external ids: decode identity overrides: unmarshal JSON: "))
      << broken.error().message();
}

TEST_F(ReleaseStateTest, ProviderRecordsDecodeStrictly) {
  ASSERT_TRUE(raw_->Exec(ctx_, "INSERT INTO external_metadata (source_path, tmdb_json, imdb_json, updated_at) "
                               "VALUES ('/a', ' null ', '{}', 't')"));
  auto metadata = store_->GetExternalMetadata(ctx_, "/a");
  ASSERT_TRUE(metadata) << metadata.error().message();
  EXPECT_FALSE(metadata->TMDB);
  EXPECT_TRUE(metadata->IMDB);
  ASSERT_TRUE(raw_->Exec(ctx_, "UPDATE external_metadata SET imdb_json = '{\"NoSuchMember\":1}'"));
  auto strict = store_->GetExternalMetadata(ctx_, "/a");
  ASSERT_FALSE(strict);
  EXPECT_TRUE(HasPrefix(strict.error().message(), "db decode imdb metadata: db: decode optional JSON: "))
      << strict.error().message();
}

TEST(ColumnCodecTest, ListsAndOptionalRecords) {
  auto list = decodeStringList(R"( ["a","b"] trailing)");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(decodeFileList(R"(["a","b"] trailing)"));
  auto null = decodeStringList("null");
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->empty());
  EXPECT_EQ(encodeStringList({}), "[]");
  EXPECT_EQ(encodeStringList({"a<b"}), R"(["a\u003cb"])");
}

TEST_F(ReleaseStateTest, PlaylistSelectionAndDescriptionOverrides) {
  ASSERT_TRUE(store_->SavePlaylistSelection(ctx_, "/disc", " fp ", {"00800.mpls"}, true));
  auto selection = store_->GetPlaylistSelection(ctx_, "/disc");
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->SourceFingerprint, "fp");
  EXPECT_EQ(selection->SelectedPlaylists, std::vector<std::string>{"00800.mpls"});
  EXPECT_TRUE(selection->UseAll);
  ASSERT_TRUE(raw_->Exec(ctx_, "UPDATE playlist_selections SET selected_playlists = 'null'"));
  selection = store_->GetPlaylistSelection(ctx_, "/disc");
  ASSERT_TRUE(selection);
  EXPECT_TRUE(selection->SelectedPlaylists.empty());

  ASSERT_TRUE(raw_->ExecScript(ctx_, R"(
    INSERT INTO description_overrides VALUES ('/a', 'default', 'text', '2026-03-14T12:00:00Z');
    INSERT INTO description_overrides VALUES ('/a', 'Zeta', 'z', 't');
    INSERT INTO description_overrides VALUES ('/a', 'beta', 'b', 't');
  )"));
  auto found = store_->GetDescriptionOverride(ctx_, " /a ", "  Default ");
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->Description, "text");
  auto listed = store_->ListDescriptionOverridesByPath(ctx_, "/a ");
  ASSERT_TRUE(listed);
  std::vector<std::string> keys;
  for (const auto& o : *listed) keys.push_back(o.GroupKey);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "beta", "default"}));
}

}  // namespace release_state_test
}  // namespace strev::db
