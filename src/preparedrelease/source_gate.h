// Per-source serialisation of preparation runs and input resolutions.
//
// Callers for the same canonical source key hold the gate one at a time, in arrival order;
// callers for different keys never wait for each other. A waiter whose context ends leaves
// the queue without disturbing the holder, and one that is handed the gate just after its
// context ended passes it on to the next.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/result.h"

namespace strev::preparedrelease {

class SourceGates {
 public:
  // Gives the gate back; runs at most once and also from the destructor.
  class Release {
   public:
    Release() = default;
    Release(Release&& other) noexcept = default;
    Release& operator=(Release&& other) noexcept;
    ~Release();
    void operator()();

   private:
    friend class SourceGates;
    std::function<void()> release_;
  };

  // Waits for the gate of `key`. Failures: "prepared release: wait for source gate: %w" when
  // the context ends while waiting, "prepared release: acquire source gate: %w" when it ended
  // just as the gate was handed over; either way the caller has left the queue.
  Result<Release> acquire(const Context& ctx, const std::string& key);

  // How many callers hold or wait for the gate of `key` (0 when it has no gate).
  size_t waiting(const std::string& key) const;

 private:
  struct Waiter {
    bool ready = false;
  };
  using Queue = std::list<std::shared_ptr<Waiter>>;
  void remove(const std::string& key, const std::shared_ptr<Waiter>& waiter);

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::map<std::string, Queue> gates_;
};

}  // namespace strev::preparedrelease
