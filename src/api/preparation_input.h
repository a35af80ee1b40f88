// What one preparation of a release starts from (`PrepareInput`) and returns
// (`PrepareResult`), and the mapping of the command line's upload request onto it.
//
// The upload request records (`Request` with its `UploadOptions`, `ExecutionOptions` and
// `DescriptionBuilderGroup`) live in api/upload_options.h. Records are written with their
// field names as JSON keys unless a key is noted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/corrections.h"
#include "api/hdr_request.h"
#include "api/images.h"
#include "api/named_types.h"
#include "api/overrides.h"
#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "api/readiness.h"
#include "api/references.h"
#include "api/snapshots.h"
#include "api/source_facts.h"
#include "api/upload_options.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// A preparation request without a source path; the active-input requests return the same error.
STREV_API_CONSTANT(Error, ErrPreparationSourcePathRequired, Error::Sentinel("preparation source path is required"));


// What a preparation is for, compared exactly: the upload road prepares with "upload"; a
// tracker's preparation also runs for a dry run (the preview only, never submittable) and
// for a description preview (the tracker's description text only).
STREV_API_CONSTANT(PreparationIntent, PreparationIntentUpload, "upload");
STREV_API_CONSTANT(PreparationIntent, PreparationIntentDryRun, "dry_run");
STREV_API_CONSTANT(PreparationIntent, PreparationIntentDescriptionPreview, "description_preview");

// ---- Preparation input ----

struct PreparationPolicy {
  // Keep the folder name as the release name.
  bool KeepFolder = false;
  // Keep images found in the source.
  bool KeepImages = false;
  // Only resolve ids.
  bool OnlyID = false;
  friend bool operator==(const PreparationPolicy&, const PreparationPolicy&) = default;
};
STREV_JSON_DECLARE(PreparationPolicy);

// How to look for the content in torrent clients.
struct ClientSearchPolicy {
  std::string InfoHash;
  bool Skip = false;
  // Search only this client.
  std::optional<std::string> Client;
  friend bool operator==(const ClientSearchPolicy&, const ClientSearchPolicy&) = default;
};
STREV_JSON_DECLARE(ClientSearchPolicy);

struct PreparationControls {
  std::optional<BlurayDetailRequest> BlurayDetails;
  bool CaptureHDRMetadata = false;
  api::InteractionMode Interaction;
  // The user confirmed a rescan of missing Blu-ray playlists.
  bool ConfirmBDMVRescan = false;
  std::optional<bool> ForceRecheck;
  friend bool operator==(const PreparationControls&, const PreparationControls&) = default;
};
STREV_JSON_DECLARE(PreparationControls);

// What one preparation of a source starts from.
struct PrepareInput {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  PrepareInput() = default;
  PrepareInput(const PrepareInput&);
  PrepareInput(PrepareInput&&) noexcept;
  PrepareInput& operator=(const PrepareInput&);
  PrepareInput& operator=(PrepareInput&&) noexcept;
  ~PrepareInput();

  std::string SourcePath;
  // The source as verified by the active input; not serialised.
  std::optional<VerifiedInputSource> VerifiedSource;
  PreparationIntent Intent;
  api::ExternalFreshness ExternalFreshness;
  ReleaseFactInstructions Instructions;
  PreparationPolicy Policy;
  ClientSearchPolicy Search;
  PreparationControls Controls;
  // Which metadata the consumers need; not serialised.
  MetadataRequirementSet MetadataRequirements;
  // Prepare again even when a compatible generation exists.
  bool Force = false;
  // The caller relies on a stored generation; with freshness "load" a stored generation is
  // reused only when this is set and it is compatible.
  bool RequirePrepared = false;
  friend bool operator==(const PrepareInput&, const PrepareInput&);
};
STREV_JSON_DECLARE(PrepareInput);

// A preparation input after the stored corrections were applied.
struct ResolvedPreparationInput {
  PrepareInput Input;
  ReleaseCorrectionsSnapshot Corrections;
  std::string SourceFingerprint;
  // The fields the user set in this request.
  std::vector<CorrectionFieldRef> ExplicitFields;
  friend bool operator==(const ResolvedPreparationInput&, const ResolvedPreparationInput&) = default;
};
STREV_JSON_DECLARE(ResolvedPreparationInput);

// What the tag-overrides file says for one release-group tag (texts trimmed).
struct TagOverride {
  std::string Type;
  std::string Source;
  std::string Template;
  bool PersonalRelease = false;
  friend bool operator==(const TagOverride&, const TagOverride&) = default;
};
STREV_JSON_DECLARE(TagOverride);

// What one preparation returns.
struct PrepareResult {
  // Set when the new generation is equivalent to an earlier one.
  std::optional<ReleaseRef> EquivalentPreviousRelease;
  PreparedRelease Release;
  std::vector<PreparationDiagnostic> Diagnostics;
  ReleaseFactInstructions EffectiveInstructions;
  ReleaseCorrectionsSnapshot Corrections;

  // A deep copy whose release keeps its source identity (see PreparedRelease::Clone); no
  // partial copy on failure.
  Result<PrepareResult> Clone() const;
  friend bool operator==(const PrepareResult&, const PrepareResult&) = default;
};
STREV_JSON_DECLARE(PrepareResult);

// The preparation input of an upload request: the trimmed source path, the intent, the fact
// instructions with every override copied, the policy, client search and controls taken
// from the request's options. Fails, in this order, on a blank source path ("preparation
// source path is required"), a source path that is not valid UTF-8 (validatePathUTF8), an
// invalid Blu-ray selection, an unsupported release-name
// category ("canonical category instruction: unsupported canonical category"), and a source
// lookup or description override URL that is not an absolute http or https URL without user
// info.
Result<PrepareInput> MapPreparationRequest(const Request& request, const PreparationIntent& intent);

// The rules MapPreparationRequest applies, for a preparation input that reaches the system
// by another road (a web request, a workflow command): a source path that is valid UTF-8
// (validatePathUTF8), then its fact instructions' addresses (validateFactInstructionAddresses).
Result<void> validatePrepareInput(const PrepareInput& input);

}  // namespace strev::api
