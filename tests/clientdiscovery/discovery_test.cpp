#include <gtest/gtest.h>

#include <filesystem>

#include "api/application.h"
#include "base/sentinels.h"
#include "clientdiscovery/discovery.h"
#include "torrentclient/service.h"

namespace discovery_test {

using namespace strev;
using namespace strev::clientdiscovery;

// Records the subjects it is asked about and answers as told.
class FakeClients final : public api::ClientService {
 public:
  Result<api::ClientSearchResult> SearchPathedTorrents(Context& ctx, const api::ClientSubject& subject) override {
    subjects.push_back(subject);
    if (cancel_during_search) ctx.Cancel(ErrCanceled);
    if (error) return *error;
    return result;
  }
  Result<api::WorkflowFingerprint> InjectionDestinationFingerprint(const api::ClientSubject&,
                                                                   const api::TorrentResult&) override {
    ++fingerprints;
    return api::WorkflowFingerprint{};
  }
  Result<void> Inject(Context&, const api::ClientSubject&, const api::TorrentResult&) override {
    ++injects;
    return {};
  }
  std::vector<api::ClientSubject> subjects;
  api::ClientSearchResult result;
  std::optional<Error> error;
  bool cancel_during_search = false;
  int injects = 0, fingerprints = 0;
};

class RecordingLog final : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override { lines.emplace_back(level, message); }
  int Count(api::LogLevel level) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](auto& l) { return l.first == level; }));
  }
  std::vector<std::pair<api::LogLevel, std::string>> lines;
};

DiscoveryRequest Request() {
  DiscoveryRequest r;
  r.SourcePath = " /data/Film.2020.mkv ";
  r.FileList = {"/data/Film.2020.mkv"};
  return r;
}

TEST(DiscoverTest, DecisionsBeforeTheSearch) {
  auto fake = std::make_shared<FakeClients>();
  auto module = Module::New(fake);
  auto ctx = Context::Background();

  auto skipped = Request();
  skipped.Search.Skip = true;
  auto got = module->Discover(&ctx, skipped);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Disposition, "skipped");
  EXPECT_TRUE(fake->subjects.empty());

  // A requested info hash overrides the skip.
  skipped.Search.InfoHash = "ABC";
  got = module->Discover(&ctx, skipped);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Disposition, "searched");
  ASSERT_EQ(fake->subjects.size(), 1u);
  EXPECT_EQ(fake->subjects[0].InfoHash, "ABC");
  EXPECT_EQ(fake->subjects[0].SourcePath, "/data/Film.2020.mkv");

  auto blank = Request();
  blank.SourcePath = "  ";
  auto invalid = module->Discover(&ctx, blank);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_TRUE(invalid.error().Is(ErrInvalidInput));
  EXPECT_EQ(invalid.error().message(), "client discovery: source path is required: invalid input");

  EXPECT_EQ(Discover(nullptr, &ctx, Request()).error().message(), "client discovery: module is not initialized");
  EXPECT_EQ(module->Discover(nullptr, Request()).error().message(), "client discovery: context is required");
  auto canceled = Context::Background().WithCancel();
  canceled.Cancel(ErrCanceled);
  auto early = module->Discover(&canceled, Request());
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(early.error().message().starts_with("client discovery: canceled before search: "));
}

TEST(DiscoverTest, NoClientServiceIsUnavailable) {
  for (std::string hash : {"", "abc"}) {
    auto log = std::make_shared<RecordingLog>();
    auto module = Module::New(nullptr, log);
    auto ctx = Context::Background();
    auto r = Request();
    r.Search.InfoHash = hash;
    auto got = module->Discover(&ctx, r);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Disposition, "unavailable");
    EXPECT_EQ(log->Count(api::LogLevel::kError), hash.empty() ? 0 : 1);
  }
}

TEST(DiscoverTest, FailuresDegradeExceptAFailedRecheck) {
  auto fake = std::make_shared<FakeClients>();
  auto module = Module::New(fake);
  auto ctx = Context::Background();
  fake->error = Errorf("clients: nox qbit list: boom");
  auto got = module->Discover(&ctx, Request());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Disposition, "unavailable");
  EXPECT_FALSE(got->TrackerIDs.has_value());

  fake->error = Wrap(ErrExplicitClientRecheckFailed, "clients");
  got = module->Discover(&ctx, Request());
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrExplicitClientRecheckFailed));
  EXPECT_TRUE(got.error().message().starts_with("client discovery: "));

  // Cancellation during the search wins even over a successful search.
  fake->error.reset();
  fake->cancel_during_search = true;
  auto cancelable = Context::Background().WithCancel();
  got = module->Discover(&cancelable, Request());
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().starts_with("client discovery: search canceled: "));
}

