#include "api/package_facts.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "api/provider_metadata.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(PackageFacts,
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Scope, "Scope"),
                  STREV_JSON_FIELD(KnownFileCount, "KnownFileCount"),
                  STREV_JSON_FIELD(MediaFileCount, "MediaFileCount"),
                  STREV_JSON_FIELD(ArchiveFileCount, "ArchiveFileCount"),
                  STREV_JSON_FIELD(ExternalSubtitleFileCount, "ExternalSubtitleFileCount"),
                  STREV_JSON_FIELD(ExternalFileCount, "ExternalFileCount"),
                  STREV_JSON_FIELD(NestedFileCount, "NestedFileCount"),
                  STREV_JSON_FIELD(Extensions, "Extensions"),
                  STREV_JSON_FIELD(DetectedSeasons, "DetectedSeasons"),
                  STREV_JSON_FIELD(DetectedEpisodes, "DetectedEpisodes"),
                  STREV_JSON_FIELD(ExtraKinds, "ExtraKinds"),
                  STREV_JSON_FIELD(SingleFileFolder, "SingleFileFolder"))

STREV_JSON_RECORD(MediaFileFact,
                  STREV_JSON_FIELD(RateControl, "RateControl"),
                  STREV_JSON_FIELD(ResourceID, "ResourceID"),
                  STREV_JSON_FIELD(HasEncodeSettings, "HasEncodeSettings"),
                  STREV_JSON_FIELD(EncodeSettingsKnown, "EncodeSettingsKnown"),
                  STREV_JSON_FIELD(VideoEncoder, "VideoEncoder"),
                  STREV_JSON_FIELD(HDRFacts, "HDRFacts"),
                  STREV_JSON_FIELD(AudioStatus, "AudioStatus"),
                  STREV_JSON_FIELD(SubtitleStatus, "SubtitleStatus"),
                  STREV_JSON_FIELD(FileName, "FileName"),
                  STREV_JSON_FIELD(Primary, "Primary"),
                  STREV_JSON_FIELD(Container, "Container"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Resolution, "Resolution"),
                  STREV_JSON_FIELD(VideoCodec, "VideoCodec"),
                  STREV_JSON_FIELD(VideoEncode, "VideoEncode"),
                  STREV_JSON_FIELD(BitDepth, "BitDepth"),
                  STREV_JSON_FIELD(VideoTrackCount, "VideoTrackCount"),
                  STREV_JSON_FIELD(AudioLanguages, "AudioLanguages"),
                  STREV_JSON_FIELD(SubtitleLanguages, "SubtitleLanguages"))

STREV_JSON_RECORD(MediaFileFacts,
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(TechnicalStatus, "TechnicalStatus"),
                  STREV_JSON_FIELD(LanguageStatus, "LanguageStatus"),
                  STREV_JSON_FIELD(ExpectedFileCount, "ExpectedFileCount"),
                  STREV_JSON_FIELD(OriginalLanguage, "OriginalLanguage"),
                  STREV_JSON_FIELD(Files, "Files"))

namespace {

constexpr std::array<std::string_view, 16> kVideoExtensions = {
    ".3gp", ".avi", ".flv", ".m2ts", ".m2v", ".m4v", ".mkv", ".mov",
    ".mp4", ".mpeg", ".mpg", ".mts", ".ts", ".vob", ".webm", ".wmv"};
constexpr std::array<std::string_view, 11> kArchiveExtensions = {
    ".001", ".7z", ".bz2", ".gz", ".rar", ".tar", ".tbz", ".tgz", ".txz", ".xz", ".zip"};
constexpr std::array<std::string_view, 8> kSubtitleExtensions = {".ass", ".idx", ".smi", ".srt",
                                                                 ".ssa", ".sub", ".sup", ".vtt"};

template <size_t N>
bool InTable(const std::array<std::string_view, N>& table, std::string_view extension) {
  const std::string lower = ToLower(extension);
  return std::find(table.begin(), table.end(), lower) != table.end();
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Lexical path rules of the host: "/" separates, "." and ".." are resolved.
constexpr char kSeparator = '/';

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == kSeparator;
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(kSeparator, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = rooted ? std::string(1, kSeparator) : std::string();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += parts[i];
  }
  if (out.empty()) return ".";
  return out;
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == kSeparator) path.remove_suffix(1);
  if (path == std::string_view(&kSeparator, 1)) return std::string(1, kSeparator);
  const size_t slash = path.rfind(kSeparator);
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string DirName(std::string_view path) {
  const size_t slash = path.rfind(kSeparator);
  if (slash == std::string_view::npos) return ".";
  return CleanPath(path.substr(0, slash + 1));
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == kSeparator; }

// The target relative to the base, lexically; absent when it cannot be expressed so.
std::optional<std::string> RelativePath(std::string_view base_path, std::string_view target_path) {
  std::string base = CleanPath(base_path);
  const std::string target = CleanPath(target_path);
  if (target == base) return std::string(".");
  if (base == ".") base.clear();
  if (IsAbsolutePath(base) != IsAbsolutePath(target)) return std::nullopt;
  const size_t bl = base.size();
  const size_t tl = target.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < bl && base[bi] != kSeparator) ++bi;
    while (ti < tl && target[ti] != kSeparator) ++ti;
    if (std::string_view(target).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
    if (b0 >= bl && t0 >= tl) break;
  }
  if (std::string_view(base).substr(b0, bi - b0) == "..") return std::nullopt;
  if (b0 != bl) {
    const size_t seps = static_cast<size_t>(std::count(base.begin() + static_cast<std::ptrdiff_t>(b0), base.end(),
                                                       kSeparator));
    std::string out = "..";
    for (size_t i = 0; i < seps; ++i) out += std::string(1, kSeparator) + "..";
    if (t0 != tl) out += kSeparator + target.substr(t0);
    return out;
  }
  return target.substr(t0);
}

