#include "api/images.h"

#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ScreenshotRenderStep,
                  STREV_JSON_FIELD(Renderer, "renderer"),
                  STREV_JSON_FIELD(Stage, "stage"),
                  STREV_JSON_FIELD(Reason, "reason"))

STREV_JSON_RECORD(ScreenshotProcessing,
                  STREV_JSON_FIELD(RequestedRenderer, "requestedRenderer"),
                  STREV_JSON_FIELD(Renderer, "renderer"),
                  STREV_JSON_FIELD(Tonemapped, "tonemapped"),
                  STREV_JSON_FIELD(Degraded, "degraded"),
                  STREV_JSON_FIELD(Warning, "warning", json::kOmitEmpty),
                  STREV_JSON_FIELD(Steps, "steps", json::kOmitEmpty))

STREV_JSON_RECORD(ScreenshotImage,
                  STREV_JSON_FIELD(Processing, "Processing", json::kOmitEmpty),
                  STREV_JSON_FIELD(Tonemapping, "Tonemapping", json::kOmitEmpty),
                  STREV_JSON_FIELD(ContentSHA256, "ContentSHA256", json::kOmitEmpty),
                  STREV_JSON_FIELD(Format, "Format", json::kOmitEmpty),
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(DiscName, "DiscName"),
                  STREV_JSON_FIELD(Index, "Index"),
                  STREV_JSON_FIELD(TimestampSeconds, "TimestampSeconds"),
                  STREV_JSON_FIELD(Path, "Path"),
                  STREV_JSON_FIELD(Purpose, "Purpose"),
                  STREV_JSON_FIELD(Width, "Width"),
                  STREV_JSON_FIELD(Height, "Height"),
                  STREV_JSON_FIELD(SizeBytes, "SizeBytes"),
                  STREV_JSON_FIELD(Host, "Host", json::kOmitEmpty),
                  STREV_JSON_FIELD(ImgURL, "ImgURL", json::kOmitEmpty),
                  STREV_JSON_FIELD(RawURL, "RawURL", json::kOmitEmpty),
                  STREV_JSON_FIELD(WebURL, "WebURL", json::kOmitEmpty),
                  STREV_JSON_FIELD(UploadedAt, "UploadedAt"))

STREV_JSON_RECORD(UploadedImageLink,
                  STREV_JSON_FIELD(Tonemapping, "Tonemapping", json::kOmitEmpty),
                  STREV_JSON_FIELD(ContentSHA256, "ContentSHA256", json::kOmitEmpty),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(PreparedMediaFingerprint, "PreparedMediaFingerprint"),
                  STREV_JSON_FIELD(PreparedGeneration, "PreparedGeneration"),
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(ImagePath, "ImagePath"),
                  STREV_JSON_FIELD(Purpose, "Purpose"),
                  STREV_JSON_FIELD(Host, "Host"),
                  STREV_JSON_FIELD(UsageScope, "UsageScope"),
                  STREV_JSON_FIELD(ImgURL, "ImgURL"),
                  STREV_JSON_FIELD(RawURL, "RawURL"),
                  STREV_JSON_FIELD(WebURL, "WebURL"),
                  STREV_JSON_FIELD(SizeBytes, "SizeBytes"),
                  STREV_JSON_FIELD(UploadedAt, "UploadedAt"))

STREV_JSON_RECORD(ScreenshotLinkedImage,
                  STREV_JSON_FIELD(Tonemapping, "Tonemapping", json::kOmitEmpty),
                  STREV_JSON_FIELD(ContentSHA256, "ContentSHA256", json::kOmitEmpty),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(URL, "URL"),
                  STREV_JSON_FIELD(PreviewURL, "PreviewURL"),
                  STREV_JSON_FIELD(Path, "Path"),
                  STREV_JSON_FIELD(Host, "Host"))

STREV_JSON_RECORD(DVDMenuCaptureImage,
                  STREV_JSON_EMBED(ScreenshotImage),
                  STREV_JSON_FIELD(Discovery, "Discovery"))

STREV_JSON_RECORD(ImageHostWarning,
                  STREV_JSON_FIELD(Host, "Host"),
                  STREV_JSON_FIELD(Message, "Message"))

STREV_JSON_RECORD(ImageHostFeedback,
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(SelectedHost, "SelectedHost"),
                  STREV_JSON_FIELD(AllowedHosts, "AllowedHosts"),
                  STREV_JSON_FIELD(Warnings, "Warnings"),
                  STREV_JSON_FIELD(Reuploaded, "Reuploaded"),
                  STREV_JSON_FIELD(Message, "Message"))

}  // namespace strev::api

namespace strev::api {

ScreenshotImage::ScreenshotImage(const ScreenshotImage&) = default;
ScreenshotImage::ScreenshotImage(ScreenshotImage&&) noexcept = default;
ScreenshotImage& ScreenshotImage::operator=(const ScreenshotImage&) = default;
ScreenshotImage& ScreenshotImage::operator=(ScreenshotImage&&) noexcept = default;
ScreenshotImage::~ScreenshotImage() = default;
bool operator==(const ScreenshotImage&, const ScreenshotImage&) = default;

UploadedImageLink::UploadedImageLink(const UploadedImageLink&) = default;
UploadedImageLink::UploadedImageLink(UploadedImageLink&&) noexcept = default;
UploadedImageLink& UploadedImageLink::operator=(const UploadedImageLink&) = default;
UploadedImageLink& UploadedImageLink::operator=(UploadedImageLink&&) noexcept = default;
UploadedImageLink::~UploadedImageLink() = default;
bool operator==(const UploadedImageLink&, const UploadedImageLink&) noexcept = default;

}  // namespace strev::api
