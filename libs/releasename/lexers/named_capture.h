// The matching step behind NamedCaptureLexer, with the index of the winning expression so
// that a lexer can go on with the expressions after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "releasename/internal/regex.h"
#include "releasename/lexer.h"

namespace strev::releasename::internal {

class NamedCapture {
 public:
  explicit NamedCapture(const std::vector<std::string>& exprs);
  // Tries the expressions from index `from` on buf[i:n]; on a match fills `out` and `which`.
  bool Match(std::string_view src, std::string_view buf, std::size_t i, std::size_t n, std::size_t from,
             NamedMatch& out, std::size_t& which) const;

 private:
  struct Expr {
    Regex re;
    std::vector<std::size_t> groups;  // indexes of the named groups, in group order
    std::vector<std::string> names;
  };
  std::vector<Expr> exprs_;
};

// Stops the program: a lexer met a group name it does not know.
[[noreturn]] void UnknownGroup(std::string_view name);

}  // namespace strev::releasename::internal
