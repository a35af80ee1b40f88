// A start line for child processes that must act at the same moment: the parent holds an
// exclusive lock on a file; each child, once ready, waits for a shared lock on it, so all of
// them go as soon as the parent opens the gate.
#pragma once

#include <string>

namespace strev::db::testing {

class ProcessGate {
 public:
  // The parent's side: creates `path` and holds it closed.
  explicit ProcessGate(std::string path);
  ~ProcessGate();
  ProcessGate(const ProcessGate&) = delete;
  ProcessGate& operator=(const ProcessGate&) = delete;
  const std::string& path() const { return path_; }
  void Open();

  // The child's side: blocks until the gate at `path` is open.
  static void WaitOpen(const std::string& path);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace strev::db::testing
