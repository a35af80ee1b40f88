// The fact-collection port of the prepared-release module: what a fresh collection of a
// source yields, and the private local resources that come with it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "api/source_facts.h"
#include "base/context.h"
#include "base/result.h"
#include "preparationstate/resources.h"
#include "preparedrelease/identity_port.h"

namespace strev::preparedrelease {

// The local files and private evidence of one preparation; never stored in the database.
struct CollectedResources {
  // Both keyed by the canonical source key of a file path.
  std::map<std::string, bool> HDRFileEligibility;
  std::map<std::string, api::HDRSourceEvidence> HDRFileEvidence;
  std::string SourcePath;
  std::string VideoPath;
  std::vector<std::string> FileList;
  std::string DudivEdodJSONPath;
  std::string DudivEdodTextPath;
  std::string DVDIFOPath;
  std::string DVDVOBPath;
  std::string DVDVOBDudivEdodJSON;
  std::string DVDVOBDudivEdodText;
  std::string SceneNFOPath;
  std::string DescriptionTemplate;
  std::vector<api::PlaylistInfo> SelectedBDMVPlaylists;
  // With their HDR capture resources and leases, which now belong to the caller.
  std::vector<preparationstate::DiscResource> Discs;
  preparationstate::ClientEvidenceSnapshot ClientEvidence;
};

// The facts of a fresh collection.
struct CollectedFacts {
  api::PackageInventory PackageInventory;
  std::optional<api::ImportedScreenshotEvidence> ImportedScreenshotEvidence;
  api::CanonicalCategory NamingCategory;
  api::NamingFacts Naming;
  api::EpisodeFacts Episode;
  api::MediaFacts Media;
  api::DiscFacts Disc;
  api::ReleaseAssessments Assessments;
  ResolutionIntent Identity;
  std::vector<api::PreparationDiagnostic> Diagnostics;
  CollectedResources Resources;
};

class Collector {
 public:
  virtual ~Collector() = default;
  virtual Result<CollectedFacts> Collect(const Context& ctx, const preparationstate::Request& request) = 0;
};

// Offered by collectors that can fill the private resources of a reused generation without
// collecting its facts again; the module looks for it at run time.
class PrivateResourceHydrator {
 public:
  virtual ~PrivateResourceHydrator() = default;
  virtual Result<CollectedResources> HydratePrivateResources(const Context& ctx,
                                                             const preparationstate::Request& request) = 0;
};

}  // namespace strev::preparedrelease
