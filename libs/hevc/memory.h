// Retained-storage accounting: everything an extraction keeps is charged before it is kept.
//
// An `accounting` is the ledger of one operation (a push stream, a playlist assembly, an
// extraction result). Every charge costs its request plus 128 bytes of overhead and counts
// against the ledger's ceiling, against every enclosing ledger (`parent`) and, when set,
// against a `MemoryBudget` shared by several operations. A refused charge changes nothing.
//
// Threads: a MemoryBudget serialises its reservations under one mutex and may be shared
// freely; a Reservation may be released from any thread, and only the first release counts.
// A ledger and its charges belong to one thread at a time and take no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "base/result.h"
#include "hevc/flavour.h"

namespace strev::hevc {

class MemoryBudget;

// Bytes reserved from a budget. Copies share the reservation; a default value stands for
// nothing reserved. The bytes return to the budget on the first Release (from any copy, on
// any thread), or when the last copy goes away unreleased.
class Reservation {
 public:
  Reservation() = default;
  void Release() const;
  int64_t bytes() const;

 private:
  friend class MemoryBudget;
  struct State;
  std::shared_ptr<State> state_;
};

// A budget of retained bytes shared by several operations, possibly on several threads.
// Made by NewMemoryBudget; a budget constructed directly is uninitialised and refuses
// every reservation.
class MemoryBudget : public std::enable_shared_from_this<MemoryBudget> {
 public:
  explicit MemoryBudget(const Flavour& flavour) : flavour_(&flavour) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Reserves `bytes` (0 allowed). Fails with "%w: invalid reservation" for a negative
  // amount, "%w: uninitialized budget" (both invalid options) and
  // "%w: shared retained storage: request=%d used=%d limit=%d" (resource limit).
  Result<Reservation> Reserve(int64_t bytes);
  // Bytes reserved now, and the most ever reserved at once.
  std::pair<int64_t, int64_t> Usage() const;

 private:
  friend class Reservation;
  friend Result<std::shared_ptr<MemoryBudget>> NewMemoryBudget(const Flavour&, int64_t);
  void give_back(int64_t bytes);

  const Flavour* flavour_;
  mutable std::mutex mu_;  // guards max_, used_, peak_
  int64_t max_ = 0;
  int64_t used_ = 0;
  int64_t peak_ = 0;
};

// A budget of `max` bytes; max <= 0 fails with "%w: memory budget must be positive".
Result<std::shared_ptr<MemoryBudget>> NewMemoryBudget(const Flavour& flavour, int64_t max);

class accounting;

// One live charge of a ledger. Copies refer to the same charge; a default value is a null
// charge. Releasing returns the bytes to the ledger, its ancestors and the shared budget,
// once: a second release, or the release of a null charge, does nothing.
class charge {
 public:
  charge() = default;
  void release() const;
  // Bytes charged, overhead included; 0 for a null charge.
  int64_t bytes() const;
  // True while the charge counts against its ledger.
  bool live() const;

 private:
  friend class accounting;
  struct Node;
  explicit charge(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  std::shared_ptr<Node> node_;
};

// The ledger of one operation. Made with std::make_shared when a child ledger may name it
// as parent: the child keeps its ancestors alive and charges them too. Destroying a ledger
// releases its live charges.
class accounting {
 public:
  accounting(const Flavour& flavour, int64_t max, std::shared_ptr<MemoryBudget> shared = nullptr,
             std::shared_ptr<accounting> parent = nullptr);
  ~accounting();
  accounting(const accounting&) = delete;
  accounting& operator=(const accounting&) = delete;

  // Charges n + 128 bytes here, to every ancestor and to the shared budget. Fails with
  // "%w: operation retained storage: request=%d overhead=128 used=%d limit=%d" when this
  // ledger lacks room, "%w: parent retained storage: request=%d used=%d limit=%d" for the
  // first ancestor that lacks room (both resource limit), or with the budget's refusal.
  Result<charge> reserve(int64_t n);
  // Releases every live charge, newest first. The ledger stays usable.
  void release();

  int64_t max() const { return max_; }
  int64_t used() const { return used_; }
  const std::shared_ptr<MemoryBudget>& shared() const { return shared_; }
  const std::shared_ptr<accounting>& parent() const { return parent_; }

 private:
  friend class charge;
  void unlink(charge::Node* node);

  const Flavour* flavour_;
  int64_t max_;
  int64_t used_ = 0;
  std::shared_ptr<MemoryBudget> shared_;
  std::shared_ptr<charge::Node> head_;  // newest live charge; each node owns the next older one
  std::shared_ptr<accounting> parent_;
};

inline constexpr int64_t kChargeOverhead = 128;

}  // namespace strev::hevc
