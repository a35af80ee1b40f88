// What the media capture and reuse tests share: a workflow whose duplicate check ran on a real
// database file (trackers AAA and BBB needing 3 and 5 screenshots), scripted media builders
// with and without the optional capabilities, a store that can refuse retained media and a
// log that keeps every line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/logger.h"
#include "duplicate_stage_fixture.h"
#include "releaseworkflow/media_capture_stage.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow::media_capture_testing {

using namespace dupe_stage_testing;
using testing::kOwner;

// A retained value the tests recognise, counting how often it was given back.
class TaggedMedia final : public RetainedMediaResource, public ReleasablePrivateResource {
 public:
  explicit TaggedMedia(std::string tag) : tag(std::move(tag)) {}
  Result<void> Release() override {
    ++released;
    return Ok();
  }
  std::string tag;
  int released = 0;
};

inline std::string TagOf(const PrivateValue& value) {
  auto* tagged = dynamic_cast<TaggedMedia*>(value.get());
  return tagged ? tagged->tag : (value ? "untagged" : "none");
}

// A selected final 1920x1080 screenshot.
inline api::MediaArtifact Shot(const std::string& id) {
  api::MediaArtifact a;
  a.ID = api::PublicResourceID(id);
  a.Kind = api::MediaArtifactScreenshot;
  a.Purpose = api::ScreenshotPurposeFinal;
  a.Selected = true;
  a.Width = 1920;
  a.Height = 1080;
  return a;
}

// Captures `shots` selected final screenshots for the projections it is given, bound to their
// requirements fingerprint, unless `tweak` changes the set; remembers what it was asked.
class ScriptedMediaBuilder : public MediaArtifactBuilder {
 public:
  Result<BuiltMediaArtifacts> Build(Context&, const api::ReleaseRef& release,
                                    const api::TrackerReleaseProjectionSet& projections,
                                    const api::MediaCaptureInstructions& instructions, const Time&) override {
    ++builds;
    auto made = Make(release, projections, instructions);
    if (!made) return made.error();
    return BuiltMediaArtifacts{std::move(made->Media), made->Retained};
  }

  Result<RetainedMediaArtifacts> Make(const api::ReleaseRef& release,
                                      const api::TrackerReleaseProjectionSet& projections,
                                      const api::MediaCaptureInstructions& instructions) {
    seen_release = release;
    seen_trackers.clear();
    for (const auto& p : projections.Projections) seen_trackers.push_back(p.TrackerID.str());
    seen_instructions = instructions;
    if (fail) return Error::New("ffmpeg crashed");
    RetainedMediaArtifacts made;
    ++made_;
    made.Media.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'c'));
    made.Media.RequirementsFingerprint = *mediaRequirementsFingerprint(projections.Projections);
    for (int i = 1; i <= shots; ++i) made.Media.Artifacts.push_back(Shot(fmt::format("shot_{}_{}", made_, i)));
    made.Media.Status = api::StageStatusPartial;
    if (tweak) tweak(made.Media);
    if (!no_resource) {
      auto retained = std::make_shared<TaggedMedia>("built-" + std::to_string(made_));
      made_resources.push_back(retained);
      made.Retained = retained;
    }
    return made;
  }

  int shots = 5;
  bool fail = false;
  bool no_resource = false;
  std::function<void(api::MediaArtifactSet&)> tweak;
  int builds = 0;
  std::optional<api::ReleaseRef> seen_release;
  std::vector<std::string> seen_trackers;
  std::optional<api::MediaCaptureInstructions> seen_instructions;
  std::vector<std::shared_ptr<TaggedMedia>> made_resources;

 private:
  int made_ = 0;
};

// The same builder with every optional capability: incremental builds, restoring earlier media
// and recording reusable media.
class FullMediaBuilder final : public ScriptedMediaBuilder,
                               public IncrementalMediaArtifactBuilder,
                               public CompatibleMediaRestorer,
                               public ReusableMediaRecorder {
 public:
  struct Handed {
    std::optional<std::string> media;  // the id of the set handed over, none without one
    std::string retained;              // its retained value's tag
  };

  Result<RetainedMediaArtifacts> BuildIncremental(Context&, const api::ReleaseRef& release,
                                                  const api::TrackerReleaseProjectionSet& projections,
                                                  const api::MediaCaptureInstructions& instructions,
                                                  const std::optional<api::MediaArtifactSet>& current,
                                                  const PrivateValue& retained, const Time&) override {
    incremental.push_back({current ? std::optional(current->ID.str()) : std::nullopt, TagOf(retained)});
    if (current) incremental_automatic.push_back(current->AutomaticScreenshotSelection);
    return Make(release, projections, instructions);
  }

  Result<RetainedMediaArtifacts> RestoreCompatible(Context&, const api::ReleaseRef& release,
                                                   const api::TrackerReleaseProjectionSet& projections,
                                                   const std::optional<api::MediaArtifactSet>& earlier,
                                                   const PrivateValue& retained, const Time&) override {
    restores.push_back({earlier ? std::optional(earlier->ID.str()) : std::nullopt, TagOf(retained)});
    restore_release = release;
    if (restore_fails) return Error::New("reuse index is corrupt");
    RetainedMediaArtifacts restored;
    restored.Media.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'r'));
    restored.Media.RequirementsFingerprint = *mediaRequirementsFingerprint(projections.Projections);
    restored.Media.AutomaticScreenshotSelection = true;  // the stage decides
    restored.Media.Status = api::StageStatusPartial;
    for (int i = 1; i <= restore_shots; ++i) restored.Media.Artifacts.push_back(Shot("saved_" + std::to_string(i)));
    restored.Retained = std::make_shared<TaggedMedia>("restored");
    return restored;
  }

  Result<bool> HasReusableMediaCommit(Context&, const api::MediaArtifactSet& media) override {
    if (!commit_check_error.empty()) return Error::New(commit_check_error);
    return committed.contains(media.ID.str());
  }
  Result<void> RecordReusableMedia(Context&, const api::MediaArtifactSet& media,
                                   const PrivateValue& retained) override {
    recorded.push_back({media.ID.str(), TagOf(retained)});
    committed.insert(media.ID.str());
    return Ok();
  }

  std::vector<Handed> incremental;
  std::vector<bool> incremental_automatic;
  std::vector<Handed> restores;
  std::optional<api::ReleaseRef> restore_release;
  int restore_shots = 0;  // nothing to restore by default
  bool restore_fails = false;
  std::set<std::string> committed;
  std::vector<Handed> recorded;
  std::string commit_check_error;
};

