#include "logging/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "base/error.h"

namespace strev::logging {
namespace {

class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}

  Result<void> Write(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Errorf("write fd {}: {}", fd_, std::strerror(errno));
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return Ok();
  }

 private:
  int fd_;
};

struct Defaults {
  std::shared_mutex mu;
  ConsoleOutputs outputs{StandardOutput(), StandardError()};
};

Defaults& GetDefaults() {
  static Defaults* defaults = new Defaults();  // never destroyed: loggers may log during exit
  return *defaults;
}

}  // namespace

std::shared_ptr<Output> StandardOutput() {
  static const std::shared_ptr<Output> out = std::make_shared<FdOutput>(STDOUT_FILENO);
  return out;
}

std::shared_ptr<Output> StandardError() {
  static const std::shared_ptr<Output> err = std::make_shared<FdOutput>(STDERR_FILENO);
  return err;
}

std::function<void()> SetDefaultConsoleOutput(std::shared_ptr<Output> out, std::shared_ptr<Output> err) {
  Defaults& d = GetDefaults();
  std::unique_lock lock(d.mu);
  ConsoleOutputs previous = d.outputs;
  if (out) d.outputs.out = std::move(out);
  if (err) d.outputs.err = std::move(err);
  return [previous] {
    Defaults& defaults = GetDefaults();
    std::unique_lock restore_lock(defaults.mu);
    defaults.outputs = previous;
  };
}

ConsoleOutputs DefaultConsoleOutput() {
  Defaults& d = GetDefaults();
  std::shared_lock lock(d.mu);
  return d.outputs;
}

}  // namespace strev::logging
