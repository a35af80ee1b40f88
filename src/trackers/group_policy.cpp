#include "trackers/group_policy.h"

#include <algorithm>
#include <array>

#include "base/strings.h"

namespace strev::trackers {
namespace {

bool listed(std::string_view group, const std::vector<std::string>& list) {
  if (group.empty()) return false;
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    const std::string normalized = NormalizeTrackerReleaseGroup(entry);
    return !normalized.empty() && EqualFold(normalized, group);
  });
}

}  // namespace

std::string NormalizeTrackerReleaseGroup(std::string_view group) {
  std::string_view g = TrimSpace(group);
  if (!g.empty() && g.front() == '-') g.remove_prefix(1);
  g = TrimSpace(g);
  if (g.empty()) return {};
  static constexpr std::array<std::string_view, 5> kPlaceholders = {"mixed", "nogroup", "nogrp", "unk", "unknown"};
  if (std::find(kPlaceholders.begin(), kPlaceholders.end(), ToLower(g)) != kPlaceholders.end()) return {};
  if (g.find_first_of(",/\\|&+") != std::string_view::npos) return {};
  if (Fields(g).size() != 1) return {};  // inner white space
  return std::string(g);
}

GroupPolicy ResolveGroupPolicy(const config::TrackerConfig& cfg, const api::UploadSubject& subject) {
  GroupPolicy p;
  p.Group = NormalizeTrackerReleaseGroup(subject.Tag);
  if (subject.PersonalReleaseOverride) {
    p.PersonalRelease = *subject.PersonalReleaseOverride;
  } else {
    p.PersonalRelease = subject.PersonalRelease || listed(p.Group, cfg.PersonalReleaseGroups);
  }
  p.Internal = listed(p.Group, cfg.InternalGroups);
  p.DupeBypass = p.Internal || listed(p.Group, cfg.DupeBypassGroups);
  return p;
}

std::pair<std::string, bool> TrackerGroupRestriction(std::string_view group, const config::TrackerConfig& cfg) {
  std::string normalized = NormalizeTrackerReleaseGroup(group);
  const bool bypass = listed(normalized, cfg.DupeBypassGroups) || listed(normalized, cfg.InternalGroups);
  return {std::move(normalized), bypass};
}

void ApplyGroupPolicy(api::UploadSubject& subject, const config::TrackerConfig& cfg) {
  subject.PersonalRelease = ResolveGroupPolicy(cfg, subject).PersonalRelease;
}

}  // namespace strev::trackers
