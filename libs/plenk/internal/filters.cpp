#include "plenk/internal/filters.h"

#include <array>

#include "base/strings.h"
#include "plenk/internal/glob.h"

namespace strev::plenk {

namespace {

constexpr std::array<std::string_view, 1> kIgnoredDirs = {"@eadir"};
constexpr std::array<std::string_view, 5> kIgnoredEndings = {".torrent", ".ds_store", "thumbs.db", "desktop.ini",
                                                             "zone.identifier"};

bool IsIgnoredDirName(std::string_view lowered_element) {
  for (std::string_view name : kIgnoredDirs) {
    if (lowered_element == name) return true;
  }
  return false;
}

}  // namespace

bool shouldIgnoreDir(std::string_view path) {
  const std::string lowered = ToLower(path);
  size_t start = 0;
  while (start <= lowered.size()) {
    size_t end = lowered.find_first_of("/\\", start);
    if (end == std::string::npos) end = lowered.size();
    if (IsIgnoredDirName(std::string_view(lowered).substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

Result<bool> shouldIgnoreEntry(std::string_view relative_path, bool is_directory,
                               const std::vector<std::string>& include_patterns, bool anchored) {
  if (relative_path.empty() || relative_path == ".") return false;
  const std::string lowered = ToLower(relative_path);
  for (std::string_view element : Split(lowered, "/")) {
    if (IsIgnoredDirName(element)) return true;
  }
  if (is_directory) return false;
  for (std::string_view ending : kIgnoredEndings) {
    if (HasSuffix(lowered, ending)) return true;
  }
  if (include_patterns.empty()) return false;
  for (const std::string& text : include_patterns) {
    for (const std::string& pattern : splitPatterns(text)) {
      if (TRY(matchPattern(pattern, relative_path, anchored))) return false;
    }
  }
  return true;
}

std::vector<std::string> splitPatterns(std::string_view text) {
  std::vector<std::string> out;
  auto add = [&](std::string_view piece) {
    piece = TrimSpace(piece);
    if (!piece.empty()) out.emplace_back(piece);
  };
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}') {
      --depth;
    } else if (text[i] == ',' && depth == 0) {
      add(text.substr(start, i - start));
      start = i + 1;
    }
  }
  add(text.substr(start));
  return out;
}

std::string normalizePattern(std::string_view pattern) {
  std::string out(TrimSpace(pattern));
  if (out.empty()) return out;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  if (out.find('/') == std::string::npos && !HasPrefix(out, "**")) out = "**/" + out;
  return out;
}

Result<bool> matchPattern(std::string_view pattern, std::string_view relative_path, bool anchored) {
  if (pattern.empty() || relative_path.empty()) return false;
  std::string normalized;
  if (anchored) {
    normalized = std::string(TrimSpace(pattern));
    for (char& c : normalized) {
      if (c == '\\') c = '/';
    }
  } else {
    normalized = normalizePattern(pattern);
  }
  return GlobMatch(ToLower(normalized), ToLower(relative_path));
}

}  // namespace strev::plenk
