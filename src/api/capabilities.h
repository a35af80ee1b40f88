// The bundle of repository ports that the application core derives from the one repository
// it opens, validates once and hands out port by port: each service receives only the ports
// it needs. RepositoryOwner is what closes the repository behind a bundle.
#pragma once

#include <memory>
#include <type_traits>

#include "api/content_repository.h"
#include "api/history.h"
#include "api/workflow_repository.h"
#include "base/result.h"

namespace strev::api {

// Releases the repository behind a capability bundle; called once by whoever opened it.
class RepositoryOwner {
 public:
  virtual ~RepositoryOwner() = default;
  virtual Result<void> Close() = 0;
};

class RepositoryCapabilities {
 public:
  // The ports, in bundle order; an empty pointer is a missing port.
  struct Ports {
    std::shared_ptr<ReleaseStateRepository> ReleaseState;
    std::shared_ptr<PreparedReleaseRepository> Prepared;
    std::shared_ptr<MetadataEvidenceRepository> MetadataEvidence;
    std::shared_ptr<ReleaseSelectionRepository> Selections;
    std::shared_ptr<HistoryRepository> History;
    std::shared_ptr<UploadLedgerRepository> Uploads;
    std::shared_ptr<TrackerStateRepository> Trackers;
    std::shared_ptr<MediaAssetRepository> Media;
    std::shared_ptr<MediaReuseRepository> MediaReuse;
    std::shared_ptr<DescriptionReuseRepository> DescriptionReuse;
    std::shared_ptr<ReleaseWorkflowStateRepository> Workflows;
  };

  RepositoryCapabilities() = default;
  explicit RepositoryCapabilities(Ports ports) : ports_(std::move(ports)) {}

  // The nine required ports in bundle order, the first missing one failing with
  // "api: <port> repository is required"; media reuse and description reuse are optional.
  Result<void> Validate() const;
  // No port at all.
  bool IsZero() const;

  const std::shared_ptr<ReleaseStateRepository>& ReleaseState() const { return ports_.ReleaseState; }
  const std::shared_ptr<PreparedReleaseRepository>& Prepared() const { return ports_.Prepared; }
  const std::shared_ptr<MetadataEvidenceRepository>& MetadataEvidence() const { return ports_.MetadataEvidence; }
  const std::shared_ptr<ReleaseSelectionRepository>& Selections() const { return ports_.Selections; }
  const std::shared_ptr<HistoryRepository>& History() const { return ports_.History; }
  const std::shared_ptr<UploadLedgerRepository>& Uploads() const { return ports_.Uploads; }
  const std::shared_ptr<TrackerStateRepository>& Trackers() const { return ports_.Trackers; }
  const std::shared_ptr<MediaAssetRepository>& Media() const { return ports_.Media; }
  const std::shared_ptr<MediaReuseRepository>& MediaReuse() const { return ports_.MediaReuse; }
  const std::shared_ptr<DescriptionReuseRepository>& DescriptionReuse() const { return ports_.DescriptionReuse; }
  const std::shared_ptr<ReleaseWorkflowStateRepository>& Workflows() const { return ports_.Workflows; }

 private:
  Ports ports_;
};

// A bundle in which each port is `repository` itself when it implements that port, and empty
// otherwise. The bundle shares ownership of the repository.
template <class T>
RepositoryCapabilities RepositoryCapabilitiesFrom(const std::shared_ptr<T>& repository) {
  RepositoryCapabilities::Ports ports;
  if constexpr (std::is_polymorphic_v<T>) {
    ports.ReleaseState = std::dynamic_pointer_cast<ReleaseStateRepository>(repository);
    ports.Prepared = std::dynamic_pointer_cast<PreparedReleaseRepository>(repository);
    ports.MetadataEvidence = std::dynamic_pointer_cast<MetadataEvidenceRepository>(repository);
    ports.Selections = std::dynamic_pointer_cast<ReleaseSelectionRepository>(repository);
    ports.History = std::dynamic_pointer_cast<HistoryRepository>(repository);
    ports.Uploads = std::dynamic_pointer_cast<UploadLedgerRepository>(repository);
    ports.Trackers = std::dynamic_pointer_cast<TrackerStateRepository>(repository);
    ports.Media = std::dynamic_pointer_cast<MediaAssetRepository>(repository);
    ports.MediaReuse = std::dynamic_pointer_cast<MediaReuseRepository>(repository);
    ports.DescriptionReuse = std::dynamic_pointer_cast<DescriptionReuseRepository>(repository);
    ports.Workflows = std::dynamic_pointer_cast<ReleaseWorkflowStateRepository>(repository);
  }
  return RepositoryCapabilities(std::move(ports));
}

}  // namespace strev::api
