// The media mutations through the engine on a real database file: selection, reordering,
// deletion, attachment of staged images and the planner's persisted-status refresh; what each
// changes in the published set, where the retained media goes, and refusals that leave the
// stored row byte for byte as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media_mutation_fixture.h"
#include "releaseworkflow/media_reads.h"

namespace strev::releaseworkflow {
namespace media_mutations_test {

using namespace media_mutation_testing;

std::map<std::string, int64_t> Orders(const api::MediaArtifactSet& media) {
  std::map<std::string, int64_t> orders;
  for (const auto& a : media.Artifacts) orders[a.ID.str()] = a.Order;
  return orders;
}
std::vector<std::string> IDs(const api::MediaArtifactSet& media) {
  std::vector<std::string> ids;
  for (const auto& a : media.Artifacts) ids.push_back(a.ID.str());
  return ids;
}

using MediaMutationsTest = MediaMutationTest;

TEST_F(MediaMutationsTest, ReorderingPutsTheNamedFirstSelectedAndTheRestAfterInListOrder) {
  struct Case {
    std::vector<std::string> named;
    std::map<std::string, int64_t> orders;
    std::vector<std::string> selected;
  };
  const std::vector<Case> cases = {
      {{"C", "A"}, {{"A", 1}, {"B", 2}, {"C", 0}, {"D", 3}}, {"A", "B", "C"}},
      {{"D"}, {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 0}}, {"A", "B", "C", "D"}},
      {{"B", "D", "C", "A"}, {{"A", 3}, {"B", 0}, {"C", 2}, {"D", 1}}, {"A", "B", "C", "D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.named));
    // Earlier orders count for nothing; a skipped hosting stays skipped.
    const api::MediaArtifactSet before = PublishSet(DefaultArtifacts(), [](api::MediaArtifactSet& m) {
      for (size_t i = 0; i < m.Artifacts.size(); ++i) m.Artifacts[i].Order = 9 - static_cast<int64_t>(i);
      m.ImageRequirementsPrepared = true;
      m.ImageHostUploadSkipped = true;
    });
    auto got = Run(On<ReorderMediaArtifactsCommand>(c.named));
    ASSERT_TRUE(got) << got.error().message();
    const api::MediaArtifactSet media = Current();
    EXPECT_NE(media.ID, before.ID);
    EXPECT_EQ(Orders(media), c.orders);
    EXPECT_EQ(IDs(media), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(SelectedIDs(media), c.selected);
    EXPECT_FALSE(media.AutomaticScreenshotSelection);
    EXPECT_FALSE(media.ImageRequirementsPrepared);
    EXPECT_TRUE(media.ImageHostUploadSkipped);
    EXPECT_EQ(MediaTag(Retained(media.ID)), "captured");
  }
}

// Which named artifacts switch the automatic screenshot choice off, for the three commands
// that apply the rule.
TEST_F(MediaMutationsTest, OnlyNamingAScreenshotOrAFinalHostedImageEndsTheAutomaticChoice) {
  const std::vector<api::MediaArtifact> artifacts = {
      Artifact("A", api::MediaArtifactScreenshot), Artifact("B", api::MediaArtifactScreenshot),
      Artifact("M", api::MediaArtifactDVDMenu),    HostedCopy("A", "imgbox", api::ScreenshotPurposeFinal),
      HostedCopy("B", "imgbox", api::ScreenshotPurpose("preview")),
      HostedCopy("A", "ptpimg", api::ScreenshotPurpose("")),
  };
  struct Case {
    std::string command;
    std::vector<std::string> named;
    bool preserve;
    bool automatic;
  };
  const std::vector<Case> cases = {
      {"select", {"M"}, false, true},
      {"select", {"A"}, false, false},
      {"select", {"A"}, true, true},
      {"select", {"h-B-imgbox"}, false, true},
      {"select", {"h-A-ptpimg"}, false, false},
      {"select", {"h-A-imgbox"}, false, false},
      {"reorder", {"M"}, false, true},
      {"reorder", {"M", "B"}, false, false},
      {"delete", {"h-B-imgbox"}, false, true},
      {"delete", {"h-A-ptpimg"}, false, false},
      {"delete", {"M"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + ::testing::PrintToString(c.named) + (c.preserve ? " preserved" : ""));
    PublishSet(artifacts);
    Result<api::ReleaseWorkflowCurrent> got = Error::New("unset");
    if (c.command == "select") {
      auto command = On<SetMediaSelectionCommand>(c.named);
      command.Selected = true;
      command.PreserveAutomaticScreenshotSelection = c.preserve;
      got = Run(command);
    } else if (c.command == "reorder") {
      got = Run(On<ReorderMediaArtifactsCommand>(c.named));
    } else {
      got = Run(On<DeleteMediaArtifactsCommand>(c.named));
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(Current().AutomaticScreenshotSelection, c.automatic);
  }
}

TEST_F(MediaMutationsTest, SelectionSetsTheNamedArtifactsOfAnyKindAndClearsBothHostingFlags) {
  PublishSet({Artifact("A", api::MediaArtifactScreenshot), Artifact("M", api::MediaArtifactDVDMenu),
              HostedCopy("A")},
             [](api::MediaArtifactSet& m) {
               m.ImageRequirementsPrepared = true;
               m.ImageHostUploadSkipped = true;
             });
  auto command = On<SetMediaSelectionCommand>({"M", "h-A-imgbox"});
  command.Selected = false;
  auto got = Run(command);
  ASSERT_TRUE(got) << got.error().message();
  const api::MediaArtifactSet media = Current();
  EXPECT_EQ(SelectedIDs(media), (std::vector<std::string>{"A"}));
  EXPECT_FALSE(media.ImageRequirementsPrepared);
  EXPECT_FALSE(media.ImageHostUploadSkipped);
  // AAA needs two screenshots: the set is blocked on the media requirement.
  EXPECT_EQ(media.Status, api::StageStatusBlocked);
  ASSERT_EQ(media.RequiredActions.size(), 1u);
  EXPECT_EQ(media.RequiredActions[0].Kind, api::RequiredActionProvideTrackerInput);
}

TEST_F(MediaMutationsTest, DeletionTakesTheHostedCopiesAlongAndRetainsTheSmallerMedia) {
  PublishSet(
      {Artifact("A", api::MediaArtifactScreenshot), Artifact("B", api::MediaArtifactScreenshot),
       Artifact("C", api::MediaArtifactScreenshot), HostedCopy("A"), HostedCopy("A", "ptpimg"), HostedCopy("B")},
      [](api::MediaArtifactSet& m) {
        api::HostedImageAttempt attempt;
        attempt.ID = api::PublicResourceID("host_1");
        attempt.Host = "imgbox";
        attempt.Status = api::StageStatusCompleted;
        attempt.ArtifactIDs = {api::PublicResourceID("A"), api::PublicResourceID("B")};
        m.HostAttempts = {attempt};
        m.ImageRequirementsPrepared = true;
        m.ImageHostUploadSkipped = true;
      });
  auto got = Run(On<DeleteMediaArtifactsCommand>({"A"}));
  ASSERT_TRUE(got) << got.error().message();
  const api::MediaArtifactSet media = Current();
  EXPECT_EQ(IDs(media), (std::vector<std::string>{"B", "C", "h-B-imgbox"}));
  ASSERT_EQ(media.HostAttempts.size(), 1u);
  EXPECT_EQ(media.HostAttempts[0].ID.str(), "host_1");
  EXPECT_FALSE(media.AutomaticScreenshotSelection);
  EXPECT_FALSE(media.ImageRequirementsPrepared);
  EXPECT_FALSE(media.ImageHostUploadSkipped);
  ASSERT_EQ(captured_->deleted.size(), 1u);
  EXPECT_EQ(captured_->deleted[0], (std::vector<api::PublicResourceID>{api::PublicResourceID("A")}));
  EXPECT_EQ(MediaTag(Retained(media.ID)), "captured-");
}

// Every refusal of the three commands sharing the current-set check, and the deletion's own,
// leaves the stored row and the retained media exactly as they were.
TEST_F(MediaMutationsTest, RefusalsLeaveTheStoredRowByteIdentical) {
  const std::string invalid = "release workflow invalid transition: ";
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    std::function<void(api::MediaArtifactSetRef&)> arrange;
    std::string message;
    bool invalid_transition;
  };
  const auto none = [](api::MediaArtifactSetRef&) {};
  const std::vector<Case> cases = {
      {"stale revision", {"A"}, [](auto& ref) { ref.Revision -= 1; }, invalid + "media revision is stale",
       true},
      {"another set", {"A"}, [](auto& ref) { ref.ID = api::MediaArtifactSetID("media_other"); },
       invalid + "media revision is stale", true},
      {"no ids", {}, none, invalid + "at least one media artifact is required", true},
      {"empty id before an unknown one", {"A", "", "Z"}, none, invalid + "media artifact id is required", true},
      {"repeated id", {"A", "B", "A"}, none, invalid + "duplicate media artifact id", true},
      {"unknown id", {"A", "Z"}, none, invalid + "media artifact is unavailable", true},
      {"retained media gone",
       {"A"},
       [this](auto& ref) { private_->Delete(kOwner, id_, "media:" + ref.ID.str()); },
       "release workflow load media mutation resource: release workflow private resource unavailable",
       false},
      {"retained media of another kind",
       {"A"},
       [this](auto& ref) {
         ASSERT_TRUE(private_->PutWithoutExpiry(kOwner, id_, "media:" + ref.ID.str(),
                                                std::make_shared<TaggedEvidence>("not media")));
       },
       "release workflow private resource unavailable", false},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"select", "reorder", "delete"}) {
      SCOPED_TRACE(c.name + " / " + command);
      PublishSet();
      api::MediaArtifactSetRef ref = CurrentRef();
      c.arrange(ref);
      const std::string row = Row(id_);
      const std::string retained = MediaTag(Retained(ref.ID));
      Result<api::ReleaseWorkflowCurrent> got = Error::New("unset");
      if (command == "select") {
        auto cmd = On<SetMediaSelectionCommand>(c.ids);
        cmd.Media = ref;
        got = Run(cmd);
      } else if (command == "reorder") {
        auto cmd = On<ReorderMediaArtifactsCommand>(c.ids);
        cmd.Media = ref;
        got = Run(cmd);
      } else {
        auto cmd = On<DeleteMediaArtifactsCommand>(c.ids);
        cmd.Media = ref;
        got = Run(cmd);
      }
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.message);
      EXPECT_EQ(got.error().Is(ErrInvalidTransition), c.invalid_transition);
      EXPECT_EQ(Row(id_), row);
      EXPECT_EQ(MediaTag(Retained(ref.ID)), retained);
    }
  }

  PublishSet();
  captured_->fail_delete = true;
  const std::string row = Row(id_);
  auto got = Run(On<DeleteMediaArtifactsCommand>({"B"}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow delete media artifacts: image files locked");
  EXPECT_EQ(Row(id_), row);
}

TEST_F(MediaMutationsTest, RetainedMediaThatCannotDeleteRefusesTheDeletion) {
  class ReadOnlyMedia final : public RetainedMediaResource {};
  State s = Stored(id_);
  s.Workflow.Revision += 1;
  api::MediaArtifactSet media;
  media.CaptureFingerprint = api::WorkflowFingerprint(std::string(64, 'c'));
  media.RequirementsFingerprint = RequirementsOf(s.Projections.at(kProjectionsID).Projections);
  media.Artifacts = DefaultArtifacts();
  StageCall call{*module_, ctx_, kOwner, s, s.Workflow.Revision, clock_->Now()};
  ASSERT_TRUE(publishMediaMutation(call, media, std::make_shared<ReadOnlyMedia>()));
  Overwrite(s);
  const std::string row = Row(id_);
  auto got = Run(On<DeleteMediaArtifactsCommand>({"A"}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow delete media artifacts: release workflow private resource unavailable");
  EXPECT_EQ(Row(id_), row);
}

// A command whose context has ended is refused before anything is read or changed.
TEST_F(MediaMutationsTest, AnEndedContextIsRefusedByTheSharedChecks) {
  PublishSet();
  Context ended = ctx_.WithCancel();
  ended.Cancel();
  State s = Stored(id_);
  const State before = s;
  StageCall call{*module_, ended, kOwner, s, s.Workflow.Revision + 1, clock_->Now()};
  auto mutated = currentMutableMedia(call, *s.Workflow.Media, {api::PublicResourceID("A")});
  ASSERT_FALSE(mutated);
  EXPECT_TRUE(mutated.error().message().starts_with("release workflow mutate media: ")) << mutated.error().message();
  auto extended = mediaExtensionContext(call, s.Workflow.Media);
  ASSERT_FALSE(extended);
  EXPECT_TRUE(extended.error().message().starts_with("release workflow media extension: "))
      << extended.error().message();
  EXPECT_TRUE(s == before);
}

// ---- attachment ----

class MediaAttachTest : public MediaMutationTest {
 protected:
  // Stages `bytes` under "staged-media:<id>" for an hour.
  void Stage(const std::string& id, std::string bytes = "\x89PNG....") {
    ASSERT_TRUE(private_->Put(kOwner, id_, "staged-media:" + id,
                              std::make_shared<StagedMediaResource>(StagedMediaContent{id + ".png", bytes, "image/png"}),
                              clock_->Now().Add(kStagedMediaRetention)));
  }
  static api::MediaAttachment Attachment(const std::string& id, api::MediaArtifactKind kind = api::MediaArtifactScreenshot) {
    api::MediaAttachment a;
    a.Resource.ID = api::WorkflowResourceID(id);
    a.Resource.ContentType = "image/png";
    a.Kind = std::move(kind);
    a.Purpose = api::ScreenshotPurposeFinal;
    return a;
  }
  AttachMediaArtifactsCommand Attach(std::vector<api::MediaAttachment> attachments, bool with_media = true) {
    AttachMediaArtifactsCommand command;
    if (with_media) command.Media = CurrentRef();
    command.Attachments = std::move(attachments);
    return command;
  }
};

TEST_F(MediaAttachTest, AttachingToTheCurrentSetHandsTheStagedImagesToTheMutator) {
  const api::MediaArtifactSet before = PublishSet(DefaultArtifacts(), [](api::MediaArtifactSet& m) {
    m.ImageRequirementsPrepared = true;
    m.ImageHostUploadSkipped = true;
  });
  Stage("r1", "one");
  Stage("r2", "two");
  auto got = Run(Attach({Attachment("r1"), Attachment("r2", api::MediaArtifactDVDMenu)}));
  ASSERT_TRUE(got) << got.error().message();

  ASSERT_EQ(mutator_->attaches.size(), 1u);
  const auto& call = mutator_->attaches[0];
  EXPECT_EQ(call.release, kReleaseRef);
  EXPECT_EQ(call.trackers, (std::vector<api::TrackerID>{api::TrackerID("AAA"), api::TrackerID("BBB")}));
  ASSERT_TRUE(call.current);
  EXPECT_EQ(call.current->ID, before.ID);
  EXPECT_EQ(call.retained.get(), captured_.get());
  ASSERT_EQ(call.staged.size(), 2u);
  EXPECT_EQ(call.staged[0].Content.Bytes, "one");
  EXPECT_EQ(call.staged[1].Attachment.Kind, api::MediaArtifactDVDMenu);

  const api::MediaArtifactSet media = Current();
  EXPECT_EQ(IDs(media), (std::vector<std::string>{"A", "B", "C", "D", "att-r1-1", "att-r2-1"}));
  EXPECT_FALSE(media.AutomaticScreenshotSelection) << "a screenshot was attached";
  EXPECT_FALSE(media.ImageRequirementsPrepared);
  EXPECT_FALSE(media.ImageHostUploadSkipped);
  EXPECT_EQ(media.Status, api::StageStatusCompleted);
  EXPECT_EQ(MediaTag(Retained(media.ID)), "attached");

  // The staged images were read, not consumed: they attach again while they live.
  auto again = Run(Attach({Attachment("r1")}));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(mutator_->attaches[1].staged[0].Content.Bytes, "one");
}

TEST_F(MediaAttachTest, TheAutomaticChoiceIsKeptUnlessAScreenshotIsAttached) {
  struct Case {
    std::string name;
    bool with_set;
    bool set_automatic;
    api::MediaArtifactKind kind;
    bool want;
  };
  const std::vector<Case> cases = {
      {"menus onto an automatic set", true, true, api::MediaArtifactDVDMenu, true},
      {"menus onto a manual set", true, false, api::MediaArtifactDVDMenu, false},
      {"menus without a set", false, false, api::MediaArtifactDVDMenu, false},
      {"a screenshot onto an automatic set", true, true, api::MediaArtifactScreenshot, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartWith(mutator_);
    if (c.with_set) {
      PublishSet(DefaultArtifacts(), [&](api::MediaArtifactSet& m) { m.AutomaticScreenshotSelection = c.set_automatic; });
    }
    Stage("r1");
    auto got = Run(Attach({Attachment("r1", c.kind)}, c.with_set));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(Current().AutomaticScreenshotSelection, c.want);
  }
}

TEST_F(MediaAttachTest, RefusalsLeaveTheStoredRowByteIdentical) {
  const std::string invalid = "release workflow invalid transition: ";
  struct Case {
    std::string name;
    std::function<void(AttachMediaArtifactsCommand&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no attachments", [](auto& c) { c.Attachments.clear(); },
       invalid + "at least one media attachment is required"},
      {"no media reference while a set exists", [](auto& c) { c.Media.reset(); },
       invalid + "media revision is stale"},
      {"an empty staged id", [](auto& c) { c.Attachments.push_back(Attachment("")); },
       invalid + "staged media resource is required"},
      {"a repeated staged id", [](auto& c) { c.Attachments.push_back(Attachment("r1")); },
       invalid + "duplicate staged media resource"},
      {"never staged", [](auto& c) { c.Attachments = {Attachment("r9")}; },
       "release workflow load staged media: release workflow private resource unavailable"},
      {"staged value of another kind",
       [this](auto&) {
         ASSERT_TRUE(private_->PutWithoutExpiry(kOwner, id_, "staged-media:r1",
                                                std::make_shared<TaggedEvidence>("not an image")));
       },
       "release workflow private resource unavailable"},
      {"the mutator fails", [this](auto&) { mutator_->attach_error = Errorf("disk full"); },
       "release workflow attach media artifacts: disk full"},
      {"a set built for other requirements",
       [this](auto&) {
         mutator_->attach_tweak = [](api::MediaArtifactSet& m) {
           m.RequirementsFingerprint = api::WorkflowFingerprint(std::string(64, 'e'));
         };
       },
       "release workflow media mutation: requirements fingerprint mismatch"},
      {"duplicate assessment expired", [this](auto&) { clock_->Advance(std::chrono::hours(1)); },
       invalid + "media dependencies are stale or unresolved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mutator_->attach_error.reset();
    mutator_->attach_tweak = nullptr;
    StartWith(mutator_);
    PublishSet();
    Stage("r1");
    auto command = Attach({Attachment("r1")});
    c.arrange(command);
    const std::string row = Row(id_);
    auto got = Run(command);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_EQ(Row(id_), row);
  }

  // A reference on a workflow without media is stale too.
  StartWith(mutator_);
  Stage("r1");
  auto command = Attach({Attachment("r1")}, false);
  command.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_x"), 1};
  auto got = Run(command);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), invalid + "media revision is stale");

  StartWith(std::make_shared<PlainMediaBuilder>());
  PublishSet();
  Stage("r1");
  const std::string row = Row(id_);
  got = Run(Attach({Attachment("r1")}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), invalid + "media attachment service is unavailable");
  EXPECT_EQ(Row(id_), row);
}

// A tracker that may not go on (its duplicate result is pending) makes the downstream
// requirements differ from those of the whole projection set.
TEST_F(MediaAttachTest, ASetBuiltForTheDownstreamTrackersOnlyIsRefusedWhenATrackerIsHeldBack) {
  auto dupes = std::make_shared<ScriptedDupeBuilder>();
  dupes->script = [](const api::TrackerReleaseProjectionSet& projections, const Time& now,
                     const DuplicateAssessmentReuse*) -> Result<BuiltDupeAssessment> {
    BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(projections, now);
    MakePending(built.Assessment.Results[1]);
    return built;
  };
  module_ = NewModule({WithDupeAssessmentBuilder(dupes), WithMediaArtifactBuilder(mutator_)});
  id_ = Seed(*module_, [](State& s) { ProjectionsOf(s).Projections[0].Artifacts.ScreenshotCount = 2; });
  auto checked = Check(*module_, id_);
  ASSERT_TRUE(checked) << checked.error().message();
  Stage("r1");
  const std::string row = Row(id_);
  auto got = Run(Attach({Attachment("r1")}, false));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow media mutation: requirements fingerprint mismatch");
  ASSERT_EQ(mutator_->attaches.size(), 1u);
  EXPECT_EQ(mutator_->attaches[0].trackers, (std::vector<api::TrackerID>{api::TrackerID("AAA")}));
  EXPECT_EQ(Row(id_), row);
}

// ---- persisted-status refresh ----

TEST_F(MediaMutationsTest, ThePersistedRefreshPublishesOnlyASetThatHasBecomeComplete) {
  const auto hosted = HostedForBoth;

  struct Case {
    std::string name;
    std::function<void(api::MediaArtifactSet&)> change;
    bool blocked_by_hand;
    std::string message;  // empty: published "completed"
  };
  const std::string invalid = "release workflow invalid transition: ";
  const std::vector<Case> cases = {
      {"blocked, now sufficiently hosted", hosted, true, ""},
      {"already completed", hosted, false, invalid + "persisted media is not eligible for readiness refresh"},
      {"blocked without prepared hosting",
       [&](api::MediaArtifactSet& m) {
         hosted(m);
         m.ImageRequirementsPrepared = false;
       },
       true, invalid + "persisted media is not eligible for readiness refresh"},
      {"blocked, one hosted copy short",
       [&](api::MediaArtifactSet& m) {
         hosted(m);
         m.HostAttempts[0].Results.pop_back();
       },
       true, invalid + "persisted media requirements remain blocked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PublishSet(DefaultArtifacts(), c.change);
    if (c.blocked_by_hand) {
      // As stored before the hosting became sufficient.
      State s = Stored(id_);
      s.Workflow.Revision += 1;
      s.Media.at(s.Workflow.Media->ID).Status = api::StageStatusBlocked;
      Overwrite(s);
    }
    const api::MediaArtifactSet before = Current();
    const std::string row = Row(id_);
    RefreshPersistedMediaStatusCommand command;
    command.Media = CurrentRef();
    auto got = Run(command);
    if (!c.message.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.message);
      EXPECT_EQ(Row(id_), row);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    const api::MediaArtifactSet media = Current();
    EXPECT_NE(media.ID, before.ID);
    EXPECT_EQ(media.Status, api::StageStatusCompleted);
    EXPECT_TRUE(media.ImageRequirementsPrepared);
    EXPECT_EQ(media.Artifacts, before.Artifacts);
    EXPECT_EQ(MediaTag(Retained(media.ID)), "captured");
  }
}

}  // namespace media_mutations_test
}  // namespace strev::releaseworkflow
