// The link primitive of staging: make one destination path stand for one source path as a
// symbolic link, a hard link or a block clone, for a single file or a whole directory tree,
// and accept a destination that already exists only when it demonstrably stands for the
// same source. Also the small file-system utilities that staging shares.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "torrentclient/reflink.h"

namespace strev::torrentclient {

// Links `destination` to `source` in `mode` ("symlink", "reflink"; anything else links by
// hard link). A missing source is api's ErrNotFound itself. An existing destination is
// accepted when it matches the source and is otherwise refused ("existing link destination
// does not match source: %w" around ErrInvalidInput) and left as it is.
Result<void> CreateLinkTree(const Context& ctx, const std::string& source, const std::string& destination,
                            std::string_view mode, const ReflinkFunc& reflink);

// Every regular file below `source_dir` hard-linked (or cloned) at the same place below
// `destination_dir`; subdirectories are recreated, links, devices and pipes skipped, and
// targets that exist already are left untouched.
Result<void> HardlinkDirectory(const Context& ctx, const std::string& source_dir, const std::string& destination_dir);
Result<void> ReflinkDirectory(const Context& ctx, const std::string& source_dir, const std::string& destination_dir,
                              const ReflinkFunc& reflink);

// Whether an existing destination stands for the source. `source_info` is the source's
// information with links followed, `destination_info` the destination's without.
Result<bool> ExistingLinkDestinationMatchesSource(const std::string& source, const std::string& destination,
                                                  const struct stat& source_info,
                                                  const struct stat& destination_info, std::string_view mode);
Result<bool> ExistingLinkedDirectoryMatchesSource(const std::string& source_dir, const std::string& destination_dir,
                                                  std::string_view mode);

// Whether two regular files hold the same bytes, streamed through two 32 KiB buffers.
Result<bool> RegularFilesEqual(const std::string& first, const std::string& second);
// Reads up to `n` bytes into the buffer; 0 at the end of the data.
using ChunkReader = std::function<Result<size_t>(char* buffer, size_t n)>;
// The comparison behind RegularFilesEqual: each pass fills both buffers completely (or up to
// the end of the data) before comparing, so readers that return short chunks compare by
// content, not by how their data happened to arrive.
Result<bool> StreamsEqual(const ChunkReader& first, const ChunkReader& second);

// "context canceled: %w" around the context's error.
Error ContextCanceledError(const Context& ctx);

// Whether a path exists, not following a final link: "stat path: %w" on other failures.
Result<bool> PathExists(const std::string& path);
// The absolute, cleaned form against the working directory; "%s absolute path: %w".
Result<std::string> AbsLocalPath(std::string_view label, std::string_view path);

// Visits `root` and everything below it, each directory's entries in byte order of their
// names, never following links to directories. `visit` gets each path with its information
// (links not followed) or the error of reading it; an error it returns ends the walk and is
// returned.
using WalkFunc =
    std::function<Result<void>(const std::string& path, const struct stat* info, const std::optional<Error>& err)>;
Result<void> WalkTree(const std::string& root, const WalkFunc& visit);

}  // namespace strev::torrentclient
