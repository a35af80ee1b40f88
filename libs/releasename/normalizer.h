// Folding names into a form in which words compare: accents dropped, lower case, punctuation
// removed, runs of spaces, dots and underscores made one space.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace strev::releasename {

// A configurable text folder over Unicode characters.
struct Collapser {
  // What space-class characters become.
  char32_t Spc = U' ';
  // Lower-case every written character (simple case mapping).
  bool Lower = false;
  // Drop leading and trailing removable and space characters.
  bool Trim = false;
  // Dropped everywhere.
  std::unordered_set<char32_t> Remove;
  // Folded into Spc, runs collapsed to one.
  std::unordered_set<char32_t> Space;
  // May replace a character, given the previous written one and the next one of the input
  // (0 at either end); -1 drops it.
  std::function<char32_t(char32_t c, char32_t prev, char32_t next)> Transformer;

  // Folds `text`. Nonspacing marks are dropped. The fold stops at U+FFFD (which invalid UTF-8
  // decodes to): the result is what was folded before it.
  std::string Transform(std::string_view text) const;
  // The collapser keeps no state between calls.
  void Reset() {}
};

// NFD, the collapser below, then NFC. Used by one caller at a time.
class Normalizer {
 public:
  std::string Transform(std::string_view text) const;

 private:
  friend Normalizer NewNormalizer();
  Collapser collapser_;
};

// A collapser with Spc " ", Lower, Trim, the punctuation ` ' : ; ~ ! @ # % ^ * = + ( ) [ ] { }
// < > / ? | \ " , removed, space, tab, CR, LF, FF, "." and "_" as spaces, and the currency
// hook: a "-" after white space is dropped; "$" becomes "S" and "£" "L" next to a letter and
// are dropped elsewhere. "Café Society" becomes "cafe society", "Mon$ter" "monster".
Normalizer NewNormalizer();

// `text` through a new normaliser.
std::string MustNormalize(std::string_view text);

}  // namespace strev::releasename
