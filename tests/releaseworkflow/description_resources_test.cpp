// The HDR part of the description resources: the loader that hands the builder the current
// HDR analysis narrowed to what a description may show (checked only when the builder calls
// it), and the carrying over of an explicit HDR image selection to a new analysis.
#include "releaseworkflow/description_resources.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "description_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/stage_callbacks.h"

namespace strev::releaseworkflow {
namespace description_resources_test {

using description_testing::kOwner;

const api::ReleaseRef kRelease{"/media/Film.2001.mkv", 1};

struct HDRFiles final : RetainedHDRAnalysisResource {
  Result<std::string> LocalArtifactPath(const api::HDRAnalysisResult&, const api::PublicResourceID& id) const override {
    return "/hdr/" + id.str();
  }
  Result<MediaArtifactContent> OpenArtifact(Context&, const api::HDRAnalysisResult&,
                                            const api::PublicResourceID&) override {
    return ErrPrivateResourceUnavailable;
  }
};
struct NotHDRFiles final : PrivateResource {};

// An HDR analysis builder that only confirms authority; remembers what it was asked.
class AuthorityChecker final : public HDRAnalysisBuilder, public HDRAnalysisAuthorityValidator {
 public:
  Result<void> ValidateAuthority(Context&, const HDRPreparation& preparation, const api::HDRAnalysisResult& result) override {
    preparations.push_back(preparation);
    checked.push_back(result);
    if (stale) return Errorf("the HDR source changed");
    return Ok();
  }
  std::vector<HDRPreparation> preparations;
  std::vector<api::HDRAnalysisResult> checked;
  bool stale = false;
};

api::HDRTypedArtifact Artifact(std::string id, const api::HDRArtifactKind& kind, std::string_view mime,
                               std::string profile = std::string(api::kHDRAnalysisProfileV2)) {
  api::HDRTypedArtifact a;
  a.ID = api::PublicResourceID(std::move(id));
  a.Kind = kind;
  a.MIME = std::string(mime);
  a.Profile = std::move(profile);
  if (kind == api::HDRArtifactHDR10PlusPlot) a.Format = api::HDRNativeHDR10Plus;
  return a;
}

api::HDRDecodedResult Outcome(const api::HDRDecodedMode& mode, std::vector<std::string> artifacts) {
  api::HDRDecodedResult o;
  o.Mode = mode;
  o.State = api::HDRDecodedComplete;
  o.Measured = 1;
  for (auto& id : artifacts) o.Artifacts.emplace_back(std::move(id));
  return o;
}

// A native target: a completed HDR10+ plot (shown by default), a grade plot (selectable), an
// audio statistics text, a second statistics text its outcome does not list, and a report.
api::HDRAnalysisTargetResult NativeTarget(bool with_stats = true) {
  api::HDRAnalysisTargetResult t;
  t.TargetID = "t0";
  t.Status = api::StageStatusCompleted;
  api::HDRFormatResult format;
  format.Format = api::HDRNativeHDR10Plus;
  format.State = api::HDRExtractionComplete;
  t.Formats = {format};
  t.Artifacts = {Artifact("plot", api::HDRArtifactHDR10PlusPlot, api::kMIMEPNG),
                 Artifact("grade", api::HDRArtifactGradePlot, api::kMIMEPNG),
                 Artifact("stats", api::HDRArtifactAudioStats, api::kMIMEText),
                 Artifact("stats_unlisted", api::HDRArtifactAudioStats, api::kMIMEText),
                 Artifact("report", api::HDRArtifactStructuralReport, api::kMIMEJSON)};
  t.Decoded = {Outcome(api::HDRDecodedGrade, {"grade"})};
  if (with_stats) t.Decoded.push_back(Outcome(api::HDRDecodedAudio, {"stats"}));
  return t;
}

api::HDRAnalysisResult HDRResult(std::string profile, std::vector<api::HDRAnalysisTargetResult> targets) {
  api::HDRAnalysisResult r;
  r.ProfileVersion = std::move(profile);
  r.Status = api::StageStatusCompleted;
  r.Release = kRelease;
  r.AttemptID = " attempt-1 ";
  r.Targets = std::move(targets);
  return r;
}

api::HDRAnalysisResult LegacyResult() {
  api::HDRAnalysisTargetResult t;
  t.TargetID = "t0";
  t.Status = api::StageStatusCompleted;
  t.Artifact = api::HDRAnalysisArtifact{api::PublicResourceID("legacy_plot"), 1920, 1080};
  return HDRResult(std::string(api::kHDRAnalysisProfileV1), {t});
}

std::vector<std::string> ArtifactIDs(const api::HDRAnalysisResult& result) {
  std::vector<std::string> ids;
  for (const auto& target : result.Targets) {
    for (const auto& a : target.Artifacts) ids.push_back(a.ID.str());
  }
  return ids;
}

class DescriptionHDRLoaderTest : public testing::EngineTest {
 protected:
  void SetUp() override { module_ = NewModule({WithHDRAnalysisBuilder(checker_)}); }

