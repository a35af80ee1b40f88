// Small column rules shared by the store's repositories: stored times, integer arguments and the
// rollback budget.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/time.h"
#include "services/db/repository.h"

namespace strev::db {

// A stored time; empty or unparseable text reads as the zero time.
inline Time storedTime(const std::string& text) {
  if (text.empty()) return Time();
  auto parsed = Time::ParseRFC3339(text);
  return parsed ? *parsed : Time();
}

// The time to store: the zero time becomes the current time.
inline std::string timeToStore(const Time& t) { return FormatWorkflowStateTime(t.IsZero() ? Time::Now() : t); }

// The optional time as stored, or no value.
inline std::optional<std::string> optionalTime(const std::optional<Time>& t) {
  if (!t) return std::nullopt;
  return FormatWorkflowStateTime(*t);
}

// The largest revision or generation an SQLite integer column holds.
inline constexpr uint64_t kMaxSQLiteInteger = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// How long a rollback after a failure may take, whatever the caller's context has left.
inline constexpr Duration kRollbackTimeout = std::chrono::seconds(5);

// A generation or revision as an SQLite integer argument.
inline long long sqlInt(uint64_t value) { return static_cast<long long>(value); }

// A stored generation; a negative value (never written by this store) reads as 0.
inline uint64_t storedGeneration(int64_t value) { return value < 0 ? 0 : static_cast<uint64_t>(value); }

}  // namespace strev::db
