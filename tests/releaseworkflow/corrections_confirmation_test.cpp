// The prepare stage's stops: the playlist choice offered for a Blu-ray source and the blocked
// workflow with its one action.
#include <gtest/gtest.h>

#include <functional>

#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/corrections_confirmation.h"

namespace strev::releaseworkflow {
namespace corrections_confirmation_test {

using testing::EngineTest;

api::PlaylistInfo Playlist(std::string id, std::string disc, std::string name, std::string file) {
  api::PlaylistInfo p;
  p.ID = std::move(id);
  p.DiscID = std::move(disc);
  p.DiscName = std::move(name);
  p.File = std::move(file);
  return p;
}

TEST(PlaylistOptionsTest, AtMostTenPerDiscLabelledByDiscAndFile) {
  std::vector<api::PlaylistInfo> candidates;
  for (int i = 0; i < 12; ++i) {
    candidates.push_back(Playlist(std::to_string(800 + i), "disc-1", "FILM_DISC", fmt::format("{:05}.mpls", 800 + i)));
  }
  auto options = playlistActionOptions(candidates);
  ASSERT_EQ(options.size(), 10u);
  EXPECT_EQ(options.front().Value, "800");
  EXPECT_EQ(options.front().Label, "FILM_DISC \u2014 00800.mpls");
  EXPECT_EQ(options.back().Value, "809");
  ASSERT_TRUE(options.front().Playlist);
  EXPECT_EQ(options.front().Playlist->DiscID, "disc-1");

  // A second disc has its own ten.
  candidates.push_back(Playlist("900", "disc-2", "", "00900.mpls"));
  EXPECT_EQ(playlistActionOptions(candidates).size(), 11u);
}

TEST(PlaylistOptionsTest, CandidatesAreTrimmedAndIncompleteOnesLeftOut) {
  struct Case {
    std::string name;
    api::PlaylistInfo candidate;
    std::optional<std::pair<std::string, std::string>> want;  // value, label
  };
  const std::vector<Case> cases = {
      {"trimmed", Playlist(" 00801 ", " d ", " Disc One ", " 00801.mpls "), {{"00801", "Disc One \u2014 00801.mpls"}}},
      {"no disc name: the file alone", Playlist("1", "d", "  ", "00001.mpls"), {{"1", "00001.mpls"}}},
      {"blank id", Playlist("  ", "d", "Disc", "00002.mpls"), std::nullopt},
      {"blank file", Playlist("3", "d", "Disc", " "), std::nullopt},
  };
  for (const auto& c : cases) {
    auto options = playlistActionOptions({c.candidate});
    if (!c.want) {
      EXPECT_TRUE(options.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(options.size(), 1u) << c.name;
    EXPECT_EQ(options[0].Value, c.want->first) << c.name;
    EXPECT_EQ(options[0].Label, c.want->second) << c.name;
    EXPECT_EQ(options[0].Playlist->ID, c.want->first) << c.name;
  }
  EXPECT_TRUE(playlistActionOptions({}).empty());
}

class BlockTest : public EngineTest {};

TEST_F(BlockTest, ABlockedWorkflowHoldsExactlyItsOneAction) {
  auto module = NewModule();
  State state;
  state.Workflow.Status = api::WorkflowStatusActive;
  state.Workflow.RequiredActions.resize(2);
  state.Workflow.Failures.resize(1);
  ASSERT_TRUE(module->blockForPlaylistSelection(state, 4, clock_->Now(),
                                                playlistActionOptions({Playlist("1", "d", "", "00001.mpls")})));
  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(state.Workflow.RequiredActions.size(), 1u);
  const auto& action = state.Workflow.RequiredActions[0];
  EXPECT_EQ(action.Kind.str(), "select_playlist");
  EXPECT_EQ(action.Status.str(), "pending");
  EXPECT_EQ(action.WorkflowRevision, 4u);
  EXPECT_EQ(action.Prompt, "Select one or more Blu-ray playlists to analyze.");
  EXPECT_EQ(action.Options.size(), 1u);
  EXPECT_TRUE(state.Workflow.Failures.empty());

  state.Corrections = api::ReleaseCorrectionsSnapshot{};
  state.Corrections->Revision = 7;
  state.Corrections->Corrections.StaleContentFields = std::vector<api::CorrectionField>{api::CorrectionField("title")};
  ASSERT_TRUE(module->blockForCorrectionConfirmation(state, 5, clock_->Now(), api::ContentBinding{}));
  ASSERT_EQ(state.Workflow.RequiredActions.size(), 1u);
  const auto& confirm = state.Workflow.RequiredActions[0];
  EXPECT_EQ(confirm.Kind.str(), "confirm_corrections");
  ASSERT_TRUE(confirm.CorrectionConfirmation);
  EXPECT_EQ(confirm.CorrectionConfirmation->Revision, 7u);
  EXPECT_EQ(confirm.CorrectionConfirmation->Fields, state.Corrections->Corrections.StaleContentFields);
  EXPECT_TRUE(confirm.Options.empty());
}

// ---- the life of a correction confirmation ----

const api::ContentBinding kOld{"fp-old", api::CanonicalCategory("movie"), {.TMDBID = 1}};
const api::ContentBinding kNow{"fp-now", api::CanonicalCategory("movie"), {.TMDBID = 2}};
const api::CorrectionField kTitle("metadata.title");
const api::CorrectionField kSeason("release_name.season");
const api::CorrectionField kEpisode("release_name.episode");
const api::CorrectionField kTMDB("identity.tmdb");

api::CorrectionFieldRef Ref(const api::CorrectionField& field) { return api::CorrectionFieldRef{field, ""}; }

// A workflow blocked at revision 6 on corrections revision 3 of "/m/Film": the title is
// stale (bound to the old identity), season, episode and the TMDB id are bound to the
// current one.
class ConfirmationTest : public EngineTest {
 protected:
  State Blocked() {
    State state;
    state.Workflow.Revision = 6;
    api::PrepareInput input;
    input.SourcePath = "/m/Film";
    state.PreparationInput = input;
    api::ReleaseCorrectionsSnapshot corrections;
    corrections.Revision = 3;
    corrections.Corrections.ContentBindings =
        std::map<api::CorrectionField, api::ContentBinding>{{kTitle, kOld}, {kSeason, kNow}, {kEpisode, kNow},
                                                            {kTMDB, kNow}};
    corrections.Corrections.StaleContentFields = std::vector<api::CorrectionField>{kTitle};
    state.Corrections = corrections;
    auto module = NewModule();
    EXPECT_TRUE(module->blockForCorrectionConfirmation(state, 6, clock_->Now(), kNow));
    return state;
  }
};

TEST_F(ConfirmationTest, AnAnswerMustMeetTheOneActionAsItWasRaised) {
  struct Case {
    std::string name;
    std::function<void(State&)> change;
    std::string path;
    uint64_t expected;
    std::string want;  // empty: the confirmation is current
  };
  const std::vector<Case> cases = {
      {"as raised, path with spaces", [](State&) {}, "  /m/Film ", 3, ""},
      {"no corrections", [](State& s) { s.Corrections.reset(); }, "/m/Film", 3, "requires current corrections"},
      {"empty path", [](State&) {}, "", 3, "source does not match the current workflow"},
      {"other path", [](State&) {}, "/m/Other", 3, "source does not match the current workflow"},
      {"workflow moved on", [](State& s) { s.Workflow.Revision = 7; }, "/m/Film", 3, "action is unavailable"},
      {"no action", [](State& s) { s.Workflow.RequiredActions.clear(); }, "/m/Film", 3, "action is unavailable"},
      {"answered already",
       [](State& s) { s.Workflow.RequiredActions[0].Status = api::RequiredActionStatus("resolved"); }, "/m/Film", 3,
       "action is unavailable"},
      {"two pending actions",
       [](State& s) { s.Workflow.RequiredActions.push_back(s.Workflow.RequiredActions[0]); }, "/m/Film", 3,
       "action is ambiguous"},
      {"other expected revision", [](State&) {}, "/m/Film", 2, "action is stale"},
      {"corrections revised", [](State& s) { s.Corrections->Revision = 4; }, "/m/Film", 4, "action is stale"},
      {"stale fields changed",
       [](State& s) { s.Corrections->Corrections.StaleContentFields->push_back(kSeason); }, "/m/Film", 3,
       "action is stale"},
      {"binding changed", [](State& s) { (*s.Corrections->Corrections.ContentBindings)[kSeason] = kOld; }, "/m/Film",
       3, "action is stale"},
  };
  for (const auto& c : cases) {
    State state = Blocked();
    c.change(state);
    auto got = currentCorrectionConfirmation(state, c.path, c.expected);
    if (c.want.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->Revision, 3u) << c.name;
      EXPECT_EQ(got->CurrentBinding, kNow) << c.name;
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().Is(ErrInvalidTransition)) << c.name;
    EXPECT_EQ(got.error().message(), "release workflow invalid transition: correction confirmation " + c.want)
        << c.name;
  }
}

TEST(SameCorrectionFieldsTest, OrderDoesNotCountRepetitionDoes) {
  EXPECT_TRUE(sameCorrectionFields({kTitle, kSeason}, {kSeason, kTitle}));
  EXPECT_FALSE(sameCorrectionFields({kTitle}, {kTitle, kTitle}));
  EXPECT_TRUE(sameCorrectionFields({}, {}));
  EXPECT_FALSE(sameCorrectionFields({kTitle}, {kSeason}));
}

TEST_F(ConfirmationTest, APatchConfirmsOnlyTheFieldsTheActionAskedFor) {
  State state = Blocked();
  api::ReleaseCorrectionPatch patch;
  patch.ExpectedRevision = 3;
  patch.ConfirmFields = std::vector<api::CorrectionFieldRef>{Ref(kTitle)};
  auto got = pendingCorrectionConfirmation(state, "/m/Film", patch);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Fields, std::vector<api::CorrectionField>{kTitle});

  patch.ConfirmFields = std::vector<api::CorrectionFieldRef>{Ref(kSeason)};
  got = pendingCorrectionConfirmation(state, "/m/Film", patch);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow invalid transition: correction confirmation field is unavailable");

  // Confirming without naming the corrections revision is refused by the patch's own rules.
  patch.ConfirmFields = std::vector<api::CorrectionFieldRef>{Ref(kTitle)};
  patch.ExpectedRevision.reset();
  got = pendingCorrectionConfirmation(state, "/m/Film", patch);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrInvalidTransition));
  EXPECT_TRUE(got.error().message().starts_with(
      "release workflow invalid transition: invalid correction confirmation: "))
      << got.error().message();
}