  // A workflow state whose header names `result` as its HDR analysis of the current release.
  State WithAnalysis(api::HDRAnalysisResult result) {
    State s;
    s.OwnerID = std::string(kOwner);
    s.Workflow.ID = api::WorkflowID("workflow_hdr");
    s.Workflow.Revision = 4;
    s.Workflow.HDRAnalysisEnabled = true;
    api::ReleaseSnapshot release;
    release.ID = api::ReleaseSnapshotID("release_1");
    release.Revision = 2;
    release.Release.Source.SourcePath = kRelease.SourcePath;
    release.Release.Generation = kRelease.Generation;
    api::HDRAnalysisTarget target;
    target.ID = "t0";
    target.Label = "Video 1";
    release.Display.HDRTargets = {target};
    s.Releases[release.ID] = release;
    s.Workflow.Release = api::ReleaseSnapshotRef{release.ID, release.Revision};
    result.ID = api::HDRAnalysisResultID("hdr_1");
    result.Revision = 3;
    s.HDRAnalyses[result.ID] = result;
    s.Workflow.HDRAnalysis = api::HDRAnalysisRef{result.ID, result.Revision};
    return s;
  }

  void Retain(PrivateValue value) {
    ASSERT_TRUE(private_->PutWithoutExpiry(kOwner, api::WorkflowID("workflow_hdr"), "hdr-analysis:attempt-1", value));
  }

  Result<std::pair<api::HDRAnalysisResult, std::shared_ptr<RetainedHDRAnalysisResource>>> Load(const State& s) {
    return resolveHDRDescriptionResources(*module_, ctx_, kOwner, s, clock_->Now());
  }

