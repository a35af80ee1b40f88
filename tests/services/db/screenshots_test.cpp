// Screenshots, menu screenshots and final selections of the media asset repository.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "content_fixture.h"
#include "process_gate.h"
#include "services/db/errors.h"

namespace strev::db {
namespace screenshots_test {

using testing::Binding;
using testing::ChildEnv;
using testing::ChildProcess;
using testing::ContentDB;
using testing::Hosted;
using testing::kSource;
using testing::ProcessGate;
using testing::QueryInt;
using testing::QueryText;
using testing::QueryTexts;
using testing::Selection;
using testing::Shot;
using testing::TempDir;

// "path:source:order" of each selection.
std::vector<std::string> Describe(const std::vector<api::ScreenshotFinalSelection>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(fmt::format("{}:{}:{}", s.ImagePath, s.Source, s.Order));
  return out;
}

// ---- pure rules ----

TEST(FinalSelectionOrderTest, GroupsSortsAndRenumbers) {
  struct Row {
    std::string name;
    std::vector<api::ScreenshotFinalSelection> given;
    std::vector<std::string> want;
  };
  const std::vector<Row> rows = {
      {"menu groups first",
       {Selection("/s/a.png", 0, "auto"), Selection("/s/d.png", 5, "dvd_menu"), Selection("/s/m.png", 2, "menu")},
       {"/s/d.png:dvd_menu:0", "/s/m.png:menu:1", "/s/a.png:auto:2"}},
      {"first of a path after grouping wins",
       {Selection("/s/x.png", 0, "auto"), Selection(" /s/x.png ", 9, "menu")},
       {"/s/x.png:menu:0"}},
      {"blank path dropped, blank source unknown",
       {Selection("  ", 0, "auto"), Selection("/s/b.png", 1, "  ")},
       {"/s/b.png:unknown:0"}},
      {"equal orders keep their input order",
       {Selection("/s/2.png", 1, "auto"), Selection("/s/1.png", 1, "manual"), Selection("/s/0.png", 0, "auto")},
       {"/s/0.png:auto:0", "/s/2.png:auto:1", "/s/1.png:manual:2"}},
      {"source compared trimmed, exact case",
       {Selection("/s/u.png", 0, "Menu"), Selection("/s/v.png", 3, " menu ")},
       {"/s/v.png:menu:0", "/s/u.png:Menu:1"}},
      {"empty", {}, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(Describe(orderFinalSelections(Binding(), row.given)), row.want) << row.name;

  api::ScreenshotFinalSelection unset = Selection("/s/a.png", 0, "auto");
  unset.SelectedAt = Time();
  unset.SourcePath = "/elsewhere";
  const auto ordered = orderFinalSelections(Binding(4, "fp-4"), {unset});
  ASSERT_EQ(ordered.size(), 1u);
  EXPECT_EQ(ordered[0].SourcePath, kSource);
  EXPECT_EQ(ordered[0].PreparedGeneration, 4u);
  EXPECT_EQ(ordered[0].PreparedMediaFingerprint, "fp-4");
  EXPECT_FALSE(ordered[0].SelectedAt.IsZero());
}

TEST(MenuBatchTest, EveryScreenshotIsMatchedByOneSelection) {
  const auto menu = [](std::string_view path, std::string_view disc = "") { return Shot(path, 0, "menu", disc); };
  struct Row {
    std::string name;
    std::vector<api::Screenshot> shots;
    std::vector<api::ScreenshotFinalSelection> selections;
    bool valid;
  };
  const std::vector<Row> rows = {
      {"two empty lists", {}, {}, true},
      {"matched",
       {menu("/m/1.png", "d1"), menu("/m/2.png")},
       {Selection(" /m/2.png ", 7, "menu"), Selection("/m/1.png", 0, " menu ", " d1 ")},
       true},
      {"one screenshot, two selections",
       {menu("/m/1.png")},
       {Selection("/m/1.png", 0, "menu"), Selection("/m/1.png", 1, "menu")},
       false},
      {"purpose in capitals", {Shot("/m/1.png", 0, "Menu")}, {Selection("/m/1.png", 0, "menu")}, false},
      {"purpose with a blank", {Shot("/m/1.png", 0, " menu")}, {Selection("/m/1.png", 0, "menu")}, false},
      {"same trimmed path twice",
       {menu("/m/1.png"), menu(" /m/1.png")},
       {Selection("/m/1.png", 0, "menu"), Selection("/m/1.png", 1, "menu")},
       false},
      {"unknown path", {menu("/m/1.png")}, {Selection("/m/9.png", 0, "menu")}, false},
      {"other disc", {menu("/m/1.png", "d1")}, {Selection("/m/1.png", 0, "menu", "d2")}, false},
      {"other source", {menu("/m/1.png")}, {Selection("/m/1.png", 0, "dvd_menu")}, false},
      {"blank path", {menu(" ")}, {Selection(" ", 0, "menu")}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(validMenuScreenshotBatch(row.shots, row.selections, "menu"), row.valid) << row.name;
  }
}

// ---- the store ----

class ScreenshotStoreTest : public ::testing::Test {
 protected:
  std::vector<std::string> Stored() {
    auto list = media().ListFinalSelections(ctx_, Binding());
    EXPECT_TRUE(list) << list.error().message();
    return list ? Describe(*list) : std::vector<std::string>{};
  }
  MediaStore& media() { return db_.media(); }

  TempDir dir_;
  ContentDB db_{dir_};
  Context ctx_ = Context::Background();
};

TEST_F(ScreenshotStoreTest, AnInvalidBindingIsRefusedBeforeTheDatabase) {
  for (const api::PreparedMediaBinding& bad :
       {Binding(0), Binding(1, "  "), Binding(1, "fp", " \t"), api::PreparedMediaBinding{}}) {
    auto saved = media().SaveScreenshot(ctx_, bad, Shot("/s/1.png"));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().SameAs(ErrInvalidInput));
    EXPECT_TRUE(media().ListScreenshotsByPath(ctx_, bad).error().SameAs(ErrInvalidInput));
  }
  MediaStore detached(nullptr);
  EXPECT_EQ(detached.ListFinalSelections(ctx_, Binding(0)).error().message(), "db: repository not initialized");
}

TEST_F(ScreenshotStoreTest, ScreenshotsRoundTripUnderTheirBinding) {
  api::Screenshot s = Shot(" /s/b.png", 20.5, "final", " d2 ");
  s.Processing = api::ScreenshotProcessing{"libplacebo", "zscale", true, true, "fallback", std::nullopt};
  s.Tonemapping = api::ScreenshotTonemappingTonemapped;
  s.ContentSHA256 = std::string(64, 'a');
  ASSERT_TRUE(media().SaveScreenshot(ctx_, Binding(1, " fp-1 ", "  /media/Film.2001.mkv "), s));
  api::Screenshot zero = Shot("/s/a.png", 99);
  zero.CapturedAt = Time();
  ASSERT_TRUE(media().SaveScreenshot(ctx_, Binding(), zero));
  ASSERT_TRUE(media().SaveScreenshot(ctx_, Binding(2), Shot("/s/other-generation.png")));

  EXPECT_EQ(QueryText(db_.raw(),
                      "SELECT '[' || image_path || '][' || disc_id || ']' FROM screenshots "
                      "WHERE timestamp = 20.5"),
            "[ /s/b.png][d2]");
  auto list = media().ListScreenshotsByPath(ctx_, Binding());
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  // By disc id first: "" before "d2".
  EXPECT_EQ((*list)[0].ImagePath, "/s/a.png");
  EXPECT_TRUE((*list)[0].CapturedAt.IsZero());
  EXPECT_FALSE((*list)[0].Processing);
  const api::Screenshot& got = (*list)[1];
  EXPECT_EQ(got.SourcePath, kSource);
  EXPECT_EQ(got.Processing, s.Processing);
  EXPECT_EQ(got.Tonemapping, s.Tonemapping);
  EXPECT_TRUE(got.CapturedAt.Equal(s.CapturedAt));

  // A processing document with a member the record does not declare fails the listing.
  db_.Exec(R"(UPDATE screenshots SET processing_json = '{"renderer":"x","extra":1}' WHERE image_path = '/s/a.png')");
  auto strict = media().ListScreenshotsByPath(ctx_, Binding());
  ASSERT_FALSE(strict);
  EXPECT_TRUE(strict.error().message().starts_with("db: decode optional JSON: ")) << strict.error().message();
}

TEST_F(ScreenshotStoreTest, AnImagePathOfAnotherSourceIsNeverTakenOver) {
  ASSERT_TRUE(media().SaveScreenshot(ctx_, Binding(1, "fp-1", "/media/Other.mkv"), Shot("/s/1.png", 5)));
  auto taken = media().SaveScreenshot(ctx_, Binding(), Shot("/s/1.png", 6));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(), "db save screenshot: invalid input");
  EXPECT_TRUE(taken.error().Is(ErrInvalidInput));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT source_path || timestamp FROM screenshots"), "/media/Other.mkv5.0");
}

TEST_F(ScreenshotStoreTest, ManualMenuImagesFollowTheStoredOnes) {
  // Stored as an older run left them: manual orders 3 and 7 among others.
  db_.Exec(R"(
    INSERT INTO screenshot_final_selections (source_path, prepared_media_fingerprint, prepared_generation, image_path,
      sort_order, source, selected_at) VALUES
      ('/media/Film.2001.mkv', 'fp-1', 1, '/m/old7.png', 7, 'menu', '2026-01-01T00:00:00Z'),
      ('/media/Film.2001.mkv', 'fp-1', 1, '/s/auto.png', 0, 'auto', '2026-01-01T00:00:00Z'),
      ('/media/Film.2001.mkv', 'fp-1', 1, '/m/old3.png', 3, ' menu ', '2026-01-01T00:00:00Z'),
      ('/media/Film.2001.mkv', 'fp-1', 1, '/d/dvd.png', 9, 'dvd_menu', '2026-01-01T00:00:00Z');
  )");
  std::vector<api::Screenshot> shots = {Shot("/m/new2.png", 0, "menu"), Shot("/m/new1.png", 0, "menu")};
  shots[0].CapturedAt = Time();  // the menu upsert stores the current time instead
  ASSERT_TRUE(media().AppendManualMenuScreenshots(
      ctx_, Binding(), shots, {Selection("/m/new1.png", 0, "menu"), Selection("/m/new2.png", 0, "menu")}));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"/d/dvd.png:dvd_menu:0", "/m/old3.png:menu:1", "/m/old7.png:menu:2",
                                                "/m/new1.png:menu:3", "/m/new2.png:menu:4", "/s/auto.png:auto:5"}));
  EXPECT_EQ(
      QueryInt(db_.raw(), "SELECT COUNT(*) FROM screenshots WHERE purpose = 'menu' AND captured_at NOT LIKE '0001-%'"),
      2);

