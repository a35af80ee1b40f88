// Ownership of provisional HDR capture directories.
//
// Every capture directory ("capture-" plus a unique suffix inside "hdr-provisional") holds a
// file "owner.lock" that its owner keeps locked (byte 0, owned by the open handle, so a
// clean-up in this process or another sees it held). A capture whose owner file can be locked
// at once has no owner: its run crashed or was killed, and the clean-up removes it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/hdr_failure.h"
#include "base/context.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::preparationstate {

inline constexpr std::string_view kHDRProvisionalDir = "hdr-provisional";
inline constexpr std::string_view kHDRCapturePrefix = "capture-";
inline constexpr std::string_view kHDRCaptureOwnerFile = "owner.lock";

// The open, locked owner file of one capture directory. Copies share it; release() closes it
// exactly once, whoever calls it and however often.
class HDRCaptureLease {
 public:
  HDRCaptureLease() = default;
  bool held() const;
  void release() const;

 private:
  friend Result<HDRCaptureLease> NewHDRCaptureLease(std::string_view directory);
  struct Owner {
    std::mutex mu;
    int fd = -1;
    ~Owner();
  };
  std::shared_ptr<Owner> owner_;
};

// Creates "owner.lock" in a new capture directory (exclusively, 0600) and locks it.
// Failures: "create HDR capture lease: %w"; "lock new HDR capture lease: %w" around
// "lock HDR capture owner: %w" or "new capture is already leased".
Result<HDRCaptureLease> NewHDRCaptureLease(std::string_view directory);

// Whether the owner file can be locked right now: true when it was (the attempt's lock ends
// with the file's close by the caller), false when another open holds it.
Result<bool> lockHDRCapture(int fd);

// One provisional HDR metadata capture of a playlist.
struct HDRCaptureResource {
  // The native HDR evidence file ("metadata.json" in Directory), its size and digest.
  std::string NativePath;
  int64_t NativeSize = 0;
  std::string NativeSHA256;
  // Why the capture failed, when it did.
  std::optional<api::HDRAnalysisFailure> Failure;
  // The owner lock of Directory. Never serialised, so a copy made through JSON has none.
  std::optional<HDRCaptureLease> Lease;
  std::string Directory;
  // The HDR10+ metadata file ("hdr10plus.json" in Directory), its size and digest.
  std::string Path;
  std::string SourceFingerprint;
  int64_t Size = 0;
  std::string SHA256;
  uint64_t TrackID = 0;
  // The captured stream carries no HDR10+ metadata.
  bool Absent = false;
};
STREV_JSON_DECLARE(HDRCaptureResource);

// Releases every lease and removes each directory that sits directly in "hdr-provisional",
// is named "capture-…" and stays inside its parent after links are resolved; anything else is
// left in place. Nothing is reported.
void ReleaseHDRCaptures(const std::map<std::string, HDRCaptureResource>& captures);

// Removes the abandoned capture directories below `root` through a handle confined to the
// root, and returns how many. A missing root removes nothing.
struct CleanupResult {
  int removed = 0;
  std::optional<Error> error;
};
CleanupResult CleanupHDRCaptures(const Context& ctx, std::string_view root);

}  // namespace strev::preparationstate
