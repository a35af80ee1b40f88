#include "trackers/reviewed_names.h"

#include <gtest/gtest.h>

#include "trackers/registry.h"

namespace reviewed_names_test {

using namespace strev;
using namespace strev::trackers;

ReleaseNamePolicyBinding fixed(std::string upload, std::vector<api::TrackerReleaseName> additional = {}) {
  return NewReleaseNamePolicy("tst/fixed/v1", [=](const ReleaseNameInput&) -> Result<ResolvedReleaseNames> {
    ResolvedReleaseNames names;
    names.Upload = upload;
    names.Additional = additional;
    return names;
  });
}

PreparationInput inputFor(std::optional<std::string> requested = std::nullopt, bool scene = false) {
  PreparationInput input;
  input.Intent = api::PreparationIntent("upload");
  input.Tracker = " tst ";
  input.Meta.SourcePath = "/media/Film.2020";
  input.Meta.Scene = scene;
  input.RequestedUploadName = std::move(requested);
  return input;
}

const std::vector<api::TrackerReleaseName> kAdditional = {{api::TrackerReleaseNameRole("alt"), "Film B"},
                                                          {api::TrackerReleaseNameRole("alt"), "Film A"}};

// The projection a preparation without review attaches: the reviewed state to compare against.
api::TrackerReleaseProjection reviewedProjection(const ReleaseNamePolicyBinding& binding) {
  auto prepared = PrepareInputWithReleaseNamePolicy(inputFor(), binding);
  EXPECT_TRUE(prepared) << prepared.error().Error();
  return *prepared->Projection;
}

TEST(ReviewedNames, FreshProjectionWithProvenance) {
  auto prepared = PrepareInputWithReleaseNamePolicy(inputFor("  Film 2020 "), fixed("Film 2020"));
  ASSERT_TRUE(prepared);
  const auto& p = *prepared->Projection;
  EXPECT_EQ(p.TrackerID.str(), "TST");
  EXPECT_EQ(p.UploadReleaseName, "Film 2020");
  EXPECT_EQ(p.Readiness.str(), "ready");
  EXPECT_TRUE(p.UploadReady);
  EXPECT_EQ(p.NamingElementPolicyVersion, "release-name-elements/v1");
  EXPECT_EQ(projectedReleaseNamePolicyID(p), "tst/fixed/v1");
  auto requested = projectedRequestedReleaseName(p);
  EXPECT_TRUE(requested.Found);
  EXPECT_EQ(requested.Name, std::optional<std::string>("Film 2020"));
  EXPECT_FALSE(projectedRequestedReleaseName(api::TrackerReleaseProjection{}).Found);
}

TEST(ReviewedNames, GateComparesWithTheReviewedProjection) {
  const auto binding = fixed("Film 2020", kAdditional);
  struct Case {
    std::string name;
    std::function<void(PreparationInput&, ReleaseNamePolicyBinding&)> change;
    std::string code;  // empty: passes
  } cases[] = {
      {"unchanged", [](auto&, auto&) {}, ""},
      {"surrounding spaces only", [](auto& in, auto&) { in.Projection->UploadReleaseName = " Film 2020  "; }, ""},
      {"other letter case", [](auto& in, auto&) { in.Projection->UploadReleaseName = "film 2020"; },
       "name_projection_mismatch"},
      {"additional names in another order",
       [](auto& in, auto&) { std::reverse(in.Projection->AdditionalNames.begin(), in.Projection->AdditionalNames.end()); },
       ""},
      {"element version changed after review",
       [](auto&, auto& b) { b.Elements.Version = "release-name-elements/v2"; }, "name_projection_mismatch"},
      {"episode-title mode changed after review",
       [](auto&, auto& b) { b.Elements.EpisodeTitleMode = api::EpisodeTitleMode("omit"); }, "name_projection_mismatch"},
      {"not upload-ready", [](auto& in, auto&) { in.Projection->UploadReady = false; }, "name_projection_mismatch"},
      {"diagnostic-ready in normal mode",
       [](auto& in, auto&) {
         in.Projection->UploadReady = false;
         in.Projection->DiagnosticReady = true;
       },
       "name_projection_mismatch"},
      {"diagnostic-ready in debug mode",
       [](auto& in, auto&) {
         in.Projection->UploadReady = false;
         in.Projection->DiagnosticReady = true;
         in.ExecutionMode = api::WorkflowExecutionMode("debug");
       },
       ""},
      {"a description preview is never checked",
       [](auto& in, auto& b) {
         in.Intent = api::PreparationIntent("description_preview");
         in.Projection->UploadReady = false;
         b = fixed("Another");
       },
       ""},
  };
  for (const auto& c : cases) {
    auto b = binding;
    auto in = inputFor();
    in.Projection = reviewedProjection(binding);
    c.change(in, b);
    auto got = PrepareInputWithReleaseNamePolicy(in, b);
    if (c.code.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().Error();
      if (got) {
        EXPECT_EQ(got->Projection, in.Projection) << c.name;  // the reviewed projection is not changed
      }
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Code(), c.code) << c.name;
    }
  }

