// Which files on disk make up the content of a torrent subject, and the identities derived
// from them: the package inventory that preparation records and the submission content
// identity that guards a tracker submission. Nothing is cached: every call reads the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/content_identity.h"
#include "api/source_facts.h"
#include "api/stage_subjects.h"
#include "base/result.h"

namespace strev::torrent {

// One file of a content inventory.
struct SubmissionContentFile {
  std::string LocalPath;    // the file on disk
  std::string TorrentPath;  // its "/"-separated path inside the torrent; the base name for a single file
  int64_t Size = 0;         // bytes when the inventory was taken
  friend bool operator==(const SubmissionContentFile&, const SubmissionContentFile&) = default;
};

struct ContentInventory {
  bool Available = false;               // false when the subject names no content
  api::SubmissionContentScope Kind;     // "single_file", "file_set" or "full_disc"
  std::vector<SubmissionContentFile> Files;
};

// The content of the subject: nothing (not available, no error) for a blank source or a
// ".torrent" source; "full_disc" for a disc; "single_file" for a file or one wanted file
// without KeepFolder; "file_set" for a folder or its wanted files.
Result<ContentInventory> ResolveSubmissionContentInventory(const api::TorrentSubject& subject);
// The inventory as preparation records it: "complete" with the kind and the local paths, or
// "unavailable" with nothing else.
Result<api::PackageInventory> ResolvePackageInventory(const api::TorrentSubject& subject);
// The identity of the inventory, paired file by file with fresh sample evidence of the same
// source: a file without evidence, with evidence of another size or with two pieces of
// evidence is refused.
Result<api::SubmissionContentIdentity> SubmissionContentIdentity(const api::SubmissionContentScope& kind,
                                                                 const std::vector<SubmissionContentFile>& files,
                                                                 const api::SourceContentIdentity& evidence);

}  // namespace strev::torrent
