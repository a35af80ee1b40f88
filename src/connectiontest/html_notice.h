// The error-page test of connection tests: a lenient walk over an HTML document's title,
// h1 and alert elements.
#pragma once

#include <optional>
#include <string_view>

#include "base/context.h"
#include "connectiontest/connectiontest.h"

namespace strev::connectiontest {

// The first verdict found in document order, or nothing (also for an unparsable page). A
// context that ends during the walk gives nothing; the caller tests the context afterwards.
std::optional<Outcome> ClassifyHTML(const Context& ctx, std::string_view html);

}  // namespace strev::connectiontest
