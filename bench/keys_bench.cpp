// Documents with many keys, up to 200,000 just inside the 2,097,152-byte import limit:
// decoding into a generic value and importing a configuration must take time in proportion
// to parsing the same text (BM_Parse*, the anchors), not time that grows with the square of
// the number of keys. The legacy locator must pass a long line of rejected candidates in
// time proportional to its length.
//
//   strev_keys_bench [--benchmark_filter=...]
// Reports the time of one pass; "keys" is the number of keys in the document.
#include <benchmark/benchmark.h>

#include <string>

#include "config/imported.h"
#include "config/importer/importer.h"
#include "config/legacy/parser.h"
#include "config/tree.h"
#include "json/codec.h"
#include "json/value.h"

namespace strev {
namespace {

// "k" and four base-36 digits: unique, short enough for 200,000 keys within the limit.
std::string KeyName(int i) {
  static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out = "k0000";
  for (size_t at = 4; at > 0; --at, i /= 36) out[at] = kDigits[static_cast<size_t>(i % 36)];
  return out;
}

// {"kxxxx":1,...}
std::string JSONObject(int keys) {
  std::string out = "{";
  for (int i = 0; i < keys; ++i) out += (i > 0 ? ",\"" : "\"") + KeyName(i) + "\":1";
  return out + "}";
}

// A JSON configuration whose tracker entry holds `keys` keys of its own.
std::string JSONImport(int keys) { return R"({"Trackers":{"Trackers":{"BLU":)" + JSONObject(keys) + "}}}"; }

// The same in YAML flow style: {trackers: {BLU: {kxxxx: 1, ...}}}
std::string YAMLImport(int keys) {
  std::string entry = "{";
  for (int i = 0; i < keys; ++i) entry += (i > 0 ? ", " : "") + KeyName(i) + ": 1";
  return "{trackers: {BLU: " + entry + "}}}\n";
}

// config = {'DEFAULT': {'kxxxx':1,...}}
std::string LegacyFile(int keys) {
  std::string out = "config = {'DEFAULT': {";
  for (int i = 0; i < keys; ++i) out += (i > 0 ? ",'" : "'") + KeyName(i) + "':1";
  return out + "}}\n";
}

// A line of `bytes` holding "config" every eight bytes, none of which begins its line, and
// the assignment on the next line: every candidate is rejected by its line start.
std::string LegacyLongLine(size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "xxconfig";
  return out + "\nconfig = {}\n";
}

void Report(benchmark::State& state, const std::string& doc, int keys) {
  if (doc.size() > config::kMaxImportBytes) state.SkipWithError("document exceeds the import limit");
  state.counters["keys"] = keys;
  state.counters["bytes"] = static_cast<double>(doc.size());
}

void BM_ParseJSON(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string doc = JSONObject(keys);
  Report(state, doc, keys);
  for (auto _ : state) {
    auto v = json::Parse(doc);
    if (!v) state.SkipWithError(v.error().message().c_str());
    benchmark::DoNotOptimize(v);
  }
}

void BM_DecodeAnyJSON(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string doc = JSONObject(keys);
  Report(state, doc, keys);
  for (auto _ : state) {
    json::Value any;
    if (auto ok = json::Unmarshal(doc, any); !ok) state.SkipWithError(ok.error().message().c_str());
    benchmark::DoNotOptimize(any);
  }
}

void BM_ParseJSONImport(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string doc = JSONImport(keys);
  Report(state, doc, keys);
  for (auto _ : state) {
    auto v = json::Parse(doc);
    if (!v) state.SkipWithError(v.error().message().c_str());
    benchmark::DoNotOptimize(v);
  }
}

void BM_ImportJSON(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string doc = JSONImport(keys);
  Report(state, doc, keys);
  for (auto _ : state) {
    auto imported = config::importer::ImportFromContent("big.json", doc);
    if (!imported) state.SkipWithError(imported.error().message().c_str());
    benchmark::DoNotOptimize(imported);
  }
}

void BM_ParseYAMLImport(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string doc = YAMLImport(keys);
  Report(state, doc, keys);
  for (auto _ : state) {
    auto tree = config::ParseYAMLTree(doc);
    if (!tree) state.SkipWithError(tree.error().message().c_str());
    benchmark::DoNotOptimize(tree);
  }
}

void BM_ImportYAML(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string doc = YAMLImport(keys);
  Report(state, doc, keys);
  for (auto _ : state) {
    auto imported = config::importer::ImportFromContent("big.yaml", doc);
    if (!imported) state.SkipWithError(imported.error().message().c_str());
    benchmark::DoNotOptimize(imported);
  }
}

void BM_ParseLegacyKeys(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string doc = LegacyFile(keys);
  Report(state, doc, keys);
  for (auto _ : state) {
    auto parsed = config::legacy::ParseLegacyConfig(doc);
    if (!parsed) state.SkipWithError(parsed.error().message().c_str());
    benchmark::DoNotOptimize(parsed);
  }
}

// Locating the assignment after a long line of rejected candidates, 256 KiB and 2 MiB.
void BM_LocateLegacyAssignment(benchmark::State& state) {
  const std::string doc = LegacyLongLine(static_cast<size_t>(state.range(0)) - 16);
  Report(state, doc, 0);
  for (auto _ : state) {
    auto parsed = config::legacy::ParseLegacyConfig(doc);
    if (!parsed) state.SkipWithError(parsed.error().message().c_str());
    benchmark::DoNotOptimize(parsed);
  }
}

// 200,000 keys, and a quarter and half as many to show that time grows with the keys.
void KeyCounts(benchmark::internal::Benchmark* b) {
  b->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ParseJSON)->Apply(KeyCounts);
BENCHMARK(BM_DecodeAnyJSON)->Apply(KeyCounts);
BENCHMARK(BM_ParseJSONImport)->Apply(KeyCounts);
BENCHMARK(BM_ImportJSON)->Apply(KeyCounts);
BENCHMARK(BM_ParseYAMLImport)->Apply(KeyCounts);
BENCHMARK(BM_ImportYAML)->Apply(KeyCounts);
BENCHMARK(BM_ParseLegacyKeys)->Apply(KeyCounts);
BENCHMARK(BM_LocateLegacyAssignment)->Arg(256 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace strev

BENCHMARK_MAIN();
