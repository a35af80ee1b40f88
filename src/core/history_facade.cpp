// The small use cases beside the workflow: the description preview, the provider search, and
// the history facade, which closes the caller's active input before deleting a release it
// still points at.
#include "api/failure.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "core/classify.h"
#include "core/core.h"
#include "core/history.h"
#include "core/tracker_previews.h"
#include "pathing/filepath.h"
#include "releaseworkflow/module.h"

namespace strev::core {

namespace {

const Error& historyFacadeNotInitialized() {
  static const Error err = Error::New("core: repository not initialized");
  return err;
}

// Closes the caller's active input when it points at `source_path` (the same location, or one
// inside the other where the outer one is a directory or no longer exists). The caller acts as
// itself: an input another owner holds there makes the engine refuse with
// api::ErrActiveInputBusy, and the deletion stops before it touches any history data.
Result<void> releaseHistoryInput(Context& ctx, releaseworkflow::Module* engine, historyModule* history,
                                 std::string_view owner_id, std::string_view source_path) {
  if (engine == nullptr || history == nullptr || !history->active_inputs) return Ok();
  auto record = history->active_inputs->LoadActiveInput(ctx);
  if (!record) return Wrap(record.error(), "core: read history input");
  if (record->State == api::ActiveInputEmpty) return Ok();
  std::vector<std::string> candidates{record->RequestedPath};
  if (!record->InputID.empty()) {
    auto input = history->active_inputs->LoadInputRecordByID(ctx, record->InputID);
    if (!input) return Wrap(input.error(), "core: resolve history input");
    candidates.push_back(input->CanonicalPath);
  }
  std::shared_ptr<historyFilesystem> fs = history->fs ? history->fs : osHistoryFilesystem();
  for (const std::string& candidate : candidates) {
    if (IsBlank(candidate) || IsBlank(source_path)) continue;
    if (!releasePathRelated(*fs, candidate, source_path) && !releasePathRelated(*fs, source_path, candidate)) continue;
    if (auto released = engine->ReleaseInput(ctx, owner_id, record->Revision); !released) {
      return Wrap(released.error(), "core: close input for history deletion");
    }
    return Ok();
  }
  return Ok();
}

}  // namespace

Result<std::string> Core::RenderDescription(Context& ctx, std::string_view bbcode,
                                            const std::map<std::string, std::string>& previews) {
  if (ctx.Done()) {
    return classifyOperationError(api::OperationKindDescription,
                                  Wrap(*ctx.Cause(), "core: render description canceled"));
  }
  return renderWithImagePreviews(bbcode, previews);
}

Result<api::ProviderSearchResult> Core::SearchProviderCandidates(Context& ctx,
                                                                 const api::ProviderSearchRequest& request) {
  if (!search_provider_candidates_) return Error::New("metadata: provider search unavailable");
  return search_provider_candidates_(ctx, request);
}

Result<std::vector<api::HistoryEntry>> Core::ListHistory(Context& ctx) {
  if (!history_) return historyFacadeNotInitialized();
  return history_->List(ctx);
}

Result<api::HistoryOverview> Core::GetHistoryOverview(Context& ctx, std::string_view source_path) {
  if (!history_) return historyFacadeNotInitialized();
  return history_->Overview(ctx, source_path);
}

Result<void> Core::DeleteHistoryRelease(Context& ctx, std::string_view owner_id, std::string_view source_path) {
  if (!history_) return historyFacadeNotInitialized();
  TRY(releaseHistoryInput(ctx, workflow_.get(), history_.get(), owner_id, source_path));
  return history_->Delete(ctx, source_path);
}

std::pair<int64_t, std::optional<Error>> Core::DeleteAllHistoryReleases(Context& ctx, std::string_view owner_id) {
  if (!history_) return {0, historyFacadeNotInitialized()};
  if (workflow_ && history_->repo) {
    auto paths = history_->repo->ListStoredReleasePaths(ctx);
    if (!paths) return {0, Wrap(paths.error(), "core: list history inputs to close")};
    for (const std::string& path : *paths) {
      if (auto released = releaseHistoryInput(ctx, workflow_.get(), history_.get(), owner_id, path); !released) {
        return {0, released.error()};
      }
    }
  }
  return history_->DeleteAll(ctx);
}

Result<api::InputHistory> Core::GetInputHistory(Context& ctx, std::string_view input_path) {
  if (!history_ || !history_->repo) return Error::New("core: history is not initialized");
  if (IsBlank(input_path)) return ErrInvalidInput;
  auto absolute = pathing::filepath::Abs(input_path);
  if (!absolute) return Wrap(absolute.error(), "core: normalize input history path");
  const std::string path = pathing::filepath::Clean(*absolute);
  auto record = history_->repo->LoadHistoryRecord(ctx, path);
  if (!record) return Wrap(record.error(), "core: load input history");
  api::InputHistory history;
  history.Corrections = record->Corrections;
  if (record->PreparedRelease) {
    auto copy = record->PreparedRelease->Clone();
    if (!copy) return Wrap(copy.error(), "core: clone input history");
    history.Release = api::ReleaseRef{copy->Source.SourcePath, copy->Generation};
    history.SourceFingerprint = copy->Compatibility.SourceFingerprint;
    history.Tracks = copy->Media.Tracks;
  }
  return history;
}

}  // namespace strev::core
