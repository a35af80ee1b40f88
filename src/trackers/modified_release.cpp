#include "trackers/modified_release.h"

#include <algorithm>
#include <array>

#include "base/strings.h"

namespace strev::trackers::releasepolicy {
namespace {

// Groups whose own naming would trip the rename check.
constexpr std::array<std::string_view, 2> kSkipGroups = {"HIDT", "SPHD"};
constexpr std::array<std::string_view, 12> kVideoExtensions = {".mkv", ".mp4", ".avi", ".ts",  ".m2ts", ".m4v",
                                                                ".mov", ".wmv", ".mpg", ".mpeg", ".vob",  ".iso"};
// Provider-id markers that media managers write into the names of the files they rename.
constexpr std::array<std::string_view, 9> kRenameTokens = {"{tmdb-", "{imdb-", "{tvdb-", "[tmdb", "(tmdb",
                                                           "[imdb",  "(imdb",  "[tvdb",  "(tvdb"};

bool skipsStandardRenameCheck(std::string_view group) {
  const std::string g = ToUpper(TrimSpace(group));
  return std::find(kSkipGroups.begin(), kSkipGroups.end(), g) != kSkipGroups.end();
}

// The last element of a path under Windows rules: both "/" and "\" separate.
std::string_view lastElement(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace

std::vector<std::string> candidateReleaseNames(const ModifiedReleaseInput& input) {
  std::vector<std::string> raw = input.FileList;
  if (raw.empty() && !input.VideoPath.empty()) raw.push_back(input.VideoPath);
  if (input.KeepFolder || raw.empty()) raw.push_back(input.SourcePath);
  std::vector<std::string> out;
  for (const auto& entry : raw) {
    std::string name(TrimSpace(lastElement(TrimSpace(entry))));
    if (name.empty() || name == "." || name == "\\") continue;
    if (const auto dot = name.rfind('.'); dot != std::string::npos) {
      const std::string ext = ToLower(std::string_view(name).substr(dot));
      if (std::find(kVideoExtensions.begin(), kVideoExtensions.end(), ext) != kVideoExtensions.end()) name.resize(dot);
    }
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

std::string arrRenameToken(std::string_view name) {
  const std::string lower = ToLower(name);
  for (auto token : kRenameTokens)
    if (lower.find(token) != std::string::npos) return std::string(token);
  return {};
}

bool isRenamedReleaseName(std::string_view name, std::string_view group) {
  if (IsBlank(name) || name.find_first_of(" \t") == std::string_view::npos ||
      name.find_first_of("()[]{}") != std::string_view::npos)
    return false;
  const std::string upper = ToUpper(name);
  const std::string suffix = "-" + ToUpper(group);
  return upper.size() >= suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0;
}

ModifiedReleaseResult DetectModifiedRelease(const ModifiedReleaseInput& input) {
  if (input.PersonalRelease) return {};
  if (!IsBlank(input.DiscType)) return {};
  if (input.SceneRenamed) {
    std::string reason(TrimSpace(input.SceneRenamedReason));
    if (reason.empty()) reason = kDefaultModifiedReason;
    return {true, std::move(reason)};
  }
  const std::string group(TrimSpace(input.Release.Group));
  if (skipsStandardRenameCheck(group)) return {};
  const auto names = candidateReleaseNames(input);
  for (const auto& name : names)
    if (!arrRenameToken(name).empty()) return {true, std::string(kDefaultModifiedReason)};
  if (!group.empty()) {
    for (const auto& name : names)
      if (isRenamedReleaseName(name, group)) return {true, std::string(kDefaultModifiedReason)};
  }
  return {};
}

}  // namespace strev::trackers::releasepolicy
