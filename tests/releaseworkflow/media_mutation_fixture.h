// What the media mutation and image hosting tests share: a workflow whose duplicate check ran
// through the engine on a real database file (trackers AAA and BBB), a media set published
// over it with tagged retained media, and a scripted media mutator that also brackets its
// uploads as external effects through the context's reporter, as the media builder does.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/external_effects.h"
#include "api/failure.h"
#include "base/crypto.h"
#include "base/strings.h"
#include "duplicate_stage_fixture.h"
#include "json/codec.h"
#include "json/writer.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/image_hosting_stage.h"
#include "releaseworkflow/media_mutations.h"
#include "releaseworkflow/media_publication.h"

namespace strev::releaseworkflow::media_mutation_testing {

using namespace dupe_stage_testing;
using testing::kOwner;

// Retained media the tests recognise by tag; deleting artifacts makes a new one tagged
// "<tag>-", or fails while `fail_delete` is set.
struct TaggedMedia final : RetainedMediaResource {
  explicit TaggedMedia(std::string tag) : tag(std::move(tag)) {}
  Result<std::shared_ptr<RetainedMediaResource>> DeleteArtifacts(
      Context&, const api::MediaArtifactSet&, const std::vector<api::PublicResourceID>& ids) override {
    deleted.push_back(ids);
    if (fail_delete) return Errorf("image files locked");
    return std::make_shared<TaggedMedia>(tag + "-");
  }
  std::string tag;
  bool fail_delete = false;
  std::vector<std::vector<api::PublicResourceID>> deleted;
};

inline std::string MediaTag(const Result<PrivateValue>& value) {
  if (!value) return "error: " + value.error().message();
  auto* tagged = dynamic_cast<TaggedMedia*>(value->get());
  return tagged ? tagged->tag : "untagged";
}

// The media requirements fingerprint as the media builder computes it: canonical JSON of one
// {TrackerID, Artifacts} record per projection, in order.
inline api::WorkflowFingerprint RequirementsOf(const std::vector<api::TrackerReleaseProjection>& projections) {
  json::Writer writer;
  writer.BeginArray();
  for (const auto& p : projections) {
    writer.BeginObject();
    writer.Key("TrackerID");
    json::Encode(writer, p.TrackerID);
    writer.Key("Artifacts");
    json::Encode(writer, p.Artifacts);
    writer.EndObject();
  }
  writer.EndArray();
  return api::WorkflowFingerprint(Sha256Hex(*writer.Take()));
}

inline api::MediaArtifact Artifact(std::string id, api::MediaArtifactKind kind, bool selected = true,
                                   api::ScreenshotPurpose purpose = api::ScreenshotPurposeFinal) {
  api::MediaArtifact a;
  a.ID = api::PublicResourceID(std::move(id));
  a.Kind = std::move(kind);
  a.Purpose = std::move(purpose);
  a.Selected = selected;
  a.Width = 1920;
  a.Height = 1080;
  return a;
}

inline api::MediaArtifact HostedCopy(const std::string& source, const std::string& host = "imgbox",
                                     api::ScreenshotPurpose purpose = api::ScreenshotPurposeFinal) {
  api::MediaArtifact a = Artifact("h-" + source + "-" + host, api::MediaArtifactHostedImage, true, std::move(purpose));
  a.Source = source;
  a.Host = host;
  a.URL = "https://" + host + ".example/" + source + ".png";
  return a;
}

// A media builder offering only the mutator. Each method records its call and answers what
// its script says; the default upload hosts every named image on the host (or "imgbox") for
// every projected tracker, inside one "image_hosting" effect.
class ScriptedMutator final : public MediaArtifactBuilder, public MediaArtifactMutator {
 public:
  struct UploadCall {
    api::ReleaseRef release;
    std::vector<api::TrackerID> trackers;
    api::MediaArtifactSet media;
    std::vector<api::PublicResourceID> ids;
    std::string host;
    bool retry = false;
    std::optional<std::string> preferred;
  };
  struct AttachCall {
    api::ReleaseRef release;
    std::vector<api::TrackerID> trackers;
    std::optional<api::MediaArtifactSet> current;
    PrivateValue retained;
    std::vector<StagedMediaAttachment> staged;
  };

