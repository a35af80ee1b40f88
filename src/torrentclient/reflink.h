// Block clones ("reflinks"): a new, independent file whose data shares the storage of its
// source on the same volume, so staging a release costs neither space nor copying time.
//
// One plan serves every platform: clone whole clusters in chunks of at most 1 GiB and copy
// only the unaligned tail (less than one cluster) byte for byte. Here the clone is the Linux
// range-clone call on file systems that support it (Btrfs, XFS); ReFS volumes on Windows are
// reached through the volume functions below, which report "not supported" on this platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace strev::torrentclient {

inline const Error ErrSameReFSVolume = Error::Sentinel("source and destination must be on the same ReFS volume");
inline const Error ErrReflinkNotSupported = Error::Sentinel("reflink is not supported");

inline constexpr int64_t kReflinkChunk = int64_t{1} << 30;  // bytes per clone call

struct CloneChunk {
  int64_t offset = 0;
  int64_t length = 0;
  friend bool operator==(const CloneChunk&, const CloneChunk&) = default;
};
struct ClonePlan {
  std::vector<CloneChunk> chunks;  // same offset in source and destination
  int64_t tail_offset = 0;         // the aligned length
  int64_t tail_length = 0;         // bytes copied after the clones; below one cluster
};
// The clone calls and the tail copy for a file of `length` bytes on a volume with clusters of
// `cluster_size` bytes (both positive; a length of 0 gives nothing to do).
ClonePlan PlanClone(int64_t length, int64_t cluster_size);

// Range guards for values handed to the system: "%s length overflows uint32" and
// "%s overflows uintptr".
Result<uint32_t> Uint32Len(std::string_view label, uint64_t n);
Result<uint64_t> UintptrFromNonNegativeInt64(std::string_view label, int64_t n);

// Clones the regular file `source` (links in its path followed) to `destination`, which must
// not exist and whose parent must exist. The destination gets the source's permission bits,
// length and bytes. Any failure after the destination was created removes it again; an
// existing destination is never opened. Another volume wraps ErrSameReFSVolume; a file or
// volume that cannot clone wraps ErrReflinkNotSupported.
Result<void> ReflinkFile(const std::string& source, const std::string& destination);

using ReflinkFunc = std::function<Result<void>(const std::string& source, const std::string& destination)>;

// ---- ReFS volumes (Windows); on this platform every call wraps ErrReflinkNotSupported ----

// The volume mount point of a path, with one trailing backslash.
Result<std::string> VolumeRootForPath(std::string_view path);
// The file-system name of a volume ("REFS", "NTFS").
Result<std::string> FilesystemNameForVolume(std::string_view volume_root);
// Sectors per cluster times bytes per sector.
Result<int64_t> ClusterSizeForVolume(std::string_view volume_root);
// The cluster size of an ReFS volume; another file system: "%w: volume %s is %s, not ReFS"
// wrapping ErrSameReFSVolume.
Result<int64_t> EnsureReFSVolume(std::string_view volume_root);

}  // namespace strev::torrentclient
