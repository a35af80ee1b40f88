#include "plenk/internal/walk.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/strings.h"
#include "plenk/internal/filters.h"
#include "plenk/internal/piece_math.h"
#include "plenk/internal/sys.h"

namespace strev::plenk {

namespace {

class Walker {
 public:
  Walker(const Context& ctx, const std::string& base, const std::vector<std::string>& patterns,
         const WarningSink& warnings, bool anchored)
      : ctx_(ctx), base_(base), patterns_(patterns), warnings_(warnings), anchored_(anchored) {}

  Result<void> Visit(const std::string& path);

  WalkedContent content;

 private:
  void Warn(std::string line) const {
    if (warnings_) warnings_(line);
  }

  const Context& ctx_;
  const std::string& base_;
  const std::vector<std::string>& patterns_;
  const WarningSink& warnings_;
  const bool anchored_;
};

Result<void> Walker::Visit(const std::string& path) {
  if (auto err = ctx_.Err()) return *err;
  auto own = Lstat(path);
  if (!own) {
    Warn(fmt::format("Warning: could not lstat {}: {}", Quote(path), own.error().message()));
    return Ok();
  }
  struct stat st = *own;
  std::string resolved = path;
  const bool is_link = S_ISLNK(st.st_mode);
  if (is_link) {
    auto target = Readlink(path);
    if (!target) {
      Warn(fmt::format("Warning: could not readlink {}: {}", Quote(path), target.error().message()));
      return Ok();
    }
    resolved = CleanPath(HasPrefix(*target, "/") ? *target : JoinPath(DirName(path), *target));
    auto followed = Stat(resolved);
    if (!followed) {
      Warn(fmt::format("Warning: could not stat symlink target {} for link {}: {}", Quote(resolved), Quote(path),
                       followed.error().message()));
      return Ok();
    }
    st = *followed;
  }

  auto rel = RelPath(base_, path);
  if (!rel) return Wrapf(rel.error(), "error calculating relative path for {}", Quote(path));
  const std::string relative = *rel == "." ? std::string() : *rel;

  if (S_ISDIR(st.st_mode)) {
    if (shouldIgnoreDir(path) || shouldIgnoreDir(resolved)) return Ok();
    if (!relative.empty()) {
      auto ignored = shouldIgnoreEntry(relative, true, patterns_, anchored_);
      if (!ignored) return Wrapf(ignored.error(), "error processing directory patterns for {}", Quote(path));
      if (*ignored) return Ok();
    }
    // A link to a directory contributes nothing and is not descended into.
    if (is_link) return Ok();
    auto names = ReadDirNames(path);
    if (!names) return names.error();
    for (const std::string& name : *names) TRY(Visit(JoinPath(path, name)));
    return Ok();
  }

  auto ignored = shouldIgnoreEntry(relative, false, patterns_, anchored_);
  if (!ignored) return Wrapf(ignored.error(), "error processing file patterns for {}", Quote(path));
  if (*ignored) return Ok();
  const int64_t before = content.total;
  auto total = addTorrentFileSize(content.total, st.st_size);
  if (!total) return Wrapf(total.error(), "file {}", Quote(path));
  content.total = *total;
  content.files.push_back({resolved, path, st.st_size, before});
  return Ok();
}

}  // namespace

Result<WalkedContent> walkContent(const Context& ctx, const std::string& root, const std::string& base,
                                  const std::vector<std::string>& include_patterns, const WarningSink& warnings,
                                  bool anchored_patterns) {
  Walker walker(ctx, base, include_patterns, warnings, anchored_patterns);
  TRY(walker.Visit(root));
  return std::move(walker.content);
}

}  // namespace strev::plenk
