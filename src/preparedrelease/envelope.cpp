#include "preparedrelease/envelope.h"

#include "base/strings.h"
#include "preparationstate/hdr_capture.h"

namespace strev::preparedrelease {

envelope envelopeFromPersisted(const api::PreparedRelease& release, const api::PrepareInput& input) {
  envelope out;
  out.completeFacts = false;
  out.result.Release = release;
  out.result.Diagnostics = CandidateDiagnostics(release.ProviderMetadata.IdentityCandidates);
  out.result.EffectiveInstructions = input.Instructions;
  out.resources = resourcesFromManifest(input.Policy, release.Source.SourcePath, input.Instructions.Playlist);
  return out;
}

preparationResources resourcesFromManifest(const api::PreparationPolicy& policy, std::string_view source_path,
                                           const api::PlaylistInstruction& playlist) {
  preparationResources out;
  out.policy = policy;
  out.sourcePath = std::string(source_path);
  out.playlist = playlist;
  return out;
}

namespace {

// The fields both constructions take from a collection.
void takeCollected(preparationResources& out, const CollectedResources& c) {
  out.videoPath = c.VideoPath;
  out.fileList = c.FileList;
  out.dudivEdodJSONPath = c.DudivEdodJSONPath;
  out.hdrFileEligibility = c.HDRFileEligibility;
  out.hdrFileEvidence = c.HDRFileEvidence;
  out.dudivEdodTextPath = c.DudivEdodTextPath;
  out.dvdIFOPath = c.DVDIFOPath;
  out.dvdVOBPath = c.DVDVOBPath;
  out.dvdVOBDudivEdodJSON = c.DVDVOBDudivEdodJSON;
  out.dvdVOBDudivEdodText = c.DVDVOBDudivEdodText;
  out.sceneNFOPath = c.SceneNFOPath;
  out.descriptionTemplate = c.DescriptionTemplate;
  out.selectedBDMVPlaylists = clonePreparedPlaylists(c.SelectedBDMVPlaylists);
  out.discs = preparationstate::cloneDiscResources(c.Discs);
  out.clientEvidence = preparationstate::CloneClientEvidenceSnapshot(c.ClientEvidence);
}

}  // namespace

preparationResources resourcesFromCollected(const CollectedResources& collected) {
  preparationResources out;
  out.sourcePath = collected.SourcePath;
  takeCollected(out, collected);
  return out;
}

preparationResources mergePreparationResources(const preparationResources& base, const CollectedResources& collected) {
  preparationResources out;
  out.policy = base.policy;
  out.playlist = base.playlist;
  out.sourcePath = IsBlank(collected.SourcePath) ? base.sourcePath : collected.SourcePath;
  takeCollected(out, collected);
  return out;
}

Result<envelope> cloneEnvelope(const envelope& source) {
  auto result = source.result.Clone();
  if (!result) return Wrap(result.error(), "prepared release: clone envelope");
  // The resources are plain values apart from the capture leases, which copies share.
  return envelope{source.completeFacts, std::move(*result), source.resources};
}

Result<api::PrepareResult> cloneResult(const api::PrepareResult& result) {
  auto cloned = result.Clone();
  if (!cloned) return Wrap(cloned.error(), "prepared release: clone result");
  return std::move(*cloned);
}

// A playlist list holds only texts and numbers; a plain copy is already deep.
std::vector<api::PlaylistInfo> clonePreparedPlaylists(const std::vector<api::PlaylistInfo>& playlists) {
  return playlists;
}

void releaseDiscCaptures(const std::vector<preparationstate::DiscResource>& discs) {
  for (const auto& disc : discs) {
    for (const auto& [name, capture] : disc.HDRCaptures) preparationstate::ReleaseHDRCaptures({{name, capture}});
  }
}

}  // namespace strev::preparedrelease
