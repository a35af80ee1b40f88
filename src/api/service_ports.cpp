#include "api/service_ports.h"

#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(TorrentResult,
                  STREV_JSON_FIELD(TrackerArtifacts, "TrackerArtifacts"),
                  STREV_JSON_FIELD(BaseArtifacts, "BaseArtifacts"),
                  STREV_JSON_FIELD(Path, "Path"),
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(URL, "URL"),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(CrossSeed, "CrossSeed"),
                  STREV_JSON_FIELD(VerifyInjection, "VerifyInjection"),
                  STREV_JSON_FIELD(RehashedTrackers, "RehashedTrackers"),
                  STREV_JSON_FIELD(SkippedTrackers, "SkippedTrackers"))

STREV_JSON_RECORD(UploadSummary,
                  STREV_JSON_FIELD(Uploaded, "Uploaded"),
                  STREV_JSON_FIELD(UploadedTorrents, "UploadedTorrents"),
                  STREV_JSON_FIELD(PendingPublication, "PendingPublication"))

STREV_JSON_RECORD(TrackerMatch,
                  STREV_JSON_FIELD(ID, "ID"),
                  STREV_JSON_FIELD(TrackerID, "TrackerID"))

STREV_JSON_RECORD(TorrentMatch,
                  STREV_JSON_FIELD(Hash, "Hash"),
                  STREV_JSON_FIELD(Name, "Name"),
                  STREV_JSON_FIELD(SavePath, "SavePath"),
                  STREV_JSON_FIELD(ContentPath, "ContentPath"),
                  STREV_JSON_FIELD(Size, "Size"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Seeders, "Seeders"),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(HasWorkingTracker, "HasWorkingTracker"),
                  STREV_JSON_FIELD(Comment, "Comment"),
                  STREV_JSON_FIELD(TrackerURLsRaw, "TrackerURLsRaw"),
                  STREV_JSON_FIELD(TrackerURLs, "TrackerURLs"),
                  STREV_JSON_FIELD(MatchedTrackers, "MatchedTrackers"),
                  STREV_JSON_FIELD(HasTracker, "HasTracker"))

STREV_JSON_RECORD(ClientSearchResult,
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
                  STREV_JSON_FIELD(FoundTrackerMatch, "FoundTrackerMatch"),
                  STREV_JSON_FIELD(TorrentComments, "TorrentComments"),
                  STREV_JSON_FIELD(PieceSizeConstraint, "PieceSizeConstraint"),
                  STREV_JSON_FIELD(FoundPreferredPiece, "FoundPreferredPiece"),
                  STREV_JSON_FIELD(MatchedTrackers, "MatchedTrackers"),
                  STREV_JSON_FIELD(TorrentPath, "TorrentPath"),
                  STREV_JSON_FIELD(TorrentCandidates, "TorrentCandidates"),
                  STREV_JSON_FIELD(TorrentDataVerified, "TorrentDataVerified"))

STREV_JSON_RECORD(ScreenshotDiscPlan,
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(DiscName, "DiscName"),
                  STREV_JSON_FIELD(DurationSeconds, "DurationSeconds"),
                  STREV_JSON_FIELD(FrameRate, "FrameRate"),
                  STREV_JSON_FIELD(SuggestedSelections, "SuggestedSelections"))

STREV_JSON_RECORD(ScreenshotPlan,
                  STREV_JSON_FIELD(MediaBinding, "MediaBinding"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(DurationSeconds, "DurationSeconds"),
                  STREV_JSON_FIELD(FrameRate, "FrameRate"),
                  STREV_JSON_FIELD(SuggestedSelections, "SuggestedSelections"),
                  STREV_JSON_FIELD(ExistingScreenshots, "ExistingScreenshots"),
                  STREV_JSON_FIELD(ExistingTrackerScreenshots, "ExistingTrackerScreenshots"),
                  STREV_JSON_FIELD(FinalSelections, "FinalSelections"),
                  STREV_JSON_FIELD(TrackerImageLinks, "TrackerImageLinks"),
                  STREV_JSON_FIELD(PreviewImages, "PreviewImages"),
                  STREV_JSON_FIELD(MetadataTimestamp, "MetadataTimestamp"),
                  STREV_JSON_FIELD(RequiresManualFrames, "RequiresManualFrames"),
                  STREV_JSON_FIELD(Discs, "Discs"))

STREV_JSON_RECORD(ScreenshotError,
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(Index, "Index"),
                  STREV_JSON_FIELD(Message, "Message"))

STREV_JSON_RECORD(ScreenshotResult,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Purpose, "Purpose"),
                  STREV_JSON_FIELD(Images, "Images"),
                  STREV_JSON_FIELD(Tonemapped, "Tonemapped"),
                  STREV_JSON_FIELD(UsedLibplacebo, "UsedLibplacebo"),
                  STREV_JSON_FIELD(Errors, "Errors"))

