// The one adapter between the parser and RE2. Every expression of the parser is RE2 syntax
// matched with RE2 semantics (leftmost-first alternation, ASCII \b \d \s); a compiled
// expression is immutable and shared by any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace strev::releasename::internal {

// A compiled expression with what the matcher needs to know about its shape.
struct Expr;
using Regex = std::shared_ptr<const Expr>;

// Compiles `pattern`; on failure returns null and sets `error` when given.
Regex Compile(std::string_view pattern, std::string* error = nullptr);
// Compiles a built-in expression; a pattern that does not compile stops the program.
Regex MustCompile(std::string_view pattern);

const re2::RE2& Raw(const Expr& re);
int GroupCount(const Expr& re);
// Group names by group index (1-based); an unnamed group has an empty name.
std::vector<std::string> GroupNames(const Expr& re);

// The captures of one match. Group 0 is the whole match; a group that took no part has a
// null data pointer (an empty group that took part points into the text). Positions are
// offsets into the text that was searched.
class Groups {
 public:
  std::size_t size() const { return size_; }
  std::string_view operator[](std::size_t i) const { return at(i); }
  bool Took(std::size_t i) const { return at(i).data() != nullptr; }
  std::size_t Begin(std::size_t i) const { return static_cast<std::size_t>(at(i).data() - base_); }
  std::size_t End(std::size_t i) const { return Begin(i) + at(i).size(); }

 private:
  friend bool Search(const re2::RE2&, std::string_view, Groups*);
  std::string_view at(std::size_t i) const { return i < kInline ? inline_[i] : heap_[i - kInline]; }
  std::string_view& slot(std::size_t i) { return i < kInline ? inline_[i] : heap_[i - kInline]; }

  static constexpr std::size_t kInline = 12;
  std::array<std::string_view, kInline> inline_{};
  std::vector<std::string_view> heap_;
  std::size_t size_ = 0;
  const char* base_ = nullptr;
};

// The leftmost-first match of `re` anywhere in `text`, `text` being all the expression sees:
// "^", "$" and "\b" look only at its bounds. With `groups` null only whether it matches.
bool Search(const Expr& re, std::string_view text, Groups* groups = nullptr);
// The same for an expression compiled elsewhere.
bool Search(const re2::RE2& re, std::string_view text, Groups* groups = nullptr);
// True when `re` matches the whole of `text`.
bool FullMatch(const Expr& re, std::string_view text);

// Replaces every non-overlapping match, scanning from left to right, by `replace(match)`.
// Matches after the first see the text before them (for "\b"); an empty match directly after
// the previous match is skipped.
std::string ReplaceAll(const Expr& re, std::string_view text,
                       const std::function<std::string(std::string_view)>& replace);
// The same, each match replaced by `replacement` taken literally.
std::string ReplaceAllLiteral(const Expr& re, std::string_view text, std::string_view replacement);

}  // namespace strev::releasename::internal
