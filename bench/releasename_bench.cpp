// Release-name parsing throughput over 100,000 generated names (films, episodes, season
// packs, anime, music, games, apps): ParseTagsString and ParseString on one thread and on every
// core, all threads sharing the one default parser. Each iteration parses the whole set once,
// split between the threads.
//
//   strev_releasename_bench [--benchmark_filter=...]
// Reports items_per_second (names per second), then a summary with each configuration's ratio
// of all cores to one thread: with nothing shared but read-only state, it approaches the number
// of free cores.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "releasename/parser.h"

namespace strev::releasename {
namespace {

constexpr std::size_t kNames = 100'000;

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    static const std::vector<std::string> words = {
        "The",  "Last",   "Night",  "City",   "Dark",    "River",   "Stone",  "King",   "Queen", "Road",
        "Fire", "Winter", "House",  "Of",     "Blood",   "Silver",  "Ghost",  "Empire", "Lost",  "Moon",
        "Star", "Iron",   "Garden", "Secret", "Journey", "Shadow",  "Light",  "Storm",  "Ocean", "Hunter",
        "Red",  "Blue",   "Wild",   "Little", "Big",     "Brother", "Sister", "Game",   "World", "Zero"};
    static const std::vector<std::string> resolutions = {"720p", "1080p", "2160p", "480p", "1080i"};
    static const std::vector<std::string> sources = {"BluRay",     "WEB-DL", "WEBRip", "HDTV",
                                                     "UHD.BluRay", "DVDRip", "WEB"};
    static const std::vector<std::string> codecs = {"x264", "x265", "H.264", "H.265", "HEVC", "AVC", "XViD"};
    static const std::vector<std::string> audio = {"DTS-HD.MA.5.1", "DDP5.1",           "DD5.1",
                                                   "AAC2.0",        "TrueHD.7.1.Atmos", "FLAC"};
    static const std::vector<std::string> collections = {"AMZN", "NF", "HMAX", "DSNP", "ATVP", "HULU"};
    static const std::vector<std::string> groups = {"GRP", "FGT", "NTb", "FLUX", "CtrlHD", "SPARKS", "EDITH"};
    static const std::vector<std::string> gameGroups = {"CODEX", "RUNE", "PLAZA", "SKIDROW", "TENOKE", "FLT"};
    static const std::vector<std::string> platforms = {"PS4", "NSW", "XBOX360", "Win64", "MacOSX", "Linux"};
    std::mt19937 rng(20240101);
    auto pick = [&](const std::vector<std::string>& list) { return list[rng() % list.size()]; };
    auto title = [&](const char* sep) {
      std::string out = pick(words);
      for (unsigned n = rng() % 3; n > 0; --n) out += sep + pick(words);
      return out;
    };
    std::vector<std::string> out;
    out.reserve(kNames);
    while (out.size() < kNames) {
      const int year = 1960 + static_cast<int>(rng() % 65);
      switch (rng() % 7) {
        case 0:
          out.push_back(fmt::format("{}.{}.{}.{}.{}.{}-{}", title("."), year, pick(resolutions), pick(sources),
                                    pick(audio), pick(codecs), pick(groups)));
          break;
        case 1:
          out.push_back(fmt::format("{}.S{:02}E{:02}.{}.{}.{}.{}.{}-{}", title("."), rng() % 12 + 1, rng() % 24 + 1,
                                    title("."), pick(resolutions), pick(collections), pick(sources), pick(codecs),
                                    pick(groups)));
          break;
        case 2:
          out.push_back(fmt::format("{}.S{:02}.COMPLETE.{}.{}.{}-{}", title("."), rng() % 12 + 1, pick(resolutions),
                                    pick(sources), pick(codecs), pick(groups)));
          break;
        case 3:
          out.push_back(fmt::format("[{}] {} - {:02} ({}) [{:08X}].mkv", pick(groups), title(" "), rng() % 99 + 1,
                                    pick(resolutions), rng()));
          break;
        case 4: out.push_back(fmt::format("{}-{}-WEB-FLAC-{}-{}", title("_"), title("_"), year, pick(groups))); break;
        case 5: out.push_back(fmt::format("{}.{}-{}", title("."), pick(platforms), pick(gameGroups))); break;
        default:
          out.push_back(
              fmt::format("{}.v{}.{}.{}.x64-{}", title("."), rng() % 30, rng() % 10, pick(platforms), pick(groups)));
          break;
      }
    }
    return out;
  }();
  return names;
}

template <bool kRelease>
void BM_Parse(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  const std::size_t threads = static_cast<std::size_t>(state.threads());
  const std::size_t first = static_cast<std::size_t>(state.thread_index());
  std::size_t parsed = 0, sink = 0;
  for (auto _ : state) {
    for (std::size_t k = first; k < names.size(); k += threads) {
      if constexpr (kRelease) {
        sink += ParseString(names[k]).Title.size();
      } else {
        sink += ParseTagsString(names[k]).first.size();
      }
      ++parsed;
    }
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(static_cast<int64_t>(parsed));
}

void Configure(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  b->Threads(1);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores > 1) b->Threads(cores);
}

BENCHMARK(BM_Parse<false>)->Name("ParseTagsString")->Apply(Configure);
BENCHMARK(BM_Parse<true>)->Name("ParseString")->Apply(Configure);

// The console report, and the names per second of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.run_name.function_name][run.threads] = it->second.value;
    }
  }
  void PrintSummary() const {
    fmt::print("\n{:<18}{:>16}{:>22}{:>10}\n", "names/s", "1 thread", "all cores", "ratio");
    for (const auto& [name, byThreads] : rates_) {
      if (byThreads.empty()) continue;
      const auto& [threads, rate] = *byThreads.rbegin();
      const double one = byThreads.begin()->second;
      fmt::print("{:<18}{:>16.0f}{:>14.0f} ({:>2} thr){:>9.2f}x\n", name, one, rate, threads, rate / one);
    }
  }

 private:
  std::map<std::string, std::map<int, double>> rates_;
};

}  // namespace
}  // namespace strev::releasename

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Build the names and the default parser before timing starts.
  strev::releasename::Names();
  strev::releasename::ParseString("warm.up.2019");
  strev::releasename::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
