// What a release source is: a single file, a Blu-ray disc image, a plain folder, one disc
// folder, or a folder holding one or more disc folders.
//
// For disc sources `Resolve` finds every disc and gives each a stable identity that depends
// only on the disc's place inside the source (so it survives moving the source folder), a
// display name and its root. It refuses the layouts the rest of the system cannot handle:
// mixed disc kinds, HD DVD sets, directory links and disc folders that collide. Nothing is
// written to disk; `Resolve` keeps no state and may run on several threads at once.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/named.h"
#include "base/result.h"
#include "base/sentinels.h"

namespace strev::sourcelayout {

STREV_NAMED_TEXT(Kind);
inline const Kind KindFile{"file"};             // a single file, also a disc image
inline const Kind KindDirectory{"directory"};   // a folder without disc folders
inline const Kind KindDiscRoot{"disc_root"};    // the source is the one disc's marker folder
inline const Kind KindDiscParent{"disc_parent"};  // the disc folders lie inside the source

inline constexpr std::string_view kDiscTypeBDMV = "BDMV";
inline constexpr std::string_view kDiscTypeDVD = "DVD";
inline constexpr std::string_view kDiscTypeHDDVD = "HDDVD";

inline const Error ErrSourceNotFound = Error::Sentinel("source layout: source not found");
inline const Error ErrDirectorySymlink = Error::Sentinel("source layout: directory symlinks are not supported");
inline const Error ErrConflictingDiscLayout = Error::Sentinel("source layout: conflicting disc layout");
inline const Error ErrHDDVDCollection = Error::Sentinel("source layout: HD DVD collections are not supported");
inline const Error ErrMixedDiscCollection = Error::Sentinel("source layout: mixed disc collections are not supported");
// A blank argument is reported as the system-wide ErrInvalidInput.
using ::strev::ErrInvalidInput;

struct DiscResource {
  bool Image = false;  // a disc image file
  std::string ID;      // "disc-" and 64 lower-case hexadecimal digits
  std::string Name;    // display name
  std::string Type;    // "BDMV", "DVD" or "HDDVD"
  std::string Root;    // the disc's marker folder, or the image file

  friend bool operator==(const DiscResource&, const DiscResource&) = default;
};

struct Layout {
  std::string SourcePath;  // the cleaned absolute source path
  sourcelayout::Kind Kind;
  std::string DiscType;             // empty unless the source holds discs
  std::vector<DiscResource> Discs;  // empty unless the source holds discs

  friend bool operator==(const Layout&, const Layout&) = default;
};

// Classifies the source. Disc folders are found by a depth-first walk in lexical order that
// never enters a disc marker folder ("BDMV", "VIDEO_TS", "HVDVD_TS", any letter case); discs
// are ordered by their parent folder (letter case ignored first) and named after it, or
// "Disc N" when the marker lies directly in the source. Cancellation is checked before the
// source is examined and at every entry of the walk.
Result<Layout> Resolve(const Context& ctx, std::string_view source_path);

}  // namespace strev::sourcelayout
