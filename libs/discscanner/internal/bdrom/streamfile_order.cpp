// The order of a stream file's elementary streams from its PMT, and the cursor over the
// playlist clips that a video timestamp falls into.
#include <algorithm>
#include <cstring>
#include <map>

#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/bdrom/psi.h"
#include "discscanner/internal/bdrom/streamfile_collection.h"
#include "discscanner/internal/bdrom/streamfile_scan.h"

namespace strev::discscanner::bdrom {

std::optional<std::vector<uint16_t>> detectPMTStreamOrder(const Context& ctx, const fs::FileInfo& file,
                                                          ssifMVCProbe* probe) {
  auto opened = file.OpenRead();
  if (!opened) return std::nullopt;
  util::ReadCloser& reader = **opened;
  struct Closer {
    util::ReadCloser& r;
    ~Closer() { (void)r.Close(); }
  } closer{reader};

  uint8_t first[192];
  size_t got = 0;
  while (got < sizeof(first)) {
    auto n = reader.Read(first + got, sizeof(first) - got);
    if (!n || *n == 0) return std::nullopt;
    got += *n;
  }
  size_t ps = 0;
  if (first[0] == 0x47) {
    ps = 188;
  } else if (first[4] == 0x47) {
    ps = 192;
  } else {
    return std::nullopt;
  }
  const size_t sync = ps == 192 ? 4 : 0;
  const size_t read_size = 5242880 / ps * ps;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[read_size + ps]);
  std::memcpy(buffer.get(), first, sizeof(first));
  size_t kept = sizeof(first);

  psiAssembler pat, pmt;
  std::optional<uint16_t> pmt_pid;
  std::optional<int> last_section;
  std::map<int, std::vector<pmtStreamEntry>> sections;

  auto handle = [&](const uint8_t* packet) {
    if (probe != nullptr) probe->packet({packet, ps}, static_cast<int>(sync));
    const uint8_t* ts = packet + sync;
    if (ts[0] != 0x47 || (ts[3] & 0x10) == 0) return;
    size_t start = 4;
    if (((ts[3] >> 4) & 3) == 3) start = 5 + ts[4];
    if (start >= 188) return;
    const std::span<const uint8_t> payload(ts + start, 188 - start);
    const uint16_t pid = static_cast<uint16_t>((ts[1] & 0x1F) << 8 | ts[2]);
    const bool unit_start = (ts[1] & 0x40) != 0;
    if (pid == 0) {
      if (auto section = pat.appendPayload(payload, unit_start)) {
        if (auto found = parsePATPMTPIDSection(*section)) pmt_pid = *found;
      }
    } else if (pmt_pid && pid == *pmt_pid) {
      if (auto section = pmt.appendPayload(payload, unit_start)) {
        if (auto parsed = parsePMTSection(*section)) {
          if (!last_section) last_section = parsed->lastSectionNumber;
          sections.try_emplace(parsed->sectionNumber, std::move(parsed->entries));
        }
      }
    }
  };
  auto complete = [&] { return last_section && sections.size() >= static_cast<size_t>(*last_section) + 1; };

  // The bytes already in the buffer are handled with the first read.
  int reads = 0;
  for (;;) {
    if (ctx.Done()) return std::nullopt;
    auto n = reader.Read(buffer.get() + kept, read_size);
    const bool failed = !n || *n == 0;
    const size_t count = n ? *n : 0;
    const size_t available = kept + count;
    const size_t whole = available / ps * ps;
    for (size_t off = 0; off < whole; off += ps) handle(buffer.get() + off);
    kept = available - whole;
    if (kept > 0) std::memmove(buffer.get(), buffer.get() + whole, kept);
    if (complete()) break;
    if (++reads >= 32 || failed) break;
  }

  if (!complete()) return std::nullopt;
  std::vector<uint16_t> order;
  for (int number = 0; number <= *last_section; ++number) {
    auto it = sections.find(number);
    if (it == sections.end()) return std::nullopt;
    for (const pmtStreamEntry& e : it->second) {
      if (std::find(order.begin(), order.end(), e.PID) == order.end()) order.push_back(e.PID);
    }
  }
  if (order.empty()) return std::nullopt;
  return order;
}

clipTargetCursor::clipTargetCursor(std::vector<scanClipTarget> targets) : targets_(std::move(targets)) {
  const size_t n = targets_.size();
  startOrder_.resize(n);
  allOrder_.resize(n);
  for (size_t i = 0; i < n; ++i) startOrder_[i] = allOrder_[i] = i;
  std::stable_sort(startOrder_.begin(), startOrder_.end(),
                   [&](size_t a, size_t b) { return targets_[a].clip->TimeIn < targets_[b].clip->TimeIn; });
}

const std::vector<size_t>& clipTargetCursor::activeIndices(double t) {
  if (targets_.empty()) {
    activeOrder_.clear();
    return activeOrder_;
  }
  if (t == 0) return allOrder_;
  if (!hasLast_ || t < lastTime_) {
    reset(t);
  } else {
    advance(t);
  }
  lastTime_ = t;
  hasLast_ = true;
  return activeOrder_;
}

void clipTargetCursor::reset(double t) {
  auto it = std::upper_bound(startOrder_.begin(), startOrder_.end(), t,
                             [&](double time, size_t index) { return time < targets_[index].clip->TimeIn; });
  nextStart_ = static_cast<size_t>(it - startOrder_.begin());
  activeOrder_.clear();
  for (size_t k = 0; k < nextStart_; ++k) {
    if (targets_[startOrder_[k]].clip->TimeOut >= t) activate(startOrder_[k]);
  }
}

void clipTargetCursor::advance(double t) {
  while (nextStart_ < startOrder_.size() && targets_[startOrder_[nextStart_]].clip->TimeIn <= t) {
    activate(startOrder_[nextStart_]);
    ++nextStart_;
  }
  std::erase_if(activeOrder_, [&](size_t index) { return targets_[index].clip->TimeOut < t; });
}

void clipTargetCursor::activate(size_t index) {
  auto it = std::lower_bound(activeOrder_.begin(), activeOrder_.end(), index);
  if (it != activeOrder_.end() && *it == index) return;
  activeOrder_.insert(it, index);
}

}  // namespace strev::discscanner::bdrom
