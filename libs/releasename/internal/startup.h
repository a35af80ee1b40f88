// What the parser module sets up once for the whole process.
#pragma once

namespace re2 {
class RE2;
}

namespace strev::releasename {
class TagBuilder;
}

namespace strev::releasename::internal {

// "(?i)^[a-z_ ]{2,10}$": a group-like word of two to ten letters, underscores or spaces.
const re2::RE2& PlainWordRegexp();
// The builder without a table that every parser binds to its own table.
const TagBuilder& DefaultBuilder();

}  // namespace strev::releasename::internal
