// What the module reports about a prepared generation: the warning that its files span
// several TV seasons, and the four debug lines that summarise it every time a run returns it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_release.h"
#include "base/context.h"
#include "preparedrelease/envelope.h"

namespace strev::preparedrelease {

// Empty, or the one "multiple_source_seasons" warning naming the seasons and at most five
// files of the seasons other than the primary one.
std::vector<api::PreparationDiagnostic> sourceSeasonDiagnostics(const envelope& published);

// Four debug lines through the context's logger (else `fallback`); `cache` is "memory",
// "persisted" or "collected".
void logPreparedFacts(const Context& ctx, std::shared_ptr<api::Logger> fallback, std::string_view cache, uint64_t correction_revision,
                      const api::PreparedRelease& release);

}  // namespace strev::preparedrelease
