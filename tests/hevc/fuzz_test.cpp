// Seeded randomised checks: mutated streams scanned in one chunk and in random chunks give the
// same callbacks and the same failure, and the parsers read nothing outside their input.
//
// STREV_HEVC_FUZZ_ITERATIONS and STREV_HEVC_FUZZ_SEED run it longer or elsewhere by hand (best
// with the sanitizer build); the defaults keep the test run quick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "hevc/nal_scanner.h"
#include "hevc/parameter_sets.h"
#include "hevc/pes.h"
#include "hevc/rbsp.h"
#include "hevc/slice.h"
#include "hevc/support.h"
#include "hevc/writer.h"

namespace fuzz_test {

using namespace strev::hevc;
using Bytes = std::vector<uint8_t>;

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value == nullptr ? fallback : std::strtoull(value, nullptr, 10);
}

std::string hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string outcome(const strev::Result<void>& r) { return r.has_value() ? "ok" : r.error().message(); }
template <class T>
std::string outcome(const strev::Result<T>& r) {
  return r.has_value() ? "ok" : r.error().message();
}

// Writer-built units that reach deep into the parsers: tiles, long-term pictures, lists.
std::vector<Bytes> writerUnits() {
  hevctest::SPS s;
  s.width = 640;
  s.height = 128;
  s.longTerm = true;
  s.longRefs = {{5, true}, {9, false}};
  s.shortSets = {{{{-1, true}, {1, true}}}};
  s.vui = hevctest::VUI{.timing = true, .hrd = hevctest::HRD{}, .restriction = true};
  hevctest::PPS p;
  p.tiles = true;
  p.colsMinus1 = 1;
  p.lists = p.weightedB = p.dependent = p.extension = true;
  p.l1Minus1 = 1;
  hevctest::Slice b;
  b.type = 0;
  b.shortSPS = true;
  b.longs = {{.lsb = 3, .used = true, .msb = true, .cycle = 1}};
  b.modification[1] = std::vector<uint64_t>{2, 0};
  hevctest::Weights w;
  w.luma[0] = {true};
  w.chroma[0] = {false};
  w.luma[1] = {true, false};
  w.chroma[1] = {true, true};
  b.weights = w;
  b.entryPoints = {40};
  b.extensionBytes = {0, 0, 1};
  b.data = Bytes(64, 0x5A);
  hevctest::Slice dependent;
  dependent.first = false;
  dependent.dependent = true;
  dependent.address = 7;
  dependent.data = Bytes(30, 0x21);
  return {hevctest::nalUnit(32, hevctest::writeVPS({})), hevctest::nalUnit(33, hevctest::writeSPS(s)),
          hevctest::nalUnit(34, hevctest::writePPS(p)), hevctest::nalUnit(39, Bytes{5, 1, 0, 0x80}),
          hevctest::nalUnit(1, hevctest::writeSlice(b, 1, p, s)), hevctest::nalUnit(1, hevctest::writeSlice(dependent, 1, p, s)),
          hevctest::nalUnit(62, Bytes{1, 2, 3, 0, 0, 0, 4}), hevctest::nalUnit(38, Bytes(10, 0xFF))};
}

// One scan's trace: every callback with its arguments and what the parsers said about each
// unit, then the final outcome.
struct Tracer {
  const Flavour& flavour;
  std::vector<std::string> events;
  std::vector<hevctest::Unit> units;
  std::optional<strev::Error> failure;
  std::optional<sequence> sps;
  std::optional<std::pair<Bytes, pictureSet>> pps;

  strev::Result<void> end(std::span<const uint8_t> stored, uint64_t offset, uint64_t size) {
    events.push_back("end " + hex(stored) + " " + std::to_string(offset) + " " + std::to_string(size));
    units.push_back({Bytes(stored.begin(), stored.end()), offset, size});
    const nalHeader h = readNALHeader(stored);
    auto rbsp = unescape(flavour, stored.subspan(2), stored.size() == size, h.kind <= 31);
    events.push_back("unescape " + outcome(rbsp));
    if (!rbsp.has_value()) return strev::Ok();
    switch (h.kind) {
      case 32: events.push_back("vps " + outcome(parseVPS(flavour, *rbsp))); break;
      case 33: {
        auto parsed = parseSPS(flavour, *rbsp);
        events.push_back("sps " + outcome(parsed));
        if (parsed.has_value()) sps = *parsed;
        break;
      }
      case 34: {
        Bytes kept = *rbsp;
        auto parsed = parsePPS(flavour, kept);
        events.push_back("pps " + outcome(parsed));
        if (parsed.has_value()) {
          pps.emplace(std::move(kept), pictureSet{});
          pps->second = parsePPS(flavour, pps->first).value();
        }
        break;
      }
      case 39:
      case 40: events.push_back("sei " + outcome(validateSEI(flavour, *rbsp))); break;
      default:
        if (h.kind <= 31) events.push_back("slice " + slice(*rbsp, h));
    }
    return strev::Ok();
  }