  std::shared_ptr<AuthorityChecker> checker_ = std::make_shared<AuthorityChecker>();
  std::shared_ptr<HDRFiles> files_ = std::make_shared<HDRFiles>();
  std::unique_ptr<Module> module_;
};

TEST_F(DescriptionHDRLoaderTest, ANativeResultIsNarrowedToWhatADescriptionMayShow) {
  Retain(files_);
  struct Case {
    std::string name;
    std::string profile;
    std::optional<std::vector<std::string>> selection;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"default images", "hdr-analysis-v2", std::nullopt, {"plot", "stats"}},
      {"an explicit selection", "hdr-analysis-v3", std::vector<std::string>{"grade"}, {"grade", "stats"}},
      {"statistics stay when no selected image is left", "hdr-analysis-v2", std::vector<std::string>{"gone"},
       {"stats"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State s = WithAnalysis(HDRResult(c.profile, {NativeTarget()}));
    if (c.selection) {
      api::HDRImageSelection selection;
      for (const auto& id : *c.selection) selection.ArtifactIDs.emplace_back(id);
      s.Workflow.HDRImages = selection;
    }
    const api::HDRAnalysisResult stored = s.HDRAnalyses.begin()->second;
    auto got = Load(s);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(ArtifactIDs(got->first), c.want);
    EXPECT_EQ(got->second.get(), files_.get());
    EXPECT_EQ(s.HDRAnalyses.begin()->second, stored);  // the stored result is never changed
  }
  // The authority was confirmed for the current release and its display targets.
  ASSERT_FALSE(checker_->preparations.empty());
  EXPECT_EQ(checker_->preparations[0].Release, kRelease);
  ASSERT_EQ(checker_->preparations[0].Targets.size(), 1u);
  EXPECT_EQ(checker_->preparations[0].Targets[0].ID, "t0");
}

TEST_F(DescriptionHDRLoaderTest, ALegacyResultComesAsStoredAndANarrowingThatLeavesNothingIsRefused) {
  Retain(files_);
  State legacy = WithAnalysis(LegacyResult());
  legacy.Workflow.HDRImages = api::HDRImageSelection{{api::PublicResourceID("gone")}, ""};
  auto got = Load(legacy);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->first, legacy.HDRAnalyses.begin()->second);

  State empty = WithAnalysis(HDRResult("hdr-analysis-v2", {NativeTarget(/*with_stats=*/false)}));
  empty.Workflow.HDRImages = api::HDRImageSelection{{api::PublicResourceID("gone")}, ""};
  got = Load(empty);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow private resource integrity check failed");
}

TEST_F(DescriptionHDRLoaderTest, Refusals) {
  struct Case {
    std::string name;
    std::function<void(State&)> change;
    PrivateValue retained;
    std::string want;
    bool invalid_transition;
  };
  const PrivateValue files = files_;
  const std::vector<Case> cases = {
      {"no analysis", [](State& s) { s.Workflow.HDRAnalysis.reset(); }, files,
       "release workflow invalid transition: HDR analysis must be generated", true},
      {"analysis of another generation", [](State& s) { s.HDRAnalyses.begin()->second.Release.Generation = 2; }, files,
       "release workflow invalid transition: every requested HDR target must complete", true},
      {"analysis at another revision", [](State& s) { s.Workflow.HDRAnalysis->Revision = 9; }, files,
       "release workflow invalid transition: every requested HDR target must complete", true},
      {"analysis without images", [](State& s) { s.HDRAnalyses.begin()->second.Status = api::StageStatusFailed; },
       files, "release workflow invalid transition: every requested HDR target must complete", true},
      {"release snapshot gone", [](State& s) { s.Releases.clear(); }, files,
       "release workflow invalid transition: current release is unavailable", true},
      {"stale source", [this](State&) { checker_->stale = true; }, files,
       "validate HDR description authority: the HDR source changed", false},
      {"files gone", nullptr, nullptr, "load HDR description authority: release workflow private resource unavailable",
       false},
      {"not HDR files", nullptr, std::make_shared<NotHDRFiles>(), "release workflow private resource unavailable",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checker_->stale = false;
    private_->Delete(kOwner, api::WorkflowID("workflow_hdr"), "hdr-analysis:attempt-1");
    if (c.retained) Retain(c.retained);
    State s = WithAnalysis(HDRResult("hdr-analysis-v2", {NativeTarget()}));
    if (c.change) c.change(s);
    auto got = Load(s);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_EQ(got.error().Is(ErrInvalidTransition), c.invalid_transition);
  }
}

// ---- through the description stage ----

class DescriptionHDRStageTest : public description_testing::DescriptionTest {};

TEST_F(DescriptionHDRStageTest, TheLoaderIsCheckedOnlyWhenTheBuilderCallsIt) {
  auto builder = std::make_shared<description_testing::ScriptedDescriptionBuilder>();
  seed = [](State& s) {
    s.Media.at(description_testing::kMediaID).AutomaticScreenshotSelection = true;
    s.Workflow.HDRAnalysisEnabled = true;
  };
  StartWith(builder);

  // The builder gets a record around the media with a loader; not calling it passes.
  GenerateDescriptionsCommand command;
  command.WorkflowID = id_;
  command.ExpectedRevision = Stored(id_).Workflow.Revision;
  command.Instructions.TemplateVersion = "v1";
  auto got = module_->Execute(ctx_, kOwner, command);
  ASSERT_TRUE(got) << got.error().message();
  const auto* resources = dynamic_cast<const DescriptionResources*>(builder->calls.back().resources.get());
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(resources->Media.get(), media_value_.get());
  EXPECT_TRUE(resources->HDR);

  // A builder whose descriptions use HDR images fails with the loader's refusal.
  builder->on_build = [](Context& ctx, const PrivateValue& value) -> Result<void> {
    const auto* record = dynamic_cast<const DescriptionResources*>(value.get());
    if (record == nullptr || !record->HDR) return Errorf("no HDR loader");
    TRY(record->HDR(ctx));
    return Ok();
  };
  const std::string row = Row(id_);
  command.ExpectedRevision = Stored(id_).Workflow.Revision;
  command.Instructions.TemplateVersion = "v2";
  got = module_->Execute(ctx_, kOwner, command);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "release workflow build descriptions: release workflow invalid transition: HDR analysis must be generated");
  EXPECT_TRUE(got.error().Is(ErrInvalidTransition));
  EXPECT_EQ(Row(id_), row);
}

// ---- remapping an explicit selection ----

// A v3 grade image with the given identity fingerprints.
api::HDRTypedArtifact Grade(std::string id, std::string measurement, std::string render,
                            std::string profile = std::string(api::kHDRAnalysisProfileV3)) {
  api::HDRTypedArtifact a = Artifact(std::move(id), api::HDRArtifactGradePlot, api::kMIMEPNG, std::move(profile));
  a.MeasurementFingerprint = std::move(measurement);
  a.RenderFingerprint = std::move(render);
  return a;
}

// A result of one target "t0" whose grade outcome lists every given image.
api::HDRAnalysisResult GradeResult(std::vector<api::HDRTypedArtifact> images, std::string manifest = "manifest-1",
                                   std::string render = "render-1") {
  api::HDRAnalysisTargetResult t;
  t.TargetID = "t0";
  t.Status = api::StageStatusCompleted;
  std::vector<std::string> ids;
  for (const auto& image : images) ids.push_back(image.ID.str());
  t.Artifacts = std::move(images);
  t.Decoded = {Outcome(api::HDRDecodedGrade, ids)};
  api::HDRAnalysisResult r = HDRResult(std::string(api::kHDRAnalysisProfileV3), {t});
  r.ManifestFingerprint = std::move(manifest);
  r.RenderFingerprint = std::move(render);
  return r;
}

api::HDRImageSelection Selection(std::vector<std::string> ids) {
  api::HDRImageSelection s;
  for (auto& id : ids) s.ArtifactIDs.emplace_back(std::move(id));
  s.RecoveryNote = "an old note";
  return s;
}

TEST(RemapHDRImagesTest, CarriesTheSelectionOverWhereExactlyOneCompatibleImageIsLeft) {
  const std::string note(kHDRImageRemapRecoveryNote);
  const auto v2 = std::string(api::kHDRAnalysisProfileV2);
  struct Case {
    std::string name;
    std::vector<std::string> selected;
    std::optional<api::HDRAnalysisResult> previous;
    std::optional<api::HDRAnalysisResult> next;
    std::vector<std::string> want;
    std::string want_note;
  };
  const std::vector<Case> cases = {
      {"an id still offered, other manifest", {"a"}, GradeResult({Grade("a", "m", "r")}),
       GradeResult({Grade("a", "m", "r")}, "manifest-2"), {"a"}, ""},
      {"v3 same measurement and rendering", {"a"}, GradeResult({Grade("a", "m", "r")}),
       GradeResult({Grade("b", "m", "r")}), {"b"}, ""},
      {"v3 other measurement", {"a"}, GradeResult({Grade("a", "m", "r")}), GradeResult({Grade("b", "m2", "r")}), {},
       note},
      {"v3 without fingerprints", {"a"}, GradeResult({Grade("a", "", "")}), GradeResult({Grade("b", "", "")}), {},
       note},
      {"other manifest", {"a"}, GradeResult({Grade("a", "m", "r")}), GradeResult({Grade("b", "m", "r")}, "manifest-2"),
       {}, note},
      {"v2 same rendering", {"a"}, GradeResult({Grade("a", "", "", v2)}), GradeResult({Grade("b", "", "", v2)}), {"b"},
       ""},
      {"v2 other rendering", {"a"}, GradeResult({Grade("a", "", "", v2)}),
       GradeResult({Grade("b", "", "", v2)}, "manifest-1", "render-2"), {}, note},
      {"several candidates", {"a"}, GradeResult({Grade("a", "m", "r")}),
       GradeResult({Grade("b", "m", "r"), Grade("c", "m", "r")}), {}, note},
      {"two ids onto one image", {"a", "a2"}, GradeResult({Grade("a", "m", "r"), Grade("a2", "m", "r")}),
       GradeResult({Grade("b", "m", "r")}), {"b"}, note},
      {"no new result", {"a"}, GradeResult({Grade("a", "m", "r")}), std::nullopt, {}, note},
      {"nothing selected", {}, std::nullopt, GradeResult({Grade("a", "m", "r")}), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = remapHDRImages(Selection(c.selected), c.previous, c.next);
    ASSERT_TRUE(got);
    std::vector<std::string> ids;
    for (const auto& id : got->ArtifactIDs) ids.push_back(id.str());
    EXPECT_EQ(ids, c.want);
    EXPECT_EQ(got->RecoveryNote, c.want_note);
  }
  EXPECT_FALSE(remapHDRImages(std::nullopt, GradeResult({}), GradeResult({})));
}

}  // namespace description_resources_test
}  // namespace strev::releaseworkflow
