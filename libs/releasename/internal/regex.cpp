#include "releasename/internal/regex.h"

#include <re2/re2.h>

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

Regex Compile(std::string_view pattern, std::string* error) {
  auto re = std::make_shared<const re2::RE2>(Piece(pattern), Options());
  if (!re->ok()) {
    if (error != nullptr) *error = re->error();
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

int GroupCount(const re2::RE2& re) { return re.NumberOfCapturingGroups(); }

std::vector<std::string> GroupNames(const re2::RE2& re) {
  std::vector<std::string> names(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
  for (const auto& [index, name] : re.CapturingGroupNames()) names[static_cast<std::size_t>(index)] = name;
  return names;
}

bool Search(const re2::RE2& re, std::string_view text, Groups* groups) {
  if (groups == nullptr) return re.Match(Piece(text), 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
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

bool FullMatch(const re2::RE2& re, std::string_view text) {
  return re.Match(Piece(text), 0, text.size(), re2::RE2::ANCHOR_BOTH, nullptr, 0);
}

std::string ReplaceAll(const re2::RE2& re, std::string_view text,
                       const std::function<std::string(std::string_view)>& replace) {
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

std::string ReplaceAllLiteral(const re2::RE2& re, std::string_view text, std::string_view replacement) {
  return ReplaceAll(re, text, [&](std::string_view) { return std::string(replacement); });
}

}  // namespace strev::releasename::internal
