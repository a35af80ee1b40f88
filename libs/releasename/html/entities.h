// HTML character references (named and numeric), decoded as the HTML standard decodes them
// in text content.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace strev::releasename::html {

struct Entity {
  std::string_view name;  // without the "&"
  std::string_view text;  // UTF-8
};

extern const std::array<Entity, 2231> kEntities;

// The replacement text of a reference name such as "amp;" or "amp", or null.
const Entity* FindEntity(std::string_view name);

// Decodes every character reference in `text`: "&name;" (and the legacy names without the
// semicolon), "&#NNN;" and "&#xHHH;" (semicolon optional). A numeric reference to 0, to a
// surrogate or past U+10FFFF gives U+FFFD; 0x80 to 0x9F are read as Windows-1252. Text that
// is no reference stays as written.
std::string UnescapeString(std::string_view text);

}  // namespace strev::releasename::html
