#include "pathing/layout.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "base/crypto.h"
#include "base/strings.h"
#include "filelock/filelock.h"
#include "metadata/discparse/discparse.h"
#include "pathing/dirs.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"
#include "pathing/platform.h"

namespace strev::layout {
namespace {

namespace filepath = pathing::filepath;

// Claims of this process run one at a time; the lock file orders them with other processes.
std::mutex g_claim_mutex;

// The owner directory's name is the base name cut to this many bytes, "-" and the 64-digit
// owner: at most 255 bytes, the longest file name common file systems take.
constexpr size_t kOwnerDirBaseBytes = 190;
// An owner marker holds 64 characters; reading a little more tells a longer file apart.
constexpr size_t kMarkerReadLimit = 4096;

constexpr std::string_view kSummaryPrefix = "BD_SUMMARY_";
constexpr std::string_view kExtSummaryPrefix = "BD_SUMMARY_EXT_";
constexpr std::string_view kFullSummaryPrefix = "BD_SUMMARY_FULL_";

bool AllowedNameChar(char32_t r) {
  return (r >= 'A' && r <= 'Z') || (r >= 'a' && r <= 'z') || (r >= '0' && r <= '9') || r == '-' || r == '.' ||
         r == '_';
}

// Every code point outside A-Z, a-z, 0-9, "-", "." and "_" becomes one "_", so base names are
// plain ASCII; an empty result is "content".
std::string SanitizeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    DecodedRune d = DecodeRune(name);
    out.push_back(AllowedNameChar(d.rune) ? static_cast<char>(d.rune) : '_');
    name.remove_prefix(static_cast<size_t>(d.size));
  }
  if (out.empty()) return "content";
  return out;
}

std::string ReleaseBaseName(const ReleaseNameParts& release) {
  std::string name(TrimSpace(release.Title));
  if (name.empty()) name = std::string(TrimSpace(release.Alt));
  if (name.empty()) return "";
  std::vector<std::string> parts{name};
  if (release.Year > 0) parts.push_back(std::to_string(release.Year));
  std::string_view source = TrimSpace(release.Source);
  if (!source.empty()) parts.emplace_back(source);
  std::string_view type = TrimSpace(release.Type);
  if (!type.empty() && !EqualFold(type, source)) parts.emplace_back(type);
  std::string joined = Join(parts, ".");
  std::string_view group = TrimSpace(release.Group);
  if (!group.empty()) {
    joined += "-";
    joined += group;
  }
  return joined;
}

// The owner hash of a source: SHA-256 of its absolute path in the host's comparison form, so
// that every spelling of one source path owns the same directory.
Result<std::string> ReleaseOwner(std::string_view source_path) {
  if (IsBlank(source_path)) return std::string();
  auto abs = filepath::Abs(source_path);
  if (!abs) return Wrap(abs.error(), "paths: resolve release owner");
  return Sha256Hex(pathing::platform::ComparisonForm(*abs));
}

std::string OwnerDirName(std::string_view base, std::string_view owner) {
  std::string name(base.substr(0, kOwnerDirBaseBytes));
  name += "-";
  name += owner;
  return name;
}

// The content of the directory's owner marker, read through a handle confined to the
// directory (a marker that is a link leading out of it is not read). A missing directory or
// marker fails wrapping pathing::ErrNotExist.
Result<std::string> ReadOwnerMarker(const std::string& dir) {
  std::string marker = filepath::Join({dir, kReleaseOwnerName});
  auto file = TRY(pathing::OpenFileWithinRoot(dir, marker, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0));
  return file.ReadAtMost(kMarkerReadLimit);
}

bool IsDirectory(const std::string& path, bool& exists) {
  if (pathing::HasNul(path)) {
    exists = true;  // taken as an entry that is not a directory; creating it then fails
    return false;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    exists = errno != ENOENT;
    return false;
  }
  exists = true;
  return S_ISDIR(st.st_mode);
}

std::string SummaryFilename(std::string_view prefix, std::string_view playlist) {
  std::string key = BDMVPlaylistKey(playlist);
  if (key.empty()) return "";
  return std::string(prefix) + key + ".txt";
}

std::string SummaryPath(std::string_view dir, std::string_view prefix, std::string_view playlist) {
  std::string name = SummaryFilename(prefix, playlist);
  if (name.empty()) return "";
  return filepath::Join({TrimSpace(dir), name});
}

bool IsLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string ReleaseTempBaseFor(std::string_view source_path, const ReleaseNameParts& release) {
  std::string base = pathing::Base(source_path);
  if (base.empty() || base == "/" || base == "\\" || base == ".") {
    std::string name = ReleaseBaseName(release);
    if (name.empty()) return "content";
    return SanitizeName(name);
  }
  return SanitizeName(base);
}

