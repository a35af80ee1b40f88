#include "trackers/banned_group_patterns.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/result.h"
#include "base/strings.h"
#include "trackers/banned_groups.h"

namespace strev::trackers {
namespace {

// The parsed form of a pattern. Literal texts are sequences of one-rune literals; counted
// repetitions are rewritten into optionals and copies as they are parsed.
struct Node {
  enum class Kind { kEmptyMatch, kLiteral, kClass, kAnyChar, kConcat, kAlternate, kQuest, kStar, kPlus };
  Kind kind = Kind::kEmptyMatch;
  char32_t rune = 0;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // sorted, merged
  std::vector<Node> subs;
};

constexpr char32_t kMaxRune = 0x10FFFF;
constexpr int kMaxRepeat = 1000;

Node leaf(Node::Kind kind) { return Node{kind, 0, {}, {}}; }
Node literal(char32_t r) { return Node{Node::Kind::kLiteral, r, {}, {}}; }
Node wrap(Node::Kind kind, std::vector<Node> subs) { return Node{kind, 0, {}, std::move(subs)}; }

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

Ranges canonical(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (const auto& [lo, hi] : r) {
    if (!out.empty() && lo <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, hi);
    } else {
      out.emplace_back(lo, hi);
    }
  }
  return out;
}

Ranges complement(const Ranges& r) {
  Ranges out;
  char32_t next = 0;
  for (const auto& [lo, hi] : canonical(r)) {
    if (lo > next) out.emplace_back(next, lo - 1);
    next = hi + 1;
  }
  if (next <= kMaxRune) out.emplace_back(next, kMaxRune);
  return out;
}

// ASCII letters of the ranges in the other case as well.
Ranges folded(const Ranges& r) {
  Ranges out = r;
  for (const auto& [lo, hi] : r) {
    for (char32_t c = std::max<char32_t>(lo, 'A'); c <= std::min<char32_t>(hi, 'Z'); ++c) out.emplace_back(c + 32, c + 32);
    for (char32_t c = std::max<char32_t>(lo, 'a'); c <= std::min<char32_t>(hi, 'z'); ++c) out.emplace_back(c - 32, c - 32);
  }
  return canonical(out);
}

const Ranges kDigit = {{'0', '9'}};
const Ranges kSpace = {{'\t', '\n'}, {'\f', '\r'}, {' ', ' '}};
const Ranges kWord = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};

