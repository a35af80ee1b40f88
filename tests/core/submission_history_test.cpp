// The confirmed-submission filter over real fences of the prepared content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/engine_adapters.h"
#include "core/submission_content.h"
#include "preparedrelease/content_identity.h"
#include "trackers/definition.h"
#include "trackers/registry.h"

namespace strev::core {
namespace submission_history_test {

namespace fs = std::filesystem;

class Site : public trackers::Definition {
 public:
  explicit Site(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  trackers::PrepareOutcome Prepare(const Context&, const trackers::PreparationInput&) const override {
    return std::unexpected(trackers::NewPreparationFailure(name_, "fake", "not used"));
  }

 private:
  std::string name_;
};

std::shared_ptr<trackers::Registry> Sites() {
  auto reg = trackers::Registry::New();
  for (auto [name, url] : {std::pair{"BLU", "https://blu.example"}, std::pair{"PTP", "https://ptp.example"},
                           std::pair{"AITHER", "https://aither.example"}}) {
    trackers::Descriptor d;
    d.Name = name;
    d.Definition = std::make_shared<Site>(name);
    d.Family = trackers::Family("unit3d");
    d.BaseURL = url;
    d.UploadContentMode = trackers::UploadContentMode{"none"};
    EXPECT_TRUE(reg->RegisterDescriptor(d));
  }
  return reg;
}

// Fences by tracker site; it also records the identity it was asked for.
class Fences final : public api::SubmissionFenceRepository {
 public:
  std::map<std::string, api::SubmissionFenceRecord> bySite;
  std::optional<Error> failure;
  std::vector<std::string> asked;
  api::SubmissionContentIdentity lastIdentity;
  Result<api::SubmissionFenceRecord> LoadSubmissionFence(Context&, const api::SubmissionContentIdentity& identity,
                                                         std::string_view site) override {
    asked.emplace_back(site);
    lastIdentity = identity;
    if (failure) return *failure;
    auto it = bySite.find(std::string(site));
    if (it == bySite.end()) return Wrap(api::ErrSubmissionFenceNotFound, "load fence");
    return it->second;
  }
  void Set(const std::string& site, const api::WorkflowEffectStatus& status, std::optional<Time> confirmed = {}) {
    api::SubmissionFenceRecord r;
    r.TrackerSite = site;
    r.Status = status;
    r.ConfirmedAt = confirmed;
    bySite[site] = r;
  }
};

// A prepared single-file source with its verified identity.
struct Source {
  fs::path dir;
  api::UploadSubject subject;
  Source() {
    dir = fs::temp_directory_path() / ("strev-history-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(dir);
    const fs::path file = dir / "Film.2024.mkv";
    std::ofstream(file, std::ios::binary) << std::string(4096, 'f');
    api::PrepareInput input;
    input.SourcePath = file.string();
    Context ctx = Context::Background();
    auto verified = preparedrelease::VerifyInputSource(ctx, input);
    EXPECT_TRUE(verified) << verified.error().message();
    subject.SourcePath = file.string();
    subject.SourceSize = 4096;
    if (verified) subject.SourceIdentity = verified->Identity;
  }
  ~Source() { fs::remove_all(dir); }
};

std::vector<std::string> Keys(const std::vector<api::TrackerID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.str());
  return out;
}

TEST(SubmissionHistoryTest, ConfirmedUploadsAreExcludedOthersAllowedInOrder) {
  Source source;
  auto fences = std::make_shared<Fences>();
  const Time confirmed = Time::FromUnix(1'800'000'000);
  fences->Set("BLU|https://blu.example/", api::EffectStatusSucceeded, confirmed);
  fences->Set("PTP|https://ptp.example/", api::EffectStatusFailed);
  WorkflowSubmissionHistoryFilter filter(fences, Sites());
  Context ctx = Context::Background();
  // "blu" and "BLU" are one tracker: only the first counts.
  auto got = filter.FilterConfirmedSubmissions(
      ctx, source.subject,
      {api::TrackerID("aither"), api::TrackerID("blu"), api::TrackerID("PTP"), api::TrackerID("BLU")});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(Keys(got->Allowed), (std::vector<std::string>{"AITHER", "PTP"}));
  ASSERT_EQ(got->Exclusions.size(), 1u);
  EXPECT_EQ(got->Exclusions[0].TrackerID.str(), "BLU");
  EXPECT_EQ(got->Exclusions[0].Reason, "already_uploaded");
  EXPECT_TRUE(got->Exclusions[0].ConfirmedAt.Equal(confirmed));
  EXPECT_EQ(fences->asked.size(), 3u);
  // The fences are looked up under the identity of the content the torrent would carry.
  api::TorrentSubject request;
  request.SourcePath = source.subject.SourcePath;
  request.SourceSize = source.subject.SourceSize;
  auto want = workflowSubmissionContentIdentity(source.subject.SourceIdentity, request);
  ASSERT_TRUE(want) << want.error().message();
  EXPECT_EQ(fences->lastIdentity, *want);
}

TEST(SubmissionHistoryTest, AnyDoubtFailsTheWholeFilter) {
  struct Case {
    std::string what;
    std::function<void(Fences&)> arrange;
    std::vector<std::string> ids;
    std::string want;
    bool unknown = false;
  } cases[] = {
      {"started", [](Fences& f) { f.Set("PTP|https://ptp.example/", api::EffectStatusStarted); }, {"BLU", "PTP"},
       "workflow submission history: PTP: api: release workflow external effect outcome is unknown", true},
      {"unknown", [](Fences& f) { f.Set("BLU|https://blu.example/", api::EffectStatusUnknown); }, {"BLU"},
       "workflow submission history: BLU: api: release workflow external effect outcome is unknown", true},
      {"confirmed without a time", [](Fences& f) { f.Set("BLU|https://blu.example/", api::EffectStatusSucceeded); },
       {"BLU"}, "workflow submission history: confirmed fence for BLU has no confirmation time"},
      {"invalid status",
       [](Fences& f) { f.Set("BLU|https://blu.example/", api::WorkflowEffectStatus("maybe")); }, {"BLU"},
       "workflow submission history: fence for BLU has invalid status \"maybe\""},
      {"load error", [](Fences& f) { f.failure = Error::New("database is locked"); }, {"BLU"},
       "workflow submission history: load BLU: database is locked"},
      {"unregistered tracker", [](Fences&) {}, {"BLU", "nope"},
       "workflow submission history: registered tracker identity is unavailable for \"nope\""},
  };
  Source source;
  Context ctx = Context::Background();
  for (const auto& c : cases) {
    auto fences = std::make_shared<Fences>();
    c.arrange(*fences);
    WorkflowSubmissionHistoryFilter filter(fences, Sites());
    std::vector<api::TrackerID> ids;
    for (const auto& id : c.ids) ids.emplace_back(id);
    auto got = filter.FilterConfirmedSubmissions(ctx, source.subject, ids);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message(), c.want) << c.what;
    EXPECT_EQ(got.error().Is(api::ErrExternalEffectOutcomeUnknown), c.unknown) << c.what;
  }
}

TEST(SubmissionHistoryTest, MissingPartsAndContent) {
  Context ctx = Context::Background();
  api::UploadSubject nothing;
  // No trackers: nothing to check, even without a repository.
  WorkflowSubmissionHistoryFilter bare(nullptr, nullptr);
  auto empty = bare.FilterConfirmedSubmissions(ctx, nothing, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Allowed.empty());
  auto unavailable = bare.FilterConfirmedSubmissions(ctx, nothing, {api::TrackerID("BLU")});
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().message(), "workflow submission history: fence lookup is unavailable");

  // A subject without content cannot be fenced.
  WorkflowSubmissionHistoryFilter filter(std::make_shared<Fences>(), Sites());
  auto no_content = filter.FilterConfirmedSubmissions(ctx, nothing, {api::TrackerID("BLU")});
  ASSERT_FALSE(no_content);
  EXPECT_EQ(no_content.error().message(), "workflow upload plan: submitted content scope is unavailable");

  // Content that changed since it was sampled is refused, not fenced under a stale identity.
  Source source;
  std::ofstream(source.subject.SourcePath, std::ios::binary | std::ios::app) << "more";
  source.subject.SourceSize += 4;
  auto changed = filter.FilterConfirmedSubmissions(ctx, source.subject, {api::TrackerID("BLU")});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message().rfind("workflow upload plan: verify submitted content scope: ", 0), 0u)
      << changed.error().message();
}

}  // namespace submission_history_test
}  // namespace strev::core
