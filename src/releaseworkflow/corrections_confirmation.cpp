// Blocking the workflow for a correction confirmation or a playlist choice.
#include "releaseworkflow/corrections_confirmation.h"

#include <map>

#include "base/strings.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::size_t kPlaylistOptionsPerDisc = 10;

api::RequiredAction blockingAction(std::string id, std::string_view kind, api::WorkflowRevision revision,
                                   const Time& now, std::string_view prompt) {
  api::RequiredAction action;
  action.ID = api::RequiredActionID(std::move(id));
  action.Kind = api::RequiredActionKind(std::string(kind));
  action.Status = api::RequiredActionStatus("pending");
  action.WorkflowRevision = revision;
  action.Prompt = std::string(prompt);
  action.CreatedAt = now;
  return action;
}

}  // namespace

std::optional<api::ReleaseSnapshot> currentReleaseSnapshot(const State& state) {
  const auto& ref = state.Workflow.Release;
  if (!ref) return std::nullopt;
  auto found = state.Releases.find(ref->ID);
  if (found == state.Releases.end() || found->second.Revision != ref->Revision) return std::nullopt;
  return found->second;
}

std::vector<api::RequiredActionOption> playlistActionOptions(const std::vector<api::PlaylistInfo>& candidates) {
  std::vector<api::RequiredActionOption> options;
  std::map<std::string, std::size_t> per_disc;
  for (const auto& candidate : candidates) {
    api::PlaylistInfo copy = candidate;
    copy.ID = std::string(TrimSpace(copy.ID));
    copy.DiscID = std::string(TrimSpace(copy.DiscID));
    copy.DiscName = std::string(TrimSpace(copy.DiscName));
    copy.File = std::string(TrimSpace(copy.File));
    if (copy.ID.empty() || copy.File.empty()) continue;
    std::size_t& used = per_disc[copy.DiscID];
    if (used >= kPlaylistOptionsPerDisc) continue;
    ++used;
    std::string label = copy.DiscName.empty() ? copy.File : copy.DiscName + " \u2014 " + copy.File;
    std::string value = copy.ID;
    options.push_back({std::move(value), std::move(label), std::move(copy)});
  }
  return options;
}

Result<void> Module::blockForPlaylistSelection(State& state, api::WorkflowRevision revision, const Time& now,
                                               std::vector<api::RequiredActionOption> options) {
  auto id = NewID("action");
  if (!id) return id.error();
  api::RequiredAction action = blockingAction(std::move(*id), "select_playlist", revision, now,
                                              "Select one or more Blu-ray playlists to analyze.");
  action.Options = std::move(options);
  state.Workflow.Status = api::WorkflowStatusBlocked;
  state.Workflow.RequiredActions = {std::move(action)};
  state.Workflow.Failures.clear();
  return Ok();
}

Result<void> Module::blockForCorrectionConfirmation(State& state, api::WorkflowRevision revision, const Time& now,
                                                    const api::ContentBinding& binding) {
  auto id = NewID("action");
  if (!id) return id.error();
  api::RequiredAction action = blockingAction(std::move(*id), "confirm_corrections", revision, now,
                                              "Confirm saved input corrections for the current source identity.");
  api::CorrectionConfirmation confirmation;
  if (state.Corrections) {
    confirmation.Revision = state.Corrections->Revision;
    confirmation.Fields = state.Corrections->Corrections.StaleContentFields;
    confirmation.PreviousBindings = state.Corrections->Corrections.ContentBindings;
  }
  confirmation.CurrentBinding = binding;
  action.CorrectionConfirmation = std::move(confirmation);
  state.Workflow.Status = api::WorkflowStatusBlocked;
  state.Workflow.RequiredActions = {std::move(action)};
  state.Workflow.Failures.clear();
  return Ok();
}

}  // namespace strev::releaseworkflow
