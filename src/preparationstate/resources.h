// The records a preparation run hands to the fact collector and gets back from it: the
// collection request, the per-disc private resources with their HDR captures, and the
// torrent-client search outcome.
//
// Copies of these records are independent values, except for the HDR capture leases, which
// a copy shares with its original (see HDRCaptureLease).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/corrections.h"
#include "api/named_types.h"
#include "api/preparation_input.h"
#include "api/service_ports.h"
#include "api/source_facts.h"
#include "json/fwd.h"
#include "preparationstate/hdr_capture.h"
#include "sourcelayout/sourcelayout.h"

namespace strev::preparationstate {

STREV_NAMED_TEXT(ClientEvidenceDisposition);
inline const ClientEvidenceDisposition ClientEvidenceSearched{"searched"};
inline const ClientEvidenceDisposition ClientEvidenceSkipped{"skipped"};
inline const ClientEvidenceDisposition ClientEvidenceUnavailable{"unavailable"};

// The torrent-client search of one preparation and the policy it ran under.
struct ClientEvidenceSnapshot {
  ClientEvidenceDisposition Disposition;
  api::ClientSearchPolicy Policy;
  bool ForcedRecheck = false;
  api::ClientSearchResult Result;
  friend bool operator==(const ClientEvidenceSnapshot&, const ClientEvidenceSnapshot&) = default;
};
STREV_JSON_DECLARE(ClientEvidenceSnapshot);

// The disc-scan reports of one playlist, with their files.
using DiscReportResource = api::DiscReportResource;

// One disc of a source with its private local files.
struct DiscResource {
  bool BluRayISO = false;
  // By normalised playlist name.
  std::map<std::string, HDRCaptureResource> HDRCaptures;
  std::string ID;
  std::string Name;
  std::string Type;
  std::string Root;
  std::vector<api::PlaylistInfo> SelectedPlaylists;
  std::string VideoPath;
  std::vector<std::string> FileList;
  std::vector<DiscReportResource> Reports;
  std::string DudivEdodJSONPath;
  std::string DudivEdodTextPath;
  std::string DVDIFOPath;
  std::string DVDVOBPath;
  std::string DVDVOBSet;
  double DurationSeconds = 0;
  std::string DVDVOBDudivEdodJSON;
  std::string DVDVOBDudivEdodText;
};
STREV_JSON_DECLARE(DiscResource);

struct CollectionPolicy {
  bool OnlyID = false;
  bool KeepFolder = false;
  bool KeepImages = false;
  api::InteractionMode InteractionMode;
  friend bool operator==(const CollectionPolicy&, const CollectionPolicy&) = default;
};
STREV_JSON_DECLARE(CollectionPolicy);

// The naming facts the metadata pipeline settled.
struct ResolvedNaming {
  api::CanonicalCategory Category;
  std::string Type;
  std::string Title;
  std::string AlternateTitle;
  std::string OriginalTitle;
  int64_t Year = 0;
  std::string Source;
  std::string Resolution;
  std::string Genre;
  std::string EpisodeTitle;
  friend bool operator==(const ResolvedNaming&, const ResolvedNaming&) = default;
};
STREV_JSON_DECLARE(ResolvedNaming);

// What the prepared-release module asks the fact collector to gather.
struct Request {
  // Normalised.
  api::PrepareInput Input;
  api::SourceManifest Manifest;
  sourcelayout::Layout Layout;
  std::string SourceFingerprint;
  // Identity pins the identity evidence must drop.
  std::vector<api::CorrectionField> IdentityResetFields;
  // Client evidence of an earlier generation that may stand in for a new search.
  std::optional<ClientEvidenceSnapshot> RetainedClientEvidence;
};

// A copy that shares no storage with `snapshot`.
ClientEvidenceSnapshot CloneClientEvidenceSnapshot(const ClientEvidenceSnapshot& snapshot);

// A copy of the disc list that shares no storage with the original except the HDR capture
// leases: every copied capture holds the lease of the original capture under the same key.
std::vector<DiscResource> cloneDiscResources(const std::vector<DiscResource>& discs);

}  // namespace strev::preparationstate
