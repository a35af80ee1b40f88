#include "plenk/progress.h"

namespace strev::plenk {

void callbackDisplayer::ShowProgress(int64_t total) {
  total_ = total;
  if (callback_) callback_(0, total_, 0);
}

void callbackDisplayer::UpdateProgress(int64_t completed, double bytes_per_second) {
  if (callback_) callback_(completed, total_, bytes_per_second / kBytesPerMiB);
}

void callbackDisplayer::FinishProgress() {
  if (callback_) callback_(total_, total_, 0);
}

}  // namespace strev::plenk
