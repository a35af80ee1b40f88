// Edition, release-version and 3D naming rules shared by the release naming and the tracker
// rules, so that every tracker spells editions, presentations, release versions and 3D the
// same way. Everything here is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/corrections.h"
#include "api/named_types.h"
#include "json/fwd.h"

namespace strev::api {

// The release-name parser's reading of one release name. An empty text, 0 or an absent or
// empty list means the parser found nothing. `Category` is "MOVIE", "TV" or empty.
struct ReleaseInfo {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ReleaseInfo() = default;
  ReleaseInfo(const ReleaseInfo&);
  ReleaseInfo(ReleaseInfo&&) noexcept;
  ReleaseInfo& operator=(const ReleaseInfo&);
  ReleaseInfo& operator=(ReleaseInfo&&) noexcept;
  ~ReleaseInfo();

  std::string Category;
  std::string Type;
  std::string Artist;
  std::string Title;
  std::string Subtitle;
  std::string Alt;
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;
  std::string Version;
  std::string Source;
  std::string Resolution;
  std::optional<std::vector<std::string>> Codec;
  std::optional<std::vector<std::string>> Audio;
  std::optional<std::vector<std::string>> HDR;
  std::string Ext;
  std::optional<std::vector<std::string>> Language;
  std::string Site;
  std::string Genre;
  std::string Channels;
  std::string Collection;
  std::string Region;
  std::string Size;
  std::string Group;
  std::string Disc;
  int64_t Season = 0;
  int64_t Episode = 0;
  std::optional<std::vector<std::string>> Presentation;
  std::optional<std::vector<std::string>> Cut;
  std::optional<std::vector<std::string>> Edition;
  std::optional<std::vector<std::string>> Other;
  std::optional<std::vector<ReleaseFeature>> ReleaseFeatures;

  // The cut, edition and presentation words, each group joined with spaces, then combined
  // by releaseEditionLabel.
  std::string EditionLabel() const;
  friend bool operator==(const ReleaseInfo&, const ReleaseInfo&);
};
STREV_JSON_DECLARE(ReleaseInfo);

// One part of the edition as displayed. A part whose trimmed text is "/" separates groups.
struct EditionDisplayPart {
  std::string Text;
  ReleaseFeature Feature;  // the feature the part stands for, if any
  friend bool operator==(const EditionDisplayPart&, const EditionDisplayPart&) = default;
};
STREV_JSON_DECLARE(EditionDisplayPart);

// Trims the three texts, drops the empty ones and joins the rest with single spaces.
std::string releaseEditionLabel(std::string_view a, std::string_view b, std::string_view c);

// The trimmed, non-empty part texts joined with single spaces (separators included).
std::string EditionDisplayText(std::span<const EditionDisplayPart> parts);

// True for the empty text, REPACK, REPACK2, REPACK3, PROPER, PROPER2, PROPER3 and RERIP,
// compared trimmed and in upper case.
bool IsSupportedReleaseVersion(std::string_view version);

// "IMAX", "Open Matte" or "IMAX Open Matte" from any letter case and spacing; the empty text
// for a blank one. std::nullopt for anything else (the words in the other order included).
std::optional<std::string> NormalizeReleasePresentation(std::string_view presentation);

// Splits a user's edition text at " / " into edition words, release features and a
// presentation. Only `Edition`, `Presentation` and `ReleaseFeatures` are set. When any part is
// unrecognised, or no part is a feature or presentation, the edition is the trimmed text as a
// whole.
ReleaseNameOverrides SeparateEditionOverride(std::string_view text);

// True exactly for the four 3D formats; "2d_3d_edition" is not one.
bool IsThreeDSubtype(const ReleaseFeature& feature);

// "3D" when the 3D text is not blank or any feature is a 3D format; otherwise empty.
std::string ThreeDName(std::string_view three_d, const std::vector<ReleaseFeature>& features);
std::string ThreeDName(std::string_view three_d, const std::optional<std::vector<ReleaseFeature>>& features);

// "Blu-ray 3D" (any case, surrounding blanks) loses its " 3D" and its blanks; any other
// source comes back unchanged.
std::string SourceNameWithoutThreeD(std::string_view source);

// The parts without 3D formats and without separators that would lead, trail or repeat.
std::vector<EditionDisplayPart> EditionDisplayWithoutThreeD(std::span<const EditionDisplayPart> parts);

// EditionDisplayText of EditionDisplayWithoutThreeD.
std::string EditionNamingText(std::span<const EditionDisplayPart> parts);

}  // namespace strev::api
