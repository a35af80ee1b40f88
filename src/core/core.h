// Core: the one object every front end holds. It opens the repository (or adopts injected
// ports), builds the services, the prepared-release module and the workflow engine, runs the
// start-up housekeeping of the first construction, and offers the active-input, workflow,
// history, search and artifact use cases. Its fields are written once during construction;
// only the registry of pending input opens changes later, under its own mutex.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/active_input.h"
#include "api/active_input_requests.h"
#include "api/application.h"
#include "api/capabilities.h"
#include "api/logger.h"
#include "api/provider_metadata.h"
#include "api/service_ports.h"
#include "api/upload_feedback.h"
#include "api/upload_request.h"
#include "base/context.h"
#include "base/result.h"
#include "config/config.h"

namespace strev::releaseworkflow {
class Coordinator;
class DoneSignal;
class Module;
class Command;                // command.h
struct MediaArtifactContent;  // ports.h
struct StagedMediaContent;    // media_reads.h
}  // namespace strev::releaseworkflow

namespace strev::preparedrelease {
class Module;
}

namespace strev::core {

class RuntimeMaintenance;  // maintenance.h
class historyModule;       // history.h
class mediaModule;         // media_module.h

// The metadata service handed in by a caller in place of the built-in one. Each capability is
// optional; construction requires canonical evidence collection.
class MetadataServicePort {
 public:
  virtual ~MetadataServicePort() = default;
};

// What CoreOptions.Config may hold: nothing, a configuration by value, a configuration behind
// a pointer (which may be empty), or some other configuration type, which is refused.
using CoreConfig = std::variant<std::monostate, config::Config, std::shared_ptr<config::Config>,
                                std::shared_ptr<api::Config>>;

struct CoreOptions {
  std::shared_ptr<api::LiveTestPolicy> LiveTest;
  CoreConfig Config;
  std::shared_ptr<api::Logger> Logger;
  std::shared_ptr<MetadataServicePort> MetadataService;
  std::shared_ptr<api::TrackerService> TrackerService;
  std::shared_ptr<api::TorrentService> TorrentService;
  std::shared_ptr<api::ClientService> ClientService;
  std::shared_ptr<api::FilesystemService> FilesystemService;
  std::shared_ptr<api::ProjectionDupeService> DupeService;
  std::shared_ptr<api::TrackerAuthService> TrackerAuthService;
  std::shared_ptr<api::ScreenshotService> ScreenshotService;
  std::shared_ptr<api::DVDMenuService> DVDMenuService;
  std::shared_ptr<api::ImageHostingService> ImageHostingService;
  api::RepositoryCapabilities Repositories;
  std::shared_ptr<api::RepositoryOwner> RepositoryOwner;
  bool SkipLegacyCookieMigration = false;
  bool ConfigActivationEnabled = false;
  api::ConfigActivationAuthority ConfigActivation;
};

// A pending input open: the cancel function of its verification context and the signal closed
// when the open has finished.
struct pendingInputOpen {
  std::function<void()> cancel;
  std::shared_ptr<releaseworkflow::DoneSignal> done;
};

struct inputOpenKey {
  std::string owner;
  std::string command;  // the open request's idempotency key, untrimmed
  friend auto operator<=>(const inputOpenKey&, const inputOpenKey&) = default;
};

class Core {
 public:
  Core();
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // ---- construction (core.cpp) ----

  Result<api::DVDMenuEngineInfo> DVDMenuCapability(Context& ctx);

  // ---- maintenance and shutdown (maintenance.cpp) ----

  void ActivateMaintenance();
  Result<void> ShutdownWorkflowCoordinator(Context& ctx);
  Result<void> Close();

  // ---- active input (active_input_usecases.cpp) ----
  //
  // Each answers the snapshot of the owner's active input as it stands afterwards; a failure
  // carries no snapshot. The first read of the record and the steps of an open that reach the
  // engine are classified ("preparation"); the other failures are wrapped errors in which the
  // sentinels "active input: changed", "active input: busy", "release workflow not found" and
  // "preparation source path is required" stay matchable.

