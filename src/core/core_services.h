// What the core builds in place of the services it cannot build itself yet, and the optional
// capabilities a metadata service may offer.
//
// Each stand-in answers every operation with a plain "<service> unavailable" failure, so a
// core starts and drives the workflow as far as its real stages reach, and a stage that needs
// a missing service stops with a clear reason instead of doing half of its work.
#pragma once

#include <memory>
#include <string_view>

#include "api/content_repository.h"
#include "api/provider_metadata.h"
#include "api/service_ports.h"
#include "api/source_facts.h"
#include "base/error.h"
#include "core/core.h"
#include "preparedrelease/evidence_collector.h"
#include "preparedrelease/standins.h"
#include "preparedrelease/store.h"

namespace strev::core {

inline const Error ErrTrackerServiceUnavailable = Error::Sentinel("tracker service unavailable");
inline const Error ErrDupeServiceUnavailable = Error::Sentinel("duplicate service unavailable");
inline const Error ErrTrackerAuthServiceUnavailable = Error::Sentinel("tracker auth service unavailable");
inline const Error ErrDVDMenuServiceUnavailable = Error::Sentinel("DVD menu service unavailable");
inline const Error ErrImageHostingServiceUnavailable = Error::Sentinel("image hosting service unavailable");
inline const Error ErrFilesystemValidatorUnavailable = Error::Sentinel("filesystem validator unavailable");

// ---- Metadata service capabilities ----
// A metadata service is a MetadataServicePort that may also be any of: a
// preparedrelease::EvidencePipeline (canonical evidence collection, required), a
// ProviderCandidateSearch, an HDRComparisonInspection.

class ProviderCandidateSearch {
 public:
  virtual ~ProviderCandidateSearch() = default;
  virtual Result<api::ProviderSearchResult> SearchProviderCandidates(Context& ctx,
                                                                     const api::ProviderSearchRequest& request) = 0;
};

class HDRComparisonInspection {
 public:
  virtual ~HDRComparisonInspection() = default;
  virtual Result<api::HDRSourceEvidence> InspectHDRComparison(Context& ctx, const api::ReleaseRef& release,
                                                              std::string_view first, std::string_view second) = 0;
};

// The metadata service of this build: evidence collection through the prepared-release
// stand-in pipeline (every collection fails "metadata pipeline unavailable"); no provider
// search and no HDR comparison.
class unavailableMetadataService final : public MetadataServicePort,
                                         public preparedrelease::EvidencePipeline,
                                         public preparedrelease::PrivateResourcesPipeline {
 public:
  Result<preparationstate::State> CollectPreparationEvidence(const Context& ctx,
                                                             const preparationstate::Request& request) override {
    return pipeline_.CollectPreparationEvidence(ctx, request);
  }
  Result<preparationstate::State> HydratePrivateResources(const Context& ctx,
                                                          const preparationstate::Request& request) override {
    return pipeline_.HydratePrivateResources(ctx, request);
  }

 private:
  preparedrelease::UnavailableEvidencePipeline pipeline_;
};

// ---- Service stand-ins ----

class unavailableTrackerService final : public api::TrackerService {
 public:
  Result<api::PreparationPreview> BuildPreparation(Context&, const api::DescriptionSubject&,
                                                   const std::vector<std::string>&) override {
    return ErrTrackerServiceUnavailable;
  }
};

class unavailableDupeService final : public api::ProjectionDupeService {
 public:
  Result<api::ProjectionDupeCheck> CheckProjectionSet(Context&, const api::DuplicateSubject&,
                                                      const api::TrackerReleaseProjectionSet&,
                                                      const api::ProjectionDupeCheckOptions&) override {
    return ErrDupeServiceUnavailable;
  }
};

class unavailableTrackerAuthService final : public api::TrackerAuthService {
 public:
  Result<std::vector<api::TrackerAuthCapability>> Capabilities(Context&) override {
    return ErrTrackerAuthServiceUnavailable;
  }
  Result<std::vector<api::TrackerAuthStatus>> ValidateMany(Context&, const std::vector<std::string>&) override {
    return ErrTrackerAuthServiceUnavailable;
  }
};

class unavailableDVDMenuService final : public api::DVDMenuService {
 public:
  Result<api::DVDMenuEngineInfo> Capability(Context&) override { return ErrDVDMenuServiceUnavailable; }
  Result<api::DVDMenuCaptureResult> Capture(Context&, const api::DVDMenuSubject&, int64_t) override {
    return ErrDVDMenuServiceUnavailable;
  }
  Result<void> Delete(Context&, const api::DVDMenuSubject&, std::string_view) override {
    return ErrDVDMenuServiceUnavailable;
  }
};

class unavailableImageHostingService final : public api::ImageHostingService {
 public:
  Result<std::vector<api::UploadedImageLink>> Upload(Context&, const api::ImageHostingSubject&, std::string_view,
                                                     std::string_view,
                                                     const std::vector<api::ScreenshotImage>&) override {
    return ErrImageHostingServiceUnavailable;
  }
};

class unavailableFilesystemService final : public api::FilesystemService {
 public:
  Result<std::vector<std::string>> ValidatePaths(Context&, const std::vector<std::string>&) override {
    return ErrFilesystemValidatorUnavailable;
  }
};

// The prepared-release module's store over the repository's prepared-release port.
class preparedReleasePortStore final : public preparedrelease::Store {
 public:
  explicit preparedReleasePortStore(std::shared_ptr<api::PreparedReleaseRepository> port) : port_(std::move(port)) {}
  Result<api::ReleaseCorrectionsSnapshot> LoadReleaseCorrections(const Context& ctx,
                                                                 std::string_view source_path) override;
  Result<api::ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(
      const Context& ctx, std::string_view source_path, uint64_t expected_revision,
      const api::StoredReleaseCorrectionsV1& corrections) override;
  Result<api::PreparedRelease> LoadPreparedRelease(const Context& ctx, std::string_view source_path) override;
  Result<api::ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(const Context& ctx, std::string_view source_path,
                                                                   const api::ReleaseCorrectionUpdate& update) override;
  Result<uint64_t> CommitPreparedReleaseWithCorrections(const Context& ctx, const api::PreparedRelease& release,
                                                        std::optional<api::PreparedGeneration> predecessor,
                                                        uint64_t expected_revision,
                                                        const api::StoredReleaseCorrectionsV1& corrections,
                                                        const CompatibilityFunc& compatibility) override;

 private:
  std::shared_ptr<api::PreparedReleaseRepository> port_;
};

}  // namespace strev::core