struct PathPlace {
  bool nested = false;
  bool external = false;
  bool inside = false;
};

PathPlace validationPackagePathFacts(std::string_view source_path, const std::string& cleaned_file) {
  PathPlace place;
  if (source_path.empty()) {
    place.nested = DirName(cleaned_file) != ".";
    return place;
  }
  const std::string source = CleanPath(source_path);
  if (EqualFold(source, cleaned_file)) return place;  // the file is the source itself
  const auto rel = RelativePath(source, cleaned_file);
  if (!rel || *rel == ".." || HasPrefix(*rel, std::string("..") + kSeparator) || IsAbsolutePath(*rel)) {
    place.external = true;
    return place;
  }
  place.nested = DirName(*rel) != ".";
  place.inside = *rel != ".";
  return place;
}

bool IsExtraKind(const PackageFileKind& kind) {
  return kind == PackageFileKindNFO || kind == PackageFileKindText || kind == PackageFileKindOther ||
         kind == PackageFileKindProof || kind == PackageFileKindImage || kind == PackageFileKindSample ||
         kind == PackageFileKindChecksum || kind == PackageFileKindExecutable;
}

}  // namespace

bool isValidationVideoExtension(std::string_view extension) { return InTable(kVideoExtensions, extension); }
bool isValidationArchiveExtension(std::string_view extension) { return InTable(kArchiveExtensions, extension); }
bool isValidationSubtitleExtension(std::string_view extension) { return InTable(kSubtitleExtensions, extension); }

bool matchesArchivePartPattern(std::string_view extension) {
  if (extension.size() != 4 && extension.size() != 5) return false;
  if (extension[0] != '.' || (extension[1] != 'r' && extension[1] != 'R')) return false;
  return std::all_of(extension.begin() + 2, extension.end(), IsAsciiDigit);
}

std::vector<int64_t> episodeTokenNumbers(std::string_view text) {
  std::vector<int64_t> numbers;
  size_t i = 0;
  while (i < text.size()) {
    if ((text[i] == 'E' || text[i] == 'e') && i + 1 < text.size() && IsAsciiDigit(text[i + 1])) {
      size_t n = 0;
      int64_t value = 0;
      while (n < 4 && i + 1 + n < text.size() && IsAsciiDigit(text[i + 1 + n])) {
        value = value * 10 + (text[i + 1 + n] - '0');
        ++n;
      }
      numbers.push_back(value);
      i += 1 + n;
      continue;
    }
    ++i;
  }
  return numbers;
}

std::optional<int64_t> DetectedFileSeason(std::string_view path) {
  const std::string base = BaseName(path);
  const std::string_view s = base;
  auto digits_at = [&](size_t from, size_t count) {
    if (from + count > s.size()) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                       s.begin() + static_cast<std::ptrdiff_t>(from + count), IsAsciiDigit);
  };
  // What may follow the digits: "E", "S" and a digit, a character that is neither letter nor
  // digit, or the end.
  auto follows = [&](size_t at) {
    if (at >= s.size()) return true;
    const char c = s[at];
    if (c == 'E' || c == 'e') return true;
    if ((c == 'S' || c == 's') && at + 1 < s.size() && IsAsciiDigit(s[at + 1])) return true;
    return !IsAsciiAlnum(c);
  };
  for (size_t p = 0; p < s.size(); ++p) {
    if (s[p] != 'S' && s[p] != 's') continue;
    if (p > 0 && IsAsciiAlnum(s[p - 1])) continue;
    for (size_t count : {size_t{2}, size_t{4}}) {
      if (digits_at(p + 1, count) && follows(p + 1 + count)) {
        int64_t value = 0;
        for (size_t k = 0; k < count; ++k) value = value * 10 + (s[p + 1 + k] - '0');
        return value;
      }
    }
  }
  return std::nullopt;
}

