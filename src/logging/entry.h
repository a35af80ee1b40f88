// Recorded log entries and the bounded queues that carry them to live subscribers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::logging {

// One recorded message (JSON "id", "time", "level", "message").
struct Entry {
  uint64_t ID = 0;           // 1 for a logger's first entry, then one more per entry
  strev::Time Time;          // when it was recorded
  std::string Level;         // lower-case level name
  std::string Message;       // the redacted message
  friend bool operator==(const Entry&, const Entry&) = default;
};
STREV_JSON_DECLARE(Entry);

// A bounded queue of entries for one subscriber. The logger offers entries without ever
// waiting: when the queue is full the entry is lost for this subscriber only. Safe to use
// from several threads.
class EntryQueue {
 public:
  explicit EntryQueue(size_t capacity);

  // Adds the entry unless the queue is full or closed; never waits.
  bool TryPush(const Entry& entry);
  // The oldest entry, if any.
  std::optional<Entry> TryPop();
  // Waits for the oldest entry. nullopt once the queue is closed and drained; the context's
  // error when it ends first.
  Result<std::optional<Entry>> Pop(const Context& ctx);
  // No more entries will arrive; entries already queued can still be taken.
  void Close();

  size_t size() const;
  size_t capacity() const { return capacity_; }
  bool closed() const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;  // guards items_ and closed_
  std::condition_variable_any ready_;
  std::deque<Entry> items_;
  bool closed_ = false;
};

}  // namespace strev::logging
