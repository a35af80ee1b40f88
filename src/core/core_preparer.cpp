#include "core/core_preparer.h"

#include "base/error.h"
#include "base/sentinels.h"
#include "core/tracker_previews.h"
#include "preparedrelease/module.h"
#include "trackers/asset_provenance.h"
#include "trackers/registry.h"

namespace strev::core {

api::PrepareInput applyMetadataDefaults(const config::MetadataConfig& defaults, const api::PrepareInput& input) {
  api::PrepareInput out = input;
  if (defaults.SkipAutoTorrent) out.Search.Skip = true;
  if (defaults.KeepImages) out.Policy.KeepImages = true;
  if (defaults.OnlyID) out.Policy.OnlyID = true;
  return out;
}

Result<api::PreparedReleaseDisplay> workflowReleaseDisplay(Context& ctx, preparedrelease::Module& prepared,
                                                           api::TrackerStateRepository& trackers,
                                                           const trackers::Registry* registry, api::Logger* logger,
                                                           const api::ReleaseRef& ref) {
  auto display = prepared.ResolveDisplay(ctx, ref);
  if (!display) return Wrap(display.error(), "workflow resolve prepared release display");
  std::vector<api::TrackerMetadata> records;
  if (auto listed = trackers.ListTrackerMetadataByPath(ctx, ref.SourcePath); listed) {
    records = std::move(*listed);
  } else if (!listed.error().Is(ErrNotFound)) {
    return Wrap(listed.error(), "workflow display tracker data");
  }
  trackers::TrackerTimestampReader reader = [&trackers](Context& c, std::string_view key) {
    return trackers.GetTrackerTimestamp(c, key);
  };
  records = trackers::FilterUnverifiedTrackerImages(ctx, reader, registry, records, logger);
  for (auto& record : records) record.ImageURLs = trackers::ComparisonSafeTrackerImageURLs(registry, record);
  display->TrackerData = buildTrackerPreview(records, registry);
  return display;
}

std::shared_ptr<releaseworkflow::ReleasePreparerFunc> newCoreReleasePreparer(
    std::shared_ptr<preparedrelease::Module> prepared, config::MetadataConfig defaults,
    std::shared_ptr<api::TrackerStateRepository> trackers, std::shared_ptr<const trackers::Registry> registry,
    std::shared_ptr<api::Logger> logger) {
  auto preparer = std::make_shared<releaseworkflow::ReleasePreparerFunc>();
  preparer->PrepareFunc = [prepared, defaults](Context& ctx, const api::PrepareInput& input) {
    return prepared->Prepare(ctx, applyMetadataDefaults(defaults, input));
  };
  preparer->ResolveInputFunc = [prepared, defaults](Context& ctx, const api::PrepareInput& input,
                                                    const api::ReleaseCorrectionUpdate& update) {
    return prepared->ResolveInput(ctx, applyMetadataDefaults(defaults, input), update);
  };
  preparer->PrepareResolvedFunc = [prepared](Context& ctx, const api::ResolvedPreparationInput& resolved) {
    return prepared->PrepareResolved(ctx, resolved);
  };
  preparer->DisplayFunc = [prepared, trackers, registry, logger](Context& ctx, const api::ReleaseRef& ref) {
    return workflowReleaseDisplay(ctx, *prepared, *trackers, registry.get(), logger.get(), ref);
  };
  preparer->SubjectFunc = [prepared](Context& ctx, const api::UploadSubjectInput& input) {
    return prepared->ResolveUploadSubject(ctx, input);
  };
  preparer->DuplicateFunc = [prepared](Context& ctx, const api::DuplicateCheckInput& input) {
    return prepared->ResolveDuplicateSubject(ctx, input);
  };
  return preparer;
}

}  // namespace strev::core