  // Two empty lists only renumber; an invalid batch writes nothing.
  ASSERT_TRUE(media().AppendManualMenuScreenshots(ctx_, Binding(), {}, {}));
  auto invalid = media().AppendManualMenuScreenshots(ctx_, Binding(), {Shot("/m/x.png", 0, "menu")},
                                                     {Selection("/m/x.png", 0, "dvd_menu")});
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().SameAs(ErrInvalidInput));
  EXPECT_EQ(db_.Count("screenshots"), 2);
}

TEST_F(ScreenshotStoreTest, ADVDMenuCaptureReplacesItsGroupWithEverythingThatReferredToIt) {
  const auto binding = Binding();
  ASSERT_TRUE(
      media().ReplaceDVDMenuScreenshots(ctx_, binding, {Shot("/d/1.png", 0, "menu"), Shot("/d/2.png", 0, "menu")},
                                        {Selection("/d/2.png", 1, "dvd_menu"), Selection("/d/1.png", 0, "dvd_menu")}));
  ASSERT_TRUE(media().SaveScreenshot(ctx_, binding, Shot("/s/a.png")));
  ASSERT_TRUE(media().SaveFinalSelections(ctx_, binding, {Selection("/s/a.png", 0, "auto")}));
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, binding, "imgbox", {Hosted("/d/1.png"), Hosted("/s/a.png")}));
  api::ScreenshotSlot slot;
  slot.SlotOrder = 0;
  slot.ImagePath = "/d/1.png";
  slot.Variants = {{"", "", 0, "", 0, "ptpimg", "tracker:PTP", "/d/1.png", "https://p/1", "", "", {}}};
  api::ScreenshotSlot other;
  other.SlotOrder = 1;
  other.ImagePath = "/s/a.png";
  ASSERT_TRUE(media().ReplaceScreenshotSlots(ctx_, binding, {slot, other}));

  auto replaced = media().ReplaceDVDMenuScreenshots(ctx_, binding, {Shot("/d/1.png", 0, "menu")},
                                                    {Selection("/d/1.png", 0, "dvd_menu")});
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(*replaced, (std::vector<std::string>{"/d/1.png", "/d/2.png"}));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"/d/1.png:dvd_menu:0", "/s/a.png:auto:1"}));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT image_path FROM screenshots ORDER BY image_path"),
            (std::vector<std::string>{"/d/1.png", "/s/a.png"}));
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT image_path FROM uploaded_images"), std::vector<std::string>{"/s/a.png"});
  EXPECT_EQ(QueryTexts(db_.raw(), "SELECT image_path FROM screenshot_slots"), std::vector<std::string>{"/s/a.png"});
  EXPECT_EQ(db_.Count("screenshot_slot_variants"), 0);

  // A batch of the other source is refused without a write.
  auto wrong = media().ReplaceDVDMenuScreenshots(ctx_, binding, {Shot("/d/9.png", 0, "menu")},
                                                 {Selection("/d/9.png", 0, "menu")});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().SameAs(ErrInvalidInput));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"/d/1.png:dvd_menu:0", "/s/a.png:auto:1"}));
  // Two empty lists remove the whole group.
  auto cleared = media().ReplaceDVDMenuScreenshots(ctx_, binding, {}, {});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, std::vector<std::string>{"/d/1.png"});
  EXPECT_EQ(Stored(), std::vector<std::string>{"/s/a.png:auto:0"});
}

