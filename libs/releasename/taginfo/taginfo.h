// The tag table: the words of release names ("1080p", "WEB-DL", "DTS-HD.MA", a platform, a
// release group ...) with their canonical text, title, surface pattern and release type.
//
// The table is CSV with the header Type, Tag, Title, Regexp, Other, ReleaseType,
// TypeExclusive. Loading gives a dictionary from the lower-case tag-type name to the type's
// entries in row order; the order matters, since lexers try the entries in it and `Find`
// returns the first that matches. Dictionaries and entries are immutable after loading and
// may be shared by any number of threads.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace strev::releasename::internal {
struct Expr;
}

namespace strev::releasename::taginfo {

// One row of the table. Built only by `New`; read-only afterwards.
class Taginfo {
 public:
  // The canonical text; may hold "$1", "$2" ... placeholders that normalisation fills from
  // the capture groups of the type's whole alternation.
  const std::string& Tag() const { return tag_; }
  // The human-readable title; the tag when the row leaves it empty.
  const std::string& Title() const { return title_; }
  // The Regexp column as written (may be empty).
  const std::string& Regexp() const { return regexp_; }
  const std::string& Other() const { return other_; }
  // The release type the tag points to (0 for none); see `RegisterType`.
  int Type() const { return type_; }
  // The tag is exclusive to its release type.
  bool Excl() const { return excl_; }
  // The text lexers put into their alternations: the pattern, or the tag quoted literally
  // ("\Q" + tag + "\E") when the row has none.
  std::string RE() const;
  // True when the row's pattern matches the whole text, ignoring letter case except inside
  // "(?-i:" spans.
  bool Match(std::string_view text) const;

 private:
  friend Result<std::shared_ptr<const Taginfo>> New(const std::vector<std::string>& fields);
  Taginfo() = default;
  std::string tag_, title_, regexp_, other_;
  int type_ = 0;
  bool excl_ = false;
  std::shared_ptr<const releasename::internal::Expr> re_;
};

using Entry = std::shared_ptr<const Taginfo>;
using Entries = std::vector<Entry>;
// Lower-case tag-type name ("audio", "source" ...) to its entries in row order.
using Dictionary = std::map<std::string, Entries, std::less<>>;

// Builds one entry from exactly six fields: Tag, Title, Regexp, Other, ReleaseType,
// TypeExclusive. The release type must be a registered word ("" for none); only "1" marks
// an exclusive tag.
Result<Entry> New(const std::vector<std::string>& fields);

// Reads a whole table. Errors: "empty csv", the header errors, the CSV reader's errors, and
// row errors prefixed with the row's number among the data records ("line %d: ...").
Result<Dictionary> Load(std::istream& in);
Result<Dictionary> LoadBytes(std::string_view bytes);
// The table built into the program.
Result<Dictionary> LoadAll();
// The built-in table with each extra dictionary's lists appended to the same keys, in
// argument order. Every call loads and compiles the table anew. A built-in table that does
// not load is a fault of the build and stops the program.
Dictionary All(const std::vector<Dictionary>& extra = {});

// Adds a release-type word to the registry that ReleaseType values are looked up in. The
// parser's release types (the empty word and "app" ... "series") are registered before any
// table can be loaded.
void RegisterType(std::string name, int value);

// Looks up the entry of a text: the first of its entries whose `Match` succeeds. A default
// FindFunc (or one over no entries) finds nothing. Copies share the entry list.
class FindFunc {
 public:
  FindFunc() = default;
  const Taginfo* operator()(std::string_view text) const;
  const Entries& entries() const;

 private:
  friend FindFunc Find(Entries entries);
  std::shared_ptr<const Entries> entries_;
};

FindFunc Find(Entries entries);

}  // namespace strev::releasename::taginfo
