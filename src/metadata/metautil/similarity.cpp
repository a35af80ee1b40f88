#include "metadata/metautil/similarity.h"

#include <vector>

#include "base/strings.h"

namespace strev::metautil {
namespace {

std::vector<char32_t> Characters(std::string_view text) {
  std::vector<char32_t> out;
  while (!text.empty() && out.size() < kMaxSimilarityCharacters) {
    const DecodedRune r = DecodeRune(text);
    out.push_back(r.rune);
    text.remove_prefix(static_cast<size_t>(r.size));
  }
  return out;
}

struct Span {
  size_t a_lo, a_hi, b_lo, b_hi;
};

struct Block {
  size_t a, b, length;
};

// The longest common block of a[a_lo, a_hi) and b[b_lo, b_hi). Scanning a, then b, in
// increasing order and keeping only a strictly longer block makes the earliest end in a, then
// in b, win a tie. Two rows of counters stand for the whole table: row p + 1 needs only row p.
Block longestCommonSubstring(const std::vector<char32_t>& a, const std::vector<char32_t>& b, const Span& s,
                             std::vector<size_t>& prev, std::vector<size_t>& cur) {
  const size_t width = s.b_hi - s.b_lo + 1;
  prev.assign(width, 0);
  cur.assign(width, 0);
  Block best{0, 0, 0};
  for (size_t p = s.a_lo; p < s.a_hi; ++p) {
    for (size_t q = s.b_lo; q < s.b_hi; ++q) {
      const size_t col = q - s.b_lo + 1;
      cur[col] = a[p] == b[q] ? prev[col - 1] + 1 : 0;
      if (cur[col] > best.length) best = Block{p + 1 - cur[col], q + 1 - cur[col], cur[col]};
    }
    std::swap(prev, cur);
  }
  return best;
}

// The matching characters: the longest common block, then the same for the parts left and
// right of it. The parts are kept on a work list rather than the call stack.
size_t matchCount(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  size_t matches = 0;
  std::vector<size_t> prev, cur;
  std::vector<Span> work{{0, a.size(), 0, b.size()}};
  while (!work.empty()) {
    const Span s = work.back();
    work.pop_back();
    if (s.a_lo >= s.a_hi || s.b_lo >= s.b_hi) continue;
    const Block block = longestCommonSubstring(a, b, s, prev, cur);
    if (block.length == 0) continue;
    matches += block.length;
    work.push_back({s.a_lo, block.a, s.b_lo, block.b});
    work.push_back({block.a + block.length, s.a_hi, block.b + block.length, s.b_hi});
  }
  return matches;
}

}  // namespace

double SimilarityRatio(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return 0;
  const std::vector<char32_t> ca = Characters(a);
  const std::vector<char32_t> cb = Characters(b);
  const size_t matches = matchCount(ca, cb);
  if (matches == 0) return 0;
  return 2.0 * static_cast<double>(matches) / static_cast<double>(ca.size() + cb.size());
}

}  // namespace strev::metautil