TEST_F(ScreenshotStoreTest, ADeletedDiscMenuImageComesBackWithAllItsRows) {
  const auto binding = Binding();
  ASSERT_TRUE(media().AppendManualMenuScreenshots(
      ctx_, binding, {Shot("/m/a.png", 0, "menu"), Shot("/m/b.png", 0, "menu"), Shot("/m/c.png", 0, "menu")},
      {Selection("/m/a.png", 0, "menu"), Selection("/m/b.png", 1, "menu"), Selection("/m/c.png", 2, "menu")}));
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, binding, "imgbox", {Hosted("/m/b.png"), Hosted("/m/c.png")}));
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, binding, "ptpimg", {Hosted("/m/b.png", "x", "tracker:PTP")}));
  api::ScreenshotSlot slot;
  slot.SlotOrder = 4;
  slot.ImagePath = "/m/b.png";
  slot.Tracker = "PTP";
  slot.RenderInScreenshots = true;
  slot.Variants = {{"", "", 0, "", 0, "ptpimg", "tracker:PTP", "/m/b.png", "https://p/b", "", "", {}}};
  ASSERT_TRUE(media().ReplaceScreenshotSlots(ctx_, binding, {slot}));

  auto deleted = media().DeleteDiscMenuScreenshot(ctx_, binding, " /m/b.png ");
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(deleted->Selection.Order, 1);
  ASSERT_TRUE(deleted->Screenshot);
  EXPECT_EQ(deleted->UploadedLinks, 2);
  ASSERT_EQ(deleted->ScreenshotSlots.size(), 1u);
  ASSERT_EQ(deleted->ScreenshotSlotVariants.size(), 1u);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"/m/a.png:menu:0", "/m/c.png:menu:1"}));
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM uploaded_images WHERE image_path = '/m/b.png'"), 0);
  EXPECT_EQ(db_.Count("screenshot_slots") + db_.Count("screenshot_slot_variants"), 0);

  ASSERT_TRUE(media().RestoreDiscMenuScreenshot(ctx_, binding, *deleted));
  // Back at its old order 1, after the selection that took that order meanwhile.
  EXPECT_EQ(Stored(), (std::vector<std::string>{"/m/a.png:menu:0", "/m/c.png:menu:1", "/m/b.png:menu:2"}));
  auto hosted = media().ListUploadedImagesByPath(ctx_, binding);
  ASSERT_TRUE(hosted);
  std::vector<std::string> order;
  for (const auto& link : *hosted) order.push_back(link.ImagePath + "@" + link.Host);
  EXPECT_EQ(order, (std::vector<std::string>{"/m/c.png@imgbox", "/m/b.png@imgbox", "/m/b.png@ptpimg"}));
  auto slots = media().ListScreenshotSlotsByPath(ctx_, binding);
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 1u);
  EXPECT_EQ((*slots)[0].Tracker, "PTP");
  EXPECT_EQ((*slots)[0].Variants.size(), 1u);
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM screenshots WHERE image_path = '/m/b.png'"), 1);
}

