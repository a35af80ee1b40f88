#include "logging/logger.h"

#include <ctime>

#include <fmt/format.h>

#include "base/strings.h"
#include "logging/internal/rotating_writer.h"
#include "redaction/redaction.h"
#include "services/db/paths.h"

namespace strev::logging {

namespace internal {

// Writes whole lines to one output, one at a time, so lines never interleave.
class LineWriter {
 public:
  explicit LineWriter(std::shared_ptr<Output> out) : out_(std::move(out)) {}

  void SetOutput(std::shared_ptr<Output> out) {
    std::lock_guard lock(mu_);
    out_ = std::move(out);
  }

  // "YYYY/MM/DD HH:MM:SS LABEL: message" in local time, ending in a line feed. An output
  // that is a console-log sink receives the label and the message instead. The message is
  // escaped first in both cases. Write failures are dropped: the message still reaches the
  // other destinations.
  void WriteMessage(const Time& when, std::string_view label, std::string_view message) {
    const std::string safe = redaction::EscapeTerminalText(message);
    std::lock_guard lock(mu_);
    if (!out_) return;
    if (auto* sink = dynamic_cast<ConsoleLogSink*>(out_.get())) {
      sink->WriteConsoleLog(label, safe);
      return;
    }
    const std::time_t seconds = static_cast<std::time_t>(when.Unix());
    std::tm local{};
    localtime_r(&seconds, &local);
    std::string line = fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} {}: {}", local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, label,
                                   safe);
    if (line.back() != '\n') line += '\n';
    (void)out_->Write(line);
  }

 private:
  std::mutex mu_;  // guards out_ and serialises lines
  std::shared_ptr<Output> out_;
};

}  // namespace internal

namespace {

// Carries an operation logger in a context.
struct CarriedLogger {
  std::shared_ptr<OperationLogger> logger;
};
const ContextKey<CarriedLogger> operationLoggerKey("logging.operation-logger");

}  // namespace

std::string_view LevelString(Level level) { return api::LogLevelName(level); }

std::string_view LevelLabel(Level level) {
  switch (level) {
    case Level::kError: return "ERROR";
    case Level::kWarn: return "WARN";
    case Level::kInfo: return "INFO";
    case Level::kDebug: return "DEBUG";
    case Level::kTrace: return "TRACE";
  }
  return "INFO";
}

Result<Level> ParseLevel(std::string_view text) {
  auto normalized = api::ParseLogLevel(text);
  if (!normalized.has_value()) return Wrap(normalized.error(), "logging");
  const std::string& name = *normalized;
  if (name == "error") return Level::kError;
  if (name == "warn") return Level::kWarn;
  if (name == "info") return Level::kInfo;
  if (name == "debug") return Level::kDebug;
  if (name == "trace") return Level::kTrace;
  return Errorf("logging: unknown normalized level {}", Quote(name));
}

std::string ResolveEffectiveLevel(std::string_view configured, std::string_view override, bool debug) {
  if (!IsBlank(override)) return std::string(TrimSpace(override));
  if (debug) return "debug";
  return std::string(TrimSpace(configured));
}

struct LoggerFactory {
  static Result<std::shared_ptr<Logger>> Create(std::string_view level_text, bool file_enabled, int max_total_size_mb,
                                                int max_files, std::string_view db_path,
                                                std::string_view console_level_text) {
    const Level level = TRY(ParseLevel(level_text));
    std::optional<Level> console_level;
    if (!IsBlank(console_level_text)) console_level = TRY(ParseLevel(TrimSpace(console_level_text)));
    std::shared_ptr<Logger> logger(new Logger(level, console_level, DefaultConsoleOutput()));
    if (file_enabled) {
      auto path = LogPath(db_path);
      if (!path.has_value()) return Wrap(path.error(), "logging: create log dir");
      auto writer = TRY(internal::RotatingWriter::Open(*path, internal::MaxBytesPerFile(max_total_size_mb, max_files),
                                                       max_files));
      logger->file_ = std::make_unique<internal::LineWriter>(writer);
      logger->closer_ = std::move(writer);
    }
    return logger;
  }
};

Result<std::shared_ptr<Logger>> New(std::string_view level, bool file_enabled, int max_total_size_mb, int max_files,
                                    std::string_view db_path) {
  return NewWithLevel(level, file_enabled, max_total_size_mb, max_files, db_path, "");
}

Result<std::shared_ptr<Logger>> NewWithLevel(std::string_view level, bool file_enabled, int max_total_size_mb,
                                             int max_files, std::string_view db_path, std::string_view override) {
  const std::string_view effective = IsBlank(override) ? level : TrimSpace(override);
  return LoggerFactory::Create(effective, file_enabled, max_total_size_mb, max_files, db_path, "");
}

Result<std::shared_ptr<Logger>> NewWithConsoleLevel(std::string_view level, bool file_enabled, int max_total_size_mb,
                                                    int max_files, std::string_view db_path,
                                                    std::string_view console_level) {
  return LoggerFactory::Create(level, file_enabled, max_total_size_mb, max_files, db_path, console_level);
}

Logger::Logger(Level level, std::optional<Level> console_level, const ConsoleOutputs& console)
    : level_(level),
      console_level_(console_level),
      console_out_(std::make_unique<internal::LineWriter>(console.out)),
      console_err_(std::make_unique<internal::LineWriter>(console.err)) {}

