#include "trackers/asset_provenance.h"

#include <re2/re2.h>

#include <set>

#include "base/crypto.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "bbcode/comparison/comparison.h"
#include "imagehosting/host/host.h"
#include "trackers/internal/description_patterns.h"
#include "trackers/registry.h"
#include "trackers/screenshot_slots.h"

namespace strev::trackers {
namespace {

// The normalised image URLs of a text: slot references, link targets of linked images and
// bare image addresses.
std::set<std::string> collectImageURLs(std::string_view text) {
  std::set<std::string> out;
  for (const auto& slot : parseDescriptionImageSlots("", text)) out.insert(imagehost::NormalizeRawURL(slot.OriginalURL));
  for (const auto& m : internal::FindAllSubmatches(internal::LinkedImagePattern(), text)) {
    out.insert(imagehost::NormalizeRawURL(m.groups[0]));
  }
  for (const auto& m : internal::FindAllSubmatches(internal::ImageURLPattern(), text)) {
    out.insert(imagehost::NormalizeRawURL(m.whole));
  }
  return out;
}

}  // namespace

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
  return fmt::format("{}:asset_format_v2:{}", tracker,
                     HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), 12)));
}

bool LegacyImageAssetsNeedProvenance(const Registry* registry, std::string_view tracker) {
  if (!registry) return false;
  if (auto family = registry->LookupFamily(tracker); family && family->str() == FamilyUNIT3D.str()) return true;
  if (auto policy = registry->LookupDataPolicy(tracker)) return policy->LegacyImageAssetsNeedProvenance;
  return false;
}

std::vector<api::TrackerMetadata> FilterUnverifiedTrackerImages(Context& ctx, const TrackerTimestampReader& reader,
                                                                const Registry* registry,
                                                                const std::vector<api::TrackerMetadata>& records,
                                                                api::Logger* logger) {
  if (records.empty() || !registry) return records;
  std::vector<api::TrackerMetadata> out = records;
  for (auto& record : out) {
    if (record.ImageURLs.empty() || !LegacyImageAssetsNeedProvenance(registry, record.Tracker)) continue;
    if (!reader) {
      record.ImageURLs.clear();
      continue;
    }
    auto stored = reader(ctx, TrackerAssetProvenanceKey(record));
    if (stored) continue;
    if (logger) {
      if (stored.error().Is(ErrNotFound)) {
        logger->Tracef("trackers: withholding unverified legacy images tracker={} count={}", record.Tracker,
                       record.ImageURLs.size());
      } else {
        logger->Warnf("trackers: failed to check image provenance tracker={}", record.Tracker);
      }
    }
    record.ImageURLs.clear();
  }
  return out;
}

std::vector<std::string> ComparisonSafeTrackerImageURLs(const Registry* registry, const api::TrackerMetadata& record) {
  if (LegacyImageAssetsNeedProvenance(registry, record.Tracker)) return record.ImageURLs;
  return FilterImportedComparisonImageURLs(record.Description, record.ImageURLs);
}

std::vector<std::string> FilterImportedComparisonImageURLs(std::string_view description,
                                                           const std::vector<std::string>& urls) {
  auto ranges = bbcode::comparison::BlockRanges(description);
  if (ranges.empty() || urls.empty()) return urls;
  std::set<std::string> inside;
  for (const auto& r : ranges) inside.merge(collectImageURLs(description.substr(r.Start, r.End - r.Start)));
  if (inside.empty()) return urls;
  std::set<std::string> outside = collectImageURLs(bbcode::comparison::RemoveComparisonBlocks(description));
  std::vector<std::string> kept;
  for (const auto& url : urls) {
    std::string normalized = imagehost::NormalizeRawURL(url);
    if (inside.contains(normalized) && !outside.contains(normalized)) continue;
    kept.push_back(url);
  }
  return kept;
}

}  // namespace strev::trackers
