// Per-file language facts: the languages of each programme file of a release, completed from
// the release-level facts for the primary file, and summary statuses saying how complete the
// per-file evidence is. Tracks and files are joined through the resource identifier.
//
// Every function is a pure function of its input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/language_facts.h"
#include "api/package_facts.h"

namespace strev::mediafacts {

// "media_" and the first 24 lower-case hexadecimal digits of the SHA-256 of the trimmed key
// (a resource's path or name; every track of one file is given the same key).
std::string TrackResourceID(std::string_view key);

// The file with its audio languages (of audio tracks that are not commentary) and subtitle
// languages taken from the tracks of its resource, and their statuses: "unavailable" for a
// file without video (or already unavailable), "complete" when every such track's languages
// are identified, else "partial".
api::MediaFileFact ResolveResourceLanguages(const std::vector<api::MediaTrackFacts>& tracks, api::MediaFileFact file);

// The release's per-file facts with every file's languages resolved and the primary file
// completed from the release facts (languages the user entered override the file's own; a
// primary file without a resource id stands for the whole release and takes its technical
// facts, with `resolution` as its resolution), then summarised. Facts without files are
// returned unchanged.
api::MediaFileFacts ResolveFiles(std::string_view resolution, const api::MediaFacts& facts);

// The three summary statuses: all "unavailable" without files; otherwise "partial" for the
// technical or language side when a file lacks a fact (or the file count is not the expected
// one), and Status "complete" only when both sides are.
api::MediaFileFacts SummarizeFiles(api::MediaFileFacts files);

}  // namespace strev::mediafacts
