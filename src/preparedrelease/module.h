// The prepared-release module: the prepared generations of the sources this process works on.
//
// It holds the ports through which generations are stored (Store), collected (Collector)
// and given their identity (IdentityResolver); keeps the last published generation of every
// source in memory as an envelope together with its private local resources; and serialises
// all work on one source through a per-source gate. One module per core; any number of tasks
// may call it at once. Envelopes go in and out only as deep copies, so no caller shares
// mutable state with the map, except for the HDR capture leases, which copies share.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/apply_corrections.h"
#include "api/corrections.h"
#include "api/logger.h"
#include "api/preparation_input.h"
#include "api/audio_analysis.h"
#include "api/hdr_request.h"
#include "api/media_artifacts.h"
#include "api/prepared_release.h"
#include "api/stage_subjects.h"
#include "api/upload_subject.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "preparationstate/resources.h"
#include "preparedrelease/collector.h"
#include "preparedrelease/envelope.h"
#include "preparedrelease/identity_port.h"
#include "preparedrelease/source_gate.h"
#include "preparedrelease/store.h"
#include "sourcelayout/sourcelayout.h"

namespace strev::preparedrelease {

class Module {
 public:
  // Every port is required, checked in this order: "prepared release: store is required",
  // "prepared release: identity resolver is required", "prepared release: fact collector is
  // required". Without a logger the module logs nowhere.
  static Result<std::unique_ptr<Module>> New(std::shared_ptr<Store> store, std::shared_ptr<IdentityResolver> identity,
                                             std::shared_ptr<Collector> collector,
                                             std::shared_ptr<api::Logger> logger = nullptr);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Forgets the published envelope of the source and releases its HDR captures. A path that
  // cannot be normalised is ignored.
  void Invalidate(std::string_view source_path);

  // ---- corrections ----

  // The effective preparation input of a source: the update applied to the stored corrections,
  // checked against the source on disk, bound to the identity evidence it was made against and
  // written back by compare-and-swap. A lost swap starts over from freshly loaded corrections,
  // without limit, unless the update's patch pins the revision it expects.
  Result<api::ResolvedPreparationInput> ResolveInput(const Context& ctx, const api::PrepareInput& input,
                                                     const api::ReleaseCorrectionUpdate& update);
  // Whether the update leaves the corrections of `revision` unchanged; writes nothing. False
  // whenever the stored revision is not `revision`.
  Result<bool> CorrectionsUnchanged(const Context& ctx, const api::PrepareInput& input,
                                    const api::ReleaseCorrectionUpdate& update, uint64_t revision);
  // True when the stored corrections of the path are at `revision`.
  Result<bool> CorrectionsCurrent(const Context& ctx, std::string_view source_path, uint64_t revision);

  // After the identity of a preparation is resolved: the corrections to commit with the new
  // generation, or a StaleContentCorrectionsError (with the new stale marks stored) when a
  // content correction no longer fits the resolved identity.
  Result<api::StoredReleaseCorrectionsV1> finalizeCorrectionBindings(const Context& ctx, bool year_provider_owned,
                                                                     const api::ResolvedPreparationInput& resolved,
                                                                     const api::ExternalIdentity& identity);

  // ---- preparation runs (prepare_run.cpp) ----

  // Resolves the input against the stored corrections as an "inherit" update, then runs
  // PrepareResolved.
  Result<api::PrepareResult> Prepare(const Context& ctx, const api::PrepareInput& input);
  // One preparation run under the source's gate: reuses the stored current generation while
  // it is compatible ("memory" when this process published it, else "persisted" after
  // hydrating its private resources), otherwise collects, resolves the identity, binds the
  // corrections and commits a new generation against the loaded current one (or none), then
  // publishes it. The result is a deep copy the caller owns.
  Result<api::PrepareResult> PrepareResolved(const Context& ctx, const api::ResolvedPreparationInput& resolved);

  // ---- subjects (subjects.cpp) ----

  // A private deep copy of the envelope this process published for exactly that generation,
  // after checking the source on disk. Errors: IncompatiblePreparationError "invalid release
  // reference" (blank path, generation 0), StalePreparationError "generation" (not published
  // here; source = canonical key) or "fingerprint" (the source changed).
  Result<envelope> resolveEnvelope(const Context& ctx, std::string_view source_path,
                                   api::PreparedGeneration generation) const;

  // Each resolver projects the published generation its input names (see resolveEnvelope
  // for the errors) and returns an independent copy; nothing is written.
  Result<api::UploadSubject> ResolveUploadSubject(const Context& ctx, const api::UploadSubjectInput& input);
  Result<api::DuplicateSubject> ResolveDuplicateSubject(const Context& ctx, const api::DuplicateCheckInput& input);
  Result<api::DVDMenuSubject> ResolveDVDMenuSubject(const Context& ctx, const api::MediaPlanInput& input);
  Result<api::ScreenshotSubject> ResolveScreenshotSubject(const Context& ctx, const api::MediaPlanInput& input);
  // The audio tracks of the instructions' resource, refused with an audio analysis error
  // ("stale_source", "ambiguous_binding", "no_audio", "invalid_selection",
  // "unsupported_source") when they cannot be analysed as asked.
  Result<api::AudioAnalysisSubject> ResolveAudioAnalysisSubject(const Context& ctx,
                                                                const api::AudioAnalysisInstructions& instructions);

