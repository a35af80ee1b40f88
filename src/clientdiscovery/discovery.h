// Client discovery for release preparation: do the user's torrent clients already hold the
// source, and what do their torrents say about it (trackers, tracker ids, a reusable
// .torrent, comments, piece-size hints)? A failed search degrades to a result without
// evidence, except when a recheck the user asked for failed.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/preparation_input.h"
#include "api/service_ports.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::clientdiscovery {

inline constexpr const char* kDispositionSearched = "searched";
inline constexpr const char* kDispositionSkipped = "skipped";
inline constexpr const char* kDispositionUnavailable = "unavailable";

struct DiscoveryRequest {
  std::string SourcePath;
  std::vector<std::string> FileList;
  std::string DiscType;  // empty for a non-disc source
  bool KeepFolder = false;
  api::ClientSearchPolicy Search;
  std::optional<bool> ForceRecheck;
  bool FindAllCandidates = false;
};

// The evidence is empty unless the disposition is "searched"; it shares nothing with the
// search's own result.
struct DiscoveryResult {
  std::string Disposition;
  std::string InfoHash;
  std::string TorrentPath;
  std::vector<api::ClientTorrentCandidate> TorrentCandidates;
  bool TorrentDataVerified = false;
  std::optional<std::map<std::string, std::string>> TrackerIDs;  // absent when empty
  bool FoundTrackerMatch = false;
  std::vector<api::TorrentMatch> TorrentComments;
  std::string PieceSizeConstraint;
  std::string FoundPreferredPiece;
  std::vector<std::string> MatchedTrackers;
};

class Module {
 public:
  // An absent client service means no client is configured; an absent logger discards.
  static std::shared_ptr<Module> New(std::shared_ptr<api::ClientService> clients,
                                     std::shared_ptr<api::Logger> logger = nullptr);

  // `ctx` is required. On error the result is empty.
  Result<DiscoveryResult> Discover(Context* ctx, const DiscoveryRequest& request) const;

 private:
  Module() = default;
  std::shared_ptr<api::ClientService> clients_;
  std::shared_ptr<api::Logger> logger_;
};

// Discover through a module that may be absent ("client discovery: module is not initialized").
Result<DiscoveryResult> Discover(const Module* module, Context* ctx, const DiscoveryRequest& request);

// Keys trimmed and lower-cased, values trimmed, empty pairs dropped; absent when nothing is left.
std::optional<std::map<std::string, std::string>> NormalizeTrackerIDs(const std::map<std::string, std::string>& ids);
// Trimmed, upper-cased, without blanks or repeats, sorted.
std::vector<std::string> NormalizeTrackers(const std::vector<std::string>& names);
DiscoveryResult NormalizeEvidence(const api::ClientSearchResult& result);

// `service` itself without a policy; otherwise a client service that refuses every client
// write (injection, forced recheck), counting each refusal on the policy, and passes
// read-only searches through.
std::shared_ptr<api::ClientService> WithLiveTestPolicy(std::shared_ptr<api::ClientService> service,
                                                       std::shared_ptr<api::LiveTestPolicy> policy);

}  // namespace strev::clientdiscovery