std::string validationPathExtension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') return ToLower(path.substr(i - 1));
  }
  return "";
}

bool validationPackageFileIsMedia(std::string_view extension) { return isValidationVideoExtension(extension); }

PackageFileKind validationPackageFileKind(std::string_view cleaned_path, std::string_view extension, bool is_video) {
  const std::string ext = ToLower(extension);
  if (matchesArchivePartPattern(ext) || isValidationArchiveExtension(ext)) return PackageFileKindArchive;
  if (isValidationSubtitleExtension(ext)) return PackageFileKindExternalSubtitle;
  const std::string base = ToLower(BaseName(cleaned_path));
  if (base.find("sample") != std::string::npos) return PackageFileKindSample;
  const std::string proof_folder = std::string(1, kSeparator) + "proof" + std::string(1, kSeparator);
  if (ToLower(cleaned_path).find(proof_folder) != std::string::npos || base.find("proof") != std::string::npos) {
    return PackageFileKindProof;
  }
  if (ext == ".nfo") return PackageFileKindNFO;
  if (ext == ".sfv" || ext == ".md5" || ext == ".sha1" || ext == ".sha256") return PackageFileKindChecksum;
  if (ext == ".bmp" || ext == ".gif" || ext == ".jpeg" || ext == ".jpg" || ext == ".png" || ext == ".webp") {
    return PackageFileKindImage;
  }
  if (ext == ".txt") return PackageFileKindText;
  if (ext == ".bat" || ext == ".cmd" || ext == ".com" || ext == ".exe" || ext == ".msi" || ext == ".ps1" ||
      ext == ".scr") {
    return PackageFileKindExecutable;
  }
  if (is_video) return PackageFileKindMedia;
  return PackageFileKindOther;
}

PackageFacts deriveValidationPackageFacts(std::string_view source_path, const std::vector<std::string>& files,
                                          const MetadataEvidenceStatus& inventory_status,
                                          const SubmissionContentScope& inventory_scope) {
  const std::string_view source = TrimSpace(source_path);
  PackageFacts facts;
  const bool has_inventory = !inventory_status.empty();
  facts.Status = has_inventory ? inventory_status : MetadataEvidenceStatus("unavailable");
  if (has_inventory) facts.Scope = inventory_scope;

  std::set<std::string> seen;
  std::set<std::string> extensions;
  std::set<PackageFileKind> extra_kinds;
  std::map<int64_t, std::set<int64_t>> seasons;
  bool only_file_inside = false;
  for (const std::string& raw : files) {
    const std::string_view trimmed = TrimSpace(raw);
    if (trimmed.empty()) continue;
    const std::string cleaned = CleanPath(trimmed);
    if (!seen.insert(cleaned).second) continue;
    ++facts.KnownFileCount;

    const std::string extension = validationPathExtension(cleaned);
    if (!extension.empty()) extensions.insert(extension);
    const bool is_video = validationPackageFileIsMedia(extension);
    if (is_video) ++facts.MediaFileCount;

    const PackageFileKind kind = validationPackageFileKind(cleaned, extension, is_video);
    if (IsExtraKind(kind)) {
      extra_kinds.insert(kind);
    } else if (kind == PackageFileKindArchive) {
      ++facts.ArchiveFileCount;
    } else if (kind == PackageFileKindExternalSubtitle) {
      ++facts.ExternalSubtitleFileCount;
    }

    const PathPlace place = validationPackagePathFacts(source, cleaned);
    if (place.external) ++facts.ExternalFileCount;
    if (place.nested) ++facts.NestedFileCount;
    only_file_inside = place.inside;

    const std::string base = BaseName(cleaned);
    if (const auto season = DetectedFileSeason(base)) {
      std::set<int64_t>& episodes = seasons[*season];
      for (int64_t episode : episodeTokenNumbers(base)) {
        if (episode >= 0) episodes.insert(episode);
      }
    }
  }

  if (facts.KnownFileCount == 0) return facts;
  if (!has_inventory) facts.Status = MetadataEvidenceStatus("partial");
  facts.SingleFileFolder = facts.KnownFileCount == 1 && only_file_inside && inventory_scope != "single_file";
  facts.Extensions.assign(extensions.begin(), extensions.end());
  facts.ExtraKinds.assign(extra_kinds.begin(), extra_kinds.end());
  for (const auto& [season, episodes] : seasons) {
    facts.DetectedSeasons.push_back(season);
    facts.DetectedEpisodes.push_back(SeasonEpisodeFacts{season, std::vector<int64_t>(episodes.begin(), episodes.end())});
  }
  return facts;
}

