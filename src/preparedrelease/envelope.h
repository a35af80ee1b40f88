// The in-memory form of one published generation: the result a run returned and the
// private local resources of the generation, which are never stored in the database.
//
// Envelopes are handed around only as copies made by cloneEnvelope; the one thing copies
// share is the HDR capture leases of their discs, which the published envelope owns.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/preparation_input.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "preparationstate/resources.h"
#include "preparedrelease/collector.h"

namespace strev::preparedrelease {

// The private resources later stages need; all paths are local file-system paths.
struct preparationResources {
  api::PreparationPolicy policy;
  std::string sourcePath;
  api::PlaylistInstruction playlist;
  std::string videoPath;
  std::vector<std::string> fileList;
  std::string dudivEdodJSONPath;
  std::map<std::string, bool> hdrFileEligibility;
  std::map<std::string, api::HDRSourceEvidence> hdrFileEvidence;
  std::string dudivEdodTextPath;
  std::string dvdIFOPath;
  std::string dvdVOBPath;
  std::string dvdVOBDudivEdodJSON;
  std::string dvdVOBDudivEdodText;
  std::string sceneNFOPath;
  std::string descriptionTemplate;
  std::vector<api::PlaylistInfo> selectedBDMVPlaylists;
  // Each disc with its HDR captures and their leases.
  std::vector<preparationstate::DiscResource> discs;
  preparationstate::ClientEvidenceSnapshot clientEvidence;
};

struct envelope {
  // True when built from a fresh collection in this process; false when rebuilt from a stored
  // generation plus hydrated private resources.
  bool completeFacts = false;
  api::PrepareResult result;
  preparationResources resources;
};

// The envelope of a stored release: not complete, the identity-candidate notes of its
// provider metadata as diagnostics, the input's instructions as effective instructions, and
// only the manifest resources (policy, source path, playlist instruction).
envelope envelopeFromPersisted(const api::PreparedRelease& release, const api::PrepareInput& input);

preparationResources resourcesFromManifest(const api::PreparationPolicy& policy, std::string_view source_path,
                                           const api::PlaylistInstruction& playlist);
// Every collected field under the same name; policy and playlist stay empty.
preparationResources resourcesFromCollected(const CollectedResources& collected);
// The base's policy and playlist; the collected source path unless it is blank; every other
// field from the collected resources.
preparationResources mergePreparationResources(const preparationResources& base, const CollectedResources& collected);

// Deep copies. Failures: "prepared release: clone envelope: %w", "prepared release: clone
// result: %w" (a release that cannot be encoded, such as one holding a NaN duration).
Result<envelope> cloneEnvelope(const envelope& source);
Result<api::PrepareResult> cloneResult(const api::PrepareResult& result);
std::vector<api::PlaylistInfo> clonePreparedPlaylists(const std::vector<api::PlaylistInfo>& playlists);

// Every HDR capture of every disc, one at a time, each with its lease released.
void releaseDiscCaptures(const std::vector<preparationstate::DiscResource>& discs);

}  // namespace strev::preparedrelease