  std::string slice(std::span<const uint8_t> rbsp, const nalHeader& h) {
    if (!sps || !pps) return "no parameter sets";
    auto header = parseSlice(flavour, rbsp, h.kind, h.temporal, pps->second, *sps);
    if (!header.has_value()) return header.error().message();
    return "ok " + std::to_string(header->bytes) + " " + std::to_string(header->address);
  }

  strev::Result<bool> prefix(std::span<const uint8_t> stored) {
    const nalHeader h = readNALHeader(stored);
    auto rbsp = unescape(flavour, stored.subspan(2), false, true);
    if (!rbsp.has_value()) return rbsp.error();
    const std::string said = slice(*rbsp, h);
    events.push_back("prefix " + std::to_string(stored.size()) + " " + said);
    return said.starts_with("ok");
  }
};

struct Limits3 {
  int64_t parameter, slice, sei;
};

Tracer trace(const Bytes& stream, int64_t lengthSize, const Flavour& flavour, Limits3 limits,
             const std::vector<size_t>& cuts) {
  Tracer tracer{flavour, {}, {}, {}};
  nalScanner scanner(
      flavour, lengthSize, limits.parameter, limits.slice, limits.sei,
      [&](std::span<const uint8_t> stored, uint64_t offset, uint64_t size) { return tracer.end(stored, offset, size); },
      [&](uint64_t capacity) -> strev::Result<void> {
        tracer.events.push_back("grow " + std::to_string(capacity));
        return strev::Ok();
      },
      [&](std::span<const uint8_t> stored) { return tracer.prefix(stored); });
  size_t at = 0;
  strev::Result<void> result = strev::Ok();
  for (size_t cut : cuts) {
    result = scanner.push(std::span(stream).subspan(at, cut - at));
    at = cut;
    if (!result.has_value()) break;
  }
  if (result.has_value()) result = scanner.push(std::span(stream).subspan(at));
  if (result.has_value()) result = scanner.finish();
  tracer.events.push_back("result " + outcome(result));
  if (!result.has_value()) tracer.failure = result.error();
  return tracer;
}

// The units of a stream found independently of the scanner: by start codes (trailing zeros
// belong to no unit) or by length fields. None for an Annex B stream that does not open
// with a start code.
std::optional<std::vector<hevctest::Unit>> referenceUnits(const Bytes& stream, int64_t lengthSize) {
  std::vector<hevctest::Unit> units;
  if (lengthSize == 0) {
    size_t lead = 0;
    while (lead < stream.size() && stream[lead] == 0) ++lead;
    if (lead < 2 || lead >= stream.size() || stream[lead] != 1) return std::nullopt;
    for (auto& unit : hevctest::splitAnnexB(stream)) units.push_back({unit, 0, unit.size()});
    // Each unit starts after its start code; start codes cannot overlap.
    size_t k = 0;
    for (size_t i = 2; i < stream.size() && k < units.size(); ++i) {
      if (stream[i] == 1 && stream[i - 1] == 0 && stream[i - 2] == 0) units[k++].offset = i + 1;
    }
    return units;
  }
  size_t at = 0;
  while (at + static_cast<size_t>(lengthSize) <= stream.size()) {
    uint64_t length = 0;
    for (int64_t i = 0; i < lengthSize; ++i) length = length * 256 + stream[at++];
    if (length == 0) break;
    if (length > stream.size() - at) {
      // A cut last unit: only its emulation prevention can be judged.
      units.push_back({Bytes(stream.begin() + static_cast<ptrdiff_t>(at), stream.end()), at, length});
      break;
    }
    units.push_back({Bytes(stream.begin() + static_cast<ptrdiff_t>(at), stream.begin() + static_cast<ptrdiff_t>(at + length)), at, length});
    at += length;
  }
  return units;
}