TEST_F(ScreenshotStoreTest, DiscMenuDeleteAndRestoreRefusals) {
  const auto binding = Binding();
  ASSERT_TRUE(media().SaveScreenshot(ctx_, binding, Shot("/s/a.png")));
  ASSERT_TRUE(media().SaveFinalSelections(ctx_, binding, {Selection("/s/a.png", 0, "auto")}));
  EXPECT_TRUE(media().DeleteDiscMenuScreenshot(ctx_, binding, "/s/a.png").error().SameAs(ErrInvalidInput));
  EXPECT_TRUE(media().DeleteDiscMenuScreenshot(ctx_, binding, "/s/none.png").error().SameAs(ErrNotFound));
  EXPECT_TRUE(media().DeleteDiscMenuScreenshot(ctx_, binding, "  ").error().SameAs(ErrInvalidInput));

  // A menu selection whose screenshot has another purpose: returned, its row kept, and the
  // result cannot be restored.
  ASSERT_TRUE(media().SaveScreenshot(ctx_, binding, Shot("/m/odd.png", 0, "final")));
  ASSERT_TRUE(media().SaveFinalSelections(ctx_, binding, {Selection("/m/odd.png", 0, "menu")}));
  auto odd = media().DeleteDiscMenuScreenshot(ctx_, binding, "/m/odd.png");
  ASSERT_TRUE(odd) << odd.error().message();
  ASSERT_TRUE(odd->Screenshot);
  EXPECT_EQ(odd->Screenshot->Purpose.str(), "final");
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM screenshots WHERE image_path = '/m/odd.png'"), 1);
  EXPECT_TRUE(media().RestoreDiscMenuScreenshot(ctx_, binding, *odd).error().SameAs(ErrInvalidInput));

  struct Row {
    std::string name;
    std::function<void(api::DiscMenuDeleteResult&)> spoil;
  };
  api::DiscMenuDeleteResult good;
  good.Selection = Selection("/m/r.png", 0, "menu");
  good.Selection.SourcePath = kSource;
  good.Selection.PreparedMediaFingerprint = "fp-1";
  good.Selection.PreparedGeneration = 1;
  const std::vector<Row> rows = {
      {"other generation", [](auto& r) { r.Selection.PreparedGeneration = 2; }},
      {"ordinary source", [](auto& r) { r.Selection.Source = "auto"; }},
      {"hosted copy without host",
       [](auto& r) {
         api::UploadedImageLink link = Hosted("/m/r.png", " ");
         link.SourcePath = kSource;
         link.PreparedMediaFingerprint = "fp-1";
         link.PreparedGeneration = 1;
         r.UploadedImages = {link};
       }},
      {"slot of another image",
       [](auto& r) {
         api::ScreenshotSlot slot;
         slot.SourcePath = kSource;
         slot.PreparedMediaFingerprint = "fp-1";
         slot.PreparedGeneration = 1;
         slot.ImagePath = "/m/other.png";
         r.ScreenshotSlots = {slot};
       }},
  };
  const int64_t before = db_.Count("screenshot_final_selections");
  for (const Row& row : rows) {
    api::DiscMenuDeleteResult spoiled = good;
    row.spoil(spoiled);
    auto restored = media().RestoreDiscMenuScreenshot(ctx_, binding, spoiled);
    ASSERT_FALSE(restored) << row.name;
    EXPECT_TRUE(restored.error().SameAs(ErrInvalidInput)) << row.name;
  }
  EXPECT_EQ(db_.Count("screenshot_final_selections"), before);
  ASSERT_TRUE(media().RestoreDiscMenuScreenshot(ctx_, binding, good));
}

