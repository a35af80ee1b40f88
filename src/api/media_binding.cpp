#include "api/media_binding.h"

#include "api/fingerprint.h"
#include "api/prepared_release.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(PreparedMediaBinding,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(PreparedMediaFingerprint, "PreparedMediaFingerprint"),
                  STREV_JSON_FIELD(PreparedGeneration, "PreparedGeneration"),
                  STREV_JSON_FIELD(CompatibilityKey, "CompatibilityKey"))

STREV_JSON_RECORD(ReusableMediaAsset,
                  STREV_JSON_FIELD(Binding, "Binding"),
                  STREV_JSON_FIELD(CompatibilityKey, "CompatibilityKey"),
                  STREV_JSON_FIELD(CaptureFingerprint, "CaptureFingerprint"),
                  STREV_JSON_FIELD(ContentSHA256, "ContentSHA256"),
                  STREV_JSON_FIELD(Kind, "Kind"),
                  STREV_JSON_FIELD(Image, "Image"),
                  STREV_JSON_FIELD(Imported, "Imported"),
                  STREV_JSON_FIELD(Selected, "Selected"),
                  STREV_JSON_FIELD(Order, "Order"),
                  STREV_JSON_FIELD(HostedLinks, "HostedLinks"))

STREV_JSON_RECORD(ReusableMediaCommit,
                  STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
                  STREV_JSON_FIELD(MediaID, "MediaID"),
                  STREV_JSON_FIELD(Revision, "Revision"))

namespace {

// The reduced records the two keys hash; their keys are their field names, in this order.
struct preparedMediaContent {
  std::string ContractVersion;
  std::string SourceFingerprint;
  std::string FactInstructionFingerprint;
  PreparedGeneration Generation = 0;
  std::vector<DiscItemFacts> Discs;
  std::optional<std::vector<PlaylistInfo>> SelectedPlaylists;  // null when there is none
};
STREV_JSON_DECLARE(preparedMediaContent);
STREV_JSON_RECORD(preparedMediaContent,
                  STREV_JSON_FIELD(ContractVersion, "ContractVersion"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(FactInstructionFingerprint, "FactInstructionFingerprint"),
                  STREV_JSON_FIELD(Generation, "Generation"),
                  STREV_JSON_FIELD(Discs, "Discs"),
                  STREV_JSON_FIELD(SelectedPlaylists, "SelectedPlaylists"))

struct mediaCompatibilityContent {
  std::string Version;
  std::string SourceVersion;
  std::string SourceDigest;
  std::string DiscType;
  std::vector<DiscItemFacts> DiscItems;
  std::optional<std::vector<PlaylistInfo>> SelectedPlaylists;  // null when there is none
};
STREV_JSON_DECLARE(mediaCompatibilityContent);
STREV_JSON_RECORD(mediaCompatibilityContent,
                  STREV_JSON_FIELD(Version, "Version"),
                  STREV_JSON_FIELD(SourceVersion, "SourceVersion"),
                  STREV_JSON_FIELD(SourceDigest, "SourceDigest"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(DiscItems, "DiscItems"),
                  STREV_JSON_FIELD(SelectedPlaylists, "SelectedPlaylists"))

// Exactly `digits` hexadecimal digits, either letter case.
bool IsHexOfLength(std::string_view text, size_t digits) {
  std::string bytes;
  return text.size() == digits && HexDecode(text, bytes);
}

}  // namespace

bool IsAnalysis(const ScreenshotPurpose& purpose) {
  return purpose == ScreenshotPurposeAudioAnalysis || purpose == ScreenshotPurposeHDRAnalysis;
}

bool Valid(const MediaCompatibilityKey& key) { return IsHexOfLength(key.str(), 64); }

bool PreparedMediaBinding::Valid() const {
  return !IsBlank(SourcePath) && !IsBlank(PreparedMediaFingerprint) && PreparedGeneration != 0;
}

bool ReusableMediaAsset::Valid() const {
  return Binding.Valid() && api::Valid(CompatibilityKey) && !IsBlank(CaptureFingerprint.str()) &&
         IsHexOfLength(ContentSHA256, 64) && !IsBlank(Image.Path) && !Kind.empty() &&
         (Image.Purpose == ScreenshotPurposeFinal || Image.Purpose == ScreenshotPurposeMenu);
}

Result<PreparedMediaBinding> PreparedRelease::MediaBinding() const {
  preparedMediaContent content;
  content.ContractVersion = Compatibility.ContractVersion;
  content.SourceFingerprint = Compatibility.SourceFingerprint;
  content.FactInstructionFingerprint = Compatibility.FactInstructionFingerprint;
  content.Generation = Generation;
  content.Discs = Disc.Items;
  content.SelectedPlaylists = Disc.SelectedPlaylists();
  auto fingerprint = CanonicalWorkflowFingerprint(content);
  if (!fingerprint) return Wrap(fingerprint.error(), "prepared release: fingerprint prepared media");

  PreparedMediaBinding binding;
  binding.SourcePath = Source.SourcePath;
  binding.PreparedMediaFingerprint = fingerprint->str();
  binding.PreparedGeneration = Generation;
  // Without a verified source identity the binding still pins the generation; only reuse
  // needs the key.
  if (auto key = MediaCompatibilityKey()) binding.CompatibilityKey = *key;
  if (!binding.Valid()) return Error::New("prepared release: incomplete media binding");
  return binding;
}

Result<api::MediaCompatibilityKey> PreparedRelease::MediaCompatibilityKey() const {
  if (SourceIdentity.Version != kSourceContentIdentityVersion || !IsHexOfLength(SourceIdentity.Digest, 64)) {
    return Error::New("prepared release: verified source identity is required for media reuse");
  }
  mediaCompatibilityContent content;
  content.Version = std::string(kMediaCompatibilityVersion);
  content.SourceVersion = SourceIdentity.Version;
  content.SourceDigest = ToLower(SourceIdentity.Digest);
  content.DiscType = Disc.Type;
  content.DiscItems = Disc.Items;
  content.SelectedPlaylists = Disc.SelectedPlaylists();
  auto fingerprint = CanonicalWorkflowFingerprint(content);
  if (!fingerprint) return Wrap(fingerprint.error(), "prepared release: fingerprint media compatibility");
  if (!IsHexOfLength(fingerprint->str(), 64)) {
    return Error::New("prepared release: invalid media compatibility fingerprint");
  }
  return api::MediaCompatibilityKey(fingerprint->str());
}

}  // namespace strev::api
