// Hashing progress: the one callback contract through which creation and verification
// report, and the adapter that turns the hasher's reports into callback calls.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace strev::plenk {

struct fileEntry;

// Receives (completed pieces, total pieces, rate in MiB per second, 1 MiB = 1,048,576
// bytes). Calls for one run never overlap; a slow callback delays the next report.
using ProgressCallback = std::function<void(int64_t completed, int64_t total, double mib_per_second)>;

// The piece hasher's progress reporter.
class Displayer {
 public:
  virtual ~Displayer() = default;
  virtual void ShowFiles(const std::vector<fileEntry>& files, int workers) = 0;
  virtual void ShowProgress(int64_t total) = 0;
  virtual void UpdateProgress(int64_t completed, double bytes_per_second) = 0;
  virtual void FinishProgress() = 0;
};

// Reports to a ProgressCallback: ShowProgress stores the total and reports (0, total, 0),
// UpdateProgress reports (completed, total, rate / 1,048,576), FinishProgress reports
// (total, total, 0), ShowFiles reports nothing. Without a callback nothing is reported.
class callbackDisplayer final : public Displayer {
 public:
  explicit callbackDisplayer(ProgressCallback callback) : callback_(std::move(callback)) {}

  void ShowFiles(const std::vector<fileEntry>&, int) override {}
  void ShowProgress(int64_t total) override;
  void UpdateProgress(int64_t completed, double bytes_per_second) override;
  void FinishProgress() override;

 private:
  ProgressCallback callback_;
  int64_t total_ = 0;
};

inline constexpr double kBytesPerMiB = 1048576.0;

}  // namespace strev::plenk
