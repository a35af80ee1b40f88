// A logger that keeps every line with its level, for tests that assert on log lines.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/logger.h"

namespace torrentclient_test_support {

class RecordingLogger final : public strev::api::Logger {
 public:
  void Log(strev::api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(level, std::string(message));
  }
  // Lines of that level containing `part`.
  int Count(strev::api::LogLevel level, std::string_view part) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& [l, text] : lines_) n += l == level && text.find(part) != std::string::npos;
    return n;
  }
  bool Has(std::string_view part) const {
    std::lock_guard lock(mu_);
    for (const auto& [l, text] : lines_) {
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;  // guards lines_
  std::vector<std::pair<strev::api::LogLevel, std::string>> lines_;
};

}  // namespace torrentclient_test_support
