// The prepared-release display's tracker rows: the tracker data stored for a source turned
// into one preview per tracker, the best record chosen where several exist, with a link to
// the torrent page only where a safe one can be given. Pure functions; they never fail.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/provider_metadata.h"
#include "api/upload_subject.h"

namespace strev::trackers {
class Registry;
}

namespace strev::core {

// One preview per tracker (trimmed, upper-cased name; a nameless record is keyed
// "unknown-<n>"), in first-seen order, from the best record of each.
std::vector<api::TrackerPreview> buildTrackerPreview(const std::vector<api::TrackerMetadata>& records,
                                                     const trackers::Registry* registry);

// The stored link when it is an http(s) address with a host and no user information; without
// a stored link, a UNIT3D-family tracker's "<base>/torrents/<escaped id>"; else empty.
std::string trackerPreviewURL(const trackers::Registry* registry, const api::TrackerMetadata& record);

// The description as preview HTML: every character escaped, line breaks as "<br>", and each
// [img]address[/img] an image whose source is the address's local preview when one is known.
std::string renderWithImagePreviews(std::string_view bbcode, const std::map<std::string, std::string>& previews);

}  // namespace strev::core
