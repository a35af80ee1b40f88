// Screenshot slots, hosted images, the generation guard of media rows and the cloning of
// hosted analysis images.
#include <gtest/gtest.h>

#include "content_fixture.h"
#include "services/db/errors.h"

namespace strev::db {
namespace media_slots_test {

using testing::Binding;
using testing::ContentDB;
using testing::Hosted;
using testing::kSource;
using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::TempDir;

class MediaSlotsTest : public ::testing::Test {
 protected:
  MediaStore& media() { return db_.media(); }

  TempDir dir_;
  ContentDB db_{dir_};
  Context ctx_ = Context::Background();
};

TEST_F(MediaSlotsTest, TheGenerationGuardDecidesWhoMayReplaceARow) {
  struct Row {
    std::string name;
    uint64_t stored_generation;
    std::string stored_fingerprint;
    uint64_t current;  // 0: the source has no current generation
    uint64_t new_generation;
    std::string new_fingerprint;
    bool replaced;
  };
  const std::vector<Row> rows = {
      {"same generation and fingerprint", 2, "fp-a", 2, 2, "fp-a", true},
      {"same generation, other fingerprint", 2, "fp-a", 2, 2, "fp-b", false},
      {"the current generation takes an older row", 1, "fp-a", 2, 2, "fp-b", true},
      {"the current generation takes a newer row", 3, "fp-a", 2, 2, "fp-b", true},
      {"neither is current", 1, "fp-a", 3, 2, "fp-b", false},
      {"no current: a higher generation takes over", 1, "fp-a", 0, 2, "fp-b", true},
      {"no current: a lower generation does not", 3, "fp-a", 0, 2, "fp-b", false},
  };
  for (const Row& row : rows) {
    db_.Exec("DELETE FROM uploaded_images; DELETE FROM prepared_release_current; DELETE FROM screenshot_slots");
    if (row.current != 0) db_.SetCurrentGeneration(row.current);
    ASSERT_TRUE(media().SaveUploadedImages(ctx_, Binding(row.stored_generation, row.stored_fingerprint), "imgbox",
                                           {Hosted("/s/1.png")}));
    api::ScreenshotSlot slot;
    slot.ImagePath = "/s/1.png";
    ASSERT_TRUE(media().ReplaceScreenshotSlots(ctx_, Binding(row.stored_generation, row.stored_fingerprint), {slot}));

    api::UploadedImageLink next = Hosted("/s/1.png");
    next.ImgURL = "https://imgbox.example/new";
    const auto binding = Binding(row.new_generation, row.new_fingerprint);
    auto saved = media().SaveUploadedImages(ctx_, binding, "imgbox", {next});
    auto slotted = media().ReplaceScreenshotSlots(ctx_, binding, {slot});
    EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM uploaded_images"), 1) << row.name;
    if (row.replaced) {
      EXPECT_TRUE(saved) << row.name << ": " << saved.error().message();
      EXPECT_TRUE(slotted) << row.name << ": " << slotted.error().message();
      EXPECT_EQ(QueryText(db_.raw(), "SELECT prepared_generation || img_url FROM uploaded_images"),
                fmt::format("{}https://imgbox.example/new", row.new_generation))
          << row.name;
    } else {
      ASSERT_FALSE(saved) << row.name;
      EXPECT_EQ(saved.error().message(), "db save uploaded images: insert: invalid input") << row.name;
      EXPECT_TRUE(saved.error().Is(ErrInvalidInput));
      ASSERT_FALSE(slotted) << row.name;
      EXPECT_EQ(slotted.error().message(), "db replace screenshot slots: insert slot 0: invalid input") << row.name;
      EXPECT_EQ(QueryText(db_.raw(), "SELECT prepared_generation || prepared_media_fingerprint FROM uploaded_images"),
                fmt::format("{}{}", row.stored_generation, row.stored_fingerprint))
          << row.name;
    }
  }
}

TEST_F(MediaSlotsTest, SlotsAreReplacedAsAWholeWithTheirVariants) {
  const auto binding = Binding();
  api::ScreenshotSlot first;
  first.SlotOrder = 1;
  first.DiscID = " d1 ";
  first.SourceKind = " description ";
  first.OriginalURL = " https://old/1.png ";
  first.ImagePath = " /s/1.png ";
  first.FromDescription = true;
  first.Tracker = "PTP";
  first.RenderInScreenshots = true;
  first.Variants = {{"", "", 0, "", 99, " ptpimg ", "  ", "/s/1.png", " https://p/1 ", "", "", {}}};
  api::ScreenshotSlot second;
  second.SlotOrder = 0;
  ASSERT_TRUE(media().ReplaceScreenshotSlots(ctx_, binding, {first, second}));
  // A variant of no slot (stored by SQL) is not returned.
  db_.Exec(
      "INSERT INTO screenshot_slot_variants (source_path, prepared_media_fingerprint, prepared_generation, "
      "slot_order, host, usage_scope) VALUES ('/media/Film.2001.mkv', 'fp-1', 1, 7, 'h', 'global')");

  auto slots = media().ListScreenshotSlotsByPath(ctx_, binding);
  ASSERT_TRUE(slots) << slots.error().message();
  ASSERT_EQ(slots->size(), 2u);
  EXPECT_EQ((*slots)[0].SlotOrder, 0);
  EXPECT_FALSE((*slots)[0].RenderInScreenshots);
  const api::ScreenshotSlot& got = (*slots)[1];
  EXPECT_EQ(got.DiscID, "d1");
  EXPECT_EQ(got.SourceKind, "description");
  EXPECT_EQ(got.OriginalURL, "https://old/1.png");
  EXPECT_EQ(got.ImagePath, "/s/1.png");
  EXPECT_TRUE(got.FromDescription);
  ASSERT_EQ(got.Variants.size(), 1u);
  // Stored under its slot's order, with its blank scope kept blank.
  EXPECT_EQ(got.Variants[0].SlotOrder, 1);
  EXPECT_EQ(got.Variants[0].Host, "ptpimg");
  EXPECT_EQ(got.Variants[0].UsageScope, "");
  EXPECT_EQ(got.Variants[0].ImgURL, "https://p/1");
  EXPECT_TRUE(got.Variants[0].UploadedAt.IsZero());
  EXPECT_EQ(QueryText(db_.raw(), "SELECT uploaded_at FROM screenshot_slot_variants WHERE host = 'ptpimg'"), "");

  // Variants upserted on their own go under their own slot order; the slot need not exist.
  api::ScreenshotSlotVariant loose = first.Variants[0];
  loose.SlotOrder = 5;
  loose.UploadedAt = Time::FromCivil(2026, 1, 1);
  ASSERT_TRUE(media().UpsertScreenshotSlotVariants(ctx_, binding, {loose}));
  ASSERT_TRUE(media().UpsertScreenshotSlotVariants(ctx_, Binding(0), {}).error().SameAs(ErrInvalidInput));
  ASSERT_TRUE(media().UpsertScreenshotSlotVariants(ctx_, binding, {}));
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM screenshot_slot_variants WHERE slot_order = 5"), 1);

  // An empty replace clears the binding's slots and variants, and only those.
  ASSERT_TRUE(media().ReplaceScreenshotSlots(ctx_, Binding(2), {second}));
  ASSERT_TRUE(media().ReplaceScreenshotSlots(ctx_, binding, {}));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT prepared_generation FROM screenshot_slots"), std::vector<std::string>{"2"});
  EXPECT_EQ(db_.Count("screenshot_slot_variants"), 0);
  EXPECT_TRUE(media().ListScreenshotSlotsByPath(ctx_, binding)->empty());

  Context canceled = ctx_.WithCancel();
  canceled.Cancel();
  auto late = media().ReplaceScreenshotSlots(canceled, binding, {first});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().message().starts_with("db replace screenshot slots: context canceled: "));
}

TEST_F(MediaSlotsTest, HostedImagesAreStoredUnderTheHostArgument) {
  const auto binding = Binding();
  api::UploadedImageLink a = Hosted("/s/a.png", "somewhere-else", "  ");
  a.Purpose = api::ScreenshotPurpose("");
  a.UploadedAt = Time();
  a.AccountScope = " acct ";
  api::UploadedImageLink b = Hosted("/s/b.png", "x", "tracker:PTP");
  b.Purpose = api::ScreenshotPurposeMenu;
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, binding, " imgbox ", {a, b}));
  EXPECT_EQ(QueryTexts(db_.raw(),
                       "SELECT host || '|' || usage_scope || '|' || purpose || '|' || account_scope "
                       "FROM uploaded_images ORDER BY id"),
            (std::vector<std::string>{"imgbox|global|final| acct ", "imgbox|tracker:PTP|menu|"}));
  EXPECT_NE(QueryText(db_.raw(), "SELECT uploaded_at FROM uploaded_images WHERE image_path = '/s/a.png'").substr(0, 4),
            "0001");

  // Saved again: same row, same place in the list, the new values.
  b.ImgURL = "https://imgbox.example/b2";
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, binding, "imgbox", {b}));
  db_.Exec("UPDATE uploaded_images SET usage_scope = ' ' WHERE image_path = '/s/a.png'");
  auto list = media().ListUploadedImagesByPath(ctx_, binding);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].UsageScope, "global");
  EXPECT_EQ((*list)[1].ImgURL, "https://imgbox.example/b2");
  EXPECT_EQ((*list)[1].SourcePath, kSource);

  // A blank path anywhere in a batch stores none of it; a blank host argument is refused.
  auto batch =
      media().SaveUploadedImages(ctx_, binding, "imgbox", {Hosted("/s/c.png"), Hosted("  "), Hosted("/s/d.png")});
  ASSERT_FALSE(batch);
  EXPECT_TRUE(batch.error().SameAs(ErrInvalidInput));
  EXPECT_TRUE(media().SaveUploadedImages(ctx_, binding, "  ", {Hosted("/s/c.png")}).error().SameAs(ErrInvalidInput));
  EXPECT_EQ(db_.Count("uploaded_images"), 2);

  // Deleting one image on one host reaches every usage scope of the binding, nothing else.
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, binding, "imgbox", {Hosted("/s/b.png", "", "global")}));
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, binding, "ptpimg", {Hosted("/s/b.png")}));
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, Binding(1, "fp-1", "/media/Other.mkv"), "imgbox", {Hosted("/s/b.png")}));
  ASSERT_TRUE(media().DeleteUploadedImage(ctx_, binding, " imgbox ", " /s/b.png "));
  EXPECT_EQ(QueryTexts(db_.raw(),
                       "SELECT source_path || '@' || host || ':' || image_path FROM uploaded_images "
                       "WHERE image_path = '/s/b.png' ORDER BY id"),
            (std::vector<std::string>{"/media/Film.2001.mkv@ptpimg:/s/b.png", "/media/Other.mkv@imgbox:/s/b.png"}));
  EXPECT_TRUE(media().DeleteUploadedImage(ctx_, binding, "imgbox", " ").error().SameAs(ErrInvalidInput));
}

