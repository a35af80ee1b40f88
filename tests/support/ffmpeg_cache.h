// Media made by the ffmpeg program for tests, generated once per build tree and reused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace strev::testsupport {

// The bytes ffmpeg writes for `args` (everything after "ffmpeg -nostdin -hide_banner
// -loglevel error -y" and before the output path). The file is kept in `dir` under a name
// derived from the arguments and ends in `extension` (".ts", ".hevc" ...), so ffmpeg can tell
// the format from it when `args` does not name one. Test processes run in parallel: each
// writes its own temporary file and renames it into place, so no reader sees a partial one.
// Records a test failure and returns no bytes when ffmpeg fails.
std::vector<uint8_t> CachedFfmpegOutput(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                        const std::string& extension);

// The same, returning the cached file's path (empty when ffmpeg fails) instead of its bytes: for
// media too large to hold in memory.
std::filesystem::path CachedFfmpegOutputPath(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                             const std::string& extension);

}  // namespace strev::testsupport