  Result<MutatedMedia> Attach(Context&, const api::ReleaseRef& release,
                              const api::TrackerReleaseProjectionSet& projections,
                              const std::optional<api::MediaArtifactSet>& current, const PrivateValue& retained,
                              const std::vector<StagedMediaAttachment>& attachments, const Time&) override {
    attaches.push_back(AttachCall{release, TrackersOf(projections), current, retained, attachments});
    if (attach_error) return *attach_error;
    api::MediaArtifactSet media;
    if (current) {
      media = *current;
    } else {
      media.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'c'));
      media.RequirementsFingerprint = RequirementsOf(projections.Projections);
    }
    for (const auto& staged : attachments) {
      api::MediaArtifact a = Artifact(
          "att-" + staged.Attachment.Resource.ID.str() + "-" + std::to_string(attaches.size()), staged.Attachment.Kind);
      a.Order = staged.Attachment.Order;
      a.SizeBytes = static_cast<int64_t>(staged.Content.Bytes.size());
      media.Artifacts.push_back(a);
    }
    if (attach_tweak) attach_tweak(media);
    return MutatedMedia{media, std::make_shared<TaggedMedia>("attached")};
  }

  Result<HostedMedia> UploadImages(Context& ctx, const api::ReleaseRef& release,
                                   const api::TrackerReleaseProjectionSet& projections,
                                   const api::MediaArtifactSet& media, const PrivateValue&,
                                   const std::vector<api::PublicResourceID>& ids, std::string_view host, bool retry,
                                   const std::optional<std::string>& preferred, const Time&) override {
    uploads.push_back(UploadCall{release, TrackersOf(projections), media, ids, std::string(host), retry, preferred});
    if (upload_error) return *upload_error;
    api::WorkflowExternalEffect effect;
    effect.Kind = api::EffectKindImageHosting;
    effect.ScopeID = workflowImageHostingEffectScope(host, projections);
    effect.SemanticFingerprint = api::WorkflowFingerprint(std::string(64, '0' + static_cast<char>(uploads.size() % 10)));
    auto receipt = api::BeginWorkflowExternalEffect(ctx, effect);
    if (!receipt) {
      if (!api::OutcomeUnknownReceipt(receipt.error())) return receipt.error();
      api::OperationFailure failure{api::FailureUnknownSubmissionOutcome, api::OperationKindImageHosting, {}, {},
                                    "Image hosting may have succeeded before interruption. Verify hosted assets "
                                    "before retrying.",
                                    api::RecoveryConfirm};
      return api::NewOperationError(failure, receipt.error());
    }
    HostedMedia hosted;
    hosted.Media = media;
    const std::string on = TrimSpace(host).empty() ? "imgbox" : strev::ToLower(TrimSpace(host));
    api::HostedImageAttempt attempt;
    attempt.ID = api::PublicResourceID("host_" + std::to_string(uploads.size()));
    attempt.Host = on;
    attempt.UsageScope = "global";
    attempt.TrackerIDs = TrackersOf(projections);
    attempt.Status = api::StageStatusCompleted;
    attempt.ArtifactIDs = ids;
    for (const auto& id : ids) {
      api::MediaArtifact copy = HostedCopy(id.str(), on);
      hosted.Media.Artifacts.push_back(copy);
      attempt.Results.push_back(copy);
    }
    hosted.Attempts.push_back(attempt);
    hosted.Retained = std::make_shared<TaggedMedia>("hosted");
    if (auto done = api::CompleteWorkflowExternalEffect(ctx, *receipt, true); !done) return done.error();
    return hosted;
  }

  Result<MutatedMedia> RemoveHostedImages(Context&, const api::ReleaseRef&, const api::MediaArtifactSet& media,
                                          const PrivateValue&, const std::vector<api::PublicResourceID>& ids,
                                          const Time&) override {
    removals.push_back(ids);
    if (remove_error) return *remove_error;
    MutatedMedia out{media, std::make_shared<TaggedMedia>("removed")};
    std::erase_if(out.Media.Artifacts, [&](const api::MediaArtifact& a) {
      return std::find(ids.begin(), ids.end(), a.ID) != ids.end();
    });
    return out;
  }

  static std::vector<api::TrackerID> TrackersOf(const api::TrackerReleaseProjectionSet& set) {
    std::vector<api::TrackerID> ids;
    for (const auto& p : set.Projections) ids.push_back(p.TrackerID);
    return ids;
  }

  std::vector<UploadCall> uploads;
  std::vector<AttachCall> attaches;
  std::vector<std::vector<api::PublicResourceID>> removals;
  std::optional<Error> upload_error;
  std::optional<Error> attach_error;
  std::optional<Error> remove_error;
  std::function<void(api::MediaArtifactSet&)> attach_tweak;
};

// A media builder without the mutator.
class PlainMediaBuilder final : public MediaArtifactBuilder {};

class MediaMutationTest : public DupeStageTest {
 protected:
  void SetUp() override { StartWith(mutator_); }