TEST_F(MediaSlotsTest, AnalysisUploadsAreClonedIntoTheCurrentGeneration) {
  const auto earlier = Binding(1, "fp-1");
  const auto later = Binding(2, "fp-2");
  api::UploadedImageLink plot = Hosted("/hdr/1/plot.png");
  plot.Purpose = api::ScreenshotPurposeHDRAnalysis;
  plot.ContentSHA256 = std::string(64, 'c');
  api::UploadedImageLink wave = Hosted("/audio/1/wave.png");
  wave.Purpose = api::ScreenshotPurposeAudioAnalysis;
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, earlier, "imgbox", {plot, wave}));
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, earlier, "ptpimg", {plot}));
  const api::ReleaseRef ref{std::string(kSource), 1};
  const std::map<std::string, std::string> hdr = {{"/hdr/1/plot.png", "/hdr/2/plot.png"},
                                                  {"/hdr/1/missing.png", "/hdr/2/missing.png"}};

  struct Refusal {
    std::string name;
    api::ReleaseRef ref;
    std::map<std::string, std::string> paths;
  };
  for (const Refusal& r : std::vector<Refusal>{{"generation 0", {std::string(kSource), 0}, hdr},
                                               {"other source", {"/media/Other.mkv", 1}, hdr},
                                               {"path onto itself", ref, {{"/hdr/1/plot.png", "/hdr/1/plot.png"}}},
                                               {"blank target", ref, {{"/hdr/1/plot.png", " "}}}}) {
    auto refused = media().CloneHDRAnalysisUploads(ctx_, r.ref, later, r.paths);
    ASSERT_FALSE(refused) << r.name;
    EXPECT_TRUE(refused.error().SameAs(ErrInvalidInput)) << r.name;
  }
  // A current generation other than the target's refuses; none at all is accepted.
  db_.SetCurrentGeneration(3);
  EXPECT_TRUE(media().CloneHDRAnalysisUploads(ctx_, ref, later, hdr).error().SameAs(ErrInvalidInput));
  EXPECT_EQ(db_.Count("uploaded_images"), 3);
  db_.Exec("DELETE FROM prepared_release_current");

  ASSERT_TRUE(media().CloneHDRAnalysisUploads(ctx_, ref, later, hdr));
  ASSERT_TRUE(media().CloneHDRAnalysisUploads(ctx_, ref, later, hdr));  // the second run skips every copy
  // The audio image is not of the HDR purpose: the audio clone copies it.
  ASSERT_TRUE(media().CloneHDRAnalysisUploads(ctx_, ref, later, {{"/audio/1/wave.png", "/audio/2/wave.png"}}));
  ASSERT_TRUE(media().CloneAudioAnalysisUploads(ctx_, ref, later, {{"/audio/1/wave.png", "/audio/2/wave.png"}}));
  ASSERT_TRUE(media().CloneAudioAnalysisUploads(ctx_, ref, later, {}));
  auto cloned = media().ListUploadedImagesByPath(ctx_, later);
  ASSERT_TRUE(cloned) << cloned.error().message();
  std::vector<std::string> got;
  for (const auto& link : *cloned) {
    got.push_back(fmt::format("{}@{}:{}:{}", link.ImagePath, link.Host, link.Purpose.str(), link.ContentSHA256.size()));
  }
  EXPECT_EQ(
      got, (std::vector<std::string>{"/hdr/2/plot.png@imgbox:hdr_analysis:64", "/hdr/2/plot.png@ptpimg:hdr_analysis:64",
                                     "/audio/2/wave.png@imgbox:audio_analysis:0"}));
  EXPECT_EQ(media().ListUploadedImagesByPath(ctx_, earlier)->size(), 3u);
}

}  // namespace media_slots_test
}  // namespace strev::db