TEST_F(ConfirmationTest, WithoutConfirmFieldsOnlyFieldsAlreadyBoundToTheCurrentIdentityAreApproved) {
  State state = Blocked();
  api::ReleaseCorrectionPatch patch;
  // Season and episode: content-bound, bound to the current identity, not stale; the title is
  // stale and the TMDB id is not content-bound.
  auto approved = approvedCorrectionConfirmation(state, "/m/Film", patch);
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->Fields, (std::vector<api::CorrectionField>{kEpisode, kSeason}));

  patch.ExpectedRevision = 2;  // no current confirmation for that revision: none, no error
  EXPECT_FALSE(approvedCorrectionConfirmation(state, "/m/Film", patch));
  state.Corrections.reset();
  EXPECT_FALSE(approvedCorrectionConfirmation(state, "/m/Film", api::ReleaseCorrectionPatch{}));
}

TEST_F(ConfirmationTest, RetainedAcrossRevisionsOnlyWhileStillBoundUnderTheSameIdentity) {
  api::CorrectionConfirmation base;
  base.Revision = 3;
  base.Fields = std::vector<api::CorrectionField>{kSeason, kTitle, kTMDB, kEpisode};
  base.CurrentBinding = kNow;
  api::ReleaseCorrectionsSnapshot next;
  next.Revision = 4;
  next.Corrections.ContentBindings =
      std::map<api::CorrectionField, api::ContentBinding>{{kTitle, kNow}, {kSeason, kNow}, {kEpisode, kOld},
                                                          {kTMDB, kNow}};
  next.Corrections.StaleContentFields = std::vector<api::CorrectionField>{kTitle};

  auto kept = retainCorrectionConfirmation(base, next, kNow);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Revision, 4u);
  EXPECT_EQ(kept->Fields, std::vector<api::CorrectionField>{kSeason});  // title stale, tmdb not content-bound, episode unbound

  EXPECT_FALSE(retainCorrectionConfirmation(base, next, kOld)) << "another identity drops the whole confirmation";
  EXPECT_FALSE(retainCorrectionConfirmation(std::nullopt, next, kNow));

  // After a patch: the touched fields go; touching every remaining field leaves none.
  (*next.Corrections.ContentBindings)[kEpisode] = kNow;
  api::ReleaseCorrectionPatch patch;
  patch.ResetFields = std::vector<api::CorrectionFieldRef>{Ref(kEpisode)};
  auto after = confirmationAfterPatch(base, patch, next);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Fields, std::vector<api::CorrectionField>{kSeason});
  EXPECT_TRUE(confirmationAfterPatch(base, std::nullopt, next));
  patch.ResetFields->push_back(Ref(kSeason));
  EXPECT_FALSE(confirmationAfterPatch(base, patch, next));
  EXPECT_FALSE(confirmationAfterPatch(std::nullopt, patch, next));
}

}  // namespace corrections_confirmation_test
}  // namespace strev::releaseworkflow
