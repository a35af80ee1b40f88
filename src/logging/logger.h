// The application logger.
//
// A Logger implements the logging port (api::Logger). Every message is formatted, then
// redacted, then written to up to three places: the console (errors and warnings to the
// error output, the rest to the standard output, or a presenter's console-log sink), an
// optional size-rotated file "strev.log", and an in-memory ring of the last 1,000 entries
// with live subscribers. The file level admits messages to the file and the ring; the
// console has its own threshold, which defaults to the file level. Console and file lines
// have control characters and escape sequences escaped, so text from outside cannot forge
// log lines or drive the terminal. All members are safe to call from several threads.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "logging/entry.h"
#include "logging/output.h"

namespace strev::logging {

namespace internal {
class RotatingWriter;
class LineWriter;
}  // namespace internal

// Levels, most severe first; a threshold admits a message of its own level or a more
// severe one.
using Level = api::LogLevel;

// "error", "warn", "info", "debug", "trace"; any other value reads "info".
std::string_view LevelString(Level level);
// The label written in lines: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view LevelLabel(Level level);

// Parses a level name (trimmed, any case; "" is info, "warning" is warn). Failure:
// "logging: " and the port's parse error.
Result<Level> ParseLevel(std::string_view text);

// The level a run logs at: the trimmed override when not blank, else "debug" when the
// debug flag is set, else the trimmed configured level.
std::string ResolveEffectiveLevel(std::string_view configured, std::string_view override, bool debug);

// The retained in-memory entries.
inline constexpr size_t kRingCapacity = 1000;
// Queue size of a subscriber that asks for none.
inline constexpr int kDefaultSubscriberQueue = 200;

struct Subscription {
  uint64_t ID = 0;
  std::shared_ptr<EntryQueue> Queue;
};

class OperationLogger;
struct LoggerFactory;

class Logger final : public api::Logger {
 public:
  ~Logger() override;

  // Writes at the logger's own thresholds.
  void Log(Level level, std::string_view message) override;
  // True when the file or the console threshold admits the level.
  bool Enabled(Level level) const override;
  // Whether the console threshold admits the level.
  bool ConsoleEnabled(Level level) const;
  // The file level.
  Level level() const { return level_; }

  // Replaces the output and the error output of the console, each only when given.
  void SetConsoleOutput(std::shared_ptr<Output> out, std::shared_ptr<Output> err);

  // Closes the log file, if any. Failure: "close logger: %w".
  Result<void> Close();

  // The last `n` entries, oldest first; all of them when `n` is not positive or exceeds
  // what is held.
  std::vector<Entry> Recent(int n) const;

  // A queue that receives every entry recorded from now on; `queue_size` entries at most
  // wait in it (kDefaultSubscriberQueue when not positive), further entries are dropped for
  // this subscriber. The queue is closed by Unsubscribe and when the logger goes away.
  Subscription Subscribe(int queue_size);
  // Removes the subscriber and closes its queue; an unknown id does nothing.
  void Unsubscribe(uint64_t id);

 private:
  friend class OperationLogger;
  friend struct LoggerFactory;
  Logger(Level level, std::optional<Level> console_level, const ConsoleOutputs& console);

  // Writes one message with `file_level` as the threshold of the file and the ring.
  void Write(Level level, Level file_level, std::string_view message);
  void Record(Level level, const Time& time, const std::string& message);
  Level ConsoleLevel() const { return console_level_.value_or(level_); }

  const Level level_;
  const std::optional<Level> console_level_;
  std::unique_ptr<internal::LineWriter> console_out_;
  std::unique_ptr<internal::LineWriter> console_err_;
  std::unique_ptr<internal::LineWriter> file_;      // absent when file logging is off
  std::shared_ptr<internal::RotatingWriter> closer_;

  mutable std::mutex mu_;  // guards the fields below
  uint64_t next_id_ = 0;
  std::deque<Entry> buffer_;
  std::map<uint64_t, std::shared_ptr<EntryQueue>> subs_;
  uint64_t sub_id_ = 0;
};

// A logger with the given level ("info" when blank). With file logging on, lines also go to
// LogPath(db_path), each file holding at most max_total_size_mb × 1 MiB ÷ max_files bytes,
// with up to max_files rotated copies. Failures: an unknown level; "logging: create log dir:
// %w"; "logging: max bytes per file must be greater than zero" when either size setting is
// not positive; the log file cannot be opened.
Result<std::shared_ptr<Logger>> New(std::string_view level, bool file_enabled, int max_total_size_mb, int max_files,
                                    std::string_view db_path);
// As New, with the trimmed override (when not blank) in place of the level.
Result<std::shared_ptr<Logger>> NewWithLevel(std::string_view level, bool file_enabled, int max_total_size_mb,
                                             int max_files, std::string_view db_path, std::string_view override);
// As New, with a console threshold of its own when `console_level` is not blank.
Result<std::shared_ptr<Logger>> NewWithConsoleLevel(std::string_view level, bool file_enabled, int max_total_size_mb,
                                                    int max_files, std::string_view db_path,
                                                    std::string_view console_level);

// "strev.log" in the "logs" directory beside the database of `db_path` (db::FileInSubdir: a
// blank path, ":memory:" or a "file:" source stands for the default database), creating the
// directory with mode 0700 and its missing ancestors.
Result<std::string> LogPath(std::string_view db_path);

// The message as the logger would record it: redacted with the default sensitive keys.
std::string SanitizeMessage(std::string_view text);

// A short label for a path inside the data directory: from ".strev/tmp/", ".strev/cache/"
// or ".strev/logs/" on (matched ignoring case, in slash form); nullopt elsewhere.
std::optional<std::string> DBRelativePathLabel(std::string_view path);

// Logs through a root logger at a level of its own for the file and the ring; the console
// keeps the root's threshold. Lets one workflow run log at "trace" while the root stays at
// "info".
class OperationLogger final : public api::Logger {
 public:
  // Inside this class "Logger" names the port; the root is the application logger.
  OperationLogger(std::shared_ptr<logging::Logger> root, Level level) : root_(std::move(root)), level_(level) {}

  void Log(Level level, std::string_view message) override;
  bool Enabled(Level level) const override;
  Level level() const { return level_; }
  const std::shared_ptr<logging::Logger>& root() const { return root_; }

 private:
  std::shared_ptr<logging::Logger> root_;
  Level level_;
};

// An operation logger at `level_text`, or at the root's file level when the text is empty.
// Failures: "logging: root logger is required"; ParseLevel's.
Result<std::shared_ptr<OperationLogger>> NewOperationLogger(std::shared_ptr<Logger> root, std::string_view level_text);

// A context that carries the operation logger.
Context WithOperationLogger(const Context& ctx, std::shared_ptr<OperationLogger> logger);
// The operation logger carried by the context, else `fallback` when given, else a logger
// that discards everything.
std::shared_ptr<api::Logger> FromContext(const Context& ctx, std::shared_ptr<api::Logger> fallback = nullptr);

}  // namespace strev::logging
