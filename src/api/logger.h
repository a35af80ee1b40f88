// The logging port every component receives.
//
// Messages are formatted with fmt ("{}" where a format text of the system shows "%s" or
// "%d") before they reach the sink; `Enabled` lets a sink skip the formatting of levels it
// drops. Implementations must be safe to call from several threads.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace strev::api {

// Levels, most severe first.
enum class LogLevel { kError = 0, kWarn = 1, kInfo = 2, kDebug = 3, kTrace = 4 };

// The lower-case name of a level: "error", "warn", "info", "debug", "trace".
std::string_view LogLevelName(LogLevel level);

// Trims and lower-cases the name; "" and "info" give "info", "warn" and "warning" give
// "warn", "debug", "error" and "trace" themselves. Anything else:
// "logging: unknown level %q" quoting the input as given.
Result<std::string> ParseLogLevel(std::string_view level);
// ParseLogLevel, as a LogLevel.
Result<LogLevel> ParseLogLevelValue(std::string_view level);

class Logger {
 public:
  virtual ~Logger() = default;

  // Receives one message, already formatted.
  virtual void Log(LogLevel level, std::string_view message) = 0;
  // False when messages of this level would be dropped anyway.
  virtual bool Enabled(LogLevel) const { return true; }

  template <class... Args>
  void Tracef(fmt::format_string<Args...> format, Args&&... args) {
    Emit(LogLevel::kTrace, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Debugf(fmt::format_string<Args...> format, Args&&... args) {
    Emit(LogLevel::kDebug, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Infof(fmt::format_string<Args...> format, Args&&... args) {
    Emit(LogLevel::kInfo, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Warnf(fmt::format_string<Args...> format, Args&&... args) {
    Emit(LogLevel::kWarn, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void Errorf(fmt::format_string<Args...> format, Args&&... args) {
    Emit(LogLevel::kError, format, std::forward<Args>(args)...);
  }

 private:
  template <class... Args>
  void Emit(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
    if (!Enabled(level)) return;
    Log(level, fmt::format(format, std::forward<Args>(args)...));
  }
};

// Discards everything.
class NopLogger final : public Logger {
 public:
  void Log(LogLevel, std::string_view) override {}
  bool Enabled(LogLevel) const override { return false; }
};

// A process-wide NopLogger for callers that were given no logger.
Logger& DiscardLogger();

}  // namespace strev::api
