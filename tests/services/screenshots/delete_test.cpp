#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "base/sentinels.h"
#include "fixtures.h"
#include "media_fake.h"
#include "pathing/layout.h"
#include "services/screenshots/service.h"

namespace delete_test {

using namespace strev;
using namespace strev::screenshots;
using namespace screenshots_fixtures;

struct Release {
  TempDir tmp;
  FakeMediaRepo repo;
  api::ScreenshotSubject subject;
  std::string dir;
  std::unique_ptr<Service> svc;
  Release() {
    subject.SourcePath = (tmp.path() / "src" / "Film.mkv").string();
    subject.MediaBinding = api::PreparedMediaBinding{subject.SourcePath, "fp", 1, {}};
    Context ctx = Context::Background();
    dir = layout::ReleaseTempDirFor(ctx, (tmp.path() / "tmp").string(), subject.SourcePath,
                                    layout::ReleaseNameParts(subject.Release))
              ->Dir;
    svc = std::make_unique<Service>(config::Config{}, nullptr, (tmp.path() / "tmp").string(), nullptr, &repo, nullptr);
  }
  std::string Image(const std::string& name) {
    std::string p = (fs::path(dir) / name).string();
    std::ofstream(p, std::ios::binary) << "png bytes";
    return p;
  }
};

api::Screenshot Row(const std::string& path) {
  api::Screenshot s;
  s.ImagePath = path;
  return s;
}
api::ScreenshotFinalSelection FinalRow(const std::string& path) {
  api::ScreenshotFinalSelection s;
  s.ImagePath = path;
  return s;
}

TEST(Delete, RemovesFileAndRowsOfEveryWrittenForm) {
  Release t;
  Context ctx = Context::Background();
  std::string target = t.Image("Film-01-ss_00001000.png");
  std::string other_form = t.dir + "//./Film-01-ss_00001000.png";
  std::string hard_link = (fs::path(t.dir) / "link.png").string();
  ASSERT_EQ(::link(target.c_str(), hard_link.c_str()), 0);
  t.repo.screenshots = {Row(other_form), Row(hard_link), Row((fs::path(t.dir) / "unrelated.png").string())};
  t.repo.finals = {FinalRow(target)};
  auto r = t.svc->Delete(ctx, t.subject, target);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::exists(hard_link)) << "the second name of the data stays";
  EXPECT_EQ(t.repo.deleted_screenshots, (std::vector<std::string>{target, other_form}));
  EXPECT_EQ(t.repo.deleted_finals, (std::vector<std::string>{target, other_form}));
}

TEST(Delete, MissingFileStillCleansRows) {
  Release t;
  Context ctx = Context::Background();
  std::string target = (fs::path(t.dir) / "gone.png").string();
  ASSERT_TRUE(t.svc->Delete(ctx, t.subject, target));
  EXPECT_EQ(t.repo.deleted_screenshots, (std::vector<std::string>{target}));
}

TEST(Delete, RefusesBadTargets) {
  Release t;
  Context ctx = Context::Background();
  std::string outside = t.tmp.Write("elsewhere/a.png", "x");
  EXPECT_TRUE(t.svc->Delete(ctx, t.subject, outside).error().Is(ErrInvalidInput));
  EXPECT_TRUE(fs::exists(outside));
  std::string gif = t.Image("a.gif");
  EXPECT_TRUE(t.svc->Delete(ctx, t.subject, gif).error().Is(ErrInvalidInput));
  EXPECT_TRUE(fs::exists(gif));
  EXPECT_TRUE(t.svc->Delete(ctx, t.subject, " ").error().Is(ErrInvalidInput));
  Context done = ctx.WithCancel();
  done.Cancel();
  std::string kept = t.Image("b.png");
  auto canceled = t.svc->Delete(done, t.subject, kept);
  EXPECT_TRUE(canceled.error().message().starts_with("context canceled: "));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(t.repo.deleted_screenshots.empty());
}

TEST(Delete, BusyDatabaseRetriedThenReported) {
  Release t;
  Context ctx = Context::Background();
  {
    std::string target = t.Image("one.png");
    t.repo.busy_deletes = 2;  // succeeds on the third attempt
    ASSERT_TRUE(t.svc->Delete(ctx, t.subject, target));
    EXPECT_EQ(t.repo.delete_calls, 3);
  }
  std::string target = t.Image("two.png");
  t.repo.busy_deletes = 3;
  t.repo.delete_calls = 0;
  auto start = std::chrono::steady_clock::now();
  auto r = t.svc->Delete(ctx, t.subject, target);
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(t.repo.delete_calls, 3);
  EXPECT_GE(waited, std::chrono::milliseconds(300)) << "50 + 100 + 150 ms";
  EXPECT_TRUE(r.error().message().starts_with("screenshots: delete cleanup incomplete: delete screenshot record: "))
      << r.error().message();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(t.repo.deleted_finals.back(), target) << "the final selection is still cleaned";
}

}  // namespace delete_test