  // ---- the display (display.cpp) ----

  // The published generation's display: ProjectDisplay plus the keep-folder flag, the HDR
  // targets and the rendered media-analysis report. Errors as resolveEnvelope's.
  Result<api::PreparedReleaseDisplay> ResolveDisplay(const Context& ctx, const api::ReleaseRef& ref);
  // The renderer of media-analysis reports; an escaped preformatted block until one is set.
  // Set once, before the module is shared.
  void SetDudivEdodRenderer(std::function<std::string(std::string_view)> renderer) {
    dudiv_edod_renderer_ = std::move(renderer);
  }

  // ---- HDR analysis subjects (hdr_subjects.cpp) ----

  // The subject of the requested targets of the store's current generation (so it resolves
  // after a restart): the published envelope's targets when this process published that
  // generation, else the retained targets matched again against the manifest (no captured
  // fields). Targets must be supported and in source order.
  Result<api::HDRAnalysisSubject> ResolveRetainedHDRAnalysisSubject(const Context& ctx,
                                                                    const api::HDRAnalysisInstructions& instructions,
                                                                    const std::vector<api::HDRAnalysisTarget>& retained);
  // No error while the referenced generation is current and its source unchanged on disk.
  Result<void> ValidateHDRAnalysisSource(const Context& ctx, const api::ReleaseRef& release);
  // The current generation when it is `generation`, else "resolve retained HDR generation:
  // stale_source ...".
  Result<api::PreparedRelease> hdrGeneration(const Context& ctx, std::string_view source_path,
                                             api::PreparedGeneration generation);

  // ---- envelopes and generations, for the rest of the module ----

  // The stored current generation of a path (a copy); nullopt when there is none. Failures:
  // "prepared release: load current: %w", "prepared release: clone current release: %w".
  Result<std::optional<api::PreparedRelease>> loadCurrent(const Context& ctx, std::string_view source_path);
  // Stores a deep copy of `published` as the envelope of its release's source, then releases
  // the HDR captures of the envelope it replaced that the new one does not carry over. An
  // envelope that cannot be copied is not published and the run gets
  // "prepared release: clone validated generation for publication: %w".
  Result<void> publish(const envelope& published);
  bool hasPublishedGeneration(std::string_view source_path, api::PreparedGeneration generation) const;
  // A deep copy of the published envelope of a path; nullopt when there is none.
  Result<std::optional<envelope>> publishedEnvelope(std::string_view source_path) const;

  // The torrent-client evidence of the published generation that the next collection may
  // take instead of searching again; nullopt unless every condition holds.
  std::optional<preparationstate::ClientEvidenceSnapshot> retainedClientEvidence(
      const api::PreparationCompatibility& expected, const api::PrepareInput& input,
      api::PreparedGeneration current_generation) const;
  // Whether the freshly assembled `fresh` says nothing new against the stored `current`
  // generation, as proven by the complete envelope published in this process. `verified` is
  // the verified content identity of the run.
  bool equivalentToCurrent(const api::PrepareInput& input, const sourcelayout::Layout& layout,
                           const std::optional<api::PreparedRelease>& current,
                           const api::SourceContentIdentity& verified, const api::PreparedRelease& fresh) const;

  Store& store() { return *store_; }
  IdentityResolver& identity() { return *identity_; }
  Collector& collector() { return *collector_; }
  api::Logger& logger() { return *logger_; }
  Time now() const { return now_(); }
  SourceGates& gates() { return gates_; }

 private:
  Module() = default;

  struct Resolution {
    api::ResolvedPreparationInput resolved;
    bool unchanged = false;
  };
  Result<api::PrepareResult> reuseCurrent(const Context& ctx, const api::PrepareInput& input,
                                          const sourcelayout::Layout& layout, const std::string& fingerprint,
                                          const api::SourceContentIdentity& verified,
                                          const api::ReleaseCorrectionsSnapshot& corrections,
                                          api::PreparedRelease release);
  Result<Resolution> resolveInput(const Context& ctx, std::optional<uint64_t> expected, const api::PrepareInput& input,
                                  api::ReleaseCorrectionUpdate update);

  std::shared_ptr<Store> store_;
  std::shared_ptr<IdentityResolver> identity_;
  std::shared_ptr<Collector> collector_;
  std::shared_ptr<api::Logger> logger_;
  std::function<Time()> now_;
  // Guards envelopes_. HDR captures are released only after it is given up.
  mutable std::shared_mutex mu_;
  std::map<std::string, envelope> envelopes_;
  SourceGates gates_;
  std::function<std::string(std::string_view)> dudiv_edod_renderer_;
};

}  // namespace strev::preparedrelease
