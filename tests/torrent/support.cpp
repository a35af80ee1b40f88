#include "torrent/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/strings.h"
#include "plenk/create.h"

namespace strev::torrent::testing {

std::optional<ArtifactPolicy> DeclaredRegistry::LookupArtifactPolicy(std::string_view tracker) const {
  const std::string name = ToUpper(TrimSpace(tracker));
  if (name == "ANT") return ArtifactPolicy{128, 256000, ""};
  if (name == "PTP") return ArtifactPolicy{16, 0, std::string(kPTPSite)};
  if (name == "HDB") return ArtifactPolicy{32, 0, std::string(kHDBSite)};
  return std::nullopt;
}

std::shared_ptr<const TrackerRegistry> Registry() { return std::make_shared<DeclaredRegistry>(); }

Context ProgressLog::Attach(const Context& ctx) {
  return api::WithUploadProgressReporter(ctx, [this](api::UploadProgressUpdate update) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(std::move(update));
  });
}

std::vector<api::UploadProgressUpdate> ProgressLog::Events() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

std::vector<std::string> ProgressLog::Messages() const {
  std::vector<std::string> out;
  for (const auto& e : Events()) out.push_back(e.Message);
  return out;
}

bool ProgressLog::Saw(std::string_view prefix) const {
  const auto messages = Messages();
  return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return HasPrefix(m, prefix); });
}

void CaptureLogger::Log(api::LogLevel level, std::string_view message) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(std::string(api::LogLevelName(level)) + " " + std::string(message));
}

std::vector<std::string> CaptureLogger::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool CaptureLogger::Has(std::string_view prefix) const {
  for (const std::string& line : Lines()) {
    if (HasPrefix(line, prefix)) return true;
  }
  return false;
}

std::string MakeTorrent(const std::string& path, const std::string& out, unsigned piece_exp) {
  plenk::CreateOptions o;
  o.Path = path;
  o.OutputPath = out;
  o.PieceLengthExp = piece_exp;
  o.IsPrivate = true;
  auto made = plenk::CreateContext(Context::Background(), o);
  EXPECT_TRUE(made) << made.error().message();
  return made ? made->Path : "";
}

metainfo::Info InfoOf(const std::string& torrent_path) {
  auto mi = metainfo::LoadFromFile(torrent_path);
  EXPECT_TRUE(mi) << torrent_path;
  if (!mi) return {};
  auto info = mi->UnmarshalInfo();
  EXPECT_TRUE(info);
  return info ? *info : metainfo::Info{};
}

std::string InfoHashOf(const std::string& torrent_path) {
  auto mi = metainfo::LoadFromFile(torrent_path);
  return mi ? mi->HashInfoBytes().HexString() : "";
}

std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> EntriesUnder(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace strev::torrent::testing
