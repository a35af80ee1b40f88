#include "clientdiscovery/discovery.h"

#include <algorithm>
#include <set>

#include "api/application.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "logging/logger.h"

namespace strev::clientdiscovery {

namespace {

class LiveTestClientService final : public api::ClientService {
 public:
  LiveTestClientService(std::shared_ptr<api::ClientService> inner, std::shared_ptr<api::LiveTestPolicy> policy)
      : inner_(std::move(inner)), policy_(std::move(policy)) {}

  Result<api::ClientSearchResult> SearchPathedTorrents(Context& ctx, const api::ClientSubject& subject) override {
    if (subject.ClientOverrides.ForceRecheck.value_or(false)) {
      return Wrap(policy_->RejectMutation(api::LiveTestEffect::kClientMutation), "live-test recheck");
    }
    auto got = inner_->SearchPathedTorrents(ctx, subject);
    if (!got) return Wrap(got.error(), "live-test client discovery");
    return got;
  }
  Result<api::WorkflowFingerprint> InjectionDestinationFingerprint(const api::ClientSubject& subject,
                                                                   const api::TorrentResult& result) override {
    return inner_->InjectionDestinationFingerprint(subject, result);
  }
  Result<void> Inject(Context&, const api::ClientSubject&, const api::TorrentResult&) override {
    return Wrap(policy_->RejectMutation(api::LiveTestEffect::kClientMutation), "live-test injection");
  }

 private:
  std::shared_ptr<api::ClientService> inner_;
  std::shared_ptr<api::LiveTestPolicy> policy_;
};

}  // namespace

std::shared_ptr<Module> Module::New(std::shared_ptr<api::ClientService> clients, std::shared_ptr<api::Logger> logger) {
  std::shared_ptr<Module> m(new Module());
  m->clients_ = std::move(clients);
  m->logger_ = logger ? std::move(logger) : std::make_shared<api::NopLogger>();
  return m;
}

std::optional<std::map<std::string, std::string>> NormalizeTrackerIDs(const std::map<std::string, std::string>& ids) {
  if (ids.empty()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : ids) {
    auto k = ToLower(TrimSpace(key));
    auto v = std::string(TrimSpace(value));
    if (k.empty() || v.empty()) continue;
    out[k] = v;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> NormalizeTrackers(const std::vector<std::string>& names) {
  std::set<std::string> kept;
  for (const auto& name : names) {
    auto n = ToUpper(TrimSpace(name));
    if (!n.empty()) kept.insert(std::move(n));
  }
  return {kept.begin(), kept.end()};
}

DiscoveryResult NormalizeEvidence(const api::ClientSearchResult& r) {
  DiscoveryResult out;
  out.InfoHash = std::string(TrimSpace(r.InfoHash));
  out.TorrentPath = std::string(TrimSpace(r.TorrentPath));
  out.PieceSizeConstraint = std::string(TrimSpace(r.PieceSizeConstraint));
  out.FoundPreferredPiece = std::string(TrimSpace(r.FoundPreferredPiece));
  out.TorrentCandidates = r.TorrentCandidates;
  out.TorrentDataVerified = r.TorrentDataVerified;
  out.FoundTrackerMatch = r.FoundTrackerMatch;
  out.TrackerIDs = NormalizeTrackerIDs(r.TrackerIDs);
  out.MatchedTrackers = NormalizeTrackers(r.MatchedTrackers);
  out.TorrentComments = r.TorrentComments;  // value copies: nothing is shared
  return out;
}

Result<DiscoveryResult> Discover(const Module* module, Context* ctx, const DiscoveryRequest& request) {
  if (module == nullptr) return Errorf("client discovery: module is not initialized");
  return module->Discover(ctx, request);
}

Result<DiscoveryResult> Module::Discover(Context* ctx, const DiscoveryRequest& request) const {
  if (ctx == nullptr) return Errorf("client discovery: context is required");
  if (IsBlank(request.SourcePath)) return Wrap(ErrInvalidInput, "client discovery: source path is required");
  if (ctx->Done()) return Wrap(ctx->Err().value_or(ErrCanceled), "client discovery: canceled before search");
  auto log = logging::FromContext(*ctx, logger_);
  if (request.Search.Skip && IsBlank(request.Search.InfoHash)) {
    log->Debugf("client discovery: decision=skip reason=requested");
    return DiscoveryResult{.Disposition = kDispositionSkipped};
  }
  if (!clients_) {
    if (!request.Search.InfoHash.empty()) {
      log->Errorf(
          "client discovery: requested infohash ignored because no client is available; continuing ordinary "
          "discovery");
    }
    log->Debugf("client discovery: decision=skip reason=client_unavailable");
    return DiscoveryResult{.Disposition = kDispositionUnavailable};
  }
  log->Debugf("client discovery: decision=start files={} disc={}", request.FileList.size(),
              !IsBlank(request.DiscType));
  api::ClientSubject subject;
  subject.InfoHash = request.Search.InfoHash;
  subject.SourcePath = std::string(TrimSpace(request.SourcePath));
  subject.FileList = request.FileList;
  subject.DiscType = std::string(TrimSpace(request.DiscType));
  subject.KeepFolder = request.KeepFolder;
  if (request.Search.Client && !IsBlank(*request.Search.Client)) {
    subject.ClientOverrides.Client = std::string(TrimSpace(*request.Search.Client));
  }
  subject.ClientOverrides.ForceRecheck = request.ForceRecheck;
  subject.FindAllCandidates = request.FindAllCandidates;

  auto got = clients_->SearchPathedTorrents(*ctx, subject);
  if (ctx->Done()) return Wrap(ctx->Err().value_or(ErrCanceled), "client discovery: search canceled");
  if (got) {
    auto out = NormalizeEvidence(*got);
    if (request.ForceRecheck.value_or(false)) out.TorrentDataVerified = false;
    out.Disposition = kDispositionSearched;
    log->Debugf("client discovery: decision=complete matched={} trackers={} ids={} reusable_torrent={}",
                out.FoundTrackerMatch, out.MatchedTrackers.size(), out.TrackerIDs ? out.TrackerIDs->size() : 0,
                !out.TorrentPath.empty());
    return out;
  }
  if (got.error().Is(ErrExplicitClientRecheckFailed)) return Wrap(got.error(), "client discovery");
  log->Debugf("client discovery: decision=degrade reason=search_failed");
  return DiscoveryResult{.Disposition = kDispositionUnavailable};
}

std::shared_ptr<api::ClientService> WithLiveTestPolicy(std::shared_ptr<api::ClientService> service,
                                                       std::shared_ptr<api::LiveTestPolicy> policy) {
  if (!policy) return service;
  return std::make_shared<LiveTestClientService>(std::move(service), std::move(policy));
}

}  // namespace strev::clientdiscovery
