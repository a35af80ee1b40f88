// Shared pieces of the store's tests: temporary directories, a logger that keeps its lines,
// raw SQL helpers for building fixture databases, and child processes of this test binary.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "services/db/sql.h"

namespace strev::db::testing {

// A directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

struct LogLine {
  api::LogLevel level;
  std::string message;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

class RecordingLogger final : public api::Logger {
 public:
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.push_back({level, std::string(message)});
  }
  std::vector<LogLine> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Lines at warn and info level, in order, as "level: message".
  std::vector<std::string> Texts(api::LogLevel at_least = api::LogLevel::kInfo) const;

 private:
  mutable std::mutex mu_;
  std::vector<LogLine> lines_;
};

// A raw connection for building and inspecting fixture databases.
std::unique_ptr<Conn> OpenRaw(const std::string& path);
// Runs a script and fails the test on error.
void Script(Conn& conn, std::string_view sql);
int64_t QueryInt(Conn& conn, std::string_view sql);
std::string QueryText(Conn& conn, std::string_view sql);
// Every row of the first column.
std::vector<std::string> QueryTexts(Conn& conn, std::string_view sql);
// Column names of a table in declaration order.
std::vector<std::string> ColumnsOf(Conn& conn, std::string_view table);
// Names of the tables and of the named indexes (SQLite's own excluded).
std::set<std::string> TableNames(Conn& conn);
std::set<std::string> IndexNames(Conn& conn);

// A child process running one test of this binary (selected by filter) with extra
// environment variables. The child's standard output carries its ready signal.
class ChildProcess {
 public:
  ChildProcess(std::string_view gtest_filter, std::vector<std::pair<std::string, std::string>> env);
  ~ChildProcess();
  // Waits until the child printed `line` on a line of its own, or the timeout passed.
  bool WaitForLine(std::string_view line, std::chrono::milliseconds timeout);
  // Waits for the exit; the exit status, or -1 when killed by a signal.
  int Wait();
  void Kill();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffered_;
};

// The environment variable a child test reads, or empty when this is no child run.
std::string ChildEnv(const char* name);

}  // namespace strev::db::testing
