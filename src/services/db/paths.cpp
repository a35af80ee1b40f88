#include "services/db/paths.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/strings.h"
#include "services/db/internal/layout.h"

namespace strev::db {

namespace {

constexpr std::string_view kDBFileName = "db.sqlite";
constexpr std::string_view kConfigDirName = "strev";
constexpr std::string_view kLegacyDirName = ".strev";

std::string getenvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// True only for an existing regular file; a final symbolic link is not followed, and every
// failure to look counts as absent.
bool dbFileExists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

bool sameConfigRoot(std::string_view a, std::string_view b) { return EqualFold(cleanPath(a), cleanPath(b)); }

Error errnoError(std::string_view op, const std::string& path, int err) {
  return Errorf("{} {}: {}", op, path, std::strerror(err));
}

bool isDefaultStandIn(std::string_view path) {
  return path.empty() || path == ":memory:" || HasPrefix(path, "file:");
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> out;
  for (std::string_view part : Split(path, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  std::string result = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (result.empty()) return ".";
  return result;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += element;
  }
  if (joined.empty()) return "";
  return cleanPath(joined);
}

std::string parentDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return cleanPath(path.substr(0, slash));
}

Result<void> mkdirAll(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return errnoError("mkdir", dir, ENOTDIR);
  }
  const std::string parent = parentDir(dir);
  if (parent != dir && parent != "." && parent != "/") TRY(mkdirAll(parent));
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    // Another thread or process may have created it meanwhile.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return errnoError("mkdir", dir, err);
  }
  return Ok();
}

Result<void> ensureDir(std::string_view file_path) {
  const std::string parent = parentDir(cleanPath(file_path));
  if (auto made = mkdirAll(parent); !made) return Wrap(made.error(), "database: create root dir");
  return Ok();
}

Result<std::string> DefaultPath() {
  const std::string xdg = getenvOrEmpty("XDG_CONFIG_HOME");
  if (!xdg.empty()) {
    const std::string candidate = joinPath({xdg, kConfigDirName, kDBFileName});
    if (dbFileExists(candidate)) return candidate;
    const std::string legacy = joinPath({xdg, kLegacyDirName, kDBFileName});
    if (dbFileExists(legacy)) return legacy;
    const std::string home = getenvOrEmpty("HOME");
    if (!home.empty() && sameConfigRoot(home, xdg)) {
      const std::string home_legacy = joinPath({home, kLegacyDirName, kDBFileName});
      if (dbFileExists(home_legacy)) return home_legacy;
    }
    return candidate;
  }
  const std::string home = getenvOrEmpty("HOME");
  if (home.empty()) return Wrap(Error::New("$HOME is not defined"), "database: user home dir");
  return joinPath({home, kLegacyDirName, kDBFileName});
}

Result<std::string> RootDir(std::string_view db_path) {
  std::string path(TrimSpace(db_path));
  if (isDefaultStandIn(path)) path = TRY(DefaultPath());
  path = cleanPath(path);
  TRY(ensureDir(path));
  return parentDir(path);
}

Result<std::string> Subdir(std::string_view db_path, std::string_view name) {
  const std::string root = TRY(RootDir(db_path));
  const std::string dir = name.empty() ? root : joinPath({root, name});
  if (auto made = mkdirAll(dir); !made) return Wrapf(made.error(), "database: create subdir {}", Quote(name));
  return dir;
}

Result<std::string> FileInSubdir(std::string_view db_path, std::string_view subdir, std::string_view name) {
  const std::string dir = TRY(Subdir(db_path, subdir));
  if (name.empty()) return dir;
  return joinPath({dir, name});
}

}  // namespace strev::db
