// Per-release overrides of configured settings, and staff upload tokens.
//
// Every member is optional: an absent one leaves the configured value in force. The records
// are written in JSON with their field names as keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.h"

namespace strev::api {

struct TrackerConfigOverrides {
  std::optional<bool> Anon;
  std::optional<bool> Draft;
  std::optional<bool> ModQ;
  std::optional<std::string> Channel;

  // True when at least one member is set.
  bool AnySet() const { return Anon || Draft || ModQ || Channel; }
  friend bool operator==(const TrackerConfigOverrides&, const TrackerConfigOverrides&) = default;
};
STREV_JSON_DECLARE(TrackerConfigOverrides);

struct TIKOverrides {
  std::optional<bool> Foreign;
  std::optional<bool> Opera;
  std::optional<bool> Asian;
  std::optional<std::string> DiscType;

  bool AnySet() const { return Foreign || Opera || Asian || DiscType; }
  friend bool operator==(const TIKOverrides&, const TIKOverrides&) = default;
};
STREV_JSON_DECLARE(TIKOverrides);

struct TrackerSiteOverrides {
  TIKOverrides TIK;
  friend bool operator==(const TrackerSiteOverrides&, const TrackerSiteOverrides&) = default;
};
STREV_JSON_DECLARE(TrackerSiteOverrides);

struct ClientOverrides {
  std::optional<std::string> Client;
  std::optional<std::string> QbitCategory;
  std::optional<std::string> QbitTag;
  std::optional<bool> ForceRecheck;
  friend bool operator==(const ClientOverrides&, const ClientOverrides&) = default;
};
STREV_JSON_DECLARE(ClientOverrides);

struct ImageHostOverrides {
  std::optional<std::string> PreferredHost;
  std::optional<bool> SkipUpload;
  std::optional<std::vector<std::string>> FailedHosts;
  friend bool operator==(const ImageHostOverrides&, const ImageHostOverrides&) = default;
};
STREV_JSON_DECLARE(ImageHostOverrides);

struct ScreenshotOverrides {
  std::optional<std::vector<int64_t>> ManualFrames;
  std::optional<std::vector<std::string>> ComparisonPaths;
  std::optional<int64_t> ComparisonPrimaryIndex;
  std::optional<std::vector<std::string>> MenuPaths;
  friend bool operator==(const ScreenshotOverrides&, const ScreenshotOverrides&) = default;
};
STREV_JSON_DECLARE(ScreenshotOverrides);

struct TorrentOverrides {
  std::optional<std::string> InfoHash;
  std::optional<int64_t> MaxPieceSizeMiB;
  std::optional<bool> NoHash;
  std::optional<bool> Rehash;
  friend bool operator==(const TorrentOverrides&, const TorrentOverrides&) = default;
};
STREV_JSON_DECLARE(TorrentOverrides);

// A token a tracker's staff issued for one upload. It never leaves the process in clear:
// its text form is "[REDACTED]" and its JSON form is null.
class StaffUploadToken {
 public:
  StaffUploadToken() = default;
  explicit StaffUploadToken(std::string token) : token_(std::move(token)) {}

  // The token itself, for the one request that sends it.
  const std::string& Reveal() const { return token_; }
  bool empty() const { return token_.empty(); }
  // The text and debugging form.
  std::string String() const { return "[REDACTED]"; }

  friend bool operator==(const StaffUploadToken&, const StaffUploadToken&) = default;

 private:
  std::string token_;
};
STREV_JSON_DECLARE_CUSTOM(StaffUploadToken);

}  // namespace strev::api
