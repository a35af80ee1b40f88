// A task that runs a function at a fixed interval on its own thread.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace strev::plenk {

class Ticker {
 public:
  // Calls `tick` every `interval`, the first time one interval after the start, until tick
  // returns false or Stop is called. Ticks that fall due while `tick` runs are dropped.
  Ticker(std::chrono::milliseconds interval, std::function<bool()> tick);
  ~Ticker() { Stop(); }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Ends the task and waits until it has ended; no tick runs after Stop returns.
  void Stop();

 private:
  std::jthread thread_;
};

inline constexpr std::chrono::milliseconds kProgressInterval{200};

}  // namespace strev::plenk
