#include "api/screenshot_evidence.h"

#include <map>
#include <set>

#include "api/fingerprint.h"
#include "api/media_binding.h"
#include "api/upload_subject.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ScreenshotReference,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(RawURL, "RawURL"),
                  STREV_JSON_FIELD(ImgURL, "ImgURL"),
                  STREV_JSON_FIELD(WebURL, "WebURL"))

namespace {

constexpr std::string_view kTrackerScopePrefix = "tracker:";

// What the screenshot fingerprint covers: the final images without their local or hosted
// places, and the hosted copies that apply to the tracker, tied to the images by ordinal.
struct screenshotFingerprintContent {
  std::vector<ScreenshotImage> Images;
  std::vector<UploadedImageLink> Links;
};
STREV_JSON_RECORD(screenshotFingerprintContent,
                  STREV_JSON_FIELD(Images, "Images"),
                  STREV_JSON_FIELD(Links, "Links"))

}  // namespace

std::string normalizeScreenshotUsageScope(std::string_view scope) {
  const std::string_view trimmed = TrimSpace(scope);
  if (trimmed.size() >= kTrackerScopePrefix.size() &&
      EqualFold(trimmed.substr(0, kTrackerScopePrefix.size()), kTrackerScopePrefix)) {
    const std::string_view rest = TrimSpace(trimmed.substr(kTrackerScopePrefix.size()));
    if (rest.empty()) return "global";
    return std::string(kTrackerScopePrefix) + ToUpper(rest);
  }
  return std::string(trimmed);
}

bool screenshotScopeAppliesTo(std::string_view normalized_scope, std::string_view tracker) {
  if (normalized_scope.empty() || EqualFold(normalized_scope, "global")) return true;
  return normalized_scope == std::string(kTrackerScopePrefix) + ToUpper(TrimSpace(tracker));
}

std::optional<ImportedScreenshotEvidence> UploadSubject::CurrentImportedScreenshotEvidence() const {
  const auto& evidence = ProviderMetadata.ImportedScreenshotEvidence;
  if (!evidence || !MediaBinding.Valid()) return std::nullopt;
  const PreparedGeneration generation = Identity.Generation;
  if (generation == 0 || generation != ProviderMetadata.Generation || generation != MediaBinding.PreparedGeneration) {
    return std::nullopt;
  }
  // Paths are compared exactly: evidence of a differently spelled path belongs to another source.
  if (IsBlank(SourcePath) || ProviderMetadata.SourcePath != SourcePath || Identity.SourcePath != SourcePath ||
      MediaBinding.SourcePath != SourcePath) {
    return std::nullopt;
  }
  if (evidence->SourceFingerprint.empty() || evidence->SourceFingerprint != Identity.Resolution.SourceFingerprint ||
      evidence->PolicyVersion != kImportedScreenshotPolicyVersion) {
    return std::nullopt;
  }
  if (evidence->DescriptionFingerprint.empty() || IsBlank(evidence->Tracker) ||
      (IsBlank(evidence->TrackerID) && IsBlank(evidence->InfoHash))) {
    return std::nullopt;
  }
  if (evidence->References.empty()) return std::nullopt;
  for (const ImportedScreenshotReference& reference : evidence->References) {
    if (IsBlank(reference.RawURL) || TrimSpace(reference.RawURL) != reference.RawURL) return std::nullopt;
  }
  return evidence->Clone();
}

WorkflowFingerprint validationScreenshotFingerprint(const std::optional<ExactMediaAssets>& exact_media,
                                                    std::string_view tracker) {
  if (!exact_media) return {};
  screenshotFingerprintContent content;
  std::map<std::string, int64_t> ordinals;
  int64_t ordinal = 0;
  if (exact_media->Screenshots) {
    for (const ScreenshotImage& image : *exact_media->Screenshots) {
      if (image.Purpose != ScreenshotPurposeFinal) continue;
      // Every final image takes a position; a repeated path is known by its later position.
      const std::string path(TrimSpace(image.Path));
      if (!path.empty()) ordinals[path] = ordinal;
      ++ordinal;
      ScreenshotImage copy = image;
      copy.Path.clear();
      copy.DiscName.clear();
      copy.Host.clear();
      copy.ImgURL.clear();
      copy.RawURL.clear();
      copy.WebURL.clear();
      copy.UploadedAt = Time();
      content.Images.push_back(std::move(copy));
    }
  }
  if (exact_media->ScreenshotUploads) {
    for (const UploadedImageLink& link : *exact_media->ScreenshotUploads) {
      const std::string scope = normalizeScreenshotUsageScope(link.UsageScope);
      const auto it = ordinals.find(std::string(TrimSpace(link.ImagePath)));
      if (it == ordinals.end() || !screenshotScopeAppliesTo(scope, tracker)) continue;
      UploadedImageLink copy = link;
      copy.ImagePath = std::to_string(it->second);
      copy.SourcePath.clear();
      copy.PreparedMediaFingerprint.clear();
      copy.PreparedGeneration = 0;
      copy.DiscID.clear();
      copy.UploadedAt = Time();
      copy.Purpose = ScreenshotPurposeFinal;
      copy.Host = ToLower(TrimSpace(link.Host));
      copy.UsageScope = scope.empty() ? std::string("global") : ToLower(scope);
      content.Links.push_back(std::move(copy));
    }
  }
  auto fingerprint = CanonicalWorkflowFingerprint(content);
  if (!fingerprint) return {};
  return *fingerprint;
}

int64_t CountDistinctScreenshotReferences(const std::vector<ScreenshotReference>& known,
                                          const std::vector<ScreenshotReference>& counted) {
  std::map<std::string, std::string> parent;
  auto root = [&](std::string id) {
    while (parent[id] != id) id = parent[id];
    return id;
  };
  std::map<std::string, std::string> id_by_address;
  for (const ScreenshotReference& reference : known) {
    const std::string& id = reference.ID.str();
    if (id.empty()) continue;
    if (!parent.contains(id)) parent[id] = id;
    const std::string address(TrimSpace(reference.RawURL));
    if (address.empty()) continue;
    const auto seen = id_by_address.find(address);
    if (seen != id_by_address.end() && seen->second != id) {
      const std::string earlier = root(seen->second);
      const std::string later = root(id);
      if (earlier != later) parent[later] = earlier;
    } else if (seen == id_by_address.end()) {
      id_by_address.emplace(address, id);
    }
  }
  std::set<std::string> marked;
  for (const ScreenshotReference& reference : counted) {
    const std::string& id = reference.ID.str();
    if (id.empty() || !parent.contains(id)) continue;
    marked.insert(root(id));
  }
  return static_cast<int64_t>(marked.size());
}

}  // namespace strev::api