  // A module with `builder` over a freshly checked workflow (AAA needs 2 screenshots, BBB 1).
  void StartWith(std::shared_ptr<MediaArtifactBuilder> builder) {
    std::vector<Option> options = {WithDupeAssessmentBuilder(std::make_shared<ScriptedDupeBuilder>())};
    if (builder) options.push_back(WithMediaArtifactBuilder(std::move(builder)));
    module_ = NewModule(std::move(options));
    id_ = Seed(*module_, [](State& s) {
      ProjectionsOf(s).Projections[0].Artifacts.ScreenshotCount = 2;
      ProjectionsOf(s).Projections[1].Artifacts.ScreenshotCount = 1;
    });
    auto checked = Check(*module_, id_);
    ASSERT_TRUE(checked) << checked.error().message();
  }

  // The default set: screenshots A, B, C and D (D deselected), with automatic selection on.
  static std::vector<api::MediaArtifact> DefaultArtifacts() {
    return {Artifact("A", api::MediaArtifactScreenshot), Artifact("B", api::MediaArtifactScreenshot),
            Artifact("C", api::MediaArtifactScreenshot), Artifact("D", api::MediaArtifactScreenshot, false)};
  }

  // Publishes a set of `artifacts` (changed by `change`) as the workflow's current media, with
  // retained media tagged "captured"; returns the stored set.
  api::MediaArtifactSet PublishSet(std::vector<api::MediaArtifact> artifacts = DefaultArtifacts(),
                                   const std::function<void(api::MediaArtifactSet&)>& change = {}) {
    State s = Stored(id_);
    s.Workflow.Revision += 1;
    api::MediaArtifactSet media;
    media.AutomaticScreenshotSelection = true;
    media.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'c'));
    media.RequirementsFingerprint = RequirementsOf(s.Projections.at(kProjectionsID).Projections);
    media.Artifacts = std::move(artifacts);
    if (change) change(media);
    StageCall call{*module_, ctx_, kOwner, s, s.Workflow.Revision, clock_->Now()};
    auto published = publishMediaMutation(call, media, captured_);
    EXPECT_TRUE(published) << published.error().message();
    Overwrite(s);
    return s.Media.at(s.Workflow.Media->ID);
  }

  api::MediaArtifactSetRef CurrentRef() { return *Stored(id_).Workflow.Media; }
  api::MediaArtifactSet Current() {
    const State s = Stored(id_);
    return s.Media.at(s.Workflow.Media->ID);
  }
  Result<PrivateValue> Retained(const api::MediaArtifactSetID& id) {
    return private_->Get(kOwner, id_, "media:" + id.str(), clock_->Now());
  }

  // Runs `command` for the workflow at its stored revision under a fresh key.
  template <class C>
  Result<api::ReleaseWorkflowCurrent> Run(C command) {
    command.WorkflowID = id_;
    command.ExpectedRevision = Stored(id_).Workflow.Revision;
    command.IdempotencyKey = "key-" + std::to_string(++keys_);
    return module_->execute(ctx_, kOwner, Mutation(std::move(command)));
  }

  template <class C>
  C On(std::vector<std::string> ids) {
    C command;
    command.Media = CurrentRef();
    for (auto& id : ids) command.ArtifactIDs.emplace_back(std::move(id));
    return command;
  }

  std::shared_ptr<ScriptedMutator> mutator_ = std::make_shared<ScriptedMutator>();
  std::shared_ptr<TaggedMedia> captured_ = std::make_shared<TaggedMedia>("captured");
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
  int keys_ = 0;
};

// Hosted for both trackers: two final screenshots with a hosted copy each, enough for AAA's
// two screenshots and BBB's one.
inline void HostedForBoth(api::MediaArtifactSet& m) {
  api::HostedImageAttempt attempt;
  attempt.ID = api::PublicResourceID("host_1");
  attempt.Host = "imgbox";
  attempt.UsageScope = "global";
  attempt.TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("BBB")};
  attempt.Status = api::StageStatusCompleted;
  attempt.Results = {HostedCopy("A"), HostedCopy("B")};
  m.HostAttempts = {attempt};
  m.Artifacts.push_back(HostedCopy("A"));
  m.Artifacts.push_back(HostedCopy("B"));
  m.ImageRequirementsPrepared = true;
}

// The ids of the set's selected artifacts, in set order.
inline std::vector<std::string> SelectedIDs(const api::MediaArtifactSet& media) {
  std::vector<std::string> ids;
  for (const auto& a : media.Artifacts) {
    if (a.Selected) ids.push_back(a.ID.str());
  }
  return ids;
}

}  // namespace strev::releaseworkflow::media_mutation_testing
