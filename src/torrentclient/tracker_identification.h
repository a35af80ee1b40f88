// Which private trackers a client torrent belongs to, and under which torrent id, from the
// trackers' identity policies: announce URL fragments, torrent-page fragments in comments, an
// id expression, an id for a working announce alone, and whether a known id proves membership.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/service_ports.h"
#include "qbittorrent/records.h"

namespace re2 {
class RE2;
}

namespace strev::trackers {
class Registry;
}

namespace strev::torrentclient {

struct TrackerPattern {
  std::vector<std::string> trackerURLs;
  std::vector<std::string> commentURLs;
  std::shared_ptr<const re2::RE2> pattern;  // group 1 is the torrent id; null when none
  std::string workingTrackerID;
  bool inferMatchFromID = false;
};

// Lower-case tracker name to its pattern; built once, read-only afterwards.
using TrackerPatterns = std::map<std::string, TrackerPattern>;

TrackerPatterns BuildTrackerIDPatterns(const trackers::Registry& registry);

// The current tracker first, then each entry's URL; blanks, pseudo-trackers and repeats skipped.
std::vector<std::string> CollectTrackerURLs(std::string_view current_tracker,
                                            const std::vector<qbittorrent::TorrentTracker>& trackers);

std::vector<std::string> TrackerIDExtractionOrder(const std::vector<std::string>& order,
                                                  const TrackerPatterns& patterns);
bool TrackerPatternMatchesComment(std::string_view lower_comment, const TrackerPattern& pattern);
bool TrackerURLsMatch(const std::vector<std::string>& urls, const std::vector<std::string>& fragments);
std::pair<std::vector<api::TrackerMatch>, bool> ExtractTrackerMatchesWithPatterns(
    std::string_view comment, const std::vector<std::string>& urls, bool working,
    const std::vector<std::string>& order, const TrackerPatterns& patterns);
// Upper-case names of the trackers whose announce fragments occur in the URLs, sorted.
std::vector<std::string> MatchTrackerURLs(const std::vector<std::string>& urls, const TrackerPatterns& patterns);

int TrackerPriorityScore(const api::TorrentMatch& match, const std::map<std::string, int>& ranks);
void SortMatchingTorrents(std::vector<api::TorrentMatch>& matches, const std::vector<std::string>& order);
std::map<std::string, std::string> CollectTrackerIDs(const std::vector<api::TorrentMatch>& matches,
                                                     const std::vector<std::string>& order);
std::vector<std::string> CollectMatchedTrackers(const std::vector<api::TorrentMatch>& matches,
                                                const TrackerPatterns& patterns);
std::vector<std::string> EnsureMatchedTrackersForKnownIDs(const std::vector<std::string>& matched,
                                                          const std::map<std::string, std::string>& ids,
                                                          const TrackerPatterns& patterns);
bool HasMatchedTracker(const std::vector<std::string>& names, std::string_view name);
bool HasTrackerIDMatch(const std::vector<api::TorrentMatch>& matches);
std::vector<std::string> ApplyPreferredTrackerPriority(const std::vector<std::string>& priority,
                                                       std::string_view preferred);
std::vector<std::string> DedupeStrings(const std::vector<std::string>& values);

}  // namespace strev::torrentclient
