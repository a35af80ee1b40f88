#include "logging/entry.h"

#include "json/record.h"

namespace strev::logging {

STREV_JSON_RECORD(Entry,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Time, "time"),
                  STREV_JSON_FIELD(Level, "level"),
                  STREV_JSON_FIELD(Message, "message"))

EntryQueue::EntryQueue(size_t capacity) : capacity_(capacity) {}

bool EntryQueue::TryPush(const Entry& entry) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(entry);
  }
  ready_.notify_one();
  return true;
}

std::optional<Entry> EntryQueue::TryPop() {
  std::lock_guard lock(mu_);
  if (items_.empty()) return std::nullopt;
  Entry entry = std::move(items_.front());
  items_.pop_front();
  return entry;
}

Result<std::optional<Entry>> EntryQueue::Pop(const Context& ctx) {
  std::unique_lock lock(mu_);
  std::stop_token stop = ctx.StopToken();
  ready_.wait(lock, stop, [&] { return !items_.empty() || closed_; });
  if (!items_.empty()) {
    Entry entry = std::move(items_.front());
    items_.pop_front();
    return std::optional<Entry>(std::move(entry));
  }
  if (closed_) return std::optional<Entry>();
  return ctx.Err().value_or(ErrCanceled);
}

void EntryQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  ready_.notify_all();
}

size_t EntryQueue::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

bool EntryQueue::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

}  // namespace strev::logging
