// File names of images downloaded from tracker descriptions, and where to look for them.
#include <glob.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/crypto.h"
#include "base/strings.h"
#include "imageevidence/evidence.h"
#include "imagehosting/host/host.h"
#include "redaction/internal/url.h"
#include "services/screenshots/internal.h"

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

std::string TrackerAssetProvenanceKey(const api::TrackerMetadata& record) {
  std::string tracker = ToUpper(TrimSpace(record.Tracker));
  std::string joined = record.SourcePath;
  joined.push_back('\0');
  joined += tracker;
  joined.push_back('\0');
  joined += record.TrackerID;
  joined.push_back('\0');
  joined += record.Description;
  auto digest = Sha256(joined);
  return fmt::format("{}:asset_format_v2:{}", tracker, Hex(digest.data(), 12));
}

}  // namespace strev::screenshots
