// Where the working files of one release live.
//
// Each source gets one working directory under a temporary root (the "tmp" directory beside
// the database), named after the source's file or folder name, or after its parsed release
// name when the path has none. The directory is claimed for exactly one source by the owner
// marker ".release-owner" that holds the source's owner hash; a second source whose name maps
// to the same directory gets one of its own, named with the base name (cut to 190 bytes), "-"
// and its owner hash. A claim is one step: serialised inside the process by a mutex and across
// processes by the lock file ".release-layout.lock" in the temporary root. Nothing here deletes
// files; deleting a release directory frees its name.
//
// The package also names the per-disc artifact directories, the summary report files of
// Blu-ray playlists and the canonical form of a source path.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace strev::layout {

inline constexpr std::string_view kReleaseLayoutLockName = ".release-layout.lock";
inline constexpr std::string_view kReleaseOwnerName = ".release-owner";

// The parts of a parsed release name that name a working directory. Built implicitly from any
// parsed-release record with these members (the release fact contracts' `ReleaseInfo`).
struct ReleaseNameParts {
  std::string Title;
  std::string Alt;
  int64_t Year = 0;
  std::string Source;
  std::string Type;
  std::string Group;

  ReleaseNameParts() = default;
  ReleaseNameParts(std::string title, std::string alt, int64_t year, std::string source, std::string type,
                   std::string group)
      : Title(std::move(title)),
        Alt(std::move(alt)),
        Year(year),
        Source(std::move(source)),
        Type(std::move(type)),
        Group(std::move(group)) {}
  template <class Release>
    requires requires(const Release& r) {
      r.Title;
      r.Alt;
      r.Year;
      r.Source;
      r.Type;
      r.Group;
    }
  ReleaseNameParts(const Release& r)  // NOLINT: implicit by design
      : ReleaseNameParts(r.Title, r.Alt, static_cast<int64_t>(r.Year), r.Source, r.Type, r.Group) {}
};

struct ReleaseDirectory {
  std::string Dir;   // the working directory
  std::string Base;  // its base name (the plain directory's name; also the owner directory's prefix)
};

// Claims the source's working directory, creating the temporary root (0700), the directory
// (0700) and its owner marker (0600) as needed, and returns it. A source that claimed a
// directory before gets the same one again. Waits for claims of other processes through the
// context. Failures: "paths: tmp root is required", "paths: create tmp root: %w",
// "paths: claim release directory: %w", "paths: invalid release directory",
// "paths: release owner directory escapes tmp root", "paths: read release owner: %w",
// "paths: create release directory: %w", "paths: resolve release owner: %w",
// "paths: release directory belongs to another source", "paths: create release owner: %w",
// "paths: write release owner: %w".
Result<ReleaseDirectory> ReleaseTempDirFor(const Context& ctx, std::string_view tmp_root, std::string_view source_path,
                                           const ReleaseNameParts& release);

// ReleaseTempDirFor with the parsed release name of a preparation working state (its `Release`).
template <class State>
Result<ReleaseDirectory> ReleaseTempDir(const Context& ctx, std::string_view tmp_root, std::string_view source_path,
                                        const State& state) {
  return ReleaseTempDirFor(ctx, tmp_root, source_path, ReleaseNameParts(state.Release));
}

// The directory and base name a claim would use now, creating nothing (it reads owner
// markers). It takes no lock, so its answer is a prediction that a concurrent claim may change.
Result<ReleaseDirectory> ReleaseTempPathFor(std::string_view tmp_root, std::string_view source_path,
                                            const ReleaseNameParts& release);

// The base name alone: the sanitised file or folder name of the source, or the sanitised
// release name when the path has none ("content" when that is empty too).
std::string ReleaseTempBaseFor(std::string_view source_path, const ReleaseNameParts& release);

// The canonical identity form of a source path: absolute, links resolved where the path
// exists, clean, in the host's comparison form. Failures: "paths: source is required",
// "paths: resolve source: %w", "paths: resolve source aliases: %w".
Result<std::string> CanonicalSourcePath(std::string_view source_path);

// The release directory joined with "discs" and the disc id ("disc-" and 64 lower-case
// hexadecimal digits). Creates nothing. Failures: "paths: invalid disc ID",
// "paths: disc artifact directory escapes release root".
Result<std::string> DiscTempDir(std::string_view release_dir, std::string_view disc_id);

// The normalised playlist name (discparse::NormalizePlaylistName): upper-case file name ending
// in ".MPLS"; "" for a blank name.
std::string BDMVPlaylistKey(std::string_view playlist);
// "BD_SUMMARY_", "BD_SUMMARY_EXT_" or "BD_SUMMARY_FULL_", the key and ".txt"; "" for an empty key.
std::string BDMVSummaryFilename(std::string_view playlist);
std::string BDMVExtSummaryFilename(std::string_view playlist);
std::string BDMVFullSummaryFilename(std::string_view playlist);
// The trimmed directory joined with the matching file name; "" when the file name is "".
std::string BDMVSummaryPath(std::string_view dir, std::string_view playlist);
std::string BDMVExtSummaryPath(std::string_view dir, std::string_view playlist);
std::string BDMVFullSummaryPath(std::string_view dir, std::string_view playlist);

// The key of the first selected playlist's `File`; "" for an empty list.
template <class Playlists>
std::string PrimaryBDMVPlaylistFor(const Playlists& playlists) {
  if (std::empty(playlists)) return "";
  return BDMVPlaylistKey(std::begin(playlists)->File);
}

}  // namespace strev::layout