Result<ReleaseDirectory> ReleaseTempPathFor(std::string_view tmp_root, std::string_view source_path,
                                            const ReleaseNameParts& release) {
  if (IsBlank(tmp_root)) return Error::New("paths: tmp root is required");
  std::string base = ReleaseTempBaseFor(source_path, release);
  std::string owner = TRY(ReleaseOwner(source_path));

  std::string candidate = filepath::Join({tmp_root, base});
  if (pathing::SamePath(candidate, tmp_root) || !pathing::ResolveWithinRoot(tmp_root, candidate)) {
    return Error::New("paths: invalid release directory");
  }
  std::string owner_dir = filepath::Join({tmp_root, OwnerDirName(base, owner)});
  if (!owner.empty()) {
    if (!pathing::ResolveWithinRoot(tmp_root, owner_dir)) {
      return Error::New("paths: release owner directory escapes tmp root");
    }
    if (auto marker = ReadOwnerMarker(owner_dir); marker && *marker == owner) {
      return ReleaseDirectory{std::move(owner_dir), std::move(base)};
    }
  }

  bool exists = false;
  bool is_dir = IsDirectory(candidate, exists);
  if (exists && !is_dir) {
    // A file stands where the directory would be; creating the directory will say so.
    return ReleaseDirectory{std::move(candidate), std::move(base)};
  }
  std::string chosen = candidate;
  auto marker = ReadOwnerMarker(candidate);
  if (!marker && !marker.error().Is(pathing::ErrNotExist)) {
    return Wrap(marker.error(), "paths: read release owner");
  }
  if (marker && *marker != owner) chosen = owner_dir;
  if (!pathing::ResolveWithinRoot(tmp_root, chosen)) {
    return Error::New("paths: release owner directory escapes tmp root");
  }
  return ReleaseDirectory{std::move(chosen), std::move(base)};
}

Result<ReleaseDirectory> ReleaseTempDirFor(const Context& ctx, std::string_view tmp_root, std::string_view source_path,
                                           const ReleaseNameParts& release) {
  std::lock_guard<std::mutex> claim(g_claim_mutex);
  if (IsBlank(tmp_root)) return Error::New("paths: tmp root is required");
  if (auto made = pathing::MkdirAll(tmp_root, 0700); !made) return Wrap(made.error(), "paths: create tmp root");
  auto lock = filelock::AcquireBlocking(ctx, filepath::Join({tmp_root, kReleaseLayoutLockName}));
  if (!lock) return Wrap(lock.error(), "paths: claim release directory");

  ReleaseDirectory chosen = TRY(ReleaseTempPathFor(tmp_root, source_path, release));
  if (auto made = pathing::MkdirAll(chosen.Dir, 0700); !made) {
    return Wrap(made.error(), "paths: create release directory");
  }
  std::string owner = TRY(ReleaseOwner(source_path));

  std::string marker_path = filepath::Join({chosen.Dir, kReleaseOwnerName});
  auto marker = pathing::OpenFileWithinRoot(chosen.Dir, marker_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!marker) {
    if (!marker.error().Is(pathing::ErrExist)) return Wrap(marker.error(), "paths: create release owner");
    auto existing = ReadOwnerMarker(chosen.Dir);
    if (existing && *existing == owner) return chosen;
    return Error::New("paths: release directory belongs to another source");
  }
  auto written = marker->WriteAll(owner);
  auto closed = marker->Close();
  if (!written || !closed) {
    std::vector<Error> failures;
    if (!written) failures.push_back(written.error());
    if (!closed) failures.push_back(closed.error());
    return Wrap(Join(std::move(failures)), "paths: write release owner");
  }
  return chosen;
}

Result<std::string> CanonicalSourcePath(std::string_view source_path) {
  if (IsBlank(source_path)) return Error::New("paths: source is required");
  auto abs = filepath::Abs(source_path);
  if (!abs) return Wrap(abs.error(), "paths: resolve source");
  std::string resolved;
  if (auto final_path = pathing::platform::FinalPath(*abs)) {
    resolved = std::move(*final_path);
  } else if (final_path.error().Is(pathing::ErrNotExist)) {
    resolved = std::move(*abs);
  } else {
    return Wrap(final_path.error(), "paths: resolve source aliases");
  }
  return pathing::platform::ComparisonForm(filepath::Clean(resolved));
}

Result<std::string> DiscTempDir(std::string_view release_dir, std::string_view disc_id) {
  constexpr std::string_view kPrefix = "disc-";
  std::string_view id = TrimSpace(disc_id);
  if (id.size() != kPrefix.size() + 64 || !id.starts_with(kPrefix) || !IsLowerHex(id.substr(kPrefix.size()))) {
    return Error::New("paths: invalid disc ID");
  }
  std::string dir = filepath::Join({filepath::Clean(release_dir), "discs", id});
  if (!pathing::ResolveWithinRoot(release_dir, dir)) {
    return Error::New("paths: disc artifact directory escapes release root");
  }
  return dir;
}

std::string BDMVPlaylistKey(std::string_view playlist) { return discparse::NormalizePlaylistName(playlist); }

std::string BDMVSummaryFilename(std::string_view playlist) { return SummaryFilename(kSummaryPrefix, playlist); }
std::string BDMVExtSummaryFilename(std::string_view playlist) { return SummaryFilename(kExtSummaryPrefix, playlist); }
std::string BDMVFullSummaryFilename(std::string_view playlist) { return SummaryFilename(kFullSummaryPrefix, playlist); }

std::string BDMVSummaryPath(std::string_view dir, std::string_view playlist) {
  return SummaryPath(dir, kSummaryPrefix, playlist);
}
std::string BDMVExtSummaryPath(std::string_view dir, std::string_view playlist) {
  return SummaryPath(dir, kExtSummaryPrefix, playlist);
}
std::string BDMVFullSummaryPath(std::string_view dir, std::string_view playlist) {
  return SummaryPath(dir, kFullSummaryPrefix, playlist);
}

}  // namespace strev::layout
