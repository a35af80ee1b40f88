// Release-group policy: the one comparison form of a release-group name on the tracker side,
// and a release's group resolved against one tracker's settings (personal, internal and
// duplicate-bypassing groups).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "api/upload_subject.h"
#include "config/tracker_config.h"

namespace strev::trackers {

struct GroupPolicy {
  std::string Group;  // normalised; empty when the release has no usable group
  bool PersonalRelease = false;
  bool Internal = false;
  bool DupeBypass = false;  // internal, or one of the dupe-bypass groups
  friend bool operator==(const GroupPolicy&, const GroupPolicy&) = default;
};

// The group trimmed, one leading "-" removed, case kept; empty for a placeholder ("nogroup",
// "unknown" ...) and for a name holding a separator (, / \ | & +) or white space.
std::string NormalizeTrackerReleaseGroup(std::string_view group);

// The user's explicit personal-release choice wins; otherwise the subject's flag or a listed
// personal group.
GroupPolicy ResolveGroupPolicy(const config::TrackerConfig& cfg, const api::UploadSubject& subject);

// The normalised group and whether it is internal or dupe-bypassing on this tracker.
std::pair<std::string, bool> TrackerGroupRestriction(std::string_view group, const config::TrackerConfig& cfg);

// Writes the resolved personal-release flag into the subject, the tracker's own copy.
void ApplyGroupPolicy(api::UploadSubject& subject, const config::TrackerConfig& cfg);

}  // namespace strev::trackers
