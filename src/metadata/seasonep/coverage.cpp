#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "api/package_facts.h"
#include "base/strings.h"
#include "metadata/seasonep/internal/patterns.h"
#include "metadata/seasonep/seasonep.h"
#include "pathing/pathing.h"

namespace strev::seasonep {
namespace {

using internal::FindAll;
using internal::FindFirst;
using internal::ReadNumber;

constexpr std::string_view kComplete = "complete";
constexpr std::string_view kPartial = "partial";
constexpr std::string_view kUnavailable = "unavailable";
constexpr std::string_view kContradictory = "contradictory";

struct Members {
  std::vector<int64_t> episodes;  // ascending, distinct
  std::string_view status;
};

// The episodes of `season` that one name shows, and whether its markers agree.
Members coverageMembers(int64_t season, std::string_view raw_name) {
  std::string name(raw_name);
  std::replace(name.begin(), name.end(), '_', '.');
  // Air dates are not episode markers: "E05-2020-01-02" is episode 5.
  const std::string read = name;
  for (const auto& m : FindAll(internal::kDailyDate, read)) {
    if (!internal::CalendarDate(m.group(1), m.group(2), m.group(3))) continue;
    const std::string date(m.whole);
    for (size_t at = name.find(date); at != std::string::npos; at = name.find(date, at)) name.erase(at, date.size());
  }

  const auto matches = FindAll(internal::kCoverageEpisode, name);
  if (matches.empty()) return {{}, kUnavailable};
  Members out{{}, kComplete};
  std::string rest = name;
  RE2::GlobalReplace(&rest, internal::kCoverageEpisode, " ");
  if (matches.size() > 1 || FindFirst(internal::kSingleEpisode, rest)) out.status = kContradictory;

  std::set<int64_t> episodes;
  for (const auto& m : matches) {
    const std::string_view s = m.group(1);
    const std::string_view e = m.group(2);
    if ((!s.empty() && ReadNumber(s) != season) || s.size() > 4 || e.size() > 3 || ReadNumber(e) == 0) {
      out.status = kContradictory;
      continue;
    }
    int64_t last = ReadNumber(e);
    episodes.insert(last);
    for (const auto& item : FindAll(internal::kContinuation, m.group(3))) {
      const std::string_view s2 = item.group(2);
      const std::string_view x_text = item.group(3);
      const int64_t x = ReadNumber(x_text);
      if (x <= 0 || x_text.size() > 3 || (!s2.empty() && ReadNumber(s2) != season)) {
        out.status = kContradictory;
        continue;
      }
      if (!TrimSpace(item.group(1)).starts_with('-')) {
        episodes.insert(x);
      } else if (x < last) {
        out.status = kContradictory;
        continue;
      } else {
        for (int64_t n = last + 1; n <= x; ++n) episodes.insert(n);
      }
      last = x;
    }
  }
  out.episodes.assign(episodes.begin(), episodes.end());
  return out;
}

}  // namespace

api::EpisodeCoverage Coverage(int64_t season, bool seasonKnown, std::string_view sourcePath,
                              const std::vector<std::string>& files, std::string_view inventoryStatus) {
  api::EpisodeCoverage answer;
  answer.SeasonKnown = seasonKnown;
  bool contradictory = false;
  int64_t effective = season;
  bool known = seasonKnown;
  const auto observe = [&](int64_t detected) {
    if (known && detected != effective) contradictory = true;
    if (detected == season) answer.SeasonKnown = true;
    if (!known) effective = detected;
    known = true;
  };

  const std::string base = pathing::Base(sourcePath);
  if (const auto detected = api::DetectedFileSeason(sourcePath)) observe(*detected);

  std::string dotted = base;
  std::replace(dotted.begin(), dotted.end(), '_', '.');
  for (const auto& m : FindAll(internal::kPart, dotted)) {
    const int64_t n = ReadNumber(m.group(1));
    if (n <= 0) continue;
    const std::string label = "Part." + std::to_string(n);
    if (!answer.Part.empty() && answer.Part != label) contradictory = true;
    answer.Part = label;
  }

  const Members names = coverageMembers(effective, base);
  if (answer.Part.empty() && names.episodes.size() >= 2 && names.status != kContradictory) {
    const int64_t first = names.episodes.front();
    const int64_t last = names.episodes.back();
    if (static_cast<int64_t>(names.episodes.size()) == last - first + 1) {
      answer.Part = FormatEpisode(first) + "-" + FormatEpisode(last);
    } else {
      std::vector<std::string> labels;
      for (int64_t n : names.episodes) labels.push_back(FormatEpisode(n));
      answer.Part = Join(labels, "+");
    }
  }

  bool complete = inventoryStatus == kComplete;
  int videos = 0;
  std::set<int64_t> member_set;
  for (const std::string& file : files) {
    if (!IsVideoFile(file)) continue;
    if (const auto detected = api::DetectedFileSeason(file)) observe(*detected);
    const Members m = coverageMembers(effective, pathing::Base(file));
    member_set.insert(m.episodes.begin(), m.episodes.end());
    if (m.status != kComplete) complete = false;
    if (m.status == kContradictory) contradictory = true;
    ++videos;
  }
  std::vector<int64_t> members(member_set.begin(), member_set.end());

  if (names.status == kContradictory) contradictory = true;
  if (!names.episodes.empty() && videos > 0) {
    for (int64_t n : members) {
      if (!std::binary_search(names.episodes.begin(), names.episodes.end(), n)) contradictory = true;
    }
    if (complete && members != names.episodes) contradictory = true;
  }
  if (members.empty()) {
    members = names.episodes;
    complete = videos == 0 && names.status == kComplete;
  }
  answer.Episodes = members;

  if (const auto m = FindFirst(internal::kCompleteSeason, base)) {
    answer.CompleteSeason = true;
    const std::string_view digits = m->group(1).data() != nullptr ? m->group(1) : m->group(2);
    if (ReadNumber(digits) != effective) contradictory = true;
  }
  if (answer.CompleteSeason && !answer.Part.empty()) contradictory = true;

  if (contradictory) {
    answer.Status = api::MetadataEvidenceStatus(kContradictory);
  } else if (answer.Episodes.empty()) {
    answer.Status = api::MetadataEvidenceStatus(kUnavailable);
  } else {
    answer.Status = api::MetadataEvidenceStatus(complete ? kComplete : kPartial);
  }
  return answer;
}

}  // namespace strev::seasonep
