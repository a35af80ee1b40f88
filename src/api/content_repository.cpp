#include "api/content_repository.h"

#include "base/strings.h"
#include "json/record.h"
#include "json/value.h"

namespace strev::api {

STREV_JSON_RECORD(FileMetadata,
                  STREV_JSON_FIELD(Path, "Path"),
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(VideoPath, "VideoPath"),
                  STREV_JSON_FIELD(FileList, "FileList"),
                  STREV_JSON_FIELD(SourceSize, "SourceSize"),
                  STREV_JSON_FIELD(Scene, "Scene"),
                  STREV_JSON_FIELD(SceneName, "SceneName"),
                  STREV_JSON_FIELD(SceneIMDB, "SceneIMDB"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Artist, "Artist"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Subtitle, "Subtitle"),
                  STREV_JSON_FIELD(Alt, "Alt"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(Month, "Month"),
                  STREV_JSON_FIELD(Day, "Day"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Resolution, "Resolution"),
                  STREV_JSON_FIELD(Codec, "Codec"),
                  STREV_JSON_FIELD(Audio, "Audio"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(Ext, "Ext"),
                  STREV_JSON_FIELD(Language, "Language"),
                  STREV_JSON_FIELD(Site, "Site"),
                  STREV_JSON_FIELD(Genre, "Genre"),
                  STREV_JSON_FIELD(Channels, "Channels"),
                  STREV_JSON_FIELD(Collection, "Collection"),
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(Size, "Size"),
                  STREV_JSON_FIELD(Group, "Group"),
                  STREV_JSON_FIELD(Disc, "Disc"),
                  STREV_JSON_FIELD(Cut, "Cut"),
                  STREV_JSON_FIELD(Edition, "Edition"),
                  STREV_JSON_FIELD(Other, "Other"))

STREV_JSON_RECORD(DVDDudivEdod,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(IFOPath, "IFOPath"),
                  STREV_JSON_FIELD(VOBPath, "VOBPath"),
                  STREV_JSON_FIELD(VOBSet, "VOBSet"),
                  STREV_JSON_FIELD(Width, "Width"),
                  STREV_JSON_FIELD(Height, "Height"),
                  STREV_JSON_FIELD(FrameRate, "FrameRate"),
                  STREV_JSON_FIELD(ScanType, "ScanType"),
                  STREV_JSON_FIELD(Resolution, "Resolution"),
                  STREV_JSON_FIELD(HighFrameRate, "HighFrameRate"),
                  STREV_JSON_FIELD(DudivEdodJSON, "DudivEdodJSON"),
                  STREV_JSON_FIELD(DudivEdodText, "DudivEdodText"),
                  STREV_JSON_FIELD(VOBDudivEdodRaw, "VOBDudivEdodRaw"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"))

STREV_JSON_RECORD(PlaylistSelection,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(SelectedPlaylists, "SelectedPlaylists"),
                  STREV_JSON_FIELD(UseAll, "UseAll"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"))

STREV_JSON_RECORD(DescriptionOverride,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(GroupKey, "GroupKey"),
                  STREV_JSON_FIELD(Description, "Description"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"))

STREV_JSON_RECORD(UploadRecord,
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(CreatedAt, "CreatedAt"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"))

STREV_JSON_RECORD(TrackerTimestamp,
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"))

STREV_JSON_RECORD(TrackerRuleFailure,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(Rule, "Rule"),
                  STREV_JSON_FIELD(Reason, "Reason"),
                  STREV_JSON_FIELD(Disposition, "Disposition"),
                  STREV_JSON_FIELD(Authorized, "Authorized"),
                  STREV_JSON_FIELD(CreatedAt, "CreatedAt"))

STREV_JSON_RECORD(MetadataEvidence,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(Domain, "Domain"),
                  STREV_JSON_FIELD(Key, "Key"),
                  STREV_JSON_FIELD(Outcome, "Outcome"),
                  STREV_JSON_FIELD(Payload, "Payload"))

STREV_JSON_RECORD(Screenshot,
                  STREV_JSON_FIELD(Processing, "Processing", json::kOmitEmpty),
                  STREV_JSON_FIELD(Tonemapping, "Tonemapping", json::kOmitEmpty),
                  STREV_JSON_FIELD(ContentSHA256, "ContentSHA256", json::kOmitEmpty),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(PreparedMediaFingerprint, "PreparedMediaFingerprint"),
                  STREV_JSON_FIELD(PreparedGeneration, "PreparedGeneration"),
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(ImagePath, "ImagePath"),
                  STREV_JSON_FIELD(Timestamp, "Timestamp"),
                  STREV_JSON_FIELD(FrameNumber, "FrameNumber"),
                  STREV_JSON_FIELD(Width, "Width"),
                  STREV_JSON_FIELD(Height, "Height"),
                  STREV_JSON_FIELD(Purpose, "Purpose"),
                  STREV_JSON_FIELD(CapturedAt, "CapturedAt"))

STREV_JSON_RECORD(ScreenshotFinalSelection,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(PreparedMediaFingerprint, "PreparedMediaFingerprint"),
                  STREV_JSON_FIELD(PreparedGeneration, "PreparedGeneration"),
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(ImagePath, "ImagePath"),
                  STREV_JSON_FIELD(Order, "Order"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(SelectedAt, "SelectedAt"))

STREV_JSON_RECORD(ScreenshotSlotVariant,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(PreparedMediaFingerprint, "PreparedMediaFingerprint"),
                  STREV_JSON_FIELD(PreparedGeneration, "PreparedGeneration"),
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(SlotOrder, "SlotOrder"),
                  STREV_JSON_FIELD(Host, "Host"),
                  STREV_JSON_FIELD(UsageScope, "UsageScope"),
                  STREV_JSON_FIELD(ImagePath, "ImagePath"),
                  STREV_JSON_FIELD(ImgURL, "ImgURL"),
                  STREV_JSON_FIELD(RawURL, "RawURL"),
                  STREV_JSON_FIELD(WebURL, "WebURL"),
                  STREV_JSON_FIELD(UploadedAt, "UploadedAt"))

STREV_JSON_RECORD(ScreenshotSlot,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(PreparedMediaFingerprint, "PreparedMediaFingerprint"),
                  STREV_JSON_FIELD(PreparedGeneration, "PreparedGeneration"),
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(SlotOrder, "SlotOrder"),
                  STREV_JSON_FIELD(SourceKind, "SourceKind"),
                  STREV_JSON_FIELD(OriginalKey, "OriginalKey"),
                  STREV_JSON_FIELD(OriginalURL, "OriginalURL"),
                  STREV_JSON_FIELD(OriginalHost, "OriginalHost"),
                  STREV_JSON_FIELD(ImagePath, "ImagePath"),
                  STREV_JSON_FIELD(FromDescription, "FromDescription"),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(SectionKind, "SectionKind"),
                  STREV_JSON_FIELD(RenderInScreenshots, "RenderInScreenshots"),
                  STREV_JSON_FIELD(Variants, "Variants"))

STREV_JSON_RECORD(MediaAssetSnapshot,
                  STREV_JSON_FIELD(Screenshots, "Screenshots"),
                  STREV_JSON_FIELD(FinalSelections, "FinalSelections"),
                  STREV_JSON_FIELD(ScreenshotSlots, "ScreenshotSlots"),
                  STREV_JSON_FIELD(UploadedImages, "UploadedImages"))

STREV_JSON_RECORD(DiscMenuDeleteResult,
                  STREV_JSON_FIELD(Selection, "Selection"),
                  STREV_JSON_FIELD(Screenshot, "Screenshot"),
                  STREV_JSON_FIELD(UploadedImages, "UploadedImages"),
                  STREV_JSON_FIELD(ScreenshotSlots, "ScreenshotSlots"),
                  STREV_JSON_FIELD(ScreenshotSlotVariants, "ScreenshotSlotVariants"),
                  STREV_JSON_FIELD(UploadedLinks, "UploadedLinks"))

Category NormalizeCategory(std::string_view text) {
  const std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty()) return Category{};
  const std::string upper = ToUpper(trimmed);
  for (std::string_view tv : {"TV", "SHOW", "SERIES", "TVSHOW", "EPISODE", "TV-SHOW"}) {
    if (upper == tv) return CategoryTV;
  }
  if (upper == "MOVIE" || upper == "FILM") return CategoryMovie;
  if (upper.find("MOVIE") != std::string::npos) return CategoryMovie;
  for (std::string_view word : {"TV", "SERIES", "EPISODE"}) {
    if (upper.find(word) != std::string::npos) return CategoryTV;
  }
  return Category(trimmed);
}

Category CategoryCanonical(const Category& category) { return NormalizeCategory(category.str()); }

bool CategoryIsValid(const Category& category) {
  const Category normalized = CategoryCanonical(category);
  return normalized == CategoryTV || normalized == CategoryMovie;
}

std::string CategoryValue(const Category& category) {
  if (CategoryIsValid(category)) return CategoryCanonical(category).str();
  return std::string(TrimSpace(category.str()));
}

Result<void> ScanCategory(Category* destination, const CategoryColumn& column) {
  if (destination == nullptr) return Error::New("api: scan category: nil destination");
  struct visitor {
    Category* out;
    Result<void> operator()(std::nullptr_t) const {
      *out = Category{};
      return Ok();
    }
    Result<void> operator()(const std::string& text) const {
      *out = Category(TrimSpace(text));
      return Ok();
    }
    Result<void> operator()(const std::vector<unsigned char>& bytes) const {
      *out = Category(TrimSpace(std::string(bytes.begin(), bytes.end())));
      return Ok();
    }
    Result<void> operator()(int64_t) const { return Error::New("api: scan category: unsupported type int64"); }
    Result<void> operator()(double) const { return Error::New("api: scan category: unsupported type float64"); }
    Result<void> operator()(bool) const { return Error::New("api: scan category: unsupported type bool"); }
    Result<void> operator()(const Time&) const {
      return Error::New("api: scan category: unsupported type time.Time");
    }
  };
  return std::visit(visitor{destination}, column);
}

int64_t CountBlockingRuleFailures(const std::vector<TrackerRuleFailure>& failures) {
  int64_t count = 0;
  for (const auto& failure : failures) {
    const RuleDisposition disposition = NormalizeRuleDisposition(failure.Disposition);
    if (disposition == RuleDispositionStrict || (disposition == RuleDispositionWaivable && !failure.Authorized)) {
      ++count;
    }
  }
  return count;
}

Result<MetadataEvidence> NormalizeMetadataEvidence(const MetadataEvidence& evidence) {
  MetadataEvidence out = evidence;
  out.SourcePath = std::string(TrimSpace(evidence.SourcePath));
  out.SourceFingerprint = std::string(TrimSpace(evidence.SourceFingerprint));
  out.Domain = std::string(TrimSpace(evidence.Domain));
  out.Key = std::string(TrimSpace(evidence.Key));
  if (out.SourcePath.empty() || out.SourceFingerprint.empty() || out.Domain.empty() || out.Key.empty()) {
    return Error::New("metadata evidence requires source path, source fingerprint, domain, and key");
  }
  if (out.Payload.size() > kMaxMetadataEvidencePayloadBytes) {
    return Error::New("metadata evidence payload exceeds 16777216 bytes");
  }
  const bool mayBeEmpty = out.Outcome == MetadataEvidenceFailed;
  if (out.Outcome != MetadataEvidenceSuccess && out.Outcome != MetadataEvidenceEmpty && !mayBeEmpty) {
    return Errorf("metadata evidence outcome {} is not supported", Quote(out.Outcome.str()));
  }
  if (out.Payload.empty() && mayBeEmpty) return out;
  if (!json::Parse(out.Payload)) {
    return Errorf("metadata evidence payload for outcome {} must be valid JSON", Quote(out.Outcome.str()));
  }
  return out;
}

}  // namespace strev::api