MediaFileFacts deriveValidationMediaFileFacts(const ValidationMediaFileInput& input, int64_t media_file_count) {
  if (!input.Resolved.Files.empty()) return input.Resolved.Clone();

  const MetadataEvidenceStatus unavailable("unavailable");
  const MetadataEvidenceStatus partial("partial");
  MediaFileFacts facts;
  facts.Status = unavailable;
  facts.TechnicalStatus = unavailable;
  facts.LanguageStatus = unavailable;
  facts.ExpectedFileCount = media_file_count;
  facts.OriginalLanguage = std::string(TrimSpace(input.OriginalLanguage));

  std::string path(TrimSpace(input.VideoPath));
  if (path.empty() && !input.FileList.empty()) path = std::string(TrimSpace(input.FileList.front()));

  const bool technical = !path.empty() || !IsBlank(input.Container) || !IsBlank(input.Source) ||
                         !IsBlank(input.Resolution) || !IsBlank(input.VideoCodec) || !IsBlank(input.VideoEncode) ||
                         !IsBlank(input.BitDepth);
  const bool language =
      !input.AudioLanguages.empty() || !input.SubtitleLanguages.empty() || !facts.OriginalLanguage.empty();
  if (!technical && !language) return facts;

  MediaFileFact fact;
  fact.Primary = true;
  if (!path.empty()) fact.FileName = BaseName(CleanPath(path));
  fact.Container = std::string(TrimSpace(input.Container));
  fact.Source = std::string(TrimSpace(input.Source));
  fact.Resolution = std::string(TrimSpace(input.Resolution));
  fact.VideoCodec = std::string(TrimSpace(input.VideoCodec));
  fact.VideoEncode = std::string(TrimSpace(input.VideoEncode));
  fact.BitDepth = std::string(TrimSpace(input.BitDepth));
  fact.AudioLanguages = input.AudioLanguages;
  fact.SubtitleLanguages = input.SubtitleLanguages;
  fact.VideoEncoder = input.VideoEncoder;
  fact.HDRFacts = input.HDR;
  fact.HasEncodeSettings = input.HasEncodeSettings || input.EncodeSettings == "present";
  fact.EncodeSettingsKnown = fact.HasEncodeSettings || input.EncodeSettings == "missing";
  facts.Files.push_back(std::move(fact));
  facts.Status = partial;
  if (technical) facts.TechnicalStatus = partial;
  if (language) facts.LanguageStatus = partial;
  return facts;
}

std::string validationOriginalLanguage(const SourceScopedMetadata& metadata) {
  const std::array<const std::string*, 4> candidates = {
      metadata.TMDB ? &metadata.TMDB->OriginalLanguage : nullptr,
      metadata.TVDB ? &metadata.TVDB->OriginalLanguage : nullptr,
      metadata.IMDB ? &metadata.IMDB->OriginalLanguage : nullptr,
      metadata.TVmaze ? &metadata.TVmaze->Language : nullptr,
  };
  for (const std::string* candidate : candidates) {
    if (candidate != nullptr && !IsBlank(*candidate)) return std::string(TrimSpace(*candidate));
  }
  return "";
}

}  // namespace strev::api

namespace strev::api {

MediaFileFact::MediaFileFact(const MediaFileFact&) = default;
MediaFileFact::MediaFileFact(MediaFileFact&&) noexcept = default;
MediaFileFact& MediaFileFact::operator=(const MediaFileFact&) = default;
MediaFileFact& MediaFileFact::operator=(MediaFileFact&&) noexcept = default;
MediaFileFact::~MediaFileFact() = default;
bool operator==(const MediaFileFact&, const MediaFileFact&) = default;

MediaFileFacts::MediaFileFacts(const MediaFileFacts&) = default;
MediaFileFacts::MediaFileFacts(MediaFileFacts&&) noexcept = default;
MediaFileFacts& MediaFileFacts::operator=(const MediaFileFacts&) = default;
MediaFileFacts& MediaFileFacts::operator=(MediaFileFacts&&) noexcept = default;
MediaFileFacts::~MediaFileFacts() = default;
bool operator==(const MediaFileFacts&, const MediaFileFacts&) = default;

}  // namespace strev::api
