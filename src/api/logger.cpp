#include "api/logger.h"

#include "base/strings.h"

namespace strev::api {

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return "error";
    case LogLevel::kWarn: return "warn";
    case LogLevel::kInfo: return "info";
    case LogLevel::kDebug: return "debug";
    case LogLevel::kTrace: return "trace";
  }
  return "info";
}

Result<std::string> ParseLogLevel(std::string_view level) {
  const std::string name = ToLower(TrimSpace(level));
  if (name.empty() || name == "info") return std::string("info");
  if (name == "warn" || name == "warning") return std::string("warn");
  if (name == "debug" || name == "error" || name == "trace") return name;
  return Errorf("logging: unknown level {}", Quote(level));
}

Result<LogLevel> ParseLogLevelValue(std::string_view level) {
  const std::string name = TRY(ParseLogLevel(level));
  if (name == "error") return LogLevel::kError;
  if (name == "warn") return LogLevel::kWarn;
  if (name == "debug") return LogLevel::kDebug;
  if (name == "trace") return LogLevel::kTrace;
  return LogLevel::kInfo;
}

Logger& DiscardLogger() {
  static NopLogger logger;
  return logger;
}

}  // namespace strev::api