TEST(DiscoverTest, EvidenceIsNormalised) {
  auto fake = std::make_shared<FakeClients>();
  fake->result.InfoHash = " abc ";
  fake->result.TorrentPath = " /tmp/x.torrent ";
  fake->result.TorrentDataVerified = true;
  fake->result.TrackerIDs = {{" BHD ", " 123 "}, {"X", " "}};
  fake->result.MatchedTrackers = {" ptp", "PTP", "", "bhd"};
  fake->result.TorrentComments = {api::TorrentMatch{.Hash = "h", .TrackerURLsRaw = {"u"}}};
  auto module = Module::New(fake);
  auto ctx = Context::Background();
  auto r = Request();
  r.Search.Client = "  ";
  auto got = module->Discover(&ctx, r);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Disposition, "searched");
  EXPECT_EQ(got->InfoHash, "abc");
  EXPECT_EQ(got->TorrentPath, "/tmp/x.torrent");
  EXPECT_EQ(got->TrackerIDs, (std::map<std::string, std::string>{{"bhd", "123"}}));
  EXPECT_EQ(got->MatchedTrackers, (std::vector<std::string>{"BHD", "PTP"}));
  EXPECT_TRUE(got->TorrentDataVerified);
  EXPECT_EQ(got->TorrentComments, fake->result.TorrentComments);
  EXPECT_FALSE(fake->subjects[0].ClientOverrides.Client.has_value());  // a blank client is no override

  r.ForceRecheck = true;
  r.Search.Client = " nox ";
  got = module->Discover(&ctx, r);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->TorrentDataVerified);
  EXPECT_EQ(fake->subjects[1].ClientOverrides.Client, "nox");
  EXPECT_EQ(fake->subjects[1].ClientOverrides.ForceRecheck, true);
  EXPECT_FALSE(NormalizeTrackerIDs({{" ", "1"}}).has_value());
}

TEST(LiveTestGuardTest, RefusesWritesAndCountsEachOnce) {
  char tmpl[] = "/tmp/strev-cd-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  auto policy = api::LiveTestPolicy::New("run", dir + "/journal", 0).value();
  auto fake = std::make_shared<FakeClients>();
  EXPECT_EQ(WithLiveTestPolicy(fake, nullptr), fake);
  auto guarded = WithLiveTestPolicy(fake, policy);
  auto ctx = Context::Background();

  auto injected = guarded->Inject(ctx, {}, {});
  ASSERT_FALSE(injected.has_value());
  EXPECT_TRUE(injected.error().message().starts_with("live-test injection: ")) << injected.error().message();
  EXPECT_EQ(fake->injects, 0);
  EXPECT_EQ(policy->Snapshot().client_mutations, 1u);

  api::ClientSubject subject;
  subject.SourcePath = "/data/x";
  subject.ClientOverrides.ForceRecheck = true;
  auto rechecked = guarded->SearchPathedTorrents(ctx, subject);
  ASSERT_FALSE(rechecked.has_value());
  EXPECT_TRUE(rechecked.error().message().starts_with("live-test recheck: "));
  EXPECT_EQ(policy->Snapshot().client_mutations, 2u);
  EXPECT_TRUE(fake->subjects.empty());

  subject.ClientOverrides.ForceRecheck = false;
  fake->result.InfoHash = "abc";
  auto searched = guarded->SearchPathedTorrents(ctx, subject);
  ASSERT_TRUE(searched.has_value());
  EXPECT_EQ(searched->InfoHash, "abc");
  fake->error = Errorf("boom");
  searched = guarded->SearchPathedTorrents(ctx, subject);
  EXPECT_EQ(searched.error().message(), "live-test client discovery: boom");
  (void)guarded->InjectionDestinationFingerprint(subject, {});
  EXPECT_EQ(fake->fingerprints, 1);

  // Guarding the torrent-client service that holds the same policy still counts once.
  config::Config cfg;
  cfg.MainSettings.DBPath = dir + "/db/strev.db";
  auto real = torrentclient::Service::NewServiceWithRegistry(cfg, nullptr, nullptr, policy);
  auto guarded_real = WithLiveTestPolicy(real, policy);
  api::TorrentResult torrent;
  torrent.Path = dir + "/x.torrent";
  (void)guarded_real->Inject(ctx, subject, torrent);
  subject.ClientOverrides.ForceRecheck = true;
  (void)guarded_real->SearchPathedTorrents(ctx, subject);
  EXPECT_EQ(policy->Snapshot().client_mutations, 4u);
  std::filesystem::remove_all(dir);
}

}  // namespace discovery_test
