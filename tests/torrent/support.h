// Shared pieces of the torrent service's tests: the three trackers that declare torrent
// policies, generated releases, progress capture and torrents made with the library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/progress.h"
#include "api/stage_subjects.h"
#include "base/context.h"
#include "metainfo/metainfo.h"
#include "plenk/support.h"
#include "torrent/registry.h"

namespace strev::torrent::testing {

using plenk::testing::Bytes;
using plenk::testing::ReadFile;
using plenk::testing::TempDir;
using plenk::testing::TransmissionShowHash;
using plenk::testing::WriteFile;

inline constexpr int64_t kMiB = 1048576;
inline constexpr std::string_view kPTPSite = "https://passthepopcorn.me";
inline constexpr std::string_view kHDBSite = "https://hdbits.org";

// The registry as the tracker subsystem declares it: ANT 128 MiB and 256,000 bytes, PTP
// 16 MiB with its site's piece-size rules, HDB 32 MiB with its site's rules.
class DeclaredRegistry final : public TrackerRegistry {
 public:
  std::optional<ArtifactPolicy> LookupArtifactPolicy(std::string_view tracker) const override;
};
std::shared_ptr<const TrackerRegistry> Registry();

// Collects the upload progress events of a context.
class ProgressLog {
 public:
  Context Attach(const Context& ctx);
  std::vector<api::UploadProgressUpdate> Events() const;
  // The messages in order.
  std::vector<std::string> Messages() const;
  bool Saw(std::string_view message_prefix) const;

 private:
  mutable std::mutex mu_;
  std::vector<api::UploadProgressUpdate> events_;
};

// Keeps every line logged to it, with its level.
class CaptureLogger final : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override;
  std::vector<std::string> Lines() const;  // "<level> <message>"
  bool Has(std::string_view prefix) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A torrent of `path` made by the library with the given piece exponent, written to `out`.
std::string MakeTorrent(const std::string& path, const std::string& out, unsigned piece_exp);
// The loaded torrent's info dictionary.
metainfo::Info InfoOf(const std::string& torrent_path);
std::string InfoHashOf(const std::string& torrent_path);
// The regular files under the directory (relative, sorted).
std::vector<std::string> FilesUnder(const std::string& dir);
// Every entry under the directory, directories included (relative, sorted).
std::vector<std::string> EntriesUnder(const std::string& dir);

}  // namespace strev::torrent::testing