TEST_F(ScreenshotStoreTest, DeletingAScreenshotKeepsItsSelectionAndSlots) {
  const auto binding = Binding();
  ASSERT_TRUE(media().SaveScreenshot(ctx_, binding, Shot("/s/a.png")));
  ASSERT_TRUE(
      media().SaveFinalSelections(ctx_, binding, {Selection("/s/a.png", 0, "auto"), Selection("/s/b.png", 1, "auto")}));
  ASSERT_TRUE(media().SaveUploadedImages(ctx_, binding, "imgbox", {Hosted("/s/a.png")}));
  api::ScreenshotSlot slot;
  slot.ImagePath = "/s/a.png";
  ASSERT_TRUE(media().ReplaceScreenshotSlots(ctx_, binding, {slot}));
  ASSERT_TRUE(media().DeleteScreenshot(ctx_, binding, "/s/a.png"));
  EXPECT_EQ(db_.Count("screenshots") + db_.Count("uploaded_images"), 0);
  EXPECT_EQ(db_.Count("screenshot_slots"), 1);
  ASSERT_TRUE(media().DeleteFinalSelection(ctx_, binding, "/s/a.png"));
  ASSERT_TRUE(media().DeleteFinalSelection(ctx_, binding, "/s/never.png"));
  EXPECT_EQ(Stored(), std::vector<std::string>{"/s/b.png:auto:1"});

  // Ordinary selections are replaced as a group; menu groups stay.
  ASSERT_TRUE(media().AppendManualMenuScreenshots(ctx_, binding, {Shot("/m/a.png", 0, "menu")},
                                                  {Selection("/m/a.png", 0, "menu")}));
  ASSERT_TRUE(media().ReplaceNormalFinalSelections(ctx_, binding, {Selection("/s/c.png", 0, "")}));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"/m/a.png:menu:0", "/s/c.png:unknown:1"}));
  EXPECT_TRUE(media()
                  .ReplaceNormalFinalSelections(ctx_, binding, {Selection("/m/x.png", 0, "dvd_menu")})
                  .error()
                  .SameAs(ErrInvalidInput));
  auto snapshot = media().LoadMediaAssetSnapshot(ctx_, binding);
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  EXPECT_EQ(snapshot->FinalSelections.size(), 2u);
  EXPECT_EQ(snapshot->Screenshots.size(), 1u);
  EXPECT_EQ(snapshot->ScreenshotSlots.size(), 1u);
}

