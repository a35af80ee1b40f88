// The migration steps of the built-in registry, one function per step, and the helpers they
// share. Each step runs on the migration connection inside the runner's transaction.
#pragma once

#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "services/db/migrate.h"

namespace strev::db {

// Adds `column` with its declaration ("TEXT NOT NULL DEFAULT ''") to `table`.
Result<void> addColumn(const Context& ctx, migrationExecutor& exec, std::string_view table, std::string_view column,
                       std::string_view declaration);
// Runs the statements in order, stopping at the first failure.
Result<void> execAll(const Context& ctx, migrationExecutor& exec, std::initializer_list<std::string_view> statements);

// Baseline schema.
Result<void> createBaselineSchema(const Context& ctx, migrationExecutor& exec);
// Deletes all but the newest row of each (source_path, usage_scope, host, image_path) group
// of uploaded_images, the key of its unique index.
Result<void> dedupeUploadedImages(const Context& ctx, migrationExecutor& exec);

// Release facts, overrides and disc data.
Result<void> migratePreserveReleaseCut(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReleaseCategory(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddDVDDudivEdod(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReleaseOverrideUseSeasonEpisode(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReleaseOmissionControls(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReleaseCorrections(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddMultiDiscMediaBinding(const Context& ctx, migrationExecutor& exec);
// Fills corrections_json of every release_overrides row that has none from its older
// override columns, at revision 1.
Result<void> backfillLegacyReleaseCorrections(const Context& ctx, migrationExecutor& exec);

// External identity and metadata.
Result<void> migrateAddExternalIDsMAL(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddBlurayExternalMetadata(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddAniListExternalMetadata(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddCanonicalReleaseGenerations(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddExternalIdentityDependencies(const Context& ctx, migrationExecutor& exec);
Result<void> migrateIdentityCandidates(const Context& ctx, migrationExecutor& exec);
Result<void> migrateImportedScreenshotEvidence(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddMetadataEvidence(const Context& ctx, migrationExecutor& exec);

// Tracker data, upload history and descriptions.
Result<void> migrateAddTrackerTorrentURL(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddTrackerImagePreviews(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddTrackerCookies(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddTrackerAuthState(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddTrackerRuleFailureSeverity(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddTrackerRuleDisposition(const Context& ctx, migrationExecutor& exec);
Result<void> migrateNormalizeDescriptionOverrides(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReusableDescriptions(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddHistoryIndexes(const Context& ctx, migrationExecutor& exec);

// Screenshots, hosted images and reusable media.
Result<void> migrateBackfillUploadedImageUsageScope(const Context& ctx, migrationExecutor& exec);
Result<void> migrateMarkUploadedAudioAnalysis(const Context& ctx, migrationExecutor& exec);
Result<void> migrateUploadedImageAccountScope(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddScreenshotSlotTables(const Context& ctx, migrationExecutor& exec);
Result<void> migrateBindPreparedMediaAssets(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddMediaReuseAssociations(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReusableMediaCommits(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReusableMediaTombstoneSources(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReusableMediaOrigin(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddScreenshotProvenance(const Context& ctx, migrationExecutor& exec);
Result<void> migrateScreenshotRendererOutcomes(const Context& ctx, migrationExecutor& exec);

// Release workflow tables.
Result<void> migrateAddReleaseWorkflowStates(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReleaseWorkflowOperations(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReleaseWorkflowDurability(const Context& ctx, migrationExecutor& exec);
Result<void> migrateUniqueOpenWorkflowEffectScope(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddReleaseWorkflowWorkLeases(const Context& ctx, migrationExecutor& exec);
Result<void> migrateRetainInputWorkflow(const Context& ctx, migrationExecutor& exec);
Result<void> migrateHDRAnalysisAssociation(const Context& ctx, migrationExecutor& exec);

// Workflow persistence: active input, fences, configuration activation, structured storage.
Result<void> migrateAddActiveInput(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddSubmissionFences(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddConfigActivation(const Context& ctx, migrationExecutor& exec);
Result<void> migrateAddConfigActivationFailure(const Context& ctx, migrationExecutor& exec);
Result<void> migrateStructuredWorkflowStorage(const Context& ctx, migrationExecutor& exec);

}  // namespace strev::db
