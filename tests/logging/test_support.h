// Capturing outputs and temporary directories for the logging tests.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "logging/output.h"

namespace strev::logging::testing {

// Records every write as one string.
class CaptureOutput : public Output {
 public:
  Result<void> Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    writes_.emplace_back(data);
    return Ok();
  }
  std::vector<std::string> writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
};

// An output that is also a console-log sink, as the terminal dashboard's is.
class CaptureSink final : public CaptureOutput, public ConsoleLogSink {
 public:
  void WriteConsoleLog(std::string_view label, std::string_view message) override {
    std::lock_guard lock(mu_);
    logs_.emplace_back(std::string(label) + "|" + std::string(message));
  }
  std::vector<std::string> logs() const {
    std::lock_guard lock(mu_);
    return logs_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> logs_;
};

// A fresh directory under the system temp directory, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "strev-logging-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace strev::logging::testing
