// Prepared media report readers: the one technical report a tracker puts into an upload (the
// DiscTally summary of a Blu-ray disc, the DudivEdod text of a DVD's VOB files, the DudivEdod
// text of anything else), taken from the prepared release with its fallbacks in a fixed order.
//
// Report files are read only inside the "tmp" data directory beside the database, where the
// preparation keeps every release's working files; a stored path that leads elsewhere reads
// as an unreadable file.
#pragma once

#include <string>
#include <string_view>

#include "api/upload_subject.h"
#include "base/result.h"

namespace strev::trackers {

// The DiscTally summary of the release: for a Blu-ray disc with disc items, the combined
// summary of every item's reports (all of them must have one); else the disc facts' summary;
// else the legacy summary file of the release's working directory; else "".
Result<std::string> ReadDiscTally(std::string_view db_path, const api::UploadSubject& subject);

struct PrimaryDiscTally {
  std::string Text;
  std::string Path;
};
// The summary of the disc's primary playlist and the path of its stored report (the file is
// not read); without disc items, the legacy summary file and its path.
Result<PrimaryDiscTally> ReadPrimaryDiscTally(std::string_view db_path, const api::UploadSubject& subject);

// The technical report suited to the disc type: DiscTally for "BDMV", the VOB DudivEdod for
// "DVD", the DudivEdod text file otherwise; "" when none is available.
std::string ReadDiscTallyOrDudivEdod(std::string_view db_path, const api::UploadSubject& subject);

// The combined VOB DudivEdod of the DVD resources (falling back to the subject's own text),
// else the DudivEdod text file; "" when both are blank.
std::string ReadDVDVOBDudivEdod(const api::UploadSubject& subject);

// The file's content unchanged; "" for a blank path. Inside `root` only, when one is given.
// Errors read "trackers: read text file: <cause>".
Result<std::string> readReportTextFile(std::string_view root, std::string_view path);

}  // namespace strev::trackers
