// The one-shot upload request: normalisation into an intent and a session, creation of the
// workflow and the start of its composite operation, and the binding of a session to its
// operation at admission.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <mutex>

#include "api/active_input.h"
#include "api/fingerprint.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "pathing/pathing.h"
#include "releaseworkflow/composite_media_inputs.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/internal/fingerprint_record.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/operation_events.h"

namespace strev::releaseworkflow {

namespace {

const Error kLiveTestSentinel = Error::Sentinel("live testing prohibits tracker submission and torrent-client writes");

Error liveTestRefusal(Module& module) {
  module.logger().Log(api::LogLevel::kWarn, "workflow: operation=upload_execute state=blocked reason=live_test");
  Error counted = module.liveTest()->RejectRequest(api::LiveTestEffect::kTrackerSubmission);
  (void)counted;
  api::OperationFailure failure{api::FailureLiveTestMutationDisabled,
                                api::OperationKindUploadExecute,
                                {},
                                {},
                                "Live testing prohibits tracker submission and torrent-client writes. Use dry-run "
                                "preparation.",
                                api::RecoveryNone};
  return Wrap(api::NewOperationError(std::move(failure), kLiveTestSentinel), "live-test composite upload");
}

Result<int64_t> parseIMDbID(std::string_view raw) {
  std::string text = ToLower(TrimSpace(raw));
  if (text.empty()) return int64_t{0};
  if (text.size() > 1 && text.starts_with("tt")) text.erase(0, 2);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
    return Error::New("IMDb ID is invalid");
  }
  return value;
}

Result<std::string> cleanSourcePath(std::string_view raw) {
  std::string path(TrimSpace(raw));
  std::replace(path.begin(), path.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
  std::string cleaned = std::filesystem::path(path).lexically_normal().string();
  while (cleaned.size() > 1 && cleaned.back() == std::filesystem::path::preferred_separator) cleaned.pop_back();
  if (cleaned.empty() || cleaned == ".") return Error::New("source path is required");
  return cleaned;
}

}  // namespace

std::vector<api::TrackerID> normalizeCompositeTrackerIDs(const std::vector<api::TrackerID>& ids) {
  std::vector<api::TrackerID> out;
  for (const auto& id : ids) {
    api::TrackerID n = api::normalizeTrackerID(id.str());
    if (!n.empty() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> cloneTrimmedStrings(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) {
    std::string_view trimmed = TrimSpace(text);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::string compositeUploadOperationKey(std::string_view key, uint64_t revision) {
  return fmt::format("{}:composite:{}", TrimSpace(key), revision);
}

Result<api::ReleaseFactInstructions> compositeUploadFactInstructions(const std::map<api::TrackerID, std::string>* source_ids,
                                                                     const api::ReleaseWorkflowUploadFacts& facts) {
  api::ReleaseFactInstructions out;
  const auto& ids = facts.ExternalIDs;
  if (ids.TMDB && ids.TMDB->Value) out.Identity.TMDBID = *ids.TMDB->Value;
  if (ids.TVDB && ids.TVDB->Value) out.Identity.TVDBID = *ids.TVDB->Value;
  if (ids.TVmaze && ids.TVmaze->Value) out.Identity.TVmazeID = *ids.TVmaze->Value;
  if (ids.MAL && ids.MAL->Value) out.Identity.MALID = *ids.MAL->Value;
  if (ids.IMDB && ids.IMDB->Value) out.Identity.IMDBID = TRY(parseIMDbID(*ids.IMDB->Value));
  if (source_ids != nullptr && !source_ids->empty()) {
    std::map<std::string, std::string> kept;
    for (const auto& [key, value] : *source_ids) {
      std::string k = ToUpper(TrimSpace(key.str()));
      if (!k.empty()) kept[k] = std::string(TrimSpace(value));
    }
    if (!kept.empty()) out.TrackerIDs = std::move(kept);
  }
  const auto& n = facts.ReleaseName;
  auto& r = out.ReleaseName;
  r.ThreeD = n.ThreeD;
  r.Category = n.Category;
  r.Type = n.Type;
  r.Source = n.Source;
  r.Resolution = n.Resolution;
  r.Tag = n.Tag;
  r.Service = n.Service;
  r.Edition = n.Edition;
  r.Repack = n.Repack;
  r.Season = n.Season;
  r.Episode = n.Episode;
  r.EpisodeTitle = n.EpisodeTitle;
  r.ManualYear = n.ManualYear;
  r.UseSeasonEpisode = n.UseSeasonEpisode;
  r.NoSeason = n.NoSeason;
  r.NoYear = n.NoYear;
  r.NoAKA = n.NoAKA;
  r.NoTag = n.NoTag;
  r.NoEpisodeTitle = n.NoEpisodeTitle;
  r.NoDistributor = n.NoDistributor;
  r.NoEdition = n.NoEdition;
  r.NoDub = n.NoDub;
  r.NoDual = n.NoDual;
  r.DualAudio = n.DualAudio;
  r.Region = n.Region;
  r.ManualDate = n.Daily;
  const auto& m = facts.Metadata;
  out.Metadata.Distributor = m.Distributor;
  out.Metadata.OriginalLanguage = m.OriginalLanguage;
  out.Metadata.PersonalRelease = m.PersonalRelease;
  out.Metadata.Commentary = m.Commentary;
  out.Metadata.WebDV = m.WebDV;
  out.Metadata.StreamOptimized = m.StreamOptimized;
  out.Metadata.Anime = m.Anime;
  out.Category = facts.Category;
  out.Bluray = facts.Bluray;
  if (facts.SourceLookup) out.SourceLookup = std::string(TrimSpace(*facts.SourceLookup));
  if (facts.Playlist) {
    out.Playlist.Set = true;
    out.Playlist.Selected = cloneTrimmedStrings(facts.Playlist->Selected);
    out.Playlist.UseAll = facts.Playlist->UseAll;
  }
  return out;
}

std::map<api::TrackerID, api::TrackerProjectionInstructions> compositeUploadProjectionInstructions(
    const std::map<api::TrackerID, api::ReleaseWorkflowUploadTrackerProjection>& projections) {
  std::map<api::TrackerID, api::TrackerProjectionInstructions> out;
  for (const auto& [tracker, p] : projections) {
    api::TrackerID id = api::normalizeTrackerID(tracker.str());
    if (id.empty()) continue;
    api::TrackerProjectionInstructions i;
    i.UploadReleaseName = p.UploadReleaseName;
    if (!p.AdditionalNames.empty()) i.AdditionalNames = p.AdditionalNames;
    if (!p.Questionnaire.empty()) i.Questionnaire = p.Questionnaire;
    i.TrackerConfig.Anon = p.Config.Anon;
    i.TrackerConfig.Draft = p.Config.Draft;
    i.TrackerConfig.ModQ = p.Config.ModQ;
    i.TrackerConfig.Channel = p.Config.Channel;
    i.TrackerSite.TIK.Foreign = p.Site.TIK.Foreign;
    i.TrackerSite.TIK.Opera = p.Site.TIK.Opera;
    i.TrackerSite.TIK.Asian = p.Site.TIK.Asian;
    i.TrackerSite.TIK.DiscType = p.Site.TIK.DiscType;
    out[id] = std::move(i);
  }
  return out;
}

Result<api::DescriptionInstructions> compositeUploadDescriptionIntent(const api::InteractionMode& interaction,
                                                                     const api::CreateReleaseWorkflowUploadRequest& request) {
  api::DescriptionInstructions out;
  for (const auto& o : request.Descriptions.Overrides) {
    if (!o.Inline) return Error::New("description file and URL inputs must be resolved by the input adapter");
    api::DescriptionOverrideInput input;
    input.GroupKey = std::string(TrimSpace(o.GroupKey));
    input.Source = *o.Inline;
    out.Overrides.push_back(std::move(input));
  }
  out.Options.RunLogLevel = request.Execution.RunLogLevel.value_or("");
  out.Options.Screens = request.Media.Screenshots.Count.value_or(0);
  out.Options.NoSeed = request.Client.NoSeed.value_or(false);
  out.Options.SkipAutoTorrent = request.Client.SkipAutoDiscovery.value_or(false);
  out.Options.InteractionMode = interaction;
  out.ImageHost.PreferredHost = request.ImageHosting.PreferredHost;
  out.ImageHost.SkipUpload = request.ImageHosting.SkipUpload;
  out.Client.Client = request.Client.Selected;
  out.Client.QbitCategory = request.Client.QbitCategory;
  out.Client.QbitTag = request.Client.QbitTag;
  out.Client.ForceRecheck = request.Client.ForceRecheck;
  out.Torrent.InfoHash = request.Torrent.InfoHash;
  out.Torrent.MaxPieceSizeMiB = request.Torrent.MaxPieceSizeMiB;
  out.Torrent.NoHash = request.Torrent.NoHash;
  out.Torrent.Rehash = request.Torrent.Rehash;
  out.TemplateVersion = request.Descriptions.TemplateVersion.value_or("");
  return out;
}

Result<NormalizedCompositeUpload> normalizeCompositeUploadRequest(const api::CreateReleaseWorkflowUploadRequest& request) {
  NormalizedCompositeUpload out;
  CompositeUploadSession& session = out.session;
  api::WorkflowIntent& intent = session.Intent;
  const std::string source = TRY(cleanSourcePath(request.Source.Path));
  out.instructions = TRY(compositeUploadFactInstructions(&request.Trackers.SourceIDs, request.Preparation.Facts));

  session.Confirm = request.Unattended && request.Unattended->Confirm;
  const api::InteractionMode interaction = session.Confirm ? api::InteractionUnattendedConfirm : api::InteractionUnattended;
  auto descriptions = TRY(compositeUploadDescriptionIntent(interaction, request));
  api::CreateReleaseWorkflowUploadRequest keyless = request;
  keyless.IdempotencyKey.clear();
  auto fingerprint = api::CanonicalWorkflowFingerprint(keyless);
  if (!fingerprint) return Wrap(fingerprint.error(), "fingerprint upload request");

  session.Version = kCompositeUploadSessionVersion;
  session.RequestFingerprint = *fingerprint;
  const bool debug = request.Execution.Mode.str() == "debug";
  session.Goal = debug ? api::WorkflowGoalDryRun : api::WorkflowGoalUploaded;
  intent.ExecutionMode = debug ? api::WorkflowExecutionDebug : api::WorkflowExecutionNormal;
  intent.Interaction = interaction;
  session.PreparedRelease = request.Execution.PreparedRelease;
  session.DuplicateDisposition = request.Duplicates.OnEvidence;
  if (session.DuplicateDisposition.empty()) {
    session.DuplicateDisposition = api::ReleaseWorkflowDuplicateDisposition(session.Confirm ? "ask" : "block");
  }

  api::PrepareInput prep;
  prep.SourcePath = source;
  prep.Intent = api::PreparationIntent("upload");
  prep.Instructions = out.instructions;
  prep.Controls.Interaction = interaction;
  prep.RequirePrepared = request.Execution.PreparedRelease.str() == "require";
  prep.Policy.KeepFolder = request.Preparation.Policy.KeepFolder.value_or(false);
  prep.Policy.KeepImages = request.Preparation.Policy.KeepImages.value_or(false);
  prep.Policy.OnlyID = request.Preparation.Policy.OnlyID.value_or(false);
  prep.Search.Skip = request.Preparation.ClientSearch.Skip.value_or(false);
  prep.Search.Client = request.Preparation.ClientSearch.Client;
  if (request.Torrent.InfoHash) prep.Search.InfoHash = *request.Torrent.InfoHash;
  prep.Force = request.Preparation.Force;
  prep.Controls.ConfirmBDMVRescan = request.Preparation.ConfirmRescan;
  prep.Controls.ForceRecheck = request.Client.ForceRecheck;
  prep.Controls.CaptureHDRMetadata = request.HDRAnalysis.has_value();
  intent.Preparation = std::move(prep);
  intent.FactInstructions = out.instructions;

  const auto removals = normalizeCompositeTrackerIDs(request.Trackers.Remove);
  for (const auto& id : normalizeCompositeTrackerIDs(request.Trackers.Include)) {
    if (std::find(removals.begin(), removals.end(), id) == removals.end()) intent.TrackerIDs.push_back(id);
  }
  session.RemoveTrackers = removals;
  if (request.Trackers.DefaultProjection) session.DefaultProjection = request.Trackers.DefaultProjection;
  intent.ProjectionInstructions = compositeUploadProjectionInstructions(request.Trackers.Projection);

  intent.SkipRemoteDuplicates = request.Duplicates.RemoteCheck.has_value() && !*request.Duplicates.RemoteCheck;
  intent.DuplicateCheckCount = request.DuplicateCheckCount() == 2 ? 2 : 1;
  session.DuplicateAllowUpload = normalizeCompositeTrackerIDs(request.Duplicates.AllowUpload);
  for (const auto& id : session.DuplicateAllowUpload) intent.DuplicateDecisions[id] = api::DupeDecision("ignored");

  session.ComparisonSelection = request.HDRComparisonSelection;
  intent.HDRAnalysis = request.HDRAnalysis;

  const auto& shots = request.Media.Screenshots;
  session.RequestedScreenshotCount = shots.Count;
  session.RequestedScreenshotCountIsDefault = shots.CountIsDefault;
  if (shots.Count && !intent.TrackerIDs.empty()) {
    for (const auto& id : intent.TrackerIDs) {
      auto& entry = intent.ProjectionInstructions[id];
      entry.ScreenshotCount = shots.Count;
      entry.ScreenshotCountIsDefault = shots.CountIsDefault;
    }
  }
  api::MediaCaptureInstructions media;
  media.Purpose = api::ScreenshotPurpose("final");
  media.ManualFrames = shots.Frames;
  media.CaptureDVDMenus = request.Media.DVDMenus.Capture.value_or(false);
  if (request.Media.DVDMenus.MaxItems) media.MaxDVDMenuItems = *request.Media.DVDMenus.MaxItems;
  intent.Media = std::move(media);
  if (!shots.ArtifactIDs.empty()) intent.MediaSelection = api::WorkflowMediaSelection{shots.ArtifactIDs};

  intent.SkipImageHostUpload = request.ImageHosting.SkipUpload.value_or(false);
  intent.NoSeed = request.Client.NoSeed.value_or(false);
  intent.Descriptions = std::move(descriptions);
  return out;
}

Result<void> bindCompositeOperation(Module& module, Context& ctx, std::string_view owner, State& state,
                                    const CompositeUploadCommand& command, const api::WorkflowOperationID& operation_id) {
  if (!state.Composite || state.Composite->RequestFingerprint != command.SessionFingerprint) {
    return ErrOperationConflict;
  }
  CompositeUploadSession& session = *state.Composite;
  if (!session.ActiveOperationID.empty()) {
    // A binding outlives its operation only when the run ended without reaching its terminal
    // checkpoint (a failed or interrupted run). Such a session is free again; one whose
    // operation still runs is not.
    auto bound = module.operations().LoadOperation(ctx, owner, state.Workflow.ID, session.ActiveOperationID);
    if (bound && !isTerminalProgressStatus(bound->Status.Status)) return ErrOperationConflict;
    if (!bound && !bound.error().Is(ErrNotFound)) return Wrap(bound.error(), "release workflow bind composite operation");
  }
  session.ActiveOperationID = operation_id;
  session.LastOperationID = operation_id;
  session.TerminalReason.clear();
  if (auto saved = saveCompositeMetadata(module, ctx, owner, state); !saved) {
    return Wrap(saved.error(), "release workflow bind composite operation");
  }
  return Ok();
}

void unbindCompositeOperation(Module& module, Context& caller_ctx, std::string_view owner,
                              const api::WorkflowID& workflow_id, const api::WorkflowOperationID& operation_id,
                              std::string_view reason) {
  Context ctx = caller_ctx.WithoutCancel();
  auto state = module.repository().Load(ctx, owner, workflow_id);
  if (!state || !state->Composite || state->Composite->ActiveOperationID != operation_id) return;
  state->Composite->ActiveOperationID = {};
  state->Composite->LastOperationID = operation_id;
  state->Composite->TerminalReason = std::string(reason);
  if (auto saved = saveCompositeMetadata(module, ctx, owner, *state); !saved) {
    module.logger().Log(api::LogLevel::kWarn,
                        fmt::format("releaseworkflow: workflow={} operation={} stage=admission_composite_cleanup "
                                    "state=retry_pending cause={}",
                                    workflow_id.str(), operation_id.str(), saved.error().message()));
  }
}

Result<api::ReleaseWorkflowCurrent> Module::StartUpload(Context& ctx, std::string_view owner_id,
                                                        const api::CreateReleaseWorkflowUploadRequest& request) {
  if (live_test_ && request.Execution.Mode.str() != "debug") return liveTestRefusal(*this);
  return startUpload(ctx, owner_id, false, request);
}

Result<api::ReleaseWorkflowCurrent> Module::StartLiveTestUpload(Context& ctx, std::string_view owner_id,
                                                                const api::CreateReleaseWorkflowUploadRequest& request) {
  if (!live_test_) return Error::New("release workflow: live-test policy is required");
  return startUpload(ctx, owner_id, true, request);
}

Result<api::ReleaseWorkflowCurrent> Module::startUpload(Context& caller_ctx, std::string_view owner_id,
                                                        bool live_test_goal,
                                                        const api::CreateReleaseWorkflowUploadRequest& request) {
  if (auto valid = request.Validate(); !valid) return Wrap(valid.error(), "release workflow start upload");
  auto normalized = normalizeCompositeUploadRequest(request);
  if (!normalized) return Wrap(normalized.error(), "release workflow normalize upload");
  CompositeUploadSession& session = normalized->session;
  Context ctx = TRY(withRunLogLevel(caller_ctx, session.Intent.Descriptions->Options.RunLogLevel));
  if (live_test_) {
    session.Intent.NoSeed = true;
    if (live_test_goal) session.Goal = api::WorkflowGoalDryRun;
    internal::FingerprintRecord record("release workflow live-test fingerprint");
    record.Add("Request", session.RequestFingerprint).Add("RunID", live_test_->RunID()).Add("Goal", session.Goal);
    session.RequestFingerprint = TRY(record.Finish());
  }
  api::WorkflowID workflow_id;
  bool changed = false;
  if (request.Authority) {
    workflow_id = request.Authority->WorkflowID;
    ctx = TRY(activeMutationContext(ctx, owner_id, workflow_id));
    auto adoption = TRY(adoptCompositeInput(ctx, owner_id, workflow_id, request.Authority->ExpectedRevision, session));
    changed = adoption.adopted;
  } else if (activeInputs()) {
    if (!session.Intent.Preparation) return api::ErrPreparationSourcePathRequired;
    const api::ActiveInputRecord record = TRY(ActiveInput(ctx, owner_id));
    session.Intent.Preparation = TRY(PreparationForInputOpen(ctx, record, *session.Intent.Preparation));
    OpenInputRequest open;
    open.ExpectedRevision = record.Revision;
    open.Input = *session.Intent.Preparation;
    open.IdempotencyKey = request.IdempotencyKey;
    open.TrackerDecisionMode = TrackerDecisionPostDupeGate;
    open.Composite = session;
    open.RequestFingerprint = session.RequestFingerprint;
    const api::ActiveInputRecord opened = TRY(OpenInput(ctx, owner_id, open));
    workflow_id = opened.WorkflowID;
    ctx = TRY(activeMutationContext(ctx, owner_id, workflow_id));
    // A replayed open leaves the record at the revision read before it.
    changed = opened.Revision != record.Revision;
  } else {
    CreateWorkflowCommand create;
    create.Instructions = normalized->instructions;
    create.IdempotencyKey = request.IdempotencyKey;
    create.RequestFingerprint = session.RequestFingerprint;
    create.TrackerDecisionMode = TrackerDecisionPostDupeGate;
    create.Composite = session;
    auto created = execute(ctx, owner_id, create);
    if (!created) return created.error();
    workflow_id = created->Workflow.ID;
  }

  auto view = TRY(Current(ctx, owner_id, workflow_id));
  if (view.Operation && view.Operation->Command == CompositeUploadCommand::kName &&
      (!changed || !view.Operation->CompletedAt)) {
    return view;
  }
  if (view.Workflow.Status == api::WorkflowStatusCompleted || view.Workflow.UploadResult) return view;
  if (session.Goal == api::WorkflowGoalDryRun &&
      dryRunGoalSatisfied(view.DryRun, session.Goal, session.Intent.NoSeed, session.Intent.UploadTrackerIDs)) {
    return view;
  }
  TRY(ensureCompositeUploadMediaInputs(*this, ctx, owner_id, workflow_id, view.Workflow.Revision, request,
                                       compositeUploadMediaInputsFromContext(ctx)));
  view = TRY(Current(ctx, owner_id, workflow_id));
  CompositeUploadCommand command;
  command.WorkflowID = workflow_id;
  command.ExpectedRevision = view.Workflow.Revision;
  command.SessionFingerprint = session.RequestFingerprint;
  command.Goal = session.Goal;
  command.IdempotencyKey = compositeUploadOperationKey(request.IdempotencyKey, 0);
  auto started = Start(ctx, owner_id, command);
  if (!started) return Wrap(started.error(), "release workflow start composite upload");
  auto current = TRY(Current(ctx, owner_id, workflow_id));
  current.Operation = std::move(*started);
  return current;
}

Result<Module::CompositeAdoption> Module::adoptCompositeInput(Context& ctx, std::string_view owner_id,
                                                             const api::WorkflowID& workflow_id,
                                                             api::WorkflowRevision expected_revision,
                                                             const CompositeUploadSession& session) {
  TRY(requireActiveConfig(ctx));
  const std::string owner(TrimSpace(owner_id));
  bool adopted = false;
  {
    std::lock_guard lock(coordinator_->CommandLock(internal::WorkflowLockKey(owner, workflow_id)));
    TRY(requireOperationOwnership(ctx, owner, workflow_id));
    auto loaded = repository_->Load(ctx, owner, workflow_id);
    if (!loaded) return Wrap(loaded.error(), "release workflow load composite input");
    State state = std::move(*loaded);
    if (!state.Composite || state.Composite->RequestFingerprint != session.RequestFingerprint) {
      if (state.Workflow.Revision != expected_revision) return ErrRevisionConflict;
      if (!state.Workflow.Release || !session.Intent.Preparation) return ErrInvalidTransition;
      const auto release = currentReleaseSnapshot(state);
      if (!release || !pathing::SamePath(release->Release.Source.SourcePath, session.Intent.Preparation->SourcePath)) {
        return api::ErrActiveInputChanged;
      }
      if (session.Intent.Preparation->Force) {
        return InvalidTransition("forced preparation must complete before composite adoption");
      }
      TRY(reconcileReusableMedia(ctx, owner, workflow_id));

      // The run starts over on the kept release: the facts, the release and the analyses stay,
      // every tracker-side result and what follows it goes.
      const api::WorkflowRevision revision = expected_revision + 1;
      state.Composite = session;
      state.Composite->StartedRevision = revision;
      state.Composite->LastCommittedRevision = revision;
      InvalidateTrackerStages(state.Workflow);
      state.Workflow.Revision = revision;
      state.Workflow.UpdatedAt = Now();
      state.Workflow.Status = api::WorkflowStatusActive;
      state.Workflow.RequiredActions.clear();
      state.Workflow.Failures.clear();
      state.Workflow.SubmissionExclusions.clear();
      if (auto saved = repository_->Save(ctx, owner, expected_revision, state); !saved) {
        return Wrap(saved.error(), "release workflow adopt composite input");
      }
      adopted = true;
    }
  }
  // Read outside the command lock: the view's query settles what it finds under that lock.
  auto view = TRY(Current(ctx, owner, workflow_id));
  return CompositeAdoption{std::move(view), adopted};
}

}  // namespace strev::releaseworkflow
