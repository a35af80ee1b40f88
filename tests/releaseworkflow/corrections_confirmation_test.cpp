// The prepare stage's stops: the playlist choice offered for a Blu-ray source and the blocked
// workflow with its one action.
#include <gtest/gtest.h>

#include "engine_fixture.h"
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

}  // namespace corrections_confirmation_test
}  // namespace strev::releaseworkflow
