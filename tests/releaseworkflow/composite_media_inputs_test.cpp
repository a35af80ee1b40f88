// The staging of a one-shot upload's manual comparison and DVD-menu images: the order and the
// names they are recorded under, the refusals, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "engine_fixture.h"
#include "json/codec.h"
#include "releaseworkflow/composite_media_inputs.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow::testing {
namespace composite_media_inputs_test {

const std::string kPNGBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

StagedMediaContent Image(std::string name) { return StagedMediaContent{std::move(name), kPNGBytes, "image/png"}; }
StagedMediaContent NotAnImage(std::string name) { return StagedMediaContent{std::move(name), "plain text", "image/png"}; }

// Sequential ids that also remember every staged resource id handed out.
class RecordingIDs final : public IDGenerator {
 public:
  Result<std::string> NewID(std::string_view kind) override {
    std::string id = fmt::format("{}_{}", TrimSpace(kind), ++next_);
    if (kind == "resource") resources.push_back(id);
    return id;
  }
  std::vector<std::string> resources;

 private:
  int next_ = 0;
};

class CompositeMediaInputsTest : public EngineTest {
 protected:
  void SetUp() override {
    module_ = NewModule({WithIDGenerator(ids_)});
    ASSERT_TRUE(module_);
    id_ = CreateWorkflow(*module_).Workflow.ID;
    State s = Stored(id_);
    s.Workflow.Revision += 1;
    s.Composite = CompositeUploadSession{};
    Overwrite(s);
  }
  void TearDown() override {
    if (module_) (void)module_->coordinator().Shutdown(ctx_);
  }

  static api::CreateReleaseWorkflowUploadRequest Request(bool comparisons, bool menus) {
    api::CreateReleaseWorkflowUploadRequest r;
    if (comparisons) r.Media.Screenshots.ComparisonPaths = {"/shots/a.png", "/shots/b.png"};
    if (menus) r.Media.DVDMenus.MenuPaths = {"/menus/root.png"};
    return r;
  }

  Result<void> Ensure(const api::CreateReleaseWorkflowUploadRequest& request, const CompositeUploadMediaInputs& inputs) {
    return ensureCompositeUploadMediaInputs(*module_, ctx_, kOwner, id_, Stored(id_).Workflow.Revision, request,
                                            inputs);
  }

  // The staged content kept under `resource`, or empty once it is gone.
  std::string StagedName(const std::string& resource) {
    auto value = private_->Get(kOwner, id_, "staged-media:" + resource, clock_->Now());
    if (!value) return "";
    auto* staged = dynamic_cast<const StagedMediaResource*>(value->get());
    return staged ? staged->content.Name : "";
  }

