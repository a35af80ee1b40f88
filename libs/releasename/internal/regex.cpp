#include "releasename/internal/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "releasename/internal/fatal.h"

namespace strev::releasename::internal {

namespace {

re2::RE2::Options Options() {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return options;
}

re2::StringPiece Piece(std::string_view text) { return re2::StringPiece(text.data(), text.size()); }

std::string_view View(const re2::StringPiece& piece) { return std::string_view(piece.data(), piece.size()); }

}  // namespace

// Matching through RE2's DFA takes a shared lock on the expression's DFA cache for every
// search, which threads sharing one parser contend on. When a search asks for submatches, RE2
// runs a small expression's backtracking or one-pass matcher directly, without the DFA and its
// lock, so every search here asks at least for the bounds of the whole match.
struct Expr {
  explicit Expr(std::string_view pattern) : re(Piece(pattern), Options()) {}
  re2::RE2 re;
};

Regex Compile(std::string_view pattern, std::string* error) {
  auto re = std::make_shared<const Expr>(pattern);
  if (!re->re.ok()) {
    if (error != nullptr) *error = re->re.error();
    return nullptr;
  }
  return re;
}

Regex MustCompile(std::string_view pattern) {
  std::string error;
  Regex re = Compile(pattern, &error);
  if (re == nullptr) Fatal("invalid expression " + Quote(pattern) + ": " + error);
  return re;
}

const re2::RE2& Raw(const Expr& re) { return re.re; }

int GroupCount(const Expr& re) { return re.re.NumberOfCapturingGroups(); }

std::vector<std::string> GroupNames(const Expr& re) {
  std::vector<std::string> names(static_cast<std::size_t>(re.re.NumberOfCapturingGroups()) + 1);
  for (const auto& [index, name] : re.re.CapturingGroupNames()) names[static_cast<std::size_t>(index)] = name;
  return names;
}

bool Search(const Expr& re, std::string_view text, Groups* groups) { return Search(re.re, text, groups); }

bool Search(const re2::RE2& re, std::string_view text, Groups* groups) {
  if (groups == nullptr) {
    Groups whole;
    return Search(re, text, &whole);
  }
  const std::size_t count = static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1;
  std::array<re2::StringPiece, Groups::kInline> inlinePieces;
  std::vector<re2::StringPiece> heapPieces;
  re2::StringPiece* pieces = inlinePieces.data();
  if (count > Groups::kInline) {
    heapPieces.resize(count);
    pieces = heapPieces.data();
  }
  if (!re.Match(Piece(text), 0, text.size(), re2::RE2::UNANCHORED, pieces, static_cast<int>(count))) return false;
  groups->size_ = count;
  groups->base_ = text.data();
  if (count > Groups::kInline) groups->heap_.resize(count - Groups::kInline);
  for (std::size_t i = 0; i < count; ++i) groups->slot(i) = View(pieces[i]);
  return true;
}

bool FullMatch(const Expr& re, std::string_view text) {
  std::array<re2::StringPiece, 2> pieces;
  const int count = std::min(re.re.NumberOfCapturingGroups() + 1, 2);
  return re.re.Match(Piece(text), 0, text.size(), re2::RE2::ANCHOR_BOTH, pieces.data(), count);
}

std::string ReplaceAll(const Expr& expr, std::string_view text,
                       const std::function<std::string(std::string_view)>& replace) {
  const re2::RE2& re = expr.re;
  std::string out;
  std::size_t copied = 0;  // text before this is in out
  std::size_t pos = 0;     // where the next search starts
  std::size_t lastEnd = std::string_view::npos;
  re2::StringPiece match;
  while (pos <= text.size()) {
    if (!re.Match(Piece(text), pos, text.size(), re2::RE2::UNANCHORED, &match, 1)) break;
    const std::size_t begin = static_cast<std::size_t>(match.data() - text.data());
    const std::size_t end = begin + match.size();
    if (!(match.empty() && begin == lastEnd)) {
      out.append(text.substr(copied, begin - copied));
      out.append(replace(View(match)));
      copied = end;
      lastEnd = end;
    }
    if (end > pos) {
      pos = end;
    } else {
      // An empty match: step over one character so the scan moves on.
      const DecodedRune rune = DecodeRune(text.substr(pos));
      pos += rune.size > 0 ? static_cast<std::size_t>(rune.size) : 1;
    }
  }
  out.append(text.substr(copied));
  return out;
}

std::string ReplaceAllLiteral(const Expr& re, std::string_view text, std::string_view replacement) {
  return ReplaceAll(re, text, [&](std::string_view) { return std::string(replacement); });
}

}  // namespace strev::releasename::internal
