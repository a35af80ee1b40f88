// Which images imported from a tracker's earlier upload (`TrackerMetadata`) may be reused.
//
// Some trackers' imported images may be reused only when this system collected the record
// itself in its current asset format; it then stores a tracker timestamp under the record's
// provenance key. Images of other trackers are reused unless they belong to comparison blocks
// of the record's description: those show other sources side by side and are no screenshots
// of this release.
//
// Nothing here fails or changes the caller's records; safe on any number of threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/upload_subject.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::trackers {

class Registry;

// "%s:asset_format_v2:%x": the trimmed, upper-cased tracker and the first 12 bytes of the
// SHA-256 of source path, tracker, tracker id and description joined by NUL bytes. Image URLs
// are not part of it.
std::string TrackerAssetProvenanceKey(const api::TrackerMetadata& record);

// True for trackers of the UNIT3D family and for trackers whose data-lookup policy says so;
// false without a registry.
bool LegacyImageAssetsNeedProvenance(const Registry* registry, std::string_view tracker);

// Reads the tracker timestamp stored under a key; the store's ErrNotFound when there is none.
using TrackerTimestampReader = std::function<Result<Time>(Context&, std::string_view key)>;

// A copy of the records in which every record of a tracker that needs provenance has its image
// URLs emptied unless a timestamp is stored under its provenance key (an empty reader empties
// them all). Without a registry the records come back unchanged.
std::vector<api::TrackerMetadata> FilterUnverifiedTrackerImages(Context& ctx, const TrackerTimestampReader& reader,
                                                                const Registry* registry,
                                                                const std::vector<api::TrackerMetadata>& records,
                                                                api::Logger* logger);

// The record's image URLs that may serve as screenshots: all of them for a tracker that needs
// provenance (the filter above already withheld unproved ones), else those that are not only
// comparison images of its description.
std::vector<std::string> ComparisonSafeTrackerImageURLs(const Registry* registry, const api::TrackerMetadata& record);

// The URLs, in order and as written, without those whose normalised form appears inside a
// comparison block of the description and nowhere outside one.
std::vector<std::string> FilterImportedComparisonImageURLs(std::string_view description,
                                                           const std::vector<std::string>& urls);

}  // namespace strev::trackers
