// What the build stamped into the executable: version, commit and commit time.
#pragma once

namespace strev::buildinfo {
extern const char* const kVersion;     // the project version, e.g. "0.1.0"
extern const char* const kCommit;      // short commit id, empty outside a git checkout
extern const char* const kCommitTime;  // RFC 3339 commit time, empty when unknown
extern const bool kModified;           // the tree had uncommitted changes
extern const char* const kCompiler;    // compiler id and version
}  // namespace strev::buildinfo
