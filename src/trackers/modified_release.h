// Modified-release detection: whether a source looks renamed or otherwise changed since its
// release, so that it no longer is the release its name claims.
#pragma once

#include <string>
#include <vector>

#include "api/naming_rules.h"

namespace strev::trackers::releasepolicy {

// The facts the detection reads.
struct ModifiedReleaseInput {
  std::string SourcePath;
  std::string VideoPath;
  std::vector<std::string> FileList;
  bool KeepFolder = false;  // the folder name is uploaded, so it is a release name too
  std::string DiscType;
  bool PersonalRelease = false;
  bool SceneRenamed = false;
  std::string SceneRenamedReason;
  api::ReleaseInfo Release;  // only Group is read
};

struct ModifiedReleaseResult {
  bool Modified = false;
  std::string Reason;  // empty when not modified
};

inline constexpr std::string_view kDefaultModifiedReason =
    "source appears renamed or modified from its original release name; verify the file hash and source provenance";

// Personal releases and disc sources are never judged; a scene rename always counts; otherwise
// a provider-id token written by a media manager, or a space-separated name that still ends
// in "-<group>", marks the source as renamed.
ModifiedReleaseResult DetectModifiedRelease(const ModifiedReleaseInput& input);

// The names the source goes by: its files (or the video, or the source itself), by last path
// element, video extension removed, without repeats.
std::vector<std::string> candidateReleaseNames(const ModifiedReleaseInput& input);
// The first media-manager rename token in the name, or empty.
std::string arrRenameToken(std::string_view name);
bool isRenamedReleaseName(std::string_view name, std::string_view group);

}  // namespace strev::trackers::releasepolicy
