// Blocking the workflow for a correction confirmation or a playlist choice.
#include "releaseworkflow/corrections_confirmation.h"

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "releaseworkflow/errors.h"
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

Result<api::ReleaseSnapshot> requireCurrentReleaseSnapshot(const State& state) {
  if (!state.Workflow.Release) return InvalidTransition("current release is required");
  auto snapshot = currentReleaseSnapshot(state);
  if (!snapshot) return InvalidTransition("current release is unavailable");
  return std::move(*snapshot);
}

std::string currentWorkflowSourcePath(const State& state) {
  if (const auto& ref = state.Workflow.Release) {
    auto found = state.Releases.find(ref->ID);
    if (found != state.Releases.end()) return std::string(TrimSpace(found->second.Release.Source.SourcePath));
  }
  if (state.PreparationInput) return std::string(TrimSpace(state.PreparationInput->SourcePath));
  return {};
}

bool sameCorrectionFields(std::vector<api::CorrectionField> a, std::vector<api::CorrectionField> b) {
  auto by_bytes = [](const api::CorrectionField& x, const api::CorrectionField& y) { return x.str() < y.str(); };
  std::sort(a.begin(), a.end(), by_bytes);
  std::sort(b.begin(), b.end(), by_bytes);
  return a == b;
}

Result<api::CorrectionConfirmation> currentCorrectionConfirmation(const State& state, std::string_view source_path,
                                                                  uint64_t expected_revision) {
  if (!state.Corrections) return InvalidTransition("correction confirmation requires current corrections");
  const std::string_view path = TrimSpace(source_path);
  if (path.empty() || path != currentWorkflowSourcePath(state)) {
    return InvalidTransition("correction confirmation source does not match the current workflow");
  }
  const api::RequiredAction* pending = nullptr;
  for (const auto& action : state.Workflow.RequiredActions) {
    if (action.Kind.str() != "confirm_corrections" || action.Status.str() != "pending") continue;
    if (pending) return InvalidTransition("correction confirmation action is ambiguous");
    pending = &action;
  }
  if (!pending || !pending->CorrectionConfirmation || pending->WorkflowRevision != state.Workflow.Revision) {
    return InvalidTransition("correction confirmation action is unavailable");
  }
  const api::CorrectionConfirmation& confirmation = *pending->CorrectionConfirmation;
  const auto& stored = state.Corrections->Corrections;
  const bool fresh =
      confirmation.Revision == state.Corrections->Revision && confirmation.Revision == expected_revision &&
      sameCorrectionFields(confirmation.Fields.value_or(std::vector<api::CorrectionField>{}),
                           stored.StaleContentFields.value_or(std::vector<api::CorrectionField>{})) &&
      confirmation.PreviousBindings.value_or(std::map<api::CorrectionField, api::ContentBinding>{}) ==
          stored.ContentBindings.value_or(std::map<api::CorrectionField, api::ContentBinding>{});
  if (!fresh) return InvalidTransition("correction confirmation action is stale");
  return confirmation;
}

Result<api::CorrectionConfirmation> pendingCorrectionConfirmation(const State& state, std::string_view source_path,
                                                                  const api::ReleaseCorrectionPatch& patch) {
  if (auto valid = patch.Validate(); !valid) {
    return Error::Wrapping(fmt::format("{}: invalid correction confirmation: {}", ErrInvalidTransition.message(),
                                       valid.error().message()),
                           {ErrInvalidTransition, valid.error()});
  }
  if (!patch.ExpectedRevision) return InvalidTransition("correction confirmation requires current corrections");
  api::CorrectionConfirmation confirmation =
      TRY(currentCorrectionConfirmation(state, source_path, *patch.ExpectedRevision));
  const auto asked = confirmation.Fields.value_or(std::vector<api::CorrectionField>{});
  for (const auto& ref : patch.ConfirmFields.value_or(std::vector<api::CorrectionFieldRef>{})) {
    if (std::find(asked.begin(), asked.end(), ref.Field) == asked.end()) {
      return InvalidTransition("correction confirmation field is unavailable");
    }
  }
  return confirmation;
}

namespace {

bool listed(const std::optional<std::vector<api::CorrectionField>>& fields, const api::CorrectionField& field) {
  return fields && std::find(fields->begin(), fields->end(), field) != fields->end();
}

// The field is content-bound, bound to `binding` in the stored corrections and not stale.
bool boundToCurrent(const api::StoredReleaseCorrectionsV1& stored, const api::CorrectionField& field,
                    const api::ContentBinding& binding) {
  if (!api::IsContentBound(field) || !stored.ContentBindings) return false;
  auto found = stored.ContentBindings->find(field);
  return found != stored.ContentBindings->end() && found->second == binding && !listed(stored.StaleContentFields, field);
}

}  // namespace

std::optional<api::CorrectionConfirmation> approvedCorrectionConfirmation(const State& state,
                                                                          std::string_view source_path,
                                                                          const api::ReleaseCorrectionPatch& patch) {
  if (!state.Corrections) return std::nullopt;
  const uint64_t revision = patch.ExpectedRevision.value_or(state.Corrections->Revision);
  auto current = currentCorrectionConfirmation(state, source_path, revision);
  if (!current) return std::nullopt;
  std::vector<api::CorrectionField> approved;
  for (const auto& [field, previous] : current->PreviousBindings.value_or(
           std::map<api::CorrectionField, api::ContentBinding>{})) {
    if (previous == current->CurrentBinding &&
        boundToCurrent(state.Corrections->Corrections, field, current->CurrentBinding)) {
      approved.push_back(field);
    }
  }
  if (approved.empty()) return std::nullopt;
  std::sort(approved.begin(), approved.end(),
            [](const api::CorrectionField& x, const api::CorrectionField& y) { return x.str() < y.str(); });
  current->Fields = std::move(approved);
  return std::move(*current);
}

std::optional<api::CorrectionConfirmation> retainCorrectionConfirmation(
    const std::optional<api::CorrectionConfirmation>& confirmation, const api::ReleaseCorrectionsSnapshot& corrections,
    const api::ContentBinding& binding) {
  if (!confirmation || confirmation->CurrentBinding != binding) return std::nullopt;
  api::CorrectionConfirmation kept = *confirmation;
  kept.Revision = corrections.Revision;
  std::vector<api::CorrectionField> fields;
  for (const auto& field : confirmation->Fields.value_or(std::vector<api::CorrectionField>{})) {
    if (boundToCurrent(corrections.Corrections, field, binding)) fields.push_back(field);
  }
  if (fields.empty()) return std::nullopt;
  kept.Fields = std::move(fields);
  return kept;
}

std::optional<api::CorrectionConfirmation> confirmationAfterPatch(
    const std::optional<api::CorrectionConfirmation>& base, const std::optional<api::ReleaseCorrectionPatch>& patch,
    const api::ReleaseCorrectionsSnapshot& corrections) {
  if (!base) return std::nullopt;
  std::vector<api::CorrectionField> touched;
  if (patch) {
    for (const auto& ref : patch->ResetFields.value_or(std::vector<api::CorrectionFieldRef>{})) {
      touched.push_back(ref.Field);
    }
    for (const auto& ref : patch->Values.Fields()) touched.push_back(ref.Field);
  }
  auto kept = retainCorrectionConfirmation(base, corrections, base->CurrentBinding);
  if (!kept) return std::nullopt;
  std::erase_if(*kept->Fields, [&](const api::CorrectionField& field) {
    return std::find(touched.begin(), touched.end(), field) != touched.end();
  });
  if (kept->Fields->empty()) return std::nullopt;
  return kept;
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
