// What a tracker knows about a release: the data lookup that reads a tracker's own record of
// it (provider ids, description, screenshots, torrent) and the claim check that tells whether
// the release is reserved for someone else there. Tracker implementations make them; the
// metadata service and the tracker preflight call them, possibly from several tasks at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/named_types.h"
#include "api/provider_metadata.h"
#include "api/upload_subject.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::trackers {

// One image reference found in a tracker description.
struct Image {
  std::string ImgURL;
  std::string RawURL;
  std::string WebURL;
  std::string Host;
  friend bool operator==(const Image&, const Image&) = default;
};

struct DataLookupRequest {
  std::string TrackerID;  // the release's torrent id on the tracker, when known
  api::UploadSubject Meta;
  std::string SearchName;  // the file name to search by when no id is known
  bool OnlyID = false;     // only provider ids are wanted
  bool KeepImages = false;
};

struct DataLookupResult {
  std::string TrackerID;
  std::string TorrentURL;
  std::string InfoHash;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t MALID = 0;
  std::string Category;
  std::string Description;
  std::vector<Image> Images;
  std::vector<Image> Validated;  // the images that passed validation
  std::vector<api::ImportedScreenshotReference> UninspectedImages;
  std::string ImportedImagePolicyVersion;
  api::WorkflowFingerprint ImportedImageDescriptionFingerprint;
  std::string FileName;

  // True when a provider id is non-zero, a torrent URL, description, info hash, file name or
  // category is not blank, or an image list is not empty. The tracker id and the two
  // imported-image fields alone do not count.
  bool HasData() const;
  friend bool operator==(const DataLookupResult&, const DataLookupResult&) = default;
};

class DataLookup {
 public:
  virtual ~DataLookup() = default;
  // The memoisation key of the request; none means the result must not be cached.
  virtual std::optional<std::string> CacheKey(const DataLookupRequest& request) const = 0;
  virtual Result<DataLookupResult> Lookup(const Context& ctx, const DataLookupRequest& request) const = 0;
};

class ClaimChecker {
 public:
  virtual ~ClaimChecker() = default;
  // Whether the release is claimed (reserved for someone else) on the tracker.
  virtual Result<bool> HasClaim(const Context& ctx, const api::UploadSubject& subject) const = 0;
  // The text shown when it is.
  virtual std::string FailureReason(const api::UploadSubject& subject) const = 0;
};

}  // namespace strev::trackers
