// Names of screenshot files and the inventory of a release working directory; the disc list
// and per-disc subjects every operation works on.
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>

#include "base/strings.h"
#include "imageevidence/evidence.h"
#include "pathing/layout.h"
#include "pathing/pathing.h"
#include "services/screenshots/internal.h"

namespace strev::screenshots {
namespace {

namespace fs = std::filesystem;

std::string FinalElement(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string WithoutExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string StripPrefixes(std::string name, std::string_view base) {
  if (!base.empty() && name.starts_with(std::string(base) + "-")) name = name.substr(base.size() + 1);
  if (name.starts_with("preview-")) name = name.substr(8);
  return name;
}

std::optional<int64_t> ParseInt(std::string_view text) {
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string sanitizeFilename(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) return "screens";
  std::string out;
  for (size_t i = 0; i < t.size();) {
    auto c = static_cast<unsigned char>(t[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (len == 1 && (std::isalnum(c) || c == '-' || c == '.' || c == '_')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('_');
    }
    i += std::min(len, t.size() - i);
  }
  return out;
}

std::string screenshotLogField(std::string_view text) {
  std::string_view t = TrimSpace(text);
  return t.empty() ? "none" : sanitizeFilename(t);
}

std::string screenshotSourceKind(const api::ScreenshotSubject& s) {
  std::string_view disc_type = TrimSpace(s.DiscType);
  if (!disc_type.empty()) return "disc_" + ToLower(sanitizeFilename(disc_type));
  if (s.TVPack) return "season_pack";
  bool tv = EqualFold(TrimSpace(s.MediaCategory), "TV");
  if (tv && (s.Episode > 0 || s.Release.Episode > 0)) return "episode";
  if (tv) return "season_pack";
  std::string_view video = TrimSpace(s.VideoPath), source = TrimSpace(s.SourcePath);
  if (!video.empty() && !source.empty() && !pathing::SamePath(video, source)) return "pack_item";
  return "single_file";
}

std::vector<api::ScreenshotDiscSubject> screenshotDiscs(const api::ScreenshotSubject& s) {
  if (!s.Discs.empty()) return s.Discs;
  api::ScreenshotDiscSubject d;
  d.ID = std::string(TrimSpace(s.DiscID));
  d.Name = std::string(TrimSpace(s.DiscName));
  d.Type = std::string(TrimSpace(s.DiscType));
  d.Root = std::string(TrimSpace(s.DiscRoot));
  if (d.Root.empty()) d.Root = std::string(TrimSpace(s.SourcePath));
  d.VideoPath = s.VideoPath;
  d.DudivEdodJSONPath = s.DudivEdodJSONPath;
  d.SelectedBDMVPlaylists = s.SelectedBDMVPlaylists;
  d.BluRayISO = s.BluRayISO;
  d.DiscTallySummary = s.DiscTallySummary;
  return {d};
}

api::ScreenshotSubject screenshotSubjectForDisc(const api::ScreenshotSubject& subject,
                                                const api::ScreenshotDiscSubject& disc) {
  api::ScreenshotSubject s = subject;
  s.BluRayISO = disc.BluRayISO;
  s.DiscTallySummary = disc.DiscTallySummary;
  s.DiscID = std::string(TrimSpace(disc.ID));
  s.DiscName = std::string(TrimSpace(disc.Name));
  s.DiscRoot = std::string(TrimSpace(disc.Root));
  s.VideoPath = std::string(TrimSpace(disc.VideoPath));
  s.DudivEdodJSONPath = std::string(TrimSpace(disc.DudivEdodJSONPath));
  std::string_view type = TrimSpace(disc.Type);
  s.DiscType = std::string(type.empty() ? TrimSpace(subject.DiscType) : type);
  s.SelectedBDMVPlaylists = disc.SelectedBDMVPlaylists;
  s.Discs.clear();
  return s;
}

std::vector<api::ScreenshotImage> orderScreenshotImagesByDisc(std::vector<api::ScreenshotImage> images,
                                                              const std::vector<api::ScreenshotDiscSubject>& discs) {
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < discs.size(); ++i) position[discs[i].ID] = i;
  std::stable_sort(images.begin(), images.end(), [&](const api::ScreenshotImage& a, const api::ScreenshotImage& b) {
    auto pa = position.find(a.DiscID), pb = position.find(b.DiscID);
    bool la = pa != position.end(), lb = pb != position.end();
    if (la != lb) return la;
    if (la && pa->second != pb->second) return pa->second < pb->second;
    if (a.Index != b.Index) return a.Index < b.Index;
    return a.Path < b.Path;
  });
  return images;
}

std::string screenshotBaseName(const api::ScreenshotSubject& s) {
  std::string base = sanitizeFilename(layout::ReleaseTempBaseFor(s.SourcePath, layout::ReleaseNameParts(s.Release)));
  std::string_view disc = TrimSpace(s.DiscID);
  if (!disc.empty()) base += "-disc-" + sanitizeFilename(disc);
  return base;
}

std::string buildScreenshotFilename(std::string_view base, int64_t index, std::string_view purpose, double seconds) {
  auto millis = static_cast<int64_t>(seconds * 1000);
  if (millis < 0) millis = 0;
  std::string ts = fmt::format("ss_{:08d}", millis);
  if (purpose == "preview") {
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    return fmt::format("{}-preview-{:02d}-{}-{}.png", base, index, ts, now);
  }
  return fmt::format("{}-{:02d}-{}.png", base, index, ts);
}

int64_t parseScreenshotIndex(std::string_view path, std::string_view base) {
  std::string name = FinalElement(path);
  if (name.ends_with(".png")) name.resize(name.size() - 4);
  name = StripPrefixes(name, base);
  return ParseInt(name.substr(0, name.find('-'))).value_or(0);
}

std::optional<int64_t> parseScreenshotIndexStrict(std::string_view path, std::string_view base) {
  std::string name = WithoutExtension(FinalElement(path));
  if (!base.empty()) {
    if (!name.starts_with(std::string(base) + "-")) return std::nullopt;
  }
  name = StripPrefixes(name, base);
  std::string head = name.substr(0, name.find('-'));
  if (head.empty() || !std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return ParseInt(head);
}

double parseScreenshotTimestamp(std::string_view path, std::string_view base) {
  std::string name = StripPrefixes(WithoutExtension(FinalElement(path)), base);
  for (std::string_view part : Split(name, "-")) {
    if (part.size() > 3 && part.starts_with("ss_")) {
      if (auto v = ParseInt(part.substr(3))) return static_cast<double>(*v) / 1000;
    }
  }
  return 0;
}

std::string screenshotBaseFromFilename(std::string_view path) {
  std::string name = WithoutExtension(FinalElement(path));
  if (size_t p = name.find("-preview-"); p != std::string::npos) return name.substr(0, p);
  if (size_t p = name.find('-'); p != std::string::npos) return name.substr(0, p);
  return name;
}

bool isAllowedImageExt(std::string_view path) {
  std::string name = FinalElement(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = ToLower(name.substr(dot));
  return ext == ".jpg" || ext == ".png" || ext == ".jpeg" || ext == ".webp";
}

bool isPathWithinDir(std::string_view dir, std::string_view path) {
  std::error_code ec1, ec2;
  fs::path d = fs::absolute(fs::path(dir), ec1), p = fs::absolute(fs::path(path), ec2);
  if (ec1 || ec2) return false;
  if (pathing::SamePath(d.string(), p.string())) return true;
  return pathing::IsWithinRoot(d.string(), p.string());
}

std::optional<api::ScreenshotImage> buildScreenshotImage(const std::string& path, int64_t index) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  api::ScreenshotImage img;
  img.Index = index;
  img.TimestampSeconds = parseScreenshotTimestamp(path, screenshotBaseFromFilename(path));
  img.Path = path;
  img.SizeBytes = st.st_size;
  // The header is at the start; a few kilobytes hold it for every supported format.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::string head(65536, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    if (auto config = imageevidence::DecodeConfig(head)) {
      img.Width = config->Width;
      img.Height = config->Height;
    }
  }
  img.Format = imageevidence::VerifiedFormat(path);
  return img;
}

std::vector<api::ScreenshotImage> listExistingScreens(const std::string& dir, std::string_view base) {
  std::vector<api::ScreenshotImage> out;
  glob_t g{};
  std::string pattern = (fs::path(dir) / (std::string(base) + "-*.png")).string();
  if (::glob(pattern.c_str(), GLOB_NOESCAPE, nullptr, &g) != 0) {
    globfree(&g);
    return out;
  }
  std::string lower_base = ToLower(base);
  for (size_t i = 0; i < g.gl_pathc; ++i) {
    std::string file = g.gl_pathv[i];
    std::string lower_name = ToLower(FinalElement(file));
    if (!base.empty() &&
        (lower_name.starts_with(lower_base + "-preview-") || lower_name.starts_with(lower_base + "-dvd-menu-"))) {
      continue;
    }
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) continue;
    api::ScreenshotImage img;
    if (auto built = buildScreenshotImage(file, 0)) {
      img.Format = built->Format;
      img.Width = built->Width;
      img.Height = built->Height;
    }
    img.Index = parseScreenshotIndex(file, base);
    img.TimestampSeconds = parseScreenshotTimestamp(file, base);
    img.Path = file;
    img.SizeBytes = st.st_size;
    out.push_back(std::move(img));
  }
  globfree(&g);
  std::stable_sort(out.begin(), out.end(), [](const api::ScreenshotImage& a, const api::ScreenshotImage& b) {
    if ((a.TimestampSeconds > 0 || b.TimestampSeconds > 0) && a.TimestampSeconds != b.TimestampSeconds) {
      return a.TimestampSeconds < b.TimestampSeconds;
    }
    return a.Index < b.Index;
  });
  return out;
}

std::vector<api::ScreenshotImage> listTrackerScreens(const std::string& dir, std::string_view base) {
  // Tracker images are the files directly inside a tracker's own directory. Deeper files
  // belong to other artifacts (per-disc directories, analysis plots) and are not tracker
  // images.
  std::vector<api::ScreenshotImage> out;
  std::error_code ec;
  for (const auto& sub : fs::directory_iterator(dir, ec)) {
    std::error_code e2;
    if (!sub.is_directory(e2) || sub.is_symlink(e2)) continue;
    for (const auto& entry : fs::directory_iterator(sub.path(), e2)) {
      std::error_code e3;
      if (!entry.is_regular_file(e3)) continue;
      std::string file = entry.path().string();
      if (!isAllowedImageExt(file)) continue;
      std::string name = FinalElement(file);
      if (!base.empty() && name.starts_with(std::string(base) + "-") && ToLower(name).ends_with(".png")) continue;
      auto size = entry.file_size(e3);
      if (e3) continue;
      api::ScreenshotImage img;
      if (auto built = buildScreenshotImage(file, 0)) {
        img.Format = built->Format;
        img.Width = built->Width;
        img.Height = built->Height;
      }
      img.Path = file;
      img.SizeBytes = static_cast<int64_t>(size);
      out.push_back(std::move(img));
    }
  }
  std::sort(out.begin(), out.end(),
            [](const api::ScreenshotImage& a, const api::ScreenshotImage& b) { return a.Path < b.Path; });
  return out;
}

bool screenshotTimestampMatchesSelection(double timestamp, const api::ScreenshotSelection& sel, double fps) {
  double want = sel.TimestampSeconds;
  if (want <= 0 && sel.Frame > 0 && fps > 0) want = static_cast<double>(sel.Frame) / fps;
  if (timestamp <= 0 || want <= 0) return false;
  double tolerance = 0.5;
  if (fps > 0 && 1 / fps > 0.5) tolerance = 1 / fps;
  return std::abs(timestamp - want) <= tolerance;
}

std::vector<api::ScreenshotImage> filterScreenshotsMatchingSelections(
    const std::vector<api::ScreenshotImage>& images, const std::vector<api::ScreenshotSelection>& selections,
    double fps) {
  std::vector<api::ScreenshotImage> out;
  if (images.empty() || selections.empty()) return out;
  std::map<int64_t, api::ScreenshotSelection> by_index;
  for (const auto& s : selections) by_index[s.Index] = s;
  for (const auto& img : images) {
    auto it = by_index.find(img.Index);
    if (it != by_index.end() && screenshotTimestampMatchesSelection(img.TimestampSeconds, it->second, fps)) {
      out.push_back(img);
    }
  }
  return out;
}

void restoreScreenshotTonemapping(std::vector<api::ScreenshotImage>& images,
                                  const std::vector<api::Screenshot>& screenshots) {
  std::map<std::string, const api::Screenshot*> by_path;
  for (const auto& s : screenshots) by_path[s.ImagePath] = &s;
  for (auto& img : images) {
    img.Processing.reset();
    img.Tonemapping = api::ScreenshotTonemapping();
    img.ContentSHA256.clear();
    auto it = by_path.find(img.Path);
    if (it == by_path.end()) continue;
    const api::Screenshot& rec = *it->second;
    std::string label = imageevidence::Tonemapping(img.Path, rec.ContentSHA256, rec.Tonemapping.str());
    if (label.empty()) continue;
    img.Tonemapping = api::ScreenshotTonemapping(label);
    img.ContentSHA256 = rec.ContentSHA256;
    img.Processing = rec.Processing;
    img.TimestampSeconds = rec.Timestamp;
  }
}

}  // namespace strev::screenshots
