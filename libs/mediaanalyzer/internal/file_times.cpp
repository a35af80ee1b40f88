#include "mediaanalyzer/internal/file_times.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <ctime>

namespace strev::mediaanalyzer {

std::string_view FileExtensionOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') return {};
    if (c == '.') return path.substr(i);
  }
  return {};
}

namespace {

std::string FormatTime(const struct statx_timestamp& t, bool utc) {
  const auto seconds = static_cast<time_t>(t.tv_sec);
  struct tm parts {};
  if ((utc ? gmtime_r(&seconds, &parts) : localtime_r(&seconds, &parts)) == nullptr) return {};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}{}", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, t.tv_nsec / 1'000'000,
                     utc ? " UTC" : "");
}

}  // namespace

FileTimesResult FileTimes(const std::string& path) {
  FileTimesResult out;
  struct statx stx {};
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MTIME | STATX_BTIME, &stx) != 0) return out;
  if ((stx.stx_mask & STATX_MTIME) == 0) return out;
  out.ok = true;
  if ((stx.stx_mask & STATX_BTIME) != 0) {
    out.CreatedUTC = FormatTime(stx.stx_btime, true);
    out.CreatedLocal = FormatTime(stx.stx_btime, false);
  }
  out.ModifiedUTC = FormatTime(stx.stx_mtime, true);
  out.ModifiedLocal = FormatTime(stx.stx_mtime, false);
  return out;
}

int64_t FileSizeBytes(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace strev::mediaanalyzer
