// Throughput of synchronous workflow commands on a real database file (WAL, synchronous
// default), against the floor under every write measured in the same run.
//
// BM_SyncCommand: one "set_audio_analysis_enabled" toggle through Module::Execute (ownership
// check, command lock, load, receipt lookup, apply, validation, save under the loaded
// revision, clean-up) on a workflow whose state holds a prepared release snapshot (a 24-file
// season pack) and three trackers' projections. Every command leaves an idempotency receipt
// in the state, which every later load and save carries, so the workflow is replaced
// (outside the timing) after `range(0)` commands: 1 measures the state as described, 16 and
// 64 a workflow with that many commands of history.
//
// BM_DurableOperation: one duplicate check (a stage here that succeeds at once) admitted with
// Module::Start and run to its settled status by its worker.
//
// BM_WriteTxCommit: the anchor of bench/db_bench.cpp, the same body: one IMMEDIATE
// transaction with one small insert.
//
// The parts of a command that write nothing, on the state as the first toggle leaves it:
// BM_StoreLoad (the store's read of the rows and reassembly of the payload), BM_StateDecode
// (the payload decoded into a State), BM_StateLoad (both, as the engine loads) and
// BM_StateEncode (the State written as the payload a save stores).
//
//   strev_workflow_bench [--benchmark_filter=...]
// Prints items_per_second of the commands, the durable operations and the anchor (commits per
// second), their ratios,
// and the time of each part.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/heap.h"
#include "releaseworkflow/memory_private_store.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/persistent_repository.h"
#include "releaseworkflow/release_preparer.h"
#include "services/db/repository.h"
#include "services/db/workflow_store.h"

