#include "mediaanalyzer/internal/continuous_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace strev::mediaanalyzer {

namespace continuous_files_detail {

struct Entry {
  std::string name;
  bool isDirectory = false;
  bool isRegular = false;
  int64_t size = 0;
};

// The entries of a directory whose status could be read, examined relative to the directory.
std::optional<std::vector<Entry>> ListDirectory(const std::string& dir, bool follow_links) {
  const int dirfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return std::nullopt;
  DIR* d = ::fdopendir(dirfd);
  if (d == nullptr) {
    ::close(dirfd);
    return std::nullopt;
  }
  std::vector<Entry> out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dirfd, e->d_name, &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back({std::string(name), S_ISDIR(st.st_mode), S_ISREG(st.st_mode), static_cast<int64_t>(st.st_size)});
  }
  ::closedir(d);
  return out;
}

std::pair<std::string, std::string> SplitPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<int64_t> ToInt(std::string_view digits) {
  int64_t v = 0;
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// "VTS_", two digits, "_", a digit from 1 to 9, ".VOB" (upper-cased name).
bool IsTitleVOBName(std::string_view upper) {
  return upper.size() == 12 && upper.starts_with("VTS_") && IsDigit(upper[4]) && IsDigit(upper[5]) &&
         upper[6] == '_' && upper[7] >= '1' && upper[7] <= '9' && upper.substr(8) == ".VOB";
}

}  // namespace continuous_files_detail

ContinuousFileSet DetectContinuousFileSet(const std::string& path) {
  using namespace continuous_files_detail;
  const auto [dir, name] = SplitPath(path);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string stem = name.substr(0, name.size() - ext.size());
  size_t digitsAt = stem.size();
  while (digitsAt > 0 && IsDigit(stem[digitsAt - 1])) --digitsAt;
  if (digitsAt == stem.size()) return {};
  const std::string prefix = stem.substr(0, digitsAt);
  const auto number = ToInt(std::string_view(stem).substr(digitsAt));
  if (!number) return {};
  const auto entries = ListDirectory(dir, true);
  if (!entries) return {};
  struct Member {
    int64_t number;
    std::string path;
    int64_t size;
  };
  std::vector<Member> members;
  for (const Entry& e : *entries) {
    if (e.isDirectory) continue;
    const size_t edot = e.name.rfind('.');
    const std::string eext = edot == std::string::npos ? std::string() : e.name.substr(edot);
    if (eext != ext) continue;
    const std::string_view estem = std::string_view(e.name).substr(0, e.name.size() - eext.size());
    if (estem.size() != stem.size() || !estem.starts_with(prefix)) continue;
    const std::string_view digits = estem.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), IsDigit)) continue;
    const auto n = ToInt(digits);
    if (!n || *n < *number) continue;
    members.push_back({*n, dir + e.name, e.size});
  }
  if (members.size() < 2) return {};
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return a.number != b.number ? a.number < b.number : a.path < b.path;
  });
  if (members.front().number != *number) return {};
  ContinuousFileSet out;
  for (const Member& m : members) out.total += m.size;
  if (members.back().path == path) return {};
  out.lastPath = members.back().path;
  out.lastSize = members.back().size;
  out.count = static_cast<int>(members.size());
  out.found = true;
  return out;
}

bool IsDVDTitleVOBPath(std::string_view path) {
  using namespace continuous_files_detail;
  const auto [dir, name] = SplitPath(path);
  std::string_view d = dir;
  if (d.ends_with('/')) d.remove_suffix(1);
  const size_t slash = d.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? d : d.substr(slash + 1);
  return Upper(parent) == "VIDEO_TS" && IsTitleVOBName(Upper(name));
}

DVDTitleSet DVDTitleSetVOBs(const std::string& path) {
  using namespace continuous_files_detail;
  const auto [dir, name] = SplitPath(path);
  const std::string upper = Upper(name);
  if (!upper.starts_with("VTS_")) return {};
  const size_t second = upper.find('_', 4);
  if (second == std::string::npos) return {};
  const std::string title = upper.substr(4, second - 4);
  const auto entries = ListDirectory(dir, false);
  if (!entries) return {};
  std::vector<std::pair<int, Entry>> members;
  for (const Entry& e : *entries) {
    const std::string u = Upper(e.name);
    if (!IsTitleVOBName(u) || u.substr(4, 2) != title || !e.isRegular) continue;
    const std::string base = u.substr(0, u.size() - 4);
    const auto vob = ToInt(std::string_view(base).substr(base.rfind('_') + 1));
    members.emplace_back(static_cast<int>(vob.value_or(0)), e);
  }
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  DVDTitleSet out;
  for (const auto& [n, e] : members) {
    out.paths.push_back(dir + e.name);
    out.total += e.size;
  }
  return out;
}

}  // namespace strev::mediaanalyzer
