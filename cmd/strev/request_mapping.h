// The mapping of the upload run's options onto the one shared `Request` the command line hands
// to the core, one builder per section of the request.
//
// The rule of every override section: an override is set only when its option was given on
// the command line (aliases count as their canonical option), and then even to the zero value
// (--anon=false sets Anon to false, --tmdb 0 sets the TMDB id to 0). An absent override keeps
// the configured or detected value.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/corrections.h"
#include "api/overrides.h"
#include "api/upload_options.h"
#include "base/result.h"
#include "options.h"

namespace strev::cli {

// Per upper-case tracker name, the answers by question.
using cliTrackerAnswers = std::map<std::string, std::map<std::string, std::string>>;

// The request of one run (`inputPaths` all the run's paths; `configuredScreens` the configured
// screenshot count). The first failure returns no request: a bad log level ("strev: ..."), a
// bad Blu-ray release ("strev: parse Blu-ray release: ..."), an unreadable description file
// ("read description file: ..."), or a provider or tracker id the parsers refuse.
Result<api::Request> buildCLIRequest(cliOptions options, const givenFlags& given,
                                     const std::vector<std::string>& inputPaths, int64_t configuredScreens);

// The section builders. None fails: a value its parser refuses leaves the member absent (the
// validation of the upload run has refused it before).
api::MetadataOverrides buildMetadataOverrides(const givenFlags& given, const cliOptions& options);
api::TrackerConfigOverrides buildTrackerConfigOverrides(const givenFlags& given, const cliOptions& options);
api::TrackerSiteOverrides buildTrackerSiteOverrides(const givenFlags& given, const cliOptions& options);
api::ClientOverrides buildClientOverrides(const givenFlags& given, const cliOptions& options);
api::ScreenshotOverrides buildScreenshotOverrides(const givenFlags& given, const cliOptions& options);
api::TorrentOverrides buildTorrentOverrides(const givenFlags& given, const cliOptions& options);

// The tracker's own torrent ids by lower-case tracker key, for the given ones of "ptp", "blu",
// "aither", "lst", "oe", "hdb", "btn", "bhd", "ulcx"; empty when none was given. The first
// refused value is the error.
Result<std::map<std::string, std::string>> buildTrackerIDOverrides(const givenFlags& given,
                                                                   const cliOptions& options);

// The provider ids and keep flags of the given options. A blank id is 0 ("no id"); a TVDB,
// TVmaze or MAL id that does not parse or is negative fails with "invalid %s id %q".
Result<api::ExternalIDOverrides> buildExternalIDOverrides(const givenFlags& given, const cliOptions& options);

// The "--tracker-input" values (TRACKER:question=answer). "yes", "no" and "auto" are stored
// lower-cased, other answers as typed. Errors: "invalid tracker-input %q",
// "invalid tracker-input value %q", "duplicate tracker-input target %s:%s".
Result<cliTrackerAnswers> buildCLITrackerInput(const std::vector<std::string>& values);
// The same without the error (no answers then), and with every "auto" answer removed; a
// tracker whose answers were all "auto" keeps an empty entry.
cliTrackerAnswers mustBuildCLITrackerInput(const std::vector<std::string>& values);

// The category a TMDB reference names ("TV" or "MOVIE") fills an absent release-name category
// unless a "--reset-input" value is "release_name.category".
Result<void> applyTMDBCategory(const givenFlags& given, const cliOptions& options,
                               api::ReleaseNameOverrides& overrides);

}  // namespace strev::cli
