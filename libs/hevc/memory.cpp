#include "hevc/memory.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "hevc/errors.h"

namespace strev::hevc {

struct Reservation::State {
  std::shared_ptr<MemoryBudget> budget;
  int64_t bytes = 0;
  std::atomic<bool> released{false};

  void release() {
    if (!released.exchange(true)) budget->give_back(bytes);
  }
  ~State() { release(); }
};

void Reservation::Release() const {
  if (state_) state_->release();
}

int64_t Reservation::bytes() const { return state_ ? state_->bytes : 0; }

Result<std::shared_ptr<MemoryBudget>> NewMemoryBudget(const Flavour& flavour, int64_t max) {
  if (max <= 0) return detail(flavour.invalidOptions, "memory budget must be positive");
  auto budget = std::make_shared<MemoryBudget>(flavour);
  budget->max_ = max;
  return budget;
}

Result<Reservation> MemoryBudget::Reserve(int64_t bytes) {
  if (bytes < 0) return detail(flavour_->invalidOptions, "invalid reservation");
  std::lock_guard lock(mu_);
  if (max_ <= 0) return detail(flavour_->invalidOptions, "uninitialized budget");
  if (bytes > max_ - used_) {
    return detail(flavour_->resourceLimit,
                  fmt::format("shared retained storage: request={} used={} limit={}", bytes, used_, max_));
  }
  used_ += bytes;
  peak_ = std::max(peak_, used_);
  Reservation reservation;
  reservation.state_ = std::make_shared<Reservation::State>();
  reservation.state_->budget = shared_from_this();
  reservation.state_->bytes = bytes;
  return reservation;
}

std::pair<int64_t, int64_t> MemoryBudget::Usage() const {
  std::lock_guard lock(mu_);
  return {used_, peak_};
}

void MemoryBudget::give_back(int64_t bytes) {
  std::lock_guard lock(mu_);
  used_ -= bytes;
}

struct charge::Node {
  accounting* owner = nullptr;  // null once released
  Reservation token;
  int64_t bytes = 0;
  Node* previous = nullptr;    // the newer neighbour
  std::shared_ptr<Node> next;  // the older neighbour
};

void charge::release() const {
  if (node_ && node_->owner != nullptr) node_->owner->unlink(node_.get());
}

int64_t charge::bytes() const { return node_ ? node_->bytes : 0; }

bool charge::live() const { return node_ && node_->owner != nullptr; }

accounting::accounting(const Flavour& flavour, int64_t max, std::shared_ptr<MemoryBudget> shared,
                       std::shared_ptr<accounting> parent)
    : flavour_(&flavour), max_(max), shared_(std::move(shared)), parent_(std::move(parent)) {}

accounting::~accounting() { release(); }

Result<charge> accounting::reserve(int64_t n) {
  if (n < 0 || n > max_ - used_ - kChargeOverhead) {
    return detail(flavour_->resourceLimit,
                  fmt::format("operation retained storage: request={} overhead={} used={} limit={}", n,
                              kChargeOverhead, used_, max_));
  }
  const int64_t total = n + kChargeOverhead;
  for (accounting* up = parent_.get(); up != nullptr; up = up->parent_.get()) {
    if (up->max_ - up->used_ < total) {
      return detail(flavour_->resourceLimit, fmt::format("parent retained storage: request={} used={} limit={}",
                                                         total, up->used_, up->max_));
    }
  }
  Reservation token;
  if (shared_) token = TRY(shared_->Reserve(total));
  for (accounting* at = this; at != nullptr; at = at->parent_.get()) at->used_ += total;
  auto node = std::make_shared<charge::Node>();
  node->owner = this;
  node->token = std::move(token);
  node->bytes = total;
  node->next = std::move(head_);
  if (node->next) node->next->previous = node.get();
  head_ = node;
  return charge(std::move(node));
}

void accounting::release() {
  while (head_) unlink(head_.get());
}

void accounting::unlink(charge::Node* node) {
  // Keep the node alive while it is cut out of the list that owns it.
  std::shared_ptr<charge::Node> self = node->previous != nullptr ? node->previous->next : head_;
  if (node->next) node->next->previous = node->previous;
  if (node->previous != nullptr) {
    node->previous->next = std::move(node->next);
  } else {
    head_ = std::move(node->next);
  }
  node->next.reset();
  node->previous = nullptr;
  for (accounting* at = this; at != nullptr; at = at->parent_.get()) at->used_ -= node->bytes;
  node->owner = nullptr;
  node->token.Release();
}

}  // namespace strev::hevc
