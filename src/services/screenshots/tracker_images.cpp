// File names of images downloaded from tracker descriptions, and where to look for them.
#include <glob.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/crypto.h"
#include "base/strings.h"
#include "imageevidence/evidence.h"
#include "imagehosting/host/host.h"
#include "redaction/internal/url.h"
#include "pathing/pathing.h"
#include "services/screenshots/internal.h"
#include "trackers/asset_provenance.h"

namespace strev::screenshots {
namespace {

namespace fs = std::filesystem;

std::string Hex(const uint8_t* bytes, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

std::pair<std::string, std::string> SplitExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string ShortDigest(std::string_view url) {
  auto digest = Sha256(url);
  return Hex(digest.data(), 6);
}

}  // namespace

std::string trackerDirName(std::string_view tracker) { return sanitizeFilename(ToLower(TrimSpace(tracker))); }

std::string legacyTrackerImageFilename(std::string_view url, int64_t position) {
  std::string last = "image";
  if (auto u = redaction::internal::ParseURL(url)) {
    std::string path = u->path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!path.empty() && path != "/") {
      std::string element = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
      if (!element.empty() && element != ".") last = element;
    }
  }
  std::string name = sanitizeFilename(last);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return fmt::format("{}_{:02d}", name, position + 1);
  return fmt::format("{}_{:02d}.{}", name.substr(0, dot), position + 1, name.substr(dot + 1));
}

std::string buildTrackerImageFilename(std::string_view url, int64_t position) {
  auto [stem, ext] = SplitExtension(legacyTrackerImageFilename(url, position));
  return fmt::format("{}_{}{}", stem, ShortDigest(url), ext);
}

std::pair<std::string, std::string> hashedTrackerImageNameParts(std::string_view url) {
  auto [stem, ext] = SplitExtension(legacyTrackerImageFilename(url, 0));
  if (stem.size() > 2 && stem.ends_with("_01")) stem.resize(stem.size() - 3);
  return {stem + "_", fmt::format("_{}{}", ShortDigest(url), ext)};
}

bool matchesHashedTrackerImageName(std::string_view url, std::string_view name) {
  auto [prefix, suffix] = hashedTrackerImageNameParts(url);
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return false;
  }
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (middle.empty() || !std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return std::stoll(std::string(middle.substr(0, 18))) > 0;
}

std::vector<std::string> trackerImageArtifactPaths(const std::string& dir, const std::string& tracker_dir,
                                                   std::string_view raw_url, int64_t position) {
  std::string url(raw_url);
  if (imagehost::IsWsrvProxyURL(url)) {
    url = imagehost::DirectImageURL(url);
    if (url.empty()) return {};
  }
  fs::path tdir = fs::path(dir) / tracker_dir;
  std::string first = (tdir / buildTrackerImageFilename(url, position)).string();
  std::vector<std::string> out = {first};
  auto [prefix, suffix] = hashedTrackerImageNameParts(url);
  glob_t g{};
  std::string pattern = (tdir / (prefix + "*" + suffix)).string();
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    std::vector<std::string> found(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    std::sort(found.begin(), found.end());
    for (const auto& f : found) {
      if (f != first && matchesHashedTrackerImageName(url, fs::path(f).filename().string())) out.push_back(f);
    }
  }
  globfree(&g);
  out.push_back((tdir / legacyTrackerImageFilename(url, position)).string());
  return out;
}

bool validTrackerImageArtifact(const std::string& path, int64_t expected_height, bool tolerant) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string head(65536, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  auto config = imageevidence::DecodeConfig(head);
  if (!config || config->Width <= 0 || config->Height <= 0) return false;
  return imageevidence::ResolutionMismatch(*config, expected_height, tolerant).empty();
}

namespace {

bool FitsResolution(int64_t width, int64_t height, int64_t expected_height, bool tolerant) {
  return imageevidence::ResolutionMismatch(imageevidence::ImageConfig{"", width, height}, expected_height, tolerant)
      .empty();
}

}  // namespace

std::vector<api::TrackerMetadata> loadTrackerMetadata(Context& ctx, api::TrackerStateRepository* repo,
                                                      const trackers::Registry* registry, api::Logger& log,
                                                      std::string_view source_path) {
  if (!repo || TrimSpace(source_path).empty()) return {};
  auto listed = repo->ListTrackerMetadataByPath(ctx, source_path);
  if (!listed) {
    log.Debugf("screenshots: failed to load tracker metadata: {}", listed.error().message());
    return {};
  }
  trackers::TrackerTimestampReader reader = [repo](Context& c, std::string_view key) {
    return repo->GetTrackerTimestamp(c, key);
  };
  return trackers::FilterUnverifiedTrackerImages(ctx, reader, registry, *listed, &log);
}

std::vector<api::ScreenshotLinkedImage> buildTrackerImageLinks(const std::vector<api::TrackerMetadata>& records,
                                                               const std::string& dir,
                                                               const trackers::Registry* registry,
                                                               int64_t expected_height, bool tolerant) {
  std::vector<api::ScreenshotLinkedImage> links;
  if (TrimSpace(dir).empty() || records.empty()) return links;
  for (const auto& record : records) {
    std::string tracker(TrimSpace(record.Tracker));
    if (tracker.empty()) continue;
    std::string tdir = trackerDirName(tracker);
    std::set<std::string> reusable;
    for (const auto& url : trackers::ComparisonSafeTrackerImageURLs(registry, record)) {
      reusable.insert(std::string(TrimSpace(url)));
    }
    for (size_t i = 0; i < record.ImageURLs.size(); ++i) {
      std::string url(TrimSpace(record.ImageURLs[i]));
      if (url.empty() || !reusable.contains(url)) continue;
      std::string direct = imagehost::DirectImageURL(url);
      if (direct.empty()) continue;
      for (const auto& candidate : trackerImageArtifactPaths(dir, tdir, url, static_cast<int64_t>(i))) {
        if (!validTrackerImageArtifact(candidate, expected_height, tolerant)) continue;
        api::ScreenshotLinkedImage link;
        link.Tracker = tracker;
        link.URL = direct;
        if (auto it = record.ImagePreviews.find(url); it != record.ImagePreviews.end()) link.PreviewURL = it->second;
        link.Path = candidate;
        link.Host = imagehost::ExtractHost(direct);
        links.push_back(std::move(link));
        break;
      }
    }
  }
  return links;
}

bool isTrackerArtifactPath(std::string_view path, const std::string& dir, std::string_view tracker) {
  std::string parent = fs::path(std::string(path)).parent_path().string();
  return pathing::SamePath(parent, (fs::path(dir) / trackerDirName(tracker)).string());
}

bool isProtectedTrackerArtifactPath(std::string_view path, const std::vector<api::TrackerMetadata>& records,
                                    const trackers::Registry* registry, const std::string& dir) {
  return std::any_of(records.begin(), records.end(), [&](const api::TrackerMetadata& r) {
    return trackers::LegacyImageAssetsNeedProvenance(registry, r.Tracker) && isTrackerArtifactPath(path, dir, r.Tracker);
  });
}

std::vector<api::ScreenshotImage> filterUnlinkedTrackerScreens(const std::vector<api::ScreenshotImage>& images,
                                                               const std::vector<api::ScreenshotLinkedImage>& links,
                                                               const std::vector<api::TrackerMetadata>& records,
                                                               const trackers::Registry* registry,
                                                               const std::string& dir, int64_t expected_height,
                                                               bool tolerant) {
  if (images.empty()) return images;
  std::set<std::string> linked;
  for (const auto& link : links) {
    if (!TrimSpace(link.Path).empty()) linked.insert(link.Path);
  }
  std::vector<api::ScreenshotImage> out;
  for (const auto& img : images) {
    if (!FitsResolution(img.Width, img.Height, expected_height, tolerant)) continue;
    if (linked.contains(img.Path)) continue;
    if (isProtectedTrackerArtifactPath(img.Path, records, registry, dir)) continue;
    out.push_back(img);
  }
  return out;
}

std::vector<api::ScreenshotImage> filterProtectedTrackerFinalSelections(
    const std::vector<api::ScreenshotImage>& finals, const std::vector<api::ScreenshotLinkedImage>& links,
    const std::vector<api::TrackerMetadata>& records, const trackers::Registry* registry, const std::string& dir,
    int64_t expected_height, bool tolerant) {
  std::vector<api::ScreenshotImage> out;
  for (const auto& img : finals) {
    bool in_tracker_dir = std::any_of(records.begin(), records.end(), [&](const api::TrackerMetadata& r) {
      return isTrackerArtifactPath(img.Path, dir, r.Tracker);
    });
    if (in_tracker_dir && !FitsResolution(img.Width, img.Height, expected_height, tolerant)) continue;
    if (isProtectedTrackerArtifactPath(img.Path, records, registry, dir)) {
      bool linked = std::any_of(links.begin(), links.end(), [&](const api::ScreenshotLinkedImage& link) {
        return pathing::SamePath(link.Path, img.Path);
      });
      if (!linked) continue;
    }
    out.push_back(img);
  }
  return out;
}

std::vector<api::ScreenshotImage> mergeTrackerImagesIntoFinalSelections(
    std::vector<api::ScreenshotImage> finals, const std::vector<api::ScreenshotLinkedImage>& links) {
  if (!links.empty()) {
    std::set<std::string> present;
    for (const auto& img : finals) present.insert(img.Path);
    for (const auto& link : links) {
      if (TrimSpace(link.Path).empty() || present.contains(link.Path)) continue;
      if (auto img = buildScreenshotImage(link.Path, static_cast<int64_t>(finals.size()))) {
        finals.push_back(std::move(*img));
        present.insert(link.Path);
      }
    }
  }
  for (size_t i = 0; i < finals.size(); ++i) finals[i].Index = static_cast<int64_t>(i);
  return finals;
}

}  // namespace strev::screenshots