  std::shared_ptr<RecordingIDs> ids_ = std::make_shared<RecordingIDs>();
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
};

TEST_F(CompositeMediaInputsTest, ComparisonsThenMenusAreRecordedInOrderOnce) {
  const CompositeUploadMediaInputs inputs{{Image("a.png"), Image("b.png")}, {Image("root.png")}};
  const api::WorkflowRevision before = Stored(id_).Workflow.Revision;
  ASSERT_TRUE(Ensure(Request(true, true), inputs));

  const State s = Stored(id_);
  EXPECT_EQ(s.Workflow.Revision, before + 1);
  ASSERT_TRUE(s.Composite);
  EXPECT_EQ(s.Composite->LastCommittedRevision, before + 1);
  const auto& attachments = s.Composite->ManualMedia.Attachments;
  ASSERT_EQ(attachments.size(), 3u);
  ASSERT_EQ(ids_->resources.size(), 3u);
  const struct {
    std::string name;
    api::MediaArtifactKind kind;
    api::ScreenshotPurpose purpose;
  } want[] = {{"a.png", api::MediaArtifactScreenshot, api::ScreenshotPurposeFinal},
              {"b.png", api::MediaArtifactScreenshot, api::ScreenshotPurposeFinal},
              {"root.png", api::MediaArtifactDVDMenu, api::ScreenshotPurposeMenu}};
  for (size_t i = 0; i < attachments.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(attachments[i].Resource.ID.str(), ids_->resources[i]);
    EXPECT_EQ(StagedName(ids_->resources[i]), want[i].name);
    EXPECT_EQ(attachments[i].Resource.ContentType, "image/png");
    EXPECT_EQ(attachments[i].Resource.SizeBytes, static_cast<int64_t>(kPNGBytes.size()));
    EXPECT_EQ(attachments[i].Kind, want[i].kind);
    EXPECT_EQ(attachments[i].Purpose, want[i].purpose);
    EXPECT_EQ(attachments[i].Order, static_cast<int64_t>(i));
  }

  // A replayed start stages nothing twice and leaves the workflow as it is.
  ASSERT_TRUE(Ensure(Request(true, true), inputs));
  EXPECT_EQ(ids_->resources.size(), 3u);
  EXPECT_EQ(Stored(id_).Workflow.Revision, before + 1);
  EXPECT_EQ(Stored(id_).Composite->ManualMedia.Attachments, attachments);
}

TEST_F(CompositeMediaInputsTest, RefusalsAndFailuresRecordNothing) {
  const std::string invalid = "release workflow invalid transition: ";
  struct Case {
    std::string name;
    bool comparisons, menus;
    CompositeUploadMediaInputs inputs;
    std::string error;   // empty: no error
    size_t staged;       // resources staged (and left to expire)
  };
  const std::vector<Case> cases = {
      {"no media paths, contents ignored", false, false, {{Image("a.png")}, {Image("root.png")}}, "", 0},
      {"comparison paths without contents", true, false, {{}, {Image("root.png")}},
       "release workflow start upload: comparison paths were not resolved by the input adapter", 0},
      {"menu paths without contents", false, true, {{Image("a.png")}, {}},
       "release workflow start upload: DVD menu paths were not resolved by the input adapter", 0},
      {"the second comparison is no image", true, true, {{Image("a.png"), NotAnImage("b.txt")}, {Image("root.png")}},
       "release workflow stage comparison image: " + invalid + "staged media must be a non-empty image", 1},
      {"the menu is no image", true, true, {{Image("a.png"), Image("b.png")}, {NotAnImage("root.txt")}},
       "release workflow stage DVD menu image: " + invalid + "staged media must be a non-empty image", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ids_->resources.clear();
    const std::string row = json::Marshal(Stored(id_)).value();
    auto got = Ensure(Request(c.comparisons, c.menus), c.inputs);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error().message();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
    EXPECT_EQ(json::Marshal(Stored(id_)).value(), row);
    ASSERT_EQ(ids_->resources.size(), c.staged);
    // What was staged before the failure stays behind until it expires.
    for (const auto& resource : ids_->resources) EXPECT_NE(StagedName(resource), "");
  }
}

TEST_F(CompositeMediaInputsTest, AWorkflowWithoutASessionIsRefused) {
  State s = Stored(id_);
  s.Workflow.Revision += 1;
  s.Composite.reset();
  Overwrite(s);
  auto got = Ensure(Request(true, false), {{Image("a.png")}, {}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow invalid transition: composite upload session is unavailable");
  EXPECT_TRUE(ids_->resources.empty());
}

TEST_F(CompositeMediaInputsTest, TheContextCarriesTheAdapterContents) {
  EXPECT_TRUE(compositeUploadMediaInputsFromContext(ctx_).Comparisons.empty());
  const Context with = WithCompositeUploadMediaInputs(ctx_, {{Image("a.png")}, {Image("m.png"), Image("n.png")}});
  const CompositeUploadMediaInputs got = compositeUploadMediaInputsFromContext(with);
  ASSERT_EQ(got.Comparisons.size(), 1u);
  EXPECT_EQ(got.Comparisons[0].Name, "a.png");
  EXPECT_EQ(got.DVDMenus.size(), 2u);
}

}  // namespace composite_media_inputs_test
}  // namespace strev::releaseworkflow::testing
