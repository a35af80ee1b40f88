// Read-only snapshots through SQLite's online backup.
#include "services/db/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "services/db/sql.h"

namespace strev::db {

namespace {

constexpr Duration kSnapshotTimeout = std::chrono::seconds(60);
constexpr int kPagesPerStep = 128;

Error sqliteError(int rc, std::string message) { return Error::Typed(SqliteError{rc & 0xff, rc}, std::move(message)); }

// The backup of `source` into the file at `destination`, which exists and is empty.
Result<void> copyPages(const Context& ctx, sqlite3* source, const std::string& destination) {
  sqlite3* target = nullptr;
  const int opened = sqlite3_open_v2(destination.c_str(), &target, SQLITE_OPEN_READWRITE, nullptr);
  if (opened != SQLITE_OK) {
    Error err = sqliteError(opened, target != nullptr ? sqlite3_errmsg(target) : sqlite3_errstr(opened));
    sqlite3_close_v2(target);
    return Wrap(err, "snapshot initialize backup");
  }
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  if (backup == nullptr) {
    Error err = sqliteError(sqlite3_extended_errcode(target), sqlite3_errmsg(target));
    sqlite3_close_v2(target);
    return Wrap(err, "snapshot initialize backup");
  }
  Result<void> result = Ok();
  while (true) {
    if (auto err = ctx.Err()) {
      sqlite3_backup_finish(backup);
      result = Wrap(*err, "snapshot canceled");
      break;
    }
    const int rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (rc == SQLITE_OK) continue;
    if (rc == SQLITE_DONE) {
      const int finished = sqlite3_backup_finish(backup);
      if (finished != SQLITE_OK) result = sqliteError(finished, sqlite3_errmsg(target));
      break;
    }
    sqlite3_backup_finish(backup);
    result = Wrap(sqliteError(rc, sqlite3_errstr(rc)), "snapshot copy pages");
    break;
  }
  sqlite3_close_v2(target);
  return result;
}

}  // namespace

std::string readOnlySQLiteURI(std::string_view absolute_path) {
  std::string path(absolute_path);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  uri += "?mode=ro";
  return uri;
}

Result<void> BackupReadOnly(const Context& parent, std::string_view source, std::string_view destination) {
  const Context ctx = parent.WithTimeout(kSnapshotTimeout);
  auto absolute = pathing::filepath::Abs(source);
  if (!absolute) return Wrap(absolute.error(), "snapshot source path");
  auto opened = Conn::Open(readOnlySQLiteURI(*absolute));
  if (!opened) return Wrap(opened.error(), "snapshot open source");
  std::unique_ptr<Conn> conn = std::move(*opened);

  const std::string target(destination);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Wrap(pathing::PathErrorFromErrno("open", target, errno), "snapshot reserve destination");
  if (::close(fd) != 0) return Wrap(pathing::PathErrorFromErrno("close", target, errno), "snapshot close destination");

  if (auto copied = copyPages(ctx, conn->raw(), target); !copied) return Wrap(copied.error(), "snapshot backup");
  return Ok();
}

}  // namespace strev::db
