#include "preparedrelease/source_gate.h"

#include <algorithm>
#include <stop_token>

namespace strev::preparedrelease {

SourceGates::Release& SourceGates::Release::operator=(Release&& other) noexcept {
  if (this != &other) {
    (*this)();
    release_ = std::move(other.release_);
    other.release_ = nullptr;
  }
  return *this;
}

SourceGates::Release::~Release() { (*this)(); }

void SourceGates::Release::operator()() {
  if (auto f = std::exchange(release_, nullptr)) f();
}

Result<SourceGates::Release> SourceGates::acquire(const Context& ctx, const std::string& key) {
  auto waiter = std::make_shared<Waiter>();
  std::unique_lock lock(mu_);
  auto& queue = gates_[key];
  queue.push_back(waiter);
  if (queue.size() == 1) waiter->ready = true;
  std::stop_token stop = ctx.StopToken();
  cv_.wait(lock, stop, [&] { return waiter->ready; });
  if (!waiter->ready) {
    lock.unlock();
    remove(key, waiter);
    return Wrap(ctx.Err().value_or(ErrCanceled), "prepared release: wait for source gate");
  }
  lock.unlock();
  if (auto e = ctx.Err()) {
    remove(key, waiter);
    return Wrap(*e, "prepared release: acquire source gate");
  }
  Release release;
  release.release_ = [this, key, waiter] { remove(key, waiter); };
  return release;
}

void SourceGates::remove(const std::string& key, const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(mu_);
  auto it = gates_.find(key);
  if (it == gates_.end()) return;
  auto& queue = it->second;
  auto pos = std::find(queue.begin(), queue.end(), waiter);
  if (pos == queue.end()) return;
  bool was_first = pos == queue.begin();
  queue.erase(pos);
  if (queue.empty()) {
    gates_.erase(it);
    return;
  }
  if (was_first && !queue.front()->ready) {
    queue.front()->ready = true;
    cv_.notify_all();
  }
}

size_t SourceGates::waiting(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = gates_.find(key);
  return it == gates_.end() ? 0 : it->second.size();
}

}  // namespace strev::preparedrelease
