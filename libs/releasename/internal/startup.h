// What the parser module sets up once for the whole process.
#pragma once

namespace strev::releasename {
class TagBuilder;
}

namespace strev::releasename::internal {

struct Expr;

// "(?i)^[a-z_ ]{2,10}$": a group-like word of two to ten letters, underscores or spaces.
const Expr& PlainWordRegexp();
// The builder without a table that every parser binds to its own table.
const TagBuilder& DefaultBuilder();

}  // namespace strev::releasename::internal