bool preventionValid(const Flavour& flavour, const hevctest::Unit& unit) {
  if (unit.stored.size() < 2) return true;
  return unescape(flavour, std::span(unit.stored).subspan(2), true, true).has_value();
}

// The scanner's units agree with the independent split, and it fails on emulation prevention
// exactly where the split unit breaks the rules.
void checkAgainstReference(const Bytes& stream, int64_t lengthSize, const Flavour& flavour, const Tracer& scan,
                           const std::string& where) {
  const auto reference = referenceUnits(stream, lengthSize);
  if (!reference) return;
  ASSERT_LE(scan.units.size(), reference->size()) << where;
  for (size_t i = 0; i < scan.units.size(); ++i) {
    const hevctest::Unit& got = scan.units[i];
    const hevctest::Unit& want = (*reference)[i];
    ASSERT_EQ(got.offset, want.offset) << where << " unit " << i;
    ASSERT_EQ(got.size, want.size) << where << " unit " << i;
    ASSERT_TRUE(std::equal(got.stored.begin(), got.stored.end(), want.stored.begin())) << where << " unit " << i;
    ASSERT_TRUE(preventionValid(flavour, want)) << where << " unit " << i;
  }
  if (!scan.failure) {
    ASSERT_EQ(scan.units.size(), reference->size()) << where;
    ASSERT_TRUE(reference->empty() || reference->back().size == reference->back().stored.size()) << where;
    return;
  }
  const std::string word = hevctest::field(*scan.failure);
  if ((word == "unescaped-RBSP" || word == "emulation-prevention") && !scan.failure->Is(flavour.incomplete)) {
    ASSERT_LT(scan.units.size(), reference->size()) << where;
    EXPECT_FALSE(preventionValid(flavour, (*reference)[scan.units.size()])) << where << " " << word;
  }
}