// The test's store, refusing to keep retained media while `full` is set.
class MediaFullStore final : public PrivateResourceStore {
 public:
  explicit MediaFullStore(std::shared_ptr<PrivateResourceStore> inner) : inner_(std::move(inner)) {}
  Result<PrivateValue> Consume(std::string_view o, const api::WorkflowID& w, std::string_view id,
                               const Time& t) override {
    return inner_->Consume(o, w, id, t);
  }
  void Delete(std::string_view o, const api::WorkflowID& w, std::string_view id) override { inner_->Delete(o, w, id); }
  Result<PrivateValue> Get(std::string_view o, const api::WorkflowID& w, std::string_view id, const Time& t) override {
    return inner_->Get(o, w, id, t);
  }
  Result<void> InvalidateWorkflowExcept(std::string_view o, const api::WorkflowID& w,
                                        const std::vector<std::string>& keep) override {
    return inner_->InvalidateWorkflowExcept(o, w, keep);
  }
  Result<void> Put(std::string_view o, const api::WorkflowID& w, std::string_view id, PrivateValue v,
                   const Time& t) override {
    if (full && id.starts_with("media:")) return Error::New("vault full");
    return inner_->Put(o, w, id, std::move(v), t);
  }
  Result<void> PutWithoutExpiry(std::string_view o, const api::WorkflowID& w, std::string_view id,
                                PrivateValue v) override {
    return inner_->PutWithoutExpiry(o, w, id, std::move(v));
  }

  bool full = false;

 private:
  std::shared_ptr<PrivateResourceStore> inner_;
};

// Every line logged, with its level.
class InventoryLog final : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.push_back((level == api::LogLevel::kDebug ? "debug " : "other ") + std::string(message));
  }
  bool Has(std::string_view line) {
    std::lock_guard lock(mu_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class MediaCaptureTest : public DupeStageTest {
 protected:
  // A workflow checked for AAA (3 screenshots) and BBB (5) under a module with `builder`.
  void Start(std::shared_ptr<MediaArtifactBuilder> builder) {
    std::vector<Option> options = {WithClock(clock_), WithIDGenerator(std::make_shared<testing::SequentialIDs>()),
                                   WithDupeAssessmentBuilder(std::make_shared<ScriptedDupeBuilder>()),
                                   WithLogger(log_)};
    if (builder) options.push_back(WithMediaArtifactBuilder(builder));
    auto module = Module::New(repo_, store_, preparer_, options);
    ASSERT_TRUE(module) << module.error().message();
    module_ = std::move(*module);
    id_ = Seed(*module_, [](State& s) {
      ProjectionsOf(s).Projections[0].Artifacts.ScreenshotCount = 3;
      ProjectionsOf(s).Projections[1].Artifacts.ScreenshotCount = 5;
    });
    auto checked = Check(*module_, id_);
    ASSERT_TRUE(checked) << checked.error().message();
  }

  Result<api::ReleaseWorkflowCurrent> Capture(api::MediaCaptureInstructions instructions = {}) {
    CaptureMediaCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Stored(id_).Workflow.Revision;
    command.Instructions = std::move(instructions);
    command.IdempotencyKey = "capture-" + std::to_string(++captures_);
    return module_->Execute(ctx_, kOwner, command);
  }

  // Changes the stored state by hand, one revision on.
  void Change(const std::function<void(State&)>& change) {
    State s = Stored(id_);
    change(s);
    s.Workflow.Revision += 1;
    Overwrite(s);
  }

  Result<PrivateValue> Retained(const api::MediaArtifactSetID& media) {
    return private_->Get(kOwner, id_, "media:" + media.str(), clock_->Now());
  }

  std::shared_ptr<MediaFullStore> store_ = std::make_shared<MediaFullStore>(private_);
  std::shared_ptr<InventoryLog> log_ = std::make_shared<InventoryLog>();
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
  int captures_ = 0;
};

inline api::MediaCaptureInstructions Purpose(std::string purpose) {
  api::MediaCaptureInstructions i;
  i.Purpose = api::ScreenshotPurpose(std::move(purpose));
  return i;
}

}  // namespace strev::releaseworkflow::media_capture_testing