  // The record as the owner sees it; a record held by another process is "recovering".
  Result<api::ActiveInputSnapshot> GetActiveInput(Context& ctx, std::string_view owner_id);
  // The same, with the recovery workflows narrowed to `source_path`, which must not be blank.
  Result<api::ActiveInputSnapshot> GetActiveInputForSource(Context& ctx, std::string_view owner_id,
                                                           std::string_view source_path);
  // Opens the request's source into the active input (its verification can be cancelled
  // through CancelActiveInputOpen under the same key) and continues its workflow.
  Result<api::ActiveInputSnapshot> OpenActiveInput(Context& ctx, std::string_view owner_id,
                                                   const api::OpenActiveInputRequest& request);
  // Cancels every pending open of the key (compared exactly), waits until each has finished
  // and answers the record, which must then be "empty" or "active".
  Result<api::ActiveInputSnapshot> CancelActiveInputOpen(Context& ctx, std::string_view owner_id,
                                                         const api::CancelActiveInputOpenRequest& request);
  // Answers the action that blocks the active input's workflow.
  Result<api::ActiveInputSnapshot> ReconcileActiveInput(Context& ctx, std::string_view owner_id,
                                                        const api::ReconcileActiveInputRequest& request);
  // Takes over a workflow an earlier version left for recovery, or re-enters its recovery.
  Result<api::ActiveInputSnapshot> RecoverLegacyActiveInput(Context& ctx, std::string_view owner_id,
                                                            const api::RecoverLegacyActiveInputRequest& request);
  Result<api::ActiveInputSnapshot> ReleaseActiveInput(Context& ctx, std::string_view owner_id,
                                                      const api::ReleaseActiveInputRequest& request);

 private:
  // A registered input verification: the context the open runs under and its finish step,
  // which must run exactly once after the open returned.
  struct inputVerification {
    Context ctx;
    std::function<Result<void>()> finish;
  };
  inputVerification beginInputVerification(Context& ctx, inputOpenKey key);

 public:
  // ---- release workflow (workflow_usecases.cpp) ----
  //
  // Every call goes to the engine with the owner and arguments unchanged. Commands, uploads,
  // feedback, media and analysis artifacts fail with a classified OperationFailure; the reads
  // of the view and of operations and the cancellation fail with "core: ..." around the
  // engine's error. A failure carries no view.

  // One interactive transition; the configured preparation defaults are applied first.
  Result<api::ReleaseWorkflowCurrent> ContinueReleaseWorkflow(Context& ctx, std::string_view owner_id,
                                                              const api::ContinueReleaseWorkflowRequest& request);
  Result<api::ReleaseWorkflowCurrent> StartReleaseWorkflowUpload(Context& ctx, std::string_view owner_id,
                                                                 const api::CreateReleaseWorkflowUploadRequest& request);
  Result<api::ReleaseWorkflowCurrent> StartLiveTestReleaseWorkflowUpload(
      Context& ctx, std::string_view owner_id, const api::CreateReleaseWorkflowUploadRequest& request);
  Result<api::ReleaseWorkflowCurrent> SubmitReleaseWorkflowUploadFeedback(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
      const api::ReleaseWorkflowUploadFeedback& feedback);
  // A synchronous command; a failure is classified under the command's operation kind.
  Result<api::ReleaseWorkflowCurrent> ExecuteReleaseWorkflow(Context& ctx, std::string_view owner_id,
                                                             const releaseworkflow::Command& command);
  // A durable operation; a failure is classified under the command's operation kind.
  Result<api::WorkflowOperationStatus> StartReleaseWorkflow(Context& ctx, std::string_view owner_id,
                                                            const releaseworkflow::Command& command);
  Result<api::ReleaseWorkflowCurrent> CurrentReleaseWorkflow(Context& ctx, std::string_view owner_id,
                                                             const api::WorkflowID& workflow_id);
  Result<api::WorkflowOperationStatus> ReleaseWorkflowOperation(Context& ctx, std::string_view owner_id,
                                                                const api::WorkflowID& workflow_id,
                                                                const api::WorkflowOperationID& operation_id);
  // The operation's events after `after_sequence`, at most `limit` of them.
  Result<std::vector<api::WorkflowEvent>> ReleaseWorkflowOperationEvents(Context& ctx, std::string_view owner_id,
                                                                         const api::WorkflowID& workflow_id,
                                                                         const api::WorkflowOperationID& operation_id,
                                                                         uint64_t after_sequence, int64_t limit);
  Result<api::WorkflowOperationStatus> CancelReleaseWorkflowOperation(Context& ctx, std::string_view owner_id,
                                                                      const api::WorkflowID& workflow_id,
                                                                      const api::WorkflowOperationID& operation_id);
  Result<api::MediaPlan> ReleaseWorkflowMediaPlan(Context& ctx, std::string_view owner_id,
                                                  const api::WorkflowID& workflow_id);
  Result<api::FramePreview> PreviewReleaseWorkflowFrame(Context& ctx, std::string_view owner_id,
                                                        const api::WorkflowID& workflow_id,
                                                        api::WorkflowRevision expected_revision,
                                                        std::string_view disc_id, double timestamp_seconds);
  // The caller owns the returned body and closes it.
  Result<releaseworkflow::MediaArtifactContent> OpenReleaseWorkflowPreview(Context& ctx, std::string_view owner_id,
                                                                           const api::WorkflowID& workflow_id,
                                                                           const api::PublicResourceID& preview_id);
  Result<api::WorkflowResourceRef> StageReleaseWorkflowMediaResource(Context& ctx, std::string_view owner_id,
                                                                     const api::WorkflowID& workflow_id,
                                                                     api::WorkflowRevision expected_revision,
                                                                     const releaseworkflow::StagedMediaContent& content);
  Result<releaseworkflow::MediaArtifactContent> OpenReleaseWorkflowMediaArtifact(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const api::MediaArtifactSetRef& media,
      const api::PublicResourceID& artifact_id);
  Result<releaseworkflow::MediaArtifactContent> OpenReleaseWorkflowAudioAnalysisArtifact(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const api::AudioAnalysisRef& analysis,
      const api::PublicResourceID& artifact_id);
  // The local file of an audio analysis artifact.
  Result<std::string> ReleaseWorkflowAudioAnalysisArtifactPath(Context& ctx, std::string_view owner_id,
                                                               const api::WorkflowID& workflow_id,
                                                               const api::AudioAnalysisRef& analysis,
                                                               const api::PublicResourceID& artifact_id);
  // True when the core runs under a live-test policy: uploads then start through
  // StartLiveTestReleaseWorkflowUpload.
  bool LiveTestEnabled() const;