Logger::~Logger() {
  std::lock_guard lock(mu_);
  for (auto& [id, queue] : subs_) queue->Close();
}

void Logger::Log(Level level, std::string_view message) { Write(level, level_, message); }

bool Logger::Enabled(Level level) const { return level <= level_ || level <= ConsoleLevel(); }

bool Logger::ConsoleEnabled(Level level) const { return level <= ConsoleLevel(); }

void Logger::SetConsoleOutput(std::shared_ptr<Output> out, std::shared_ptr<Output> err) {
  if (out) console_out_->SetOutput(std::move(out));
  if (err) console_err_->SetOutput(std::move(err));
}

Result<void> Logger::Close() {
  if (!closer_) return Ok();
  auto closed = closer_->Close();
  if (!closed.has_value()) return Wrap(closed.error(), "close logger");
  return Ok();
}

void Logger::Write(Level level, Level file_level, std::string_view message) {
  const bool to_file = level <= file_level;
  const bool to_console = level <= ConsoleLevel();
  if (!to_file && !to_console) return;

  const std::string redacted = redaction::RedactValue(message);
  const Time now = SystemClock().Now();
  if (to_console) {
    internal::LineWriter& console = level <= Level::kWarn ? *console_err_ : *console_out_;
    console.WriteMessage(now, LevelLabel(level), redacted);
  }
  if (to_file) {
    if (file_) file_->WriteMessage(now, LevelLabel(level), redacted);
    Record(level, now, redacted);
  }
}

void Logger::Record(Level level, const Time& time, const std::string& message) {
  std::lock_guard lock(mu_);
  Entry entry{.ID = ++next_id_, .Time = time, .Level = std::string(LevelString(level)), .Message = message};
  buffer_.push_back(entry);
  while (buffer_.size() > kRingCapacity) buffer_.pop_front();
  for (auto& [id, queue] : subs_) (void)queue->TryPush(entry);  // a full queue loses the entry
}

std::vector<Entry> Logger::Recent(int n) const {
  std::lock_guard lock(mu_);
  size_t count = buffer_.size();
  if (n > 0 && static_cast<size_t>(n) < count) count = static_cast<size_t>(n);
  return std::vector<Entry>(buffer_.end() - static_cast<std::ptrdiff_t>(count), buffer_.end());
}

Subscription Logger::Subscribe(int queue_size) {
  auto queue = std::make_shared<EntryQueue>(static_cast<size_t>(queue_size > 0 ? queue_size : kDefaultSubscriberQueue));
  std::lock_guard lock(mu_);
  const uint64_t id = ++sub_id_;
  subs_.emplace(id, queue);
  return Subscription{.ID = id, .Queue = std::move(queue)};
}

void Logger::Unsubscribe(uint64_t id) {
  std::shared_ptr<EntryQueue> queue;
  {
    std::lock_guard lock(mu_);
    auto it = subs_.find(id);
    if (it == subs_.end()) return;
    queue = std::move(it->second);
    subs_.erase(it);
  }
  queue->Close();
}

Result<std::string> LogPath(std::string_view db_path) { return db::FileInSubdir(db_path, "logs", "strev.log"); }

std::string SanitizeMessage(std::string_view text) { return redaction::RedactValue(text); }

std::optional<std::string> DBRelativePathLabel(std::string_view path) {
  std::string slashed(TrimSpace(path));
  std::string lowered = slashed;
  for (size_t i = 0; i < slashed.size(); ++i) {
    if (slashed[i] == '\\') slashed[i] = lowered[i] = '/';
    // ASCII folding is enough: no other character lower-cases to a letter of the markers,
    // and it keeps offsets equal in both forms.
    if (lowered[i] >= 'A' && lowered[i] <= 'Z') lowered[i] = static_cast<char>(lowered[i] + 32);
  }
  for (std::string_view marker : {".strev/tmp/", ".strev/cache/", ".strev/logs/"}) {
    if (lowered.starts_with(marker)) return slashed;
    const size_t at = lowered.find("/" + std::string(marker));
    if (at != std::string::npos) return slashed.substr(at + 1);
  }
  return std::nullopt;
}

void OperationLogger::Log(Level level, std::string_view message) {
  if (root_) root_->Write(level, level_, message);
}

bool OperationLogger::Enabled(Level level) const {
  return root_ && (level <= level_ || root_->ConsoleEnabled(level));
}

Result<std::shared_ptr<OperationLogger>> NewOperationLogger(std::shared_ptr<Logger> root, std::string_view level_text) {
  if (!root) return Error::New("logging: root logger is required");
  Level level = root->level();
  if (!level_text.empty()) level = TRY(ParseLevel(level_text));
  return std::make_shared<OperationLogger>(std::move(root), level);
}

Context WithOperationLogger(const Context& ctx, std::shared_ptr<OperationLogger> logger) {
  if (!logger) return ctx;
  return ctx.WithValue(operationLoggerKey, std::make_shared<const CarriedLogger>(CarriedLogger{std::move(logger)}));
}

std::shared_ptr<api::Logger> FromContext(const Context& ctx, std::shared_ptr<api::Logger> fallback) {
  if (auto carried = ctx.Value(operationLoggerKey); carried && carried->logger) return carried->logger;
  if (fallback) return fallback;
  static const std::shared_ptr<api::Logger> nop = std::make_shared<api::NopLogger>();
  return nop;
}

}  // namespace strev::logging