STREV_JSON_RECORD(DVDMenuCaptureWarning,
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(DiscName, "DiscName"),
                  STREV_JSON_FIELD(Code, "Code"),
                  STREV_JSON_FIELD(Message, "Message"))

STREV_JSON_RECORD(DVDMenuCaptureResult,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Images, "Images"),
                  STREV_JSON_FIELD(SelectedLanguage, "SelectedLanguage"),
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(DiscoveredMenus, "DiscoveredMenus"),
                  STREV_JSON_FIELD(VisitedStates, "VisitedStates"),
                  STREV_JSON_FIELD(VisitedButtons, "VisitedButtons"),
                  STREV_JSON_FIELD(MaxItems, "MaxItems"),
                  STREV_JSON_FIELD(Complete, "Complete"),
                  STREV_JSON_FIELD(Partial, "Partial"),
                  STREV_JSON_FIELD(Truncated, "Truncated"),
                  STREV_JSON_FIELD(Warnings, "Warnings"),
                  STREV_JSON_FIELD(Engine, "Engine"))

STREV_JSON_RECORD(PreparationDescription,
                  STREV_JSON_FIELD(GroupKey, "GroupKey"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(RawDescription, "RawDescription"),
                  STREV_JSON_FIELD(RawDescriptionHTML, "RawDescriptionHTML"),
                  STREV_JSON_FIELD(Description, "Description"),
                  STREV_JSON_FIELD(DescriptionHTML, "DescriptionHTML"),
                  STREV_JSON_FIELD(ImagePreviews, "ImagePreviews"),
                  STREV_JSON_FIELD(HasOverride, "HasOverride"),
                  STREV_JSON_FIELD(ImageHost, "ImageHost"))

STREV_JSON_RECORD(PreparationPreview,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Descriptions, "Descriptions"),
                  STREV_JSON_FIELD(ContentFailures, "ContentFailures"))

STREV_JSON_RECORD(TrackerAuthCapability,
                  STREV_JSON_FIELD(TrackerID, "trackerID"),
                  STREV_JSON_FIELD(DisplayName, "displayName"),
                  STREV_JSON_FIELD(AuthKind, "authKind"),
                  STREV_JSON_FIELD(SupportsCookieFile, "supportsCookieFile"),
                  STREV_JSON_FIELD(SupportsLogin, "supportsLogin"),
                  STREV_JSON_FIELD(SupportsAutoLogin, "supportsAutoLogin"),
                  STREV_JSON_FIELD(SupportsTOTP, "supportsTOTP"),
                  STREV_JSON_FIELD(SupportsManual2FA, "supportsManual2FA"),
                  STREV_JSON_FIELD(SupportsRemoteValidation, "supportsRemoteValidation"),
                  STREV_JSON_FIELD(RequiresAPIKey, "requiresAPIKey"),
                  STREV_JSON_FIELD(RequiresPasskey, "requiresPasskey"),
                  STREV_JSON_FIELD(Notes, "notes"))

STREV_JSON_RECORD(TrackerAuthStatus,
                  STREV_JSON_FIELD(TrackerID, "trackerID"),
                  STREV_JSON_FIELD(DisplayName, "displayName"),
                  STREV_JSON_FIELD(State, "state"),
                  STREV_JSON_FIELD(CookieCount, "cookieCount"),
                  STREV_JSON_FIELD(LastCheckedAt, "lastCheckedAt"),
                  STREV_JSON_FIELD(LastError, "lastError"),
                  STREV_JSON_FIELD(EncryptedStorage, "encryptedStorage"),
                  STREV_JSON_FIELD(Needs2FA, "needs2FA"),
                  STREV_JSON_FIELD(ChallengeID, "challengeID"),
                  STREV_JSON_FIELD(Message, "message"))

STREV_JSON_RECORD(TrackerAuthLoginRequest,
                  STREV_JSON_FIELD(Code, "code"))

STREV_JSON_RECORD(DupeCheckSummary,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Results, "Results"),
                  STREV_JSON_FIELD(Notes, "Notes"))

STREV_JSON_RECORD(ProjectionDupeCheckOptions,
                  STREV_JSON_FIELD(SkipRemote, "SkipRemote"),
                  STREV_JSON_FIELD(Diagnostic, "Diagnostic"))

Error NewImageUploadPartialError(Error cause, std::vector<UploadedImageLink> links) {
  std::string message = cause.message();
  return Error::Typed(ImageUploadPartialLinks{std::move(links)}, std::move(message), {std::move(cause)});
}

}  // namespace strev::api