  // ---- description preview, provider search and history (history_facade.cpp) ----

  // The BBCode as preview HTML, image addresses replaced by their previews. Only a context
  // that has already ended fails, classified as a "description" failure.
  Result<std::string> RenderDescription(Context& ctx, std::string_view bbcode,
                                        const std::map<std::string, std::string>& previews);
  // The provider search construction was given, its result and error unchanged.
  Result<api::ProviderSearchResult> SearchProviderCandidates(Context& ctx, const api::ProviderSearchRequest& request);
  Result<std::vector<api::HistoryEntry>> ListHistory(Context& ctx);
  Result<api::HistoryOverview> GetHistoryOverview(Context& ctx, std::string_view source_path);
  // Closes the caller's active input when it still points at the release, then deletes the
  // stored release. Another owner's input there refuses the deletion (api::ErrActiveInputBusy)
  // before any history data is touched.
  Result<void> DeleteHistoryRelease(Context& ctx, std::string_view owner_id, std::string_view source_path);
  // Every stored release, as DeleteHistoryRelease does for each; the number deleted beside the
  // first failure (0 when closing an input failed).
  std::pair<int64_t, std::optional<Error>> DeleteAllHistoryReleases(Context& ctx, std::string_view owner_id);
  // What was retained of the input at its last preparation, looked up under its absolute path.
  Result<api::InputHistory> GetInputHistory(Context& ctx, std::string_view input_path);

 private:
  friend struct coreTestAccess;  // tests assemble a core from parts
  friend struct coreBuilder;     // construction fills the fields

  std::shared_ptr<api::LiveTestPolicy> live_test_;
  std::shared_ptr<api::Logger> logger_;
  config::MetadataConfig metadata_defaults_;
  std::shared_ptr<api::RepositoryOwner> repo_owner_;
  bool owns_repo_ = false;
  std::shared_ptr<RuntimeMaintenance> maintenance_;
  bool owns_maintenance_ = false;
  std::shared_ptr<historyModule> history_;
  std::shared_ptr<preparedrelease::Module> prepared_facts_;
  std::shared_ptr<releaseworkflow::Module> workflow_;
  std::shared_ptr<mediaModule> media_;
  std::function<Result<api::ProviderSearchResult>(Context&, const api::ProviderSearchRequest&)>
      search_provider_candidates_;
  std::mutex input_open_mu_;
  std::map<inputOpenKey, std::set<std::shared_ptr<pendingInputOpen>>> input_opens_;  // guarded by input_open_mu_
};

// The hooks of the internal constructor: `closeOwner`, when set, is called by the rollback in
// place of the owner's Close.
struct coreHooks {
  std::function<void(api::RepositoryOwner&)> closeOwner;
};

// Builds a ready core. `ctx` may not be null; at most one maintenance may be given (a null one
// counts as none).
Result<std::unique_ptr<Core>> NewWithContextAndCoordinator(Context* ctx,
                                                           std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                                           CoreOptions options,
                                                           std::vector<std::shared_ptr<RuntimeMaintenance>> maintenance = {});
Result<std::unique_ptr<Core>> newCoreWithHooks(Context& ctx, std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                               CoreOptions options, std::shared_ptr<RuntimeMaintenance> maintenance,
                                               coreHooks hooks);

}  // namespace strev::core