// ---- two processes, one binding ----

constexpr char kEnvDB[] = "STREV_SHOT_RACE_DB";
constexpr char kEnvGate[] = "STREV_SHOT_RACE_GATE";
constexpr char kEnvName[] = "STREV_SHOT_RACE_NAME";
constexpr int kRaceRounds = 15;

// Child: once the gate opens, saves kRaceRounds screenshots and attaches kRaceRounds manual
// menu images, one call each, all under the one binding.
TEST(DISABLED_ScreenshotRaceChild, Save) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  auto repo = OpenContext(Context::Background(), path);
  ASSERT_TRUE(repo) << repo.error().message();
  MediaStore media(repo->get());
  Context ctx = Context::Background();
  const std::string name = ChildEnv(kEnvName);
  std::printf("\nCHILD-READY\n");
  std::fflush(stdout);
  ProcessGate::WaitOpen(ChildEnv(kEnvGate));
  for (int i = 0; i < kRaceRounds; ++i) {
    auto saved = media.SaveScreenshot(ctx, Binding(), Shot(fmt::format("/s/{}-{}.png", name, i), i));
    ASSERT_TRUE(saved) << saved.error().message();
    const std::string menu = fmt::format("/m/{}-{}.png", name, i);
    auto appended =
        media.AppendManualMenuScreenshots(ctx, Binding(), {Shot(menu, 0, "menu")}, {Selection(menu, 0, "menu")});
    ASSERT_TRUE(appended) << appended.error().message();
  }
  std::printf("\nCHILD-DONE\n");
  std::fflush(stdout);
}

TEST_F(ScreenshotStoreTest, TwoProcessesSavingForOneBindingLoseNothing) {
  ProcessGate gate(dir_.File("gate"));
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (std::string_view name : {"left", "right"}) {
    children.push_back(std::make_unique<ChildProcess>(
        "DISABLED_ScreenshotRaceChild.Save",
        std::vector<std::pair<std::string, std::string>>{
            {kEnvDB, db_.path()}, {kEnvGate, gate.path()}, {kEnvName, std::string(name)}}));
  }
  for (auto& child : children) ASSERT_TRUE(child->WaitForLine("CHILD-READY", std::chrono::seconds(30)));
  gate.Open();
  for (auto& child : children) {
    EXPECT_TRUE(child->WaitForLine("CHILD-DONE", std::chrono::seconds(60)));
    EXPECT_EQ(child->Wait(), 0);
  }
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM screenshots WHERE purpose = 'final'"), 2 * kRaceRounds);
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM screenshots WHERE purpose = 'menu'"), 2 * kRaceRounds);
  // Every menu image kept its selection, and each process's images stayed in its own order.
  auto stored = media().ListFinalSelections(ctx_, Binding());
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), static_cast<size_t>(2 * kRaceRounds));
  std::map<std::string, int> last = {{"left", -1}, {"right", -1}};
  for (size_t i = 0; i < stored->size(); ++i) {
    const auto& s = (*stored)[i];
    EXPECT_EQ(s.Order, static_cast<int64_t>(i));
    const std::string file = s.ImagePath.substr(3);  // "left-7.png"
    const std::string who = file.substr(0, file.find('-'));
    const int round = std::stoi(file.substr(file.find('-') + 1));
    EXPECT_EQ(round, last[who] + 1) << s.ImagePath;
    last[who] = round;
  }
}

}  // namespace screenshots_test
}  // namespace strev::db
