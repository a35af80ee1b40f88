// Where console lines go: byte outputs, the presenter's console-log sink, and the
// process-wide default pair that new loggers pick up.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"

namespace strev::logging {

// A destination for whole lines. Implementations must accept calls from several threads
// (a logger serialises its own writes to one output, but outputs may be shared).
class Output {
 public:
  virtual ~Output() = default;
  virtual Result<void> Write(std::string_view data) = 0;
};

// Offered by an output that takes log messages itself (the terminal dashboard's log pane):
// it then receives the level label ("WARN") and the message instead of a formatted line.
class ConsoleLogSink {
 public:
  virtual ~ConsoleLogSink() = default;
  virtual void WriteConsoleLog(std::string_view label, std::string_view message) = 0;
};

// Unbuffered writers to file descriptors 1 and 2; each Write is one system call per chunk.
std::shared_ptr<Output> StandardOutput();
std::shared_ptr<Output> StandardError();

// Replaces the default console outputs (each only when given) and returns a function that
// restores the previous pair. Only loggers created afterwards use the new defaults.
std::function<void()> SetDefaultConsoleOutput(std::shared_ptr<Output> out, std::shared_ptr<Output> err);

struct ConsoleOutputs {
  std::shared_ptr<Output> out;
  std::shared_ptr<Output> err;
};
ConsoleOutputs DefaultConsoleOutput();

}  // namespace strev::logging
