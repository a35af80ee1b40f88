// Hand-built tag lists for the builder, and a compact view of a release.
#pragma once

#include <fmt/format.h>

#include <map>
#include <string>

#include "base/strings.h"
#include "releasename/builder.h"
#include "releasename/parser.h"
#include "releasename/taginfo/taginfo.h"

namespace strev::releasename::testing_support {

inline const taginfo::Dictionary& BuilderTable() {
  static const taginfo::Dictionary table = taginfo::All();
  return table;
}

inline const TagBuilder& TheBuilder() {
  static const std::shared_ptr<const TagBuilder> builder = NewTagBuilder().Init(BuilderTable());
  return *builder;
}

// The find function over a type's table rows.
inline const FindFunc* F(const std::string& type) {
  static std::map<std::string, FindFunc> finds;
  auto [it, inserted] = finds.try_emplace(type);
  if (inserted) it->second = taginfo::Find(BuilderTable().at(type));
  return &it->second;
}

inline Tag W(std::string text) { return NewTag(TagType::Text, nullptr, {text, text}); }
inline Tag D(std::string text) { return NewTag(TagType::Delim, nullptr, {text, text}); }
// A tag of a table type as its lexer makes it (written text twice).
inline Tag T(TagType type, std::string text) { return NewTag(type, F(ToLower(String(type))), {text, text}); }

// "<Type:canonical>" of every tag of the built release.
inline std::string Render(const Release& r) { return fmt::format("{:e}", r); }

}  // namespace strev::releasename::testing_support