class Parser {
 public:
  explicit Parser(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      auto d = DecodeRune(text.substr(i));
      runes_.push_back(d.rune);
      i += d.size > 0 ? d.size : 1;
    }
  }

  Result<Node> Parse() {
    Node n = TRY(alternation());
    if (pos_ < runes_.size()) return Error::New("unexpected )");
    return n;
  }

 private:
  bool more() const { return pos_ < runes_.size(); }
  char32_t peek(size_t ahead = 0) const { return pos_ + ahead < runes_.size() ? runes_[pos_ + ahead] : 0; }

  Result<Node> alternation() {
    std::vector<Node> alts;
    alts.push_back(TRY(concatenation()));
    while (more() && peek() == '|') {
      ++pos_;
      alts.push_back(TRY(concatenation()));
    }
    if (alts.size() == 1) return std::move(alts.front());
    return wrap(Node::Kind::kAlternate, std::move(alts));
  }

  Result<Node> concatenation() {
    std::vector<Node> items;
    while (more() && peek() != '|' && peek() != ')') {
      if (auto q = TRY(quantifier())) {
        if (items.empty() || lastWasRepeat_) return Error::New("bad repetition operator");
        items.back() = TRY(repeat(std::move(items.back()), q->first, q->second));
        lastWasRepeat_ = true;
        continue;
      }
      lastWasRepeat_ = false;
      auto atoms = TRY(atom());
      for (auto& a : atoms) items.push_back(std::move(a));
    }
    lastWasRepeat_ = false;
    if (items.empty()) return leaf(Node::Kind::kEmptyMatch);
    if (items.size() == 1) return std::move(items.front());
    return wrap(Node::Kind::kConcat, std::move(items));
  }

  // A repetition operator at the position, consumed with its lazy "?"; nothing when there is
  // none ("{" that does not open a valid count is a literal).
  Result<std::optional<std::pair<int, int>>> quantifier() {
    std::optional<std::pair<int, int>> q;
    const char32_t c = peek();
    if (c == '*') {
      q = std::pair{0, -1};
      ++pos_;
    } else if (c == '+') {
      q = std::pair{1, -1};
      ++pos_;
    } else if (c == '?') {
      q = std::pair{0, 1};
      ++pos_;
    } else if (c == '{') {
      size_t p = pos_ + 1;
      auto number = [&](int& out) {
        size_t start = p;
        long v = 0;
        while (p < runes_.size() && runes_[p] >= '0' && runes_[p] <= '9') {
          v = std::min<long>(v * 10 + (runes_[p] - '0'), 100000);
          ++p;
        }
        out = static_cast<int>(v);
        return p > start;
      };
      int lo = 0, hi = 0;
      if (!number(lo)) return std::optional<std::pair<int, int>>{};
      if (p < runes_.size() && runes_[p] == '}') {
        hi = lo;
      } else if (p < runes_.size() && runes_[p] == ',') {
        ++p;
        if (p < runes_.size() && runes_[p] == '}') {
          hi = -1;
        } else if (!number(hi) || p >= runes_.size() || runes_[p] != '}') {
          return std::optional<std::pair<int, int>>{};
        }
      } else {
        return std::optional<std::pair<int, int>>{};
      }
      pos_ = p + 1;
      if (lo > kMaxRepeat || hi > kMaxRepeat || (hi >= 0 && hi < lo)) return Error::New("bad repetition operator");
      q = std::pair{lo, hi};
    }
    if (q && more() && peek() == '?') ++pos_;  // lazy: same texts
    return q;
  }

  static bool isEmptyMatch(const Node& n) { return n.kind == Node::Kind::kEmptyMatch; }

  // Counted repetitions become copies and nested optionals; x{n,} keeps an unbounded plus.
  Result<Node> repeat(Node x, int lo, int hi) {
    if (isEmptyMatch(x)) return x;
    if (hi < 0) {
      if (lo == 0) return wrap(Node::Kind::kStar, {std::move(x)});
      if (lo == 1) return wrap(Node::Kind::kPlus, {std::move(x)});
      std::vector<Node> parts(static_cast<size_t>(lo - 1), x);
      parts.push_back(wrap(Node::Kind::kPlus, {std::move(x)}));
      return wrap(Node::Kind::kConcat, std::move(parts));
    }
    if (hi == 0) return leaf(Node::Kind::kEmptyMatch);
    if (lo == 1 && hi == 1) return x;
    std::optional<Node> tail;
    for (int i = hi - lo; i > 0; --i) {
      std::vector<Node> inner{x};
      if (tail) inner.push_back(std::move(*tail));
      Node body = inner.size() == 1 ? std::move(inner.front()) : wrap(Node::Kind::kConcat, std::move(inner));
      tail = wrap(Node::Kind::kQuest, {std::move(body)});
    }
    std::vector<Node> parts(static_cast<size_t>(lo), x);
    if (tail) parts.push_back(std::move(*tail));
    if (parts.size() == 1) return std::move(parts.front());
    return wrap(Node::Kind::kConcat, std::move(parts));
  }

  Node classNode(Ranges r) {
    r = canonical(std::move(r));
    if (foldCase_) r = folded(r);
    return Node{Node::Kind::kClass, 0, std::move(r), {}};
  }

  Result<std::vector<Node>> atom() {
    const char32_t c = peek();
    ++pos_;
    switch (c) {
      case '(':
        return group();
      case '.':
        return std::vector<Node>{leaf(Node::Kind::kAnyChar)};
      case '^':
      case '$':
        return std::vector<Node>{leaf(Node::Kind::kEmptyMatch)};
      case '[':
        return std::vector<Node>{TRY(characterClass())};
      case '\\':
        return escape();
      case '*':
      case '+':
      case '?':
        return Error::New("missing argument to repetition operator");
      default:
        return std::vector<Node>{literal(c)};
    }
  }

  Result<std::vector<Node>> group() {
    const bool savedFold = foldCase_;
    if (peek() == '?') {
      ++pos_;
      if (peek() == 'P' && peek(1) == '<') ++pos_;
      if (peek() == '<') {  // named group
        ++pos_;
        while (more() && peek() != '>') ++pos_;
        if (!more()) return Error::New("invalid named capture group");
        ++pos_;
      } else {
        bool negate = false;
        for (;;) {
          if (!more()) return Error::New("missing closing )");
          const char32_t f = peek();
          ++pos_;
          if (f == 'i') {
            foldCase_ = !negate;
          } else if (f == 'm' || f == 's' || f == 'U') {
          } else if (f == '-' && !negate) {
            negate = true;
          } else if (f == ')') {
            return std::vector<Node>{};  // flags for the rest of the enclosing group
          } else if (f == ':') {
            break;
          } else {
            return Error::New("invalid or unsupported Perl syntax");
          }
        }
      }
    }
    Node inner = TRY(alternation());
    if (!more() || peek() != ')') return Error::New("missing closing )");
    ++pos_;
    foldCase_ = savedFold;
    return std::vector<Node>{std::move(inner)};
  }

  Result<char32_t> hexEscape() {
    auto hexValue = [](char32_t d) -> int {
      if (d >= '0' && d <= '9') return static_cast<int>(d - '0');
      if (d >= 'a' && d <= 'f') return static_cast<int>(d - 'a' + 10);
      if (d >= 'A' && d <= 'F') return static_cast<int>(d - 'A' + 10);
      return -1;
    };
    char32_t v = 0;
    if (peek() == '{') {
      ++pos_;
      int digits = 0;
      while (more() && peek() != '}') {
        const int h = hexValue(peek());
        if (h < 0 || ++digits > 8) return Error::New("invalid escape sequence");
        v = v * 16 + static_cast<char32_t>(h);
        ++pos_;
      }
      if (!more() || digits == 0 || v > kMaxRune) return Error::New("invalid escape sequence");
      ++pos_;
      return v;
    }
    for (int i = 0; i < 2; ++i) {
      const int h = hexValue(peek());
      if (h < 0) return Error::New("invalid escape sequence");
      v = v * 16 + static_cast<char32_t>(h);
      ++pos_;
    }
    return v;
  }

  // The ranges of a class escape (\d, \s, \w, \p...), or nothing for another escape.
  Result<std::optional<Ranges>> classEscape(char32_t e) {
    switch (e) {
      case 'd': return std::optional<Ranges>(kDigit);
      case 'D': return std::optional<Ranges>(complement(kDigit));
      case 's': return std::optional<Ranges>(kSpace);
      case 'S': return std::optional<Ranges>(complement(kSpace));
      case 'w': return std::optional<Ranges>(kWord);
      case 'W': return std::optional<Ranges>(complement(kWord));
      case 'p':
      case 'P': {
        // Unicode classes are far wider than any expansion allows; their exact members do
        // not matter, only that the pattern parses.
        if (peek() == '{') {
          while (more() && peek() != '}') ++pos_;
          if (!more()) return Error::New("invalid character class range");
          ++pos_;
        } else if (more()) {
          ++pos_;
        } else {
          return Error::New("invalid character class range");
        }
        return std::optional<Ranges>(Ranges{{0, kMaxRune}});
      }
      default:
        return std::optional<Ranges>{};
    }
  }

  // A single-rune escape after the backslash: control letters, hex, octal and punctuation.
  Result<char32_t> runeEscape(char32_t e) {
    switch (e) {
      case 'n': return U'\n';
      case 't': return U'\t';
      case 'r': return U'\r';
      case 'f': return U'\f';
      case 'v': return U'\v';
      case 'a': return U'\a';
      case 'x': return hexEscape();
      case '0': {
        char32_t v = 0;
        for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i, ++pos_) v = v * 8 + (peek() - '0');
        return v;
      }
      default:
        break;
    }
    if (e < 0x80 && !((e >= '0' && e <= '9') || (e >= 'A' && e <= 'Z') || (e >= 'a' && e <= 'z') || e == '_')) {
      return e;  // escaped punctuation stands for itself
    }
    return Error::New("invalid escape sequence");
  }

  Result<std::vector<Node>> escape() {
    if (!more()) return Error::New("trailing \\");
    const char32_t e = peek();
    ++pos_;
    switch (e) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
        return std::vector<Node>{leaf(Node::Kind::kEmptyMatch)};
      case 'C':
        return std::vector<Node>{leaf(Node::Kind::kAnyChar)};
      case 'Q': {
        std::vector<Node> out;
        while (more() && !(peek() == '\\' && peek(1) == 'E')) {
          out.push_back(literal(peek()));
          ++pos_;
        }
        if (more()) pos_ += 2;
        return out;
      }
      default:
        break;
    }
    if (auto cls = TRY(classEscape(e))) return std::vector<Node>{classNode(std::move(*cls))};
    return std::vector<Node>{literal(TRY(runeEscape(e)))};
  }

  Result<Node> characterClass() {
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++pos_;
    }
    Ranges ranges;
    bool first = true;
    for (;;) {
      if (!more()) return Error::New("missing closing ]");
      char32_t c = peek();
      if (c == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      if (c == '[' && peek(1) == ':') {
        size_t end = pos_ + 2;
        while (end + 1 < runes_.size() && !(runes_[end] == ':' && runes_[end + 1] == ']')) ++end;
        if (end + 1 < runes_.size()) {
          std::string name;
          for (size_t i = pos_ + 2; i < end; ++i) AppendRune(name, runes_[i]);
          const bool neg = !name.empty() && name.front() == '^';
          if (neg) name.erase(name.begin());
          Ranges r;
          if (name == "digit") r = kDigit;
          else if (name == "space") r = {{'\t', '\r'}, {' ', ' '}};
          else if (name == "word") r = kWord;
          else if (name == "alpha") r = {{'A', 'Z'}, {'a', 'z'}};
          else if (name == "alnum") r = {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
          else if (name == "upper") r = {{'A', 'Z'}};
          else if (name == "lower") r = {{'a', 'z'}};
          else if (name == "xdigit") r = {{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
          else if (name == "punct") r = {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}};
          else if (name == "blank") r = {{'\t', '\t'}, {' ', ' '}};
          else if (name == "cntrl") r = {{0, 0x1f}, {0x7f, 0x7f}};
          else if (name == "graph") r = {{'!', '~'}};
          else if (name == "print") r = {{' ', '~'}};
          else if (name == "ascii") r = {{0, 0x7f}};
          else return Error::New("invalid character class range");
          if (neg) r = complement(r);
          ranges.insert(ranges.end(), r.begin(), r.end());
          pos_ = end + 2;
          continue;
        }
      }
      ++pos_;
      char32_t lo = c;
      if (c == '\\') {
        if (!more()) return Error::New("missing closing ]");
        const char32_t e = peek();
        ++pos_;
        if (auto cls = TRY(classEscape(e))) {
          ranges.insert(ranges.end(), cls->begin(), cls->end());
          continue;
        }
        lo = TRY(runeEscape(e));
      }
      char32_t hi = lo;
      if (peek() == '-' && peek(1) != ']' && pos_ + 1 < runes_.size()) {
        pos_ += 1;
        hi = peek();
        ++pos_;
        if (hi == '\\') {
          if (!more()) return Error::New("missing closing ]");
          const char32_t e = peek();
          ++pos_;
          hi = TRY(runeEscape(e));
        }
        if (hi < lo) return Error::New("invalid character class range");
      }
      ranges.emplace_back(lo, hi);
    }
    Ranges r = canonical(std::move(ranges));
    if (foldCase_) r = folded(r);
    if (negated) r = complement(r);  // a negated class may match a line break
    return Node{Node::Kind::kClass, 0, std::move(r), {}};
  }

  std::vector<char32_t> runes_;
  size_t pos_ = 0;
  bool foldCase_ = false;
  bool lastWasRepeat_ = false;
};

// The texts a node matches; nothing when the node is unbounded or passes the limits.
std::optional<std::vector<std::string>> expand(const Node& n) {
  using Strings = std::vector<std::string>;
  switch (n.kind) {
    case Node::Kind::kEmptyMatch:
      return Strings{""};
    case Node::Kind::kLiteral: {
      std::string s;
      AppendRune(s, n.rune);
      return Strings{s};
    }
    case Node::Kind::kAnyChar:
      return Strings{"."};
    case Node::Kind::kClass: {
      Strings out;
      for (const auto& [lo, hi] : n.ranges) {
        if (hi - lo > kMaxPatternRangeSpan) return std::nullopt;
        for (char32_t c = lo; c <= hi; ++c) {
          if (out.size() >= kMaxPatternExpansion) return std::nullopt;
          std::string s;
          AppendRune(s, c);
          out.push_back(std::move(s));
        }
      }
      return out;
    }
    case Node::Kind::kQuest: {
      if (n.subs.front().kind == Node::Kind::kEmptyMatch) return Strings{""};
      auto inner = expand(n.subs.front());
      if (!inner) return std::nullopt;
      Strings out{""};
      out.insert(out.end(), inner->begin(), inner->end());
      return out;
    }
    case Node::Kind::kConcat: {
      Strings current{""};
      for (const auto& part : n.subs) {
        auto strings = expand(part);
        if (!strings) return std::nullopt;
        if (current.size() * strings->size() > kMaxPatternExpansion) return std::nullopt;
        Strings next;
        next.reserve(current.size() * strings->size());
        for (const auto& a : current) {
          for (const auto& b : *strings) next.push_back(a + b);
        }
        current = std::move(next);
      }
      return current;
    }
    case Node::Kind::kAlternate: {
      Strings out;
      for (const auto& alt : n.subs) {
        auto strings = expand(alt);
        if (!strings || out.size() + strings->size() > kMaxPatternExpansion) return std::nullopt;
        out.insert(out.end(), strings->begin(), strings->end());
      }
      return out;
    }
    case Node::Kind::kStar:
    case Node::Kind::kPlus:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> expandTRaSHReleaseGroupPattern(std::string_view pattern) {
  auto tree = Parser(pattern).Parse();
  if (!tree) return std::nullopt;
  auto strings = expand(*tree);
  if (!strings) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& s : *strings) {
    std::string_view t = TrimSpace(s);
    if (!t.empty()) out.emplace_back(t);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string stripTRaSHReleaseGroupPattern(std::string_view pattern) {
  std::string text(TrimSpace(pattern));
  for (size_t at; (at = text.find("\\b")) != std::string::npos;) text.erase(at, 2);
  std::erase_if(text, [](char c) { return std::string_view("\\^$()[]|").find(c) != std::string_view::npos; });
  std::vector<std::string> pieces;
  for (auto piece : Fields(text)) pieces.emplace_back(piece);
  return Join(pieces, " ");
}

std::vector<std::string> trashGuideReleaseGroupNames(std::string_view pattern) {
  std::string_view p = TrimSpace(pattern);
  if (p.empty()) return {};
  if (auto expanded = expandTRaSHReleaseGroupPattern(p)) return normalizedBannedGroupList(*expanded);
  std::string stripped = stripTRaSHReleaseGroupPattern(p);
  if (stripped.empty()) return {};
  return {stripped};
}

}  // namespace strev::trackers