namespace strev::releaseworkflow {
namespace {

constexpr std::string_view kOwner = "cli";

class Scratch {
 public:
  Scratch() {
    std::string templ = (std::filesystem::temp_directory_path() / "strev-workflow-bench-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

std::unique_ptr<db::SQLiteRepository> OpenMigrated(const std::string& path) {
  const Context ctx = Context::Background();
  auto repo = db::OpenContext(ctx, path);
  if (!repo || !(*repo)->MigrateContext(ctx)) return nullptr;
  return std::move(*repo);
}

// A season pack of 24 episodes, prepared.
api::ReleaseSnapshot BenchReleaseSnapshot(const api::WorkflowID& workflow) {
  api::ReleaseSnapshot snapshot;
  snapshot.ID = api::ReleaseSnapshotID("release_bench");
  snapshot.WorkflowID = workflow;
  snapshot.Revision = 2;
  api::PreparedRelease& r = snapshot.Release;
  const std::string path = "/media/bench/Benchmark.Show.S01.1080p.BluRay.x264-GRP";
  r.Generation = 1;
  r.Source.SourcePath = path;
  r.Source.Size = 48'000'000'000;
  for (int i = 1; i <= 24; ++i) {
    api::SourceManifestEntry e;
    e.Path = fmt::format("{}/Benchmark.Show.S01E{:02}.1080p.BluRay.x264-GRP.mkv", path, i);
    e.Type = api::SourceEntryType("file");
    e.Size = 2'000'000'000 + i;
    e.ModifiedAt = Time::FromUnix(1'700'000'000 + i);
    r.Source.Entries.push_back(std::move(e));
  }
  r.Naming.Title = "Benchmark Show";
  r.Naming.Year = 2001;
  r.Identity.SourcePath = path;
  r.Identity.Generation = 1;
  r.Identity.TMDBID = 1399;
  r.Identity.Category = api::CanonicalCategory("tv");
  r.ProviderMetadata.SourcePath = path;
  r.ProviderMetadata.Generation = 1;
  api::TMDBMetadata tmdb;
  tmdb.TMDBID = 1399;
  tmdb.Title = "Benchmark Show";
  r.ProviderMetadata.TMDB = tmdb;
  snapshot.CreatedAt = Time::FromUnix(1'700'000'000);
  return snapshot;
}

api::TrackerReleaseProjectionSet BenchProjections(const api::WorkflowID& workflow) {
  api::TrackerReleaseProjectionSet set;
  set.ID = api::TrackerReleaseProjectionSetID("projections_bench");
  set.WorkflowID = workflow;
  set.Revision = 2;
  set.Release = {api::ReleaseSnapshotID("release_bench"), 2};
  set.Status = api::StageStatusReady;
  for (std::string_view tracker : {"BHD", "HDB", "PTP"}) {
    api::TrackerReleaseProjection p;
    p.TrackerID = api::TrackerID(tracker);
    p.DisplayName = std::string(tracker);
    p.CanonicalReleaseName = "Benchmark.Show.S01.1080p.BluRay.x264-GRP";
    p.UploadReleaseName = "Benchmark Show S01 1080p BluRay x264-GRP";
    p.NamingPolicyID = fmt::format("{}-naming", tracker);
    p.DuplicatePolicyID = fmt::format("{}-dupes", tracker);
    for (int i = 0; i < 4; ++i) {
      api::TrackerPolicyDecision d;
      d.Code = fmt::format("rule_{}", i);
      d.Decision = "advisory";
      d.Message = "The release follows the tracker's naming rules.";
      p.PolicyDecisions.push_back(std::move(d));
    }
    set.Projections.push_back(std::move(p));
  }
  set.CreatedAt = Time::FromUnix(1'700'000'000);
  return set;
}

struct Engine {
  Scratch dir;
  std::unique_ptr<db::SQLiteRepository> db;
  std::unique_ptr<Module> module;
  std::shared_ptr<db::WorkflowStore> store;
  std::shared_ptr<PersistentRepository> repo;
  int workflows = 0;

  ~Engine() {
    if (module) (void)module->coordinator().Shutdown(Context::Background().WithTimeout(std::chrono::seconds(10)));
  }

  bool Open(std::vector<Option> options = {}) {
    db = OpenMigrated(dir.File("db.sqlite"));
    if (!db) return false;
    store = std::make_shared<db::WorkflowStore>(db.get());
    auto adapted = PersistentRepository::New(store);
    if (!adapted) return false;
    repo = *adapted;
    auto made = Module::New(repo, std::make_shared<MemoryPrivateResourceStore>(),
                            std::make_shared<ReleasePreparerFunc>(), std::move(options));
    if (!made) return false;
    module = std::move(*made);
    return true;
  }

  // A new workflow at revision 2 holding the release and the three projections.
  Result<api::WorkflowID> NewWorkflow() {
    Context ctx = Context::Background();
    CreateWorkflowCommand create;
    create.SourcePath = "/media/bench/Benchmark.Show.S01.1080p.BluRay.x264-GRP";
    create.IdempotencyKey = fmt::format("create-{}", ++workflows);
    api::WorkflowID id = TRY(module->Execute(ctx, kOwner, create)).Workflow.ID;
    State state = TRY(repo->Load(ctx, kOwner, id));
    auto release = BenchReleaseSnapshot(id);
    auto projections = BenchProjections(id);
    api::ReleaseWorkflow& h = state.Workflow;
    h.Release = api::ReleaseSnapshotRef{release.ID, 2};
    h.TrackerCatalog = api::TrackerCatalogSnapshotRef{api::TrackerCatalogSnapshotID("catalog_bench"), 2};
    h.TrackerRuntime = api::TrackerRuntimeSnapshotRef{api::TrackerRuntimeSnapshotID("runtime_bench"), 2};
    h.Selection = api::TrackerSelectionRef{api::TrackerSelectionID("selection_bench"), 2};
    h.TrackerProjections = api::TrackerReleaseProjectionSetRef{projections.ID, 2};
    h.Status = api::WorkflowStatusActive;
    h.Revision = 2;
    state.Releases[release.ID] = std::move(release);
    state.Projections[projections.ID] = std::move(projections);
    TRY(repo->Save(ctx, kOwner, 1, state));
    return id;
  }
};

void BM_SyncCommand(benchmark::State& state) {
  Engine engine;
  if (!engine.Open()) {
    state.SkipWithError("open failed");
    return;
  }
  Context ctx = Context::Background();
  const int64_t lifetime = state.range(0);
  api::WorkflowID id;
  api::WorkflowRevision revision = 0;
  int64_t n = 0;
  for (auto _ : state) {
    if (n % lifetime == 0) {
      state.PauseTiming();
      auto created = engine.NewWorkflow();
      if (!created) {
        state.SkipWithError(created.error().message().c_str());
        return;
      }
      id = *created;
      revision = 2;
      state.ResumeTiming();
    }
    SetAudioAnalysisEnabledCommand toggle;
    toggle.WorkflowID = id;
    toggle.ExpectedRevision = revision;
    toggle.Enabled = n % 2 == 0;
    toggle.IdempotencyKey = fmt::format("toggle-{}", n);
    auto done = engine.module->Execute(ctx, kOwner, toggle);
    if (!done) {
      state.SkipWithError(done.error().message().c_str());
      return;
    }
    revision = done->Workflow.Revision;
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncCommand)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The duplicate check of BM_DurableOperation: it succeeds at once with a ready assessment of
// the workflow's projections at the commit revision.
Result<api::ReleaseWorkflowCurrent> InstantDuplicateCheck(StageCall& call, const CheckDuplicatesCommand&) {
  api::ReleaseWorkflow& h = call.state.Workflow;
  api::DupeAssessment dupes;
  dupes.ID = api::DupeAssessmentID(fmt::format("dupes_{}", call.revision));
  dupes.WorkflowID = h.ID;
  dupes.Revision = call.revision;
  dupes.Status = api::StageStatusReady;
  if (h.TrackerProjections) dupes.ProjectionSet = *h.TrackerProjections;
  dupes.CreatedAt = call.now;
  dupes.ExpiresAt = call.now.Add(std::chrono::hours(1));
  h.Dupes = api::DupeAssessmentRef{dupes.ID, dupes.Revision};
  call.state.Dupes[dupes.ID] = dupes;
  api::ReleaseWorkflowCurrent result;
  result.Dupes = std::move(dupes);
  return result;
}

// BM_DurableOperation: one "check_duplicates" from Start to its settled status: admission
// (retained command, operation record, work lease, queued event), the worker's running mark,
// the command through the synchronous path, the completion (work row, record, events), and
// the worker's clean-up. The workflow is replaced every 16 operations, as BM_SyncCommand/16.
void BM_DurableOperation(benchmark::State& state) {
  Engine engine;
  StageOperations stages;
  stages.checkDuplicates = InstantDuplicateCheck;
  if (!engine.Open({WithStageOperations(stages)})) {
    state.SkipWithError("open failed");
    return;
  }
  Context ctx = Context::Background();
  api::WorkflowID id;
  api::WorkflowRevision revision = 0;
  int64_t n = 0;
  for (auto _ : state) {
    if (n % 16 == 0) {
      state.PauseTiming();
      auto created = engine.NewWorkflow();
      if (!created) {
        state.SkipWithError(created.error().message().c_str());
        return;
      }
      id = *created;
      revision = 2;
      state.ResumeTiming();
    }
    CheckDuplicatesCommand check;
    check.WorkflowID = id;
    check.ExpectedRevision = revision;
    check.IdempotencyKey = fmt::format("check-{}", n);
    auto started = engine.module->Start(ctx, kOwner, check);
    if (!started) {
      state.SkipWithError(started.error().message().c_str());
      return;
    }
    if (auto waited = engine.module->waitForOperationCleanup(ctx, started->ID); !waited) {
      state.SkipWithError(waited.error().message().c_str());
      return;
    }
    ++revision;
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DurableOperation)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A new workflow as in BM_SyncCommand, with the state its first toggle leaves (one receipt).
struct ToggledWorkflow {
  Engine engine;
  api::WorkflowID id;

  bool Open(benchmark::State& state) {
    if (!engine.Open()) {
      state.SkipWithError("open failed");
      return false;
    }
    auto created = engine.NewWorkflow();
    if (!created) {
      state.SkipWithError(created.error().message().c_str());
      return false;
    }
    id = *created;
    Context ctx = Context::Background();
    SetAudioAnalysisEnabledCommand toggle;
    toggle.WorkflowID = id;
    toggle.ExpectedRevision = 2;
    toggle.Enabled = true;
    toggle.IdempotencyKey = "toggle-0";
    if (auto done = engine.module->Execute(ctx, kOwner, toggle); !done) {
      state.SkipWithError(done.error().message().c_str());
      return false;
    }
    return true;
  }
};

void BM_StoreLoad(benchmark::State& state) {
  ToggledWorkflow w;
  if (!w.Open(state)) return;
  Context ctx = Context::Background();
  for (auto _ : state) {
    auto loaded = w.engine.store->LoadReleaseWorkflowState(ctx, kOwner, w.id);
    if (!loaded) {
      state.SkipWithError(loaded.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded->Payload.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StateDecode(benchmark::State& state) {
  ToggledWorkflow w;
  if (!w.Open(state)) return;
  Context ctx = Context::Background();
  auto record = w.engine.store->LoadReleaseWorkflowState(ctx, kOwner, w.id);
  if (!record) {
    state.SkipWithError(record.error().message().c_str());
    return;
  }
  state.counters["payload_bytes"] = static_cast<double>(record->Payload.size());
  for (auto _ : state) {
    auto decoded = decodeWorkflowState(*record);
    if (!decoded) {
      state.SkipWithError(decoded.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(decoded->Workflow.Revision);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateDecode)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StateLoad(benchmark::State& state) {
  ToggledWorkflow w;
  if (!w.Open(state)) return;
  Context ctx = Context::Background();
  for (auto _ : state) {
    auto loaded = w.engine.repo->Load(ctx, kOwner, w.id);
    if (!loaded) {
      state.SkipWithError(loaded.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded->Workflow.Revision);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StateEncode(benchmark::State& state) {
  ToggledWorkflow w;
  if (!w.Open(state)) return;
  Context ctx = Context::Background();
  auto loaded = w.engine.repo->Load(ctx, kOwner, w.id);
  if (!loaded) {
    state.SkipWithError(loaded.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto record = workflowStateRecord(kOwner, *loaded);
    if (!record) {
      state.SkipWithError(record.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(record->Payload.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateEncode)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The anchor of bench/db_bench.cpp, unchanged: the floor under every write.
void BM_WriteTxCommit(benchmark::State& state) {
  Scratch dir;
  auto repo = OpenMigrated(dir.File("db.sqlite"));
  if (repo == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  const Context ctx = Context::Background();
  long long n = 0;
  for (auto _ : state) {
    auto done = repo->withWriteTx(ctx, "bench", [&](db::Conn& tx) -> Result<void> {
      TRY(tx.Exec(ctx, "INSERT INTO tracker_timestamps (tracker, updated_at) VALUES (?, ?)",
                  {"T" + std::to_string(n), "2026-01-01T00:00:00.000000000Z"}));
      return Ok();
    });
    if (!done) {
      state.SkipWithError(done.error().message().c_str());
      return;
    }
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteTxCommit)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps the commits per second of every run for the closing ratio.
class RateReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (run.run_type == Run::RT_Iteration && it != run.counters.end()) rates[run.benchmark_name()] = it->second;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace
}  // namespace strev::releaseworkflow

int main(int argc, char** argv) {
  strev::TuneHeap();  // as strev itself runs
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  strev::releaseworkflow::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto anchor = reporter.rates.find("BM_WriteTxCommit/real_time");
  if (anchor == reporter.rates.end() || anchor->second <= 0) return 0;
  fmt::print("\nanchor BM_WriteTxCommit: {:.0f} commits/s\n", anchor->second);
  for (const auto& [name, rate] : reporter.rates) {
    if (name.starts_with("BM_SyncCommand")) {
      fmt::print("{}: {:.0f} commands/s, ratio to the anchor {:.2f}\n", name, rate, rate / anchor->second);
    }
    if (name.starts_with("BM_DurableOperation")) {
      fmt::print("{}: {:.0f} operations/s, ratio to the anchor {:.2f}\n", name, rate, rate / anchor->second);
    }
  }
  fmt::print("anchor: {:.0f} us per commit\n", 1e6 / anchor->second);
  for (const auto& [name, rate] : reporter.rates) {
    if (!name.starts_with("BM_SyncCommand") && !name.starts_with("BM_DurableOperation") && name != anchor->first &&
        rate > 0) {
      fmt::print("{}: {:.0f} us\n", name, 1e6 / rate);
    }
  }
  return 0;
}
