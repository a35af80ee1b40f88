// The one way to read and write identifiers of outside catalogues: release references of the
// Blu-ray release catalogue site, IMDb title numbers and plain decimal provider ids.
//
// Everything here is a pure function: no input or output, no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::providerid {

// The catalogue site: releases are served from the canonical host, links may name the bare
// domain or the canonical host.
inline constexpr std::string_view kBlurayDomain = "blu-ray.com";
inline constexpr std::string_view kBlurayHost = "www.blu-ray.com";
// IMDb's public web host.
inline constexpr std::string_view kIMDbHost = "www.imdb.com";

// The input is neither a release id nor a URL of a release page on the catalogue site.
inline const Error ErrBlurayReleaseInput = Error::Sentinel("blu-ray: supply a positive release ID or a Blu-ray.com release URL");
// A catalogue URL that does not name exactly one release.
inline const Error ErrBlurayReleaseURL = Error::Sentinel("blu-ray: URL does not identify one release");

struct BlurayRelease {
  std::string ID;       // canonical positive decimal
  std::string PageURL;  // https on the canonical host
  friend bool operator==(const BlurayRelease&, const BlurayRelease&) = default;
};

// A release id ("12345", surrounding white space allowed, no sign, no leading zero) or an
// http(s) URL of the catalogue site without user information or port, either the slug form
// "/movies/<slug>/<id>/" (no query) or "/movies/movies.php?id=<id>" ("/dvd/..." alike). An id
// gives the php page URL; a URL is given back on https and the canonical host with its path
// and query as they were and its fragment dropped. Fails with ErrBlurayReleaseInput, or with
// ErrBlurayReleaseURL for a catalogue URL that names no single release.
Result<BlurayRelease> ParseBlurayRelease(std::string_view input);

// An IMDb title number without its "tt" prefix; 0 or negative means no id.
struct IMDb {
  int64_t Number = 0;

  // At least seven digits, zero-padded on the left ("0004567"); "" when not positive.
  std::string Digits() const;
  // "https://www.imdb.com/title/tt" followed by Digits(); "" when Digits() is "".
  std::string URL() const;
  friend bool operator==(const IMDb&, const IMDb&) = default;
};

// The trimmed text as an unsigned decimal that fits in 63 bits; 0 for anything else (empty,
// a sign, other characters, too large).
int64_t ParseDecimal(std::string_view text);

}  // namespace strev::providerid
