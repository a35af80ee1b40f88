#include "base/context.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace strev {

namespace {

// One process-wide thread fires deadlines. It is intentionally never destroyed so that
// contexts alive during static destruction stay safe.
class DeadlineTimers {
 public:
  static DeadlineTimers& Get() {
    static DeadlineTimers* timers = new DeadlineTimers();
    return *timers;
  }

  uint64_t Schedule(Context::SteadyTime when, std::function<void()> fire) {
    std::lock_guard lock(mu_);
    const uint64_t id = ++next_id_;
    pending_.emplace(std::make_pair(when, id), std::move(fire));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    cv_.notify_one();
    return id;
  }

  void Cancel(Context::SteadyTime when, uint64_t id) {
    std::lock_guard lock(mu_);
    pending_.erase(std::make_pair(when, id));
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    while (true) {
      if (pending_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = pending_.begin();
      // The wait reads its deadline again after waking, when Cancel may already have erased
      // the entry: it gets a copy, never a reference into the map.
      const Context::SteadyTime when = first->first.first;
      if (when > std::chrono::steady_clock::now()) {
        cv_.wait_until(lock, when);
        continue;
      }
      std::function<void()> fire = std::move(first->second);
      pending_.erase(first);
      lock.unlock();
      fire();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t next_id_ = 0;                                                           // guarded by mu_
  std::map<std::pair<Context::SteadyTime, uint64_t>, std::function<void()>> pending_;  // guarded by mu_
  std::thread thread_;
};

struct ValueNode {
  const void* key;
  std::shared_ptr<const void> value;
  std::shared_ptr<const ValueNode> next;
};

}  // namespace

struct Context::State : std::enable_shared_from_this<Context::State> {
  struct Propagate {
    std::weak_ptr<State> child;
    std::shared_ptr<State> parent;
    void operator()() const {
      if (auto c = child.lock()) {
        std::optional<Error> err, cause;
        {
          std::lock_guard lock(parent->mu);
          err = parent->err;
          cause = parent->cause;
        }
        c->Finish(err.value_or(ErrCanceled), cause.value_or(ErrCanceled));
      }
    }
  };

  ~State() {
    if (timer_id != 0) DeadlineTimers::Get().Cancel(*deadline, timer_id);
  }

  void Finish(const Error& error, const Error& why) {
    if (root) return;
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = error;
      cause = why;
    }
    source.request_stop();
  }

  bool root = false;  // the background scope cannot be cancelled
  std::stop_source source;
  std::optional<std::stop_callback<Propagate>> link;
  std::optional<SteadyTime> deadline;
  uint64_t timer_id = 0;
  std::shared_ptr<const ValueNode> values;
  std::mutex mu;
  std::optional<Error> err;    // guarded by mu
  std::optional<Error> cause;  // guarded by mu
};

Context Context::Background() {
  static const std::shared_ptr<State> root = [] {
    auto s = std::make_shared<State>();
    s->root = true;
    return s;
  }();
  return Context(root);
}

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  child->values = state_->values;
  child->deadline = state_->deadline;
  // Constructing the link runs it at once when the parent has already ended.
  child->link.emplace(state_->source.get_token(), State::Propagate{child, state_});
  return Context(child);
}

Context Context::WithDeadline(SteadyTime deadline) const {
  Context child = WithCancel();
  auto& st = *child.state_;
  if (st.deadline && *st.deadline <= deadline) return child;  // the parent's deadline comes first
  st.deadline = deadline;
  std::weak_ptr<State> weak = child.state_;
  st.timer_id = DeadlineTimers::Get().Schedule(deadline, [weak] {
    if (auto s = weak.lock()) s->Finish(ErrDeadlineExceeded, ErrDeadlineExceeded);
  });
  return child;
}

Context Context::WithTimeout(Duration timeout) const {
  return WithDeadline(std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout));
}

Context Context::WithoutCancel() const {
  auto child = std::make_shared<State>();
  child->values = state_->values;
  return Context(child);
}

Context Context::WithValueErased(const void* key, std::shared_ptr<const void> value) const {
  Context child = WithCancel();
  child.state_->values = std::make_shared<const ValueNode>(ValueNode{key, std::move(value), state_->values});
  return child;
}

std::shared_ptr<const void> Context::ValueErased(const void* key) const {
  for (const ValueNode* n = state_->values.get(); n != nullptr; n = n->next.get()) {
    if (n->key == key) return n->value;
  }
  return nullptr;
}

void Context::Cancel() const { state_->Finish(ErrCanceled, ErrCanceled); }

void Context::Cancel(Error cause) const { state_->Finish(ErrCanceled, cause); }

bool Context::Done() const {
  std::lock_guard lock(state_->mu);
  return state_->err.has_value();
}

std::optional<Error> Context::Err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<Error> Context::Cause() const {
  std::lock_guard lock(state_->mu);
  return state_->cause;
}

std::optional<Context::SteadyTime> Context::Deadline() const { return state_->deadline; }

std::stop_token Context::StopToken() const { return state_->source.get_token(); }

Result<void> Context::Sleep(Duration d) const {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, StopToken(), d, [] { return false; });
  if (auto err = Err()) return *err;
  return Ok();
}

}  // namespace strev
