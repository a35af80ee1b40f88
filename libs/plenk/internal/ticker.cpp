#include "plenk/internal/ticker.h"

#include <condition_variable>
#include <mutex>

namespace strev::plenk {

Ticker::Ticker(std::chrono::milliseconds interval, std::function<bool()> tick)
    : thread_([interval, tick = std::move(tick)](std::stop_token stop) {
        std::mutex mu;
        std::condition_variable_any cv;
        auto next = std::chrono::steady_clock::now() + interval;
        while (true) {
          {
            std::unique_lock lock(mu);
            cv.wait_until(lock, stop, next, [] { return false; });
          }
          if (stop.stop_requested()) return;
          if (!tick()) return;
          next += interval;
          const auto now = std::chrono::steady_clock::now();
          if (next <= now) next = now + interval;
        }
      }) {}

void Ticker::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace strev::plenk
