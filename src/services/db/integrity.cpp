#include "services/db/internal/integrity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/strings.h"

namespace strev::db::internal {

namespace {

// The first 16 bytes of every SQLite database file.
constexpr std::string_view kSQLiteHeader("SQLite format 3\0", 16);

// At most this many problems of a failed check are quoted.
constexpr int kReportedProblems = 3;

}  // namespace

Result<void> checkExistingDatabaseFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return Ok();
    return Errorf("db open: {}: {}", path, std::strerror(errno));
  }
  struct stat st {};
  std::array<char, kSQLiteHeader.size()> header{};
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do {
      got = ::pread(fd, header.data(), header.size(), 0);
    } while (got < 0 && errno == EINTR);
  }
  const int err = errno;
  ::close(fd);
  if (!S_ISREG(st.st_mode)) return Ok();  // SQLite reports what it cannot open
  if (got < 0) return Errorf("db open: read {}: {}", path, std::strerror(err));
  if (static_cast<size_t>(got) == header.size() && std::string_view(header.data(), header.size()) == kSQLiteHeader) {
    return Ok();
  }
  return Errorf("db open: {} is not an SQLite database ({} bytes, no SQLite header); it was left as it is", path,
                static_cast<int64_t>(st.st_size));
}

Result<void> quickCheck(const Context& ctx, Conn& conn, std::string_view name) {
  auto rows = conn.Query(ctx, "PRAGMA quick_check");
  if (!rows) return Wrap(rows.error(), "db integrity check");
  std::vector<std::string> problems;
  bool more = false;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db integrity check");
    if (!*next) break;
    std::string line = rows->Text(0);
    if (line == "ok") continue;
    if (static_cast<int>(problems.size()) == kReportedProblems) {
      more = true;
      continue;
    }
    problems.push_back(std::move(line));
  }
  if (problems.empty()) return Ok();
  return Errorf("db integrity check: database {} is damaged: {}{}", name, Join(problems, "; "), more ? "; ..." : "");
}

}  // namespace strev::db::internal
