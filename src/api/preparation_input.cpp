#include "api/preparation_input.h"

#include <utility>

#include "api/fingerprint.h"
#include "api/identity.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(PreparationPolicy,
                  STREV_JSON_FIELD(KeepFolder, "KeepFolder"),
                  STREV_JSON_FIELD(KeepImages, "KeepImages"),
                  STREV_JSON_FIELD(OnlyID, "OnlyID"))

STREV_JSON_RECORD(ClientSearchPolicy,
                  STREV_JSON_FIELD(InfoHash, "InfoHash", json::kOmitEmpty),
                  STREV_JSON_FIELD(Skip, "Skip"),
                  STREV_JSON_FIELD(Client, "Client"))

STREV_JSON_RECORD(PreparationControls,
                  STREV_JSON_FIELD(BlurayDetails, "BlurayDetails", json::kOmitEmpty),
                  STREV_JSON_FIELD(CaptureHDRMetadata, "CaptureHDRMetadata", json::kOmitEmpty),
                  STREV_JSON_FIELD(Interaction, "Interaction"),
                  STREV_JSON_FIELD(ConfirmBDMVRescan, "ConfirmBDMVRescan"),
                  STREV_JSON_FIELD(ForceRecheck, "ForceRecheck"))

STREV_JSON_RECORD(PrepareInput,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Intent, "Intent"),
                  STREV_JSON_FIELD(ExternalFreshness, "ExternalFreshness"),
                  STREV_JSON_FIELD(Instructions, "Instructions"),
                  STREV_JSON_FIELD(Policy, "Policy"),
                  STREV_JSON_FIELD(Search, "Search"),
                  STREV_JSON_FIELD(Controls, "Controls"),
                  STREV_JSON_FIELD(Force, "Force"),
                  STREV_JSON_FIELD(RequirePrepared, "RequirePrepared"))

STREV_JSON_RECORD(ResolvedPreparationInput,
                  STREV_JSON_FIELD(Input, "Input"),
                  STREV_JSON_FIELD(Corrections, "Corrections"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(ExplicitFields, "ExplicitFields"))

STREV_JSON_RECORD(TagOverride,
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Template, "Template"),
                  STREV_JSON_FIELD(PersonalRelease, "PersonalRelease"))

STREV_JSON_RECORD(PrepareResult,
                  STREV_JSON_FIELD(EquivalentPreviousRelease, "EquivalentPreviousRelease"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(Diagnostics, "Diagnostics"),
                  STREV_JSON_FIELD(EffectiveInstructions, "EffectiveInstructions"),
                  STREV_JSON_FIELD(Corrections, "Corrections"))

Result<PrepareResult> PrepareResult::Clone() const {
  PrepareResult copy = TRY(clonePreparedValue(*this));
  copy.Release = TRY(Release.Clone());
  return copy;
}

Result<PrepareInput> MapPreparationRequest(const Request& request, const PreparationIntent& intent) {
  std::string_view source_path = TrimSpace(request.SourcePath);
  if (source_path.empty()) return ErrPreparationSourcePathRequired;
  TRY(validatePathUTF8("source path", source_path));

  PrepareInput input;
  input.SourcePath = std::string(source_path);
  input.Intent = intent;

  ReleaseFactInstructions& in = input.Instructions;
  in.Identity = request.ExternalIDOverrides;
  in.ReleaseName = request.ReleaseNameOverrides;
  in.Metadata = request.MetadataOverrides;
  in.SourceLookup = std::string(TrimSpace(request.SourceLookupURL));
  if (!request.TrackerIDOverrides.empty()) in.TrackerIDs = request.TrackerIDOverrides;
  in.Playlist.Set = request.PlaylistInstruction.Set;
  in.Playlist.UseAll = request.PlaylistInstruction.UseAll;
  in.Playlist.Selected = request.PlaylistInstruction.Selected;
  in.Bluray = TRY(BluraySelection::Normalize(request.Bluray));
  if (request.ReleaseNameOverrides.Category) {
    auto category = NormalizeCanonicalCategory(*request.ReleaseNameOverrides.Category);
    if (!category) return Wrap(category.error(), "canonical category instruction");
    in.Category = *category;
  }

  // Outside addresses are fetched later on the user's behalf; anything but a plain web
  // address (a file path, another scheme, embedded credentials) is refused here.
  if (!in.SourceLookup.empty()) TRY(validateOutsideURL(in.SourceLookup, "source lookup URL"));
  std::string_view description_url = TrimSpace(request.DescriptionOverrideURL);
  if (!description_url.empty()) TRY(validateOutsideURL(description_url, "description override URL"));

  input.Policy.KeepFolder = request.Options.KeepFolder;
  input.Policy.KeepImages = request.Options.KeepImages;
  input.Policy.OnlyID = request.Options.OnlyID;

  if (request.TorrentOverrides.InfoHash) input.Search.InfoHash = *request.TorrentOverrides.InfoHash;
  input.Search.Skip = request.Options.SkipAutoTorrent;
  input.Search.Client = request.ClientOverrides.Client;

  input.Controls.CaptureHDRMetadata = request.Options.HDRAnalysis.has_value();
  input.Controls.Interaction = request.Options.InteractionMode;
  input.Controls.ConfirmBDMVRescan = request.ConfirmBDMVRescan;
  input.Controls.ForceRecheck = request.ClientOverrides.ForceRecheck;
  return input;
}

Result<void> validatePrepareInput(const PrepareInput& input) {
  TRY(validatePathUTF8("source path", TrimSpace(input.SourcePath)));
  return validateFactInstructionAddresses(input.Instructions);
}

}  // namespace strev::api

namespace strev::api {

PrepareInput::PrepareInput(const PrepareInput&) = default;
PrepareInput::PrepareInput(PrepareInput&&) noexcept = default;
PrepareInput& PrepareInput::operator=(const PrepareInput&) = default;
PrepareInput& PrepareInput::operator=(PrepareInput&&) noexcept = default;
PrepareInput::~PrepareInput() = default;
bool operator==(const PrepareInput&, const PrepareInput&) = default;

}  // namespace strev::api