Bytes mutate(Bytes data, std::mt19937_64& rng) {
  std::uniform_int_distribution<int> kind(0, 7);
  const int count = std::uniform_int_distribution<int>(0, 4)(rng);
  for (int i = 0; i < count && !data.empty(); ++i) {
    const size_t at = std::uniform_int_distribution<size_t>(0, data.size() - 1)(rng);
    switch (kind(rng)) {
      case 0: data[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: data[at] = 0; break;
      case 2: data.insert(data.begin() + static_cast<ptrdiff_t>(at), {0, 0, 3}); break;
      case 3: data.insert(data.begin() + static_cast<ptrdiff_t>(at), {0, 0, 1}); break;
      case 4: data.resize(at); break;
      case 5: data.erase(data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(std::min(data.size(), at + rng() % 16))); break;
      case 6: data[at] = static_cast<uint8_t>(rng()); break;
      default: data.insert(data.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(rng() % 4)); break;
    }
  }
  return data;
}

TEST(Fuzz, ChunkingNeverChangesTheScan) {
  const uint64_t seed = envNumber("STREV_HEVC_FUZZ_SEED", 23);
  const uint64_t iterations = envNumber("STREV_HEVC_FUZZ_ITERATIONS", 300);
  std::mt19937_64 rng(seed);

  std::vector<std::vector<Bytes>> corpus{writerUnits()};
  const Bytes real = hevctest::x265Stream("320x240", 16, "yuv420p", "scenecut=0:keyint=8:min-keyint=8:ctu=32:bframes=3");
  ASSERT_FALSE(real.empty());
  corpus.push_back(hevctest::splitAnnexB(real));

  for (uint64_t i = 0; i < iterations; ++i) {
    // A window of consecutive units of one corpus stream, or random bytes.
    std::vector<Bytes> units;
    const auto& source = corpus[rng() % corpus.size()];
    const size_t first = rng() % source.size();
    const size_t n = 1 + rng() % 12;
    for (size_t k = first; k < std::min(source.size(), first + n); ++k) units.push_back(source[k]);
    if (rng() % 8 == 0) {
      Bytes noise(rng() % 200);
      for (auto& b : noise) b = static_cast<uint8_t>(rng() % 5 == 0 ? 0 : rng());
      units = {noise};
    }
    const int64_t lengthSize = static_cast<int64_t>(rng() % 5);
    Bytes stream = lengthSize == 0 ? hevctest::annexB(units) : hevctest::lengthPrefixed(units, 4);
    if (lengthSize > 0 && lengthSize < 4) stream = hevctest::lengthPrefixed(units, static_cast<int>(lengthSize));
    stream = mutate(std::move(stream), rng);
    const Flavour& flavour = rng() % 2 == 0 ? hevctest::DV() : hevctest::HDR();
    Limits3 limits{65'536, 65'536, 1'048'576};
    if (rng() % 3 == 0) limits = {static_cast<int64_t>(2 + rng() % 64), static_cast<int64_t>(2 + rng() % 64),
                                  static_cast<int64_t>(2 + rng() % 64)};

    const auto whole = trace(stream, lengthSize, flavour, limits, {});
    std::vector<size_t> cuts;
    for (size_t at = 0; at < stream.size();) {
      at += rng() % 4 == 0 ? 0 : 1 + rng() % 97;  // empty chunks too
      if (at < stream.size()) cuts.push_back(at);
      if (cuts.size() > 4 * stream.size() + 8) break;
    }
    const auto pieces = trace(stream, lengthSize, flavour, limits, cuts);
    const std::string where = "seed " + std::to_string(seed) + " iteration " + std::to_string(i);
    ASSERT_EQ(whole.events, pieces.events) << where << " stream " << hex(stream);
    checkAgainstReference(stream, lengthSize, flavour, whole, where);
  }
}

TEST(Fuzz, ParsersStayInsideTheirInput) {
  const uint64_t seed = envNumber("STREV_HEVC_FUZZ_SEED", 23);
  const uint64_t iterations = envNumber("STREV_HEVC_FUZZ_ITERATIONS", 300) * 4;
  std::mt19937_64 rng(seed + 1);
  const auto units = writerUnits();
  const Bytes spsRBSP = hevctest::rbspOf(units[1]);
  const Bytes ppsRBSP = hevctest::rbspOf(units[2]);
  const sequence sps = parseSPS(hevctest::DV(), spsRBSP).value();
  const pictureSet pps = parsePPS(hevctest::DV(), ppsRBSP).value();
  const std::vector<Bytes> seeds{hevctest::rbspOf(units[0]), spsRBSP, ppsRBSP, hevctest::rbspOf(units[4]),
                                 hevctest::rbspOf(units[5]),
                                 Bytes{0, 0, 1, 0xE0, 0, 0, 0x80, 0xFF, 16, 0x21, 0, 1, 0, 1, 0x8E, 0xFF, 0xFF}};
  size_t accepted = 0;
  for (uint64_t i = 0; i < iterations; ++i) {
    const size_t which = rng() % seeds.size();
    Bytes data = seeds[which];
    // Bit flips only: the structure stays close enough to valid to reach deep fields.
    for (int k = 0, flips = 1 + static_cast<int>(rng() % 3); k < flips && !data.empty(); ++k) {
      data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    if (rng() % 4 == 0) data.resize(rng() % (data.size() + 1));
    // An exactly sized heap copy, so a read past the end is a sanitizer error.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(data.size(), 1)]);
    std::copy(data.begin(), data.end(), exact.get());
    const std::span<const uint8_t> input(exact.get(), data.size());
    const Flavour& flavour = rng() % 2 == 0 ? hevctest::DV() : hevctest::HDR();
    bool ok = false;
    switch (which) {
      case 0: ok = parseVPS(flavour, input).has_value(); break;
      case 1: ok = parseSPS(flavour, input).has_value(); break;
      case 2: {
        auto parsed = parsePPS(flavour, input);
        ok = parsed.has_value();
        if (ok) ok = parseSlice(flavour, hevctest::rbspOf(units[4]), 1, 0, *parsed, sps).has_value();
        break;
      }
      case 3:
      case 4: ok = parseSlice(flavour, input, 1, 0, pps, sps).has_value(); break;
      default: ok = validatePESHeader(flavour, input).has_value(); break;
    }
    accepted += ok;
    (void)unescape(flavour, input, rng() % 2 == 0, rng() % 2 == 0);
    (void)validateSEI(flavour, input);
  }
  // Some mutations land in fields that take any value.
  EXPECT_GT(accepted, 0u);
}

}  // namespace fuzz_test