  auto in = inputFor();
  in.Projection = reviewedProjection(binding);
  auto changed = PrepareInputWithReleaseNamePolicy(in, fixed("Film 2021", kAdditional));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().Message(), "reviewed tracker release name no longer matches current policy");
  ASSERT_TRUE(changed.error().Unwrap());
  EXPECT_EQ(changed.error().Unwrap()->message(), "current policy resolves different tracker names");
}

TEST(ReviewedNames, NonSceneConfirmation) {
  const auto binding = WithNonSceneReleaseNameConfirmation(fixed("Film 2020"));
  struct Case {
    std::string name;
    PreparationInput input;
    std::string code;
  } cases[] = {
      {"non-scene without a requested name", inputFor(), "release_name_confirmation"},
      {"requested name equals the resolved one", inputFor(" Film 2020 "), ""},
      {"scene release", inputFor(std::nullopt, true), ""},
  };
  for (const auto& c : cases) {
    auto got = PrepareInputWithReleaseNamePolicy(c.input, binding);
    if (c.code.empty()) {
      EXPECT_TRUE(got) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Code(), c.code);
      EXPECT_EQ(got.error().Message(), "tracker release name requires confirmation");
    }
  }
  auto failing = NewReleaseNamePolicy("tst/fail/v1", [](const ReleaseNameInput&) -> Result<ResolvedReleaseNames> {
    return std::unexpected(Errorf("no title"));
  });
  auto got = PrepareInputWithReleaseNamePolicy(inputFor(), failing);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Code(), "name_policy");
}

TEST(ReviewedNames, ReviewedUploadName) {
  auto ready = reviewedProjection(fixed("Film 2020"));
  struct Case {
    std::string name;
    std::optional<api::TrackerReleaseProjection> projection;
    std::string tracker;
    std::string want, err;
  };
  auto notReady = ready;
  notReady.UploadReady = false;
  auto noID = ready;
  noID.TrackerID = api::TrackerID("");
  auto control = ready;
  control.UploadReleaseName = "Film\n2020";
  Case cases[] = {
      {"none", std::nullopt, "TST", "", "reviewed upload name is unavailable"},
      {"not ready", notReady, "TST", "", "tracker TST release-name projection is not upload-ready"},
      {"other letter case", ready, "tst", "Film 2020", ""},
      {"another tracker", ready, " BLU", "", "reviewed upload name belongs to tracker TST, not  BLU"},
      {"no tracker id", noID, "BLU", "Film 2020", ""},
      {"control characters", control, "TST", "", "reviewed upload release name contains control characters"},
  };
  for (const auto& c : cases) {
    PreparationInput in;
    in.Tracker = c.tracker;
    in.Projection = c.projection;
    auto got = ReviewedUploadName(in);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.err) << c.name;
    }
  }
}

