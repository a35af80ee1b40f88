// What every step of the torrent service reads: the service's own read-only record.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "api/logger.h"
#include "torrent/registry.h"

namespace strev::torrent {

struct serviceRecord {
  std::shared_ptr<api::Logger> logger;              // fallback when the context carries none
  std::string tmpRoot;                              // trimmed; blank disables hashing and retaining
  std::shared_ptr<const TrackerRegistry> registry;  // may be null: no tracker declares a policy
};

// Runs a clean-up on every way out of a scope unless released.
template <class F>
class scopeExit {
 public:
  explicit scopeExit(F f) : f_(std::move(f)) {}
  ~scopeExit() {
    if (armed_) f_();
  }
  scopeExit(const scopeExit&) = delete;
  scopeExit& operator=(const scopeExit&) = delete;
  void release() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace strev::torrent
