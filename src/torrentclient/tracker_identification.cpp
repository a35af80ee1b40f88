#include "torrentclient/tracker_identification.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "base/strings.h"
#include "trackers/registry.h"

namespace strev::torrentclient {

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

TrackerPatterns BuildTrackerIDPatterns(const trackers::Registry& registry) {
  TrackerPatterns out;
  for (const auto& name : registry.Names()) {
    auto policy = registry.LookupTorrentIdentityPolicy(name);
    if (!policy) continue;
    TrackerPattern p;
    if (!policy->DetailIDPattern.empty()) {
      auto re = std::make_shared<const re2::RE2>(policy->DetailIDPattern);
      // The expressions come from the built-in catalogue: one that does not compile is a
      // programming error.
      if (!re->ok()) std::abort();
      p.pattern = std::move(re);
    }
    p.trackerURLs = policy->TrackerURLPatterns;
    p.commentURLs = policy->CommentURLPatterns;
    p.workingTrackerID = policy->WorkingTrackerID;
    p.inferMatchFromID = policy->InferMatchFromResolvedID;
    out[ToLower(name)] = std::move(p);
  }
  return out;
}

std::vector<std::string> CollectTrackerURLs(std::string_view current_tracker,
                                            const std::vector<qbittorrent::TorrentTracker>& trackers) {
  std::vector<std::string> out;
  auto take = [&](std::string_view raw) {
    auto url = std::string(TrimSpace(raw));
    if (url.empty() || HasPrefix(url, "** [DHT]") || HasPrefix(url, "** [PeX]") || HasPrefix(url, "** [LSD]")) return;
    if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(std::move(url));
  };
  take(current_tracker);
  for (const auto& t : trackers) take(t.Url);
  return out;
}

std::vector<std::string> TrackerIDExtractionOrder(const std::vector<std::string>& order,
                                                  const TrackerPatterns& patterns) {
  std::vector<std::string> out;
  auto add = [&](std::string name) {
    if (name.empty() || std::find(out.begin(), out.end(), name) != out.end()) return;
    out.push_back(std::move(name));
  };
  for (const auto& name : order) add(ToLower(TrimSpace(name)));
  for (const auto& [name, _] : patterns) add(name);
  return out;
}

bool TrackerPatternMatchesComment(std::string_view lower_comment, const TrackerPattern& pattern) {
  for (const auto& fragment : pattern.commentURLs) {
    auto f = ToLower(TrimSpace(fragment));
    if (!f.empty() && Contains(lower_comment, f)) return true;
  }
  return false;
}

bool TrackerURLsMatch(const std::vector<std::string>& urls, const std::vector<std::string>& fragments) {
  for (const auto& url : urls) {
    auto u = ToLower(TrimSpace(url));
    for (const auto& fragment : fragments) {
      auto f = ToLower(TrimSpace(fragment));
      if (!f.empty() && Contains(u, f)) return true;
    }
  }
  return false;
}

std::pair<std::vector<api::TrackerMatch>, bool> ExtractTrackerMatchesWithPatterns(
    std::string_view comment, const std::vector<std::string>& urls, bool working,
    const std::vector<std::string>& order, const TrackerPatterns& patterns) {
  std::vector<api::TrackerMatch> matches;
  if (!working) return {matches, false};
  bool found = false;
  std::set<std::string> noted;
  auto lower_comment = ToLower(comment);
  auto extraction = TrackerIDExtractionOrder(order, patterns);
  for (const auto& tracker : extraction) {
    auto it = patterns.find(tracker);
    if (it == patterns.end() || !it->second.pattern) continue;
    if (!TrackerPatternMatchesComment(lower_comment, it->second)) continue;
    std::string id;
    if (re2::RE2::PartialMatch(re2::StringPiece(comment.data(), comment.size()), *it->second.pattern, &id)) {
      matches.push_back({tracker, id});
      noted.insert(tracker);
      found = true;
    }
  }
  for (const auto& tracker : extraction) {
    auto it = patterns.find(tracker);
    if (it == patterns.end() || it->second.workingTrackerID.empty()) continue;
    if (!TrackerURLsMatch(urls, it->second.trackerURLs) || noted.count(tracker)) continue;
    matches.push_back({tracker, it->second.workingTrackerID});
    found = true;
  }
  return {matches, found};
}

std::vector<std::string> MatchTrackerURLs(const std::vector<std::string>& urls, const TrackerPatterns& patterns) {
  std::set<std::string> found;
  for (const auto& raw : urls) {
    auto url = ToLower(TrimSpace(raw));
    if (url.empty()) continue;
    for (const auto& [name, pattern] : patterns) {
      for (const auto& fragment : pattern.trackerURLs) {
        if (!fragment.empty() && Contains(url, fragment)) found.insert(ToUpper(name));
      }
    }
  }
  return {found.begin(), found.end()};
}

int TrackerPriorityScore(const api::TorrentMatch& match, const std::map<std::string, int>& ranks) {
  int best = 100;
  for (const auto& t : match.TrackerURLs) {
    if (auto it = ranks.find(t.ID); it != ranks.end()) best = std::min(best, it->second);
  }
  return std::min(best, 100);
}

void SortMatchingTorrents(std::vector<api::TorrentMatch>& matches, const std::vector<std::string>& order) {
  std::map<std::string, int> ranks;
  for (size_t i = 0; i < order.size(); ++i) ranks[order[i]] = static_cast<int>(i);
  std::sort(matches.begin(), matches.end(), [&](const api::TorrentMatch& a, const api::TorrentMatch& b) {
    if (a.HasWorkingTracker != b.HasWorkingTracker) return a.HasWorkingTracker;
    int ra = TrackerPriorityScore(a, ranks), rb = TrackerPriorityScore(b, ranks);
    if (ra != rb) return ra < rb;
    if (a.HasTracker != b.HasTracker) return a.HasTracker;
    return a.Seeders > b.Seeders;
  });
}

std::map<std::string, std::string> CollectTrackerIDs(const std::vector<api::TorrentMatch>& matches,
                                                     const std::vector<std::string>& order) {
  std::map<std::string, std::string> ids;
  if (matches.empty()) return ids;
  for (const auto& tracker : order) {
    bool done = false;
    for (const auto& m : matches) {
      for (const auto& t : m.TrackerURLs) {
        if (!t.ID.empty() && !t.TrackerID.empty() && EqualFold(t.ID, tracker)) {
          ids[ToLower(t.ID)] = t.TrackerID;
          done = true;
          break;
        }
      }
      if (done) break;
    }
  }
  for (const auto& m : matches) {
    for (const auto& t : m.TrackerURLs) {
      if (!t.ID.empty() && !t.TrackerID.empty()) ids.emplace(ToLower(t.ID), t.TrackerID);
    }
  }
  return ids;
}

std::vector<std::string> CollectMatchedTrackers(const std::vector<api::TorrentMatch>& matches,
                                                const TrackerPatterns& patterns) {
  std::vector<std::string> all;
  for (const auto& m : matches) {
    auto names = MatchTrackerURLs(m.TrackerURLsRaw, patterns);
    all.insert(all.end(), names.begin(), names.end());
  }
  return DedupeStrings(all);
}

std::vector<std::string> EnsureMatchedTrackersForKnownIDs(const std::vector<std::string>& matched,
                                                          const std::map<std::string, std::string>& ids,
                                                          const TrackerPatterns& patterns) {
  if (ids.empty()) return matched;
  auto out = matched;
  for (const auto& [tracker, id] : ids) {
    if (IsBlank(id)) continue;
    auto key = ToLower(TrimSpace(tracker));
    auto it = patterns.find(key);
    if (it == patterns.end() || !it->second.inferMatchFromID || HasMatchedTracker(out, key)) continue;
    out.push_back(ToUpper(key));
  }
  return out;
}

bool HasMatchedTracker(const std::vector<std::string>& names, std::string_view name) {
  auto want = TrimSpace(name);
  for (const auto& n : names) {
    if (EqualFold(TrimSpace(n), want)) return true;
  }
  return false;
}

bool HasTrackerIDMatch(const std::vector<api::TorrentMatch>& matches) {
  return std::any_of(matches.begin(), matches.end(), [](const auto& m) { return m.HasTracker; });
}

std::vector<std::string> ApplyPreferredTrackerPriority(const std::vector<std::string>& priority,
                                                       std::string_view preferred) {
  if (priority.empty()) return {};
  auto out = priority;
  auto want = ToLower(TrimSpace(preferred));
  if (want.empty()) return out;
  for (size_t i = 0; i < out.size(); ++i) {
    if (EqualFold(TrimSpace(out[i]), want)) {
      std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  }
  return out;
}

std::vector<std::string> DedupeStrings(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    auto t = std::string(TrimSpace(v));
    if (t.empty() || std::find(out.begin(), out.end(), t) != out.end()) continue;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace strev::torrentclient
