#include "core/media_artifacts_codec.h"

#include <optional>
#include <utility>

#include "base/error.h"
#include "imageevidence/evidence.h"
#include "json/codec.h"
#include "json/record.h"

namespace strev::core {

namespace {

struct persistedWorkflowMediaPendingDelete {
  std::string kind;
  std::string path;
  std::string sourcePath;
  std::string preparedMediaFingerprint;
  api::PreparedGeneration preparedGeneration = 0;
  std::string host;
};
STREV_JSON_DECLARE(persistedWorkflowMediaPendingDelete);
STREV_JSON_RECORD(persistedWorkflowMediaPendingDelete, STREV_JSON_FIELD(kind, "kind"), STREV_JSON_FIELD(path, "path"),
                  STREV_JSON_FIELD(sourcePath, "sourcePath", json::kOmitEmpty),
                  STREV_JSON_FIELD(preparedMediaFingerprint, "preparedMediaFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(preparedGeneration, "preparedGeneration", json::kOmitEmpty),
                  STREV_JSON_FIELD(host, "host", json::kOmitEmpty));

struct persistedWorkflowMediaArtifacts {
  std::vector<api::ScreenshotImage> screenshots;
  std::vector<api::DVDMenuCaptureImage> dvdMenus;
  std::map<api::PublicResourceID, api::ScreenshotImage> artifactImages;
  std::map<api::PublicResourceID, api::UploadedImageLink> hostedImages;
  std::map<api::PublicResourceID, api::PublicResourceID> hostedSources;
  api::ScreenshotSubject screenshotSubject;
  api::DVDMenuSubject dvdMenuSubject;
  std::vector<persistedWorkflowMediaPendingDelete> pendingDeletes;
};
STREV_JSON_DECLARE(persistedWorkflowMediaArtifacts);
STREV_JSON_RECORD(persistedWorkflowMediaArtifacts, STREV_JSON_FIELD(screenshots, "screenshots", json::kOmitEmpty),
                  STREV_JSON_FIELD(dvdMenus, "dvdMenus", json::kOmitEmpty),
                  STREV_JSON_FIELD(artifactImages, "artifactImages", json::kOmitEmpty),
                  STREV_JSON_FIELD(hostedImages, "hostedImages", json::kOmitEmpty),
                  STREV_JSON_FIELD(hostedSources, "hostedSources", json::kOmitEmpty),
                  STREV_JSON_FIELD(screenshotSubject, "screenshotSubject"),
                  STREV_JSON_FIELD(dvdMenuSubject, "dvdMenuSubject"),
                  STREV_JSON_FIELD(pendingDeletes, "pendingDeletes", json::kOmitEmpty));

// The binding an older hosted-image deletion stands for: the screenshot subject's, else the
// menu subject's (each with its compatibility key); none when neither is valid.
std::optional<api::PreparedMediaBinding> mediaArtifactsLegacyBinding(const persistedWorkflowMediaArtifacts& record) {
  if (record.screenshotSubject.MediaBinding.Valid()) return record.screenshotSubject.MediaBinding;
  if (record.dvdMenuSubject.MediaBinding.Valid()) return record.dvdMenuSubject.MediaBinding;
  return std::nullopt;
}

}  // namespace

std::vector<workflowMediaPendingDelete> workflowMediaPrivateArtifacts::pendingDeletes() const {
  if (!Commit) return {};
  std::lock_guard lock(Commit->mu);
  return Commit->pending;
}

Result<releaseworkflow::DurablePrivateResource::Encoded> workflowMediaPrivateArtifacts::MarshalPrivateResource()
    const {
  persistedWorkflowMediaArtifacts record;
  for (const auto& pending : pendingDeletes()) {
    record.pendingDeletes.push_back({pending.Kind.str(), pending.Path, pending.Binding.SourcePath,
                                     pending.Binding.PreparedMediaFingerprint, pending.Binding.PreparedGeneration,
                                     pending.Host});
  }
  record.screenshots = Screenshots;
  record.dvdMenus = DVDMenus;
  record.artifactImages = ArtifactImages;
  record.hostedImages = HostedImages;
  record.hostedSources = HostedSources;
  record.screenshotSubject = ScreenshotSubject;
  record.dvdMenuSubject = DVDMenuSubject;
  auto bytes = json::Marshal(record);
  if (!bytes) return Wrap(bytes.error(), "marshal workflow media artifacts");
  return Encoded{std::string(kWorkflowMediaArtifactsKind), std::move(*bytes)};
}

Result<std::shared_ptr<workflowMediaPrivateArtifacts>> decodeWorkflowMediaPrivateArtifacts(
    std::string_view bytes, const workflowMediaBuilder& builder) {
  persistedWorkflowMediaArtifacts record;
  if (auto decoded = json::Unmarshal(bytes, record); !decoded) {
    return Wrap(decoded.error(), "decode workflow media artifacts");
  }

  std::vector<workflowMediaPendingDelete> pending;
  for (const auto& entry : record.pendingDeletes) {
    if (entry.kind.empty() || entry.path.empty()) {
      return Errorf("workflow private media contains invalid pending deletion");
    }
    workflowMediaPendingDelete deletion{api::MediaArtifactKind(entry.kind), entry.path,
                                        api::PreparedMediaBinding{entry.sourcePath, entry.preparedMediaFingerprint,
                                                                  entry.preparedGeneration, {}},
                                        entry.host};
    if (deletion.Kind == api::MediaArtifactHostedImage && !deletion.Binding.Valid()) {
      auto legacy = mediaArtifactsLegacyBinding(record);
      if (!legacy) {
        if (builder.media && builder.media->logger) {
          builder.media->logger->Warnf("core: skipped legacy pending media deletion kind={} "
                                       "reason=missing_prepared_binding",
                                       entry.kind);
        }
        continue;
      }
      deletion.Binding = std::move(*legacy);
    }
    pending.push_back(std::move(deletion));
  }

  auto artifacts = std::make_shared<workflowMediaPrivateArtifacts>();
  artifacts->Screenshots = std::move(record.screenshots);
  artifacts->DVDMenus = std::move(record.dvdMenus);
  artifacts->ArtifactImages = std::move(record.artifactImages);
  artifacts->HostedImages = std::move(record.hostedImages);
  artifacts->HostedSources = std::move(record.hostedSources);
  artifacts->ScreenshotSubject = std::move(record.screenshotSubject);
  artifacts->DVDMenuSubject = std::move(record.dvdMenuSubject);
  artifacts->Screenshotter = builder.screenshots;
  artifacts->DVDMenuCapturer = builder.dvd_menus;
  if (builder.media) {
    artifacts->HostedImageRepository = builder.media->hosted_images;
    artifacts->MediaReuseRepository = builder.media->media_reuse;
  }
  if (!pending.empty()) {
    artifacts->Commit = std::make_shared<workflowMediaCommitState>();
    artifacts->Commit->pending = std::move(pending);
  }
  return artifacts;
}

void verifyWorkflowMediaImageFormats(workflowMediaPrivateArtifacts& artifacts) {
  std::map<std::string, std::string> verified;
  auto verify = [&](api::ScreenshotImage& image) {
    if (!image.Path.empty()) {
      auto [it, added] = artifacts.LegacyImageFormats.try_emplace(image.Path, workflowLegacyImageFormat{image.Format});
      if (!added && it->second.Format != image.Format) it->second.Conflicting = true;
    }
    auto known = verified.find(image.Path);
    if (known == verified.end()) known = verified.emplace(image.Path, imageevidence::VerifiedFormat(image.Path)).first;
    image.Format = known->second;
  };
  for (auto& image : artifacts.Screenshots) verify(image);
  for (auto& capture : artifacts.DVDMenus) verify(capture.ScreenshotImage);
  for (auto& [id, image] : artifacts.ArtifactImages) verify(image);
}

}  // namespace strev::core
