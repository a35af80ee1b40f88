// Throughput of the store's write paths on a real database file (WAL, synchronous default):
// prepared-release commits (facts, identity and provider metadata rows plus a corrections
// check in one IMMEDIATE transaction) and bare write-transaction commits.
//
//   strev_db_bench [--benchmark_filter=...]
// Reports items_per_second: commits per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "api/corrections.h"
#include "api/prepared_release.h"
#include "services/db/repository.h"

namespace strev::db {
namespace {

class Scratch {
 public:
  Scratch() {
    std::string templ = (std::filesystem::temp_directory_path() / "strev-db-bench-XXXXXX").string();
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

std::unique_ptr<SQLiteRepository> OpenMigrated(const std::string& path) {
  const Context ctx = Context::Background();
  auto repo = OpenContext(ctx, path);
  if (!repo || !(*repo)->MigrateContext(ctx)) return nullptr;
  return std::move(*repo);
}

// A release of realistic size: a disc-like source with a few hundred entries.
api::PreparedRelease BenchRelease(const std::string& path, uint64_t generation, int entries) {
  api::PreparedRelease r;
  r.Generation = generation;
  r.Source.SourcePath = path;
  r.Source.Size = 48'000'000'000;
  for (int i = 0; i < entries; ++i) {
    api::SourceManifestEntry e;
    e.Path = path + "/BDMV/STREAM/" + std::to_string(10000 + i) + ".m2ts";
    e.Type = api::SourceEntryType("file");
    e.Size = 1'000'000 + i;
    e.ModifiedAt = Time::FromUnix(1'700'000'000 + i);
    r.Source.Entries.push_back(std::move(e));
  }
  r.Naming.Title = "Benchmark Film";
  r.Naming.Year = 2001;
  r.Identity.SourcePath = path;
  r.Identity.Generation = generation;
  r.Identity.TMDBID = 603;
  r.Identity.IMDBID = 133093;
  r.Identity.Category = api::CanonicalCategory("movie");
  r.Identity.Conflict = api::IdentityConflictStatus("none");
  r.ProviderMetadata.SourcePath = path;
  r.ProviderMetadata.Generation = generation;
  api::TMDBMetadata tmdb;
  tmdb.TMDBID = 603;
  tmdb.Title = "Benchmark Film";
  r.ProviderMetadata.TMDB = tmdb;
  r.Assessments.DudivEdodUniqueID = api::UniqueIDStatusPresent;
  r.Assessments.DudivEdodEncodeSettings = api::EncodeSettingsStatusPresent;
  r.Assessments.Naming.Status = api::NamingStatusComplete;
  return r;
}

void BM_CommitPreparedRelease(benchmark::State& state) {
  Scratch dir;
  auto repo = OpenMigrated(dir.File("db.sqlite"));
  if (repo == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  const Context ctx = Context::Background();
  const std::string path = "/media/bench/Benchmark.Film.2001";
  const int entries = static_cast<int>(state.range(0));
  api::StoredReleaseCorrectionsV1 corrections;
  corrections.Version = 1;
  corrections.ReleaseName.Category = "movie";
  auto compat = [](uint64_t revision) -> Result<api::PreparationCompatibility> {
    return api::PreparationCompatibility{"src", "facts-" + std::to_string(revision), "policy", "v1"};
  };
  uint64_t generation = 0;
  uint64_t revision = 0;
  for (auto _ : state) {
    state.PauseTiming();
    api::PreparedRelease release = BenchRelease(path, generation + 1, entries);
    state.ResumeTiming();
    std::optional<uint64_t> predecessor;
    if (generation > 0) predecessor = generation;
    auto committed =
        repo->CommitPreparedReleaseWithCorrections(ctx, release, predecessor, revision, corrections, compat);
    if (!committed) {
      state.SkipWithError(committed.error().message().c_str());
      return;
    }
    revision = *committed;
    ++generation;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommitPreparedRelease)->Arg(10)->Arg(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LoadPreparedRelease(benchmark::State& state) {
  Scratch dir;
  auto repo = OpenMigrated(dir.File("db.sqlite"));
  const Context ctx = Context::Background();
  const std::string path = "/media/bench/Benchmark.Film.2001";
  api::StoredReleaseCorrectionsV1 corrections;
  corrections.Version = 1;
  auto compat = [](uint64_t) -> Result<api::PreparationCompatibility> {
    return api::PreparationCompatibility{"src", "facts", "policy", "v1"};
  };
  if (repo == nullptr ||
      !repo->CommitPreparedReleaseWithCorrections(ctx, BenchRelease(path, 1, static_cast<int>(state.range(0))),
                                                  std::nullopt, 0, corrections, compat)) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    auto loaded = repo->LoadPreparedRelease(ctx, path);
    if (!loaded) {
      state.SkipWithError(loaded.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded->Generation);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadPreparedRelease)->Arg(10)->Arg(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor under every write: one IMMEDIATE transaction with one small insert.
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
    auto done = repo->withWriteTx(ctx, "bench", [&](Conn& tx) -> Result<void> {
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

}  // namespace
}  // namespace strev::db

BENCHMARK_MAIN();
