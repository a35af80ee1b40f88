// Recognising a source's torrents among those a client lists, without reading their files:
// the search terms derived from the source, loose comparison of torrent names with the
// source's names, comparison of client content paths, and whether the client reports a
// torrent complete at exactly the source's path. Pure functions of their arguments.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/stage_subjects.h"
#include "config/torrent_client.h"
#include "qbittorrent/records.h"

namespace strev::torrentclient {

// Distinct search terms of the source, in order: its base name (and that less a file-like
// extension), for a single file of another name that name (and less its extension), then
// the top subfolder of its path.
std::vector<std::string> BuildSearchTerms(const api::ClientSubject& subject);
// Appends the search form of `value` unless blank or already present (letter case ignored;
// `seen` holds the lower-cased keys).
void AddSearchTerm(std::vector<std::string>& terms, std::set<std::string>& seen, std::string_view value);
// "[" and "]" become ".", symbol characters go; "." and "/" give "".
std::string NormalizeSearchBase(std::string_view value);
// The value without Unicode symbol characters, trimmed.
std::string SanitizeSearchTerm(std::string_view value);
// The value less a file-like extension, or "" when it has none.
std::string ExtensionlessSearchBase(std::string_view value);
// 2 to 8 bytes after one optional leading ".", a letter first and letters or digits after.
bool LooksLikeFileExtension(std::string_view ext);
// The second path component below the root (drive, share or "/"), when there are at least
// three; otherwise "".
std::string TopSubfolderSearchBase(std::string_view path);

bool TorrentMatchesMeta(const qbittorrent::Torrent& torrent, const api::ClientSubject& subject);
bool TorrentNameMatches(std::string_view name, const api::ClientSubject& subject);
// Equal ignoring letter case (Unicode simple folding), or equal canonical names.
bool TorrentNameEquals(std::string_view a, std::string_view b);
bool TorrentNameEqualsExtensionless(std::string_view name, std::string_view other);
// Lower-cased letters and digits of the trimmed value.
std::string CanonicalTorrentName(std::string_view value);

// Slashes for backslashes, cleaned lexically; a network share keeps its two leading slashes.
std::string NormalizeClientContentPath(std::string_view path);
// Windows paths (drive or share) compare ignoring letter case, others byte for byte.
bool ClientContentPathsEqual(std::string_view a, std::string_view b);
bool WindowsClientPath(std::string_view normalized);

// Complete, nothing left, every file selected, in a seeding state, and at the source's path.
bool QbitTorrentDataVerified(const qbittorrent::Torrent& torrent, const api::ClientSubject& subject,
                             const config::TorrentClientConfig& client);
bool QbitTorrentSourceMatches(const qbittorrent::Torrent& torrent, const api::ClientSubject& subject,
                              const config::TorrentClientConfig& client);
bool QbitTorrentUploadComplete(const qbittorrent::Torrent& torrent);

}  // namespace strev::torrentclient
