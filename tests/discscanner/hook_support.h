// A recording video consumer, and stream files over written transport streams, for the video
// hook and stream file scanner tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discscanner/internal/bdrom/streamfile.h"
#include "discscanner/pkg/disctally/video/video.h"
#include "discscanner/ts_writer.h"

namespace strev::discscanner::testing {

namespace video = disctally::video;

// What a consumer saw, in order.
struct HookEvent {
  enum Kind { kChunk, kDiscontinuity, kFinish } kind = kChunk;
  uint64_t offset = 0;
  std::vector<uint8_t> data;
  struct Start {
    std::vector<uint8_t> header;
    uint64_t offset = 0, packetIndex = 0, sourceOffset = 0, pts = 0, dts = 0, segment = 0;
    bool hasPTS = false, hasDTS = false;
  };
  std::vector<Start> starts;
  video::Discontinuity discontinuity;
  video::End end;
};

class Recorder : public video::Consumer {
 public:
  explicit Recorder(video::StreamInfo info) : info(std::move(info)) {}
  Result<void> Consume(const Context& ctx, const video::Chunk& chunk) override;
  Result<void> Discontinuity(const Context& ctx, const video::Discontinuity& d) override;
  Result<void> Finish(const video::End& end) override;

  // Every check a consumer may rely on: chunks contiguous, starts inside their chunk and in
  // order, Finish once and last. Adds test failures.
  void CheckContract() const;
  // The payload of all chunks, the starts, the discontinuities.
  std::vector<uint8_t> Payload() const;
  std::vector<HookEvent::Start> Starts() const;
  std::vector<video::Discontinuity> Discontinuities() const;
  const HookEvent* Finished() const;

  video::StreamInfo info;
  std::vector<HookEvent> events;
  // Hooks for failure tests: called before each Consume / Discontinuity; an error is returned.
  std::function<std::optional<Error>(const video::Chunk&)> onConsume;
  std::function<std::optional<Error>(const video::Discontinuity&)> onDiscontinuity;
  std::optional<Error> finishErr;
};

// A Factory that hands out Recorders and keeps them, thread-safe.
struct RecorderFactory {
  std::mutex mu;
  std::vector<std::shared_ptr<Recorder>> made;
  std::function<void(Recorder&)> setup;

  video::Factory Get();
  std::shared_ptr<Recorder> For(uint16_t pid);
};

// A stream file in memory with declared video (and other) streams.
std::shared_ptr<bdrom::StreamFile> MemoryStreamFile(const std::string& name, std::vector<uint8_t> bytes,
                                                    const std::vector<std::pair<uint16_t, uint8_t>>& streams,
                                                    const std::string& full_name = "");

// PES payload bytes that never hold a start code.
std::vector<uint8_t> Payload(size_t size, uint8_t seed);

}  // namespace strev::discscanner::testing