TEST(ReviewedNames, SourceReleaseName) {
  struct Case {
    std::string name, source, file, video, ext, want;
  } cases[] = {
      {"folder with dots", "/media/Film.2020.1080p.BluRay-GRP", "", "", "", "Film.2020.1080p.BluRay-GRP"},
      {"video file", "/media/Film.2020-GRP.mkv", "", "", "", "Film.2020-GRP"},
      {"the parsed extension", "/media/Film.2020-GRP.xyz", "", "", ".xyz", "Film.2020-GRP"},
      {"the video path names the source", "/media/Film.2020-GRP.abc", "", "/media/Film.2020-GRP.ABC", "", "Film.2020-GRP"},
      {"file name when no source", " ", "Film.2020-GRP.folder", "", "", "Film.2020-GRP"},
      {"nothing", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    api::UploadSubject s;
    s.SourcePath = c.source;
    s.Filename = c.file;
    s.VideoPath = c.video;
    s.Release.Ext = c.ext;
    EXPECT_EQ(SourceReleaseName(s), c.want) << c.name;
  }
}

TEST(ReviewedNames, NamingFingerprint) {
  Descriptor d;
  d.ReleaseNamePolicy = fixed("Film 2020");
  d.ProjectorVersion = "standalone-v2";
  const auto projection = reviewedProjection(d.ReleaseNamePolicy);
  const api::WorkflowFingerprint policy(std::string(64, 'a'));
  auto fingerprint = [&](const api::TrackerReleaseProjection& p, const PreparationInput& in = inputFor()) {
    auto got = releaseNameProjectionFingerprint(policy, d, in, p);
    EXPECT_TRUE(got);
    return got ? got->str() : "";
  };
  const std::string want = fingerprint(projection);
  auto other = projection;
  other.PolicyDecisions.push_back({.Code = "release_name_note", .Decision = "x"});
  EXPECT_EQ(fingerprint(other), want);  // only override decisions count
  other.PolicyDecisions.push_back({.Code = "release_name_override_title", .Decision = "x"});
  EXPECT_NE(fingerprint(other), want);
  other = projection;
  other.UploadReleaseName = "Film 2021";
  EXPECT_NE(fingerprint(other), want);
  EXPECT_NE(fingerprint(projection, inputFor("")), want);  // a requested name, even empty, counts
}

struct Lines : api::Logger {
  void Log(api::LogLevel, std::string_view message) override { lines.emplace_back(message); }
  std::vector<std::string> lines;
};

class Bare : public Definition, public BaseURLProvider, public UploadContentModeProvider {
 public:
  explicit Bare(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  PrepareOutcome Prepare(const Context&, const PreparationInput&) const override {
    return std::unexpected(NewPreparationFailure(name_, "fake", "not used"));
  }
  std::string DefaultBaseURL() const override { return "https://x.example"; }
  trackers::UploadContentMode UploadContentMode() const override { return UploadContentNone; }

 private:
  std::string name_;
};

TEST(ReviewedNames, TrackerLists) {
  auto reg = Registry::New();
  for (auto name : {"BLU", "AITHER", "PTP"}) ASSERT_TRUE(reg->Register(std::make_shared<Bare>(name)));
  Lines log;
  EXPECT_EQ(ResolveExplicitTrackersWithRegistry({"blu", " BLU ", "nope", " "}, &log, reg.get()),
            std::vector<std::string>{"BLU"});
  EXPECT_EQ(log.lines, std::vector<std::string>{"trackers: unknown tracker \"nope\", skipping"});

  config::Config cfg;
  cfg.Trackers.DefaultTrackers = config::CSVList({"blu", "aither", "gone"});
  EXPECT_EQ(ResolveTrackersWithDefaultsAndRegistry({"AITHER", " ptp"}, {"blu"}, cfg, nullptr, reg.get()),
            (std::vector<std::string>{"AITHER", "PTP"}));
}

}  // namespace reviewed_names_test
