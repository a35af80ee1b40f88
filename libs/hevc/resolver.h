// The picture resolver: the HEVC decoding-order model that both extractors share.
//
// A resolver walks the NAL events and timing markers of a finished clip, activates
// parameter sets, checks every slice segment against its picture, gives each picture its
// presentation time from the markers, and puts pictures into output order by the standard's
// own process: picture order counts from prevTid0Pic, the reference picture sets applied to
// a decoded picture buffer (with placeholders where a starting CRA lacks its references,
// and RASL pictures decoded but not output), and bumping. Output is therefore the order a
// decoder shows the pictures in, not a sort by presentation time.
//
// What an extractor binds to its pictures (a Dolby Vision RPU, HDR10+ metadata) is behind
// the `binding` seam: the resolver carries each picture's payload without looking at it.
//
// A resolver belongs to one thread at a time. It shares the clips' event bytes by reference
// count, so it stays valid whatever happens to the clips it has read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "hevc/clip.h"
#include "hevc/flavour.h"
#include "hevc/limits.h"
#include "hevc/parameter_sets.h"
#include "hevc/slice.h"

namespace strev::hevc {

// One entry of the decoded picture buffer, or of the output.
struct resolvedPicture {
  Picture picture;
  std::shared_ptr<const void> payload;  // the bound metadata, or null
  bool output = false;       // waiting for output
  bool reference = false;    // used for reference
  bool longTerm = false;     // used for long-term reference
  bool unavailable = false;  // a generated placeholder
  uint8_t temporal = 0;
  uint8_t kind = 0;
  uint64_t latency = 0;  // the picture latency count
};

// The POC least significant bits met since the last prevTid0Pic (with its references as
// seeds), for long-term references that name only those bits.
struct pocHistory {
  std::array<uint64_t, 1024> present{};
  std::array<uint64_t, 1024> repeated{};
  std::array<int64_t, 17> seed{};
  int seedCount = 0;

  void clear();
  // Marks the POC's LSB value, as repeated when already present; a seed is ignored.
  void remember(int64_t poc, uint64_t maxLsb);
  bool isRepeated(uint64_t lsb) const { return (repeated[lsb >> 6] >> (lsb & 63)) & 1; }
};

// The cause of "missing-reference-picture": the designated POC, or only its LSB value
// (partial). The error reads "missing reference picture" and wraps the incomplete sentinel.
struct missingReference {
  int64_t poc = 0;
  bool partial = false;
};

// PicOrderCntVal of a picture without NoRaslOutputFlag from prevTid0Pic's POC and its own
// slice_pic_order_cnt_lsb, with MaxPicOrderCntLsb = 2^pocBits (floor modulo for negatives).
int64_t pictureOrderCount(int64_t previous, uint64_t lsb, unsigned pocBits);

// What an extractor binds to pictures.
class binding {
 public:
  virtual ~binding() = default;
  // The NAL unit type of the units whose `update` is bound.
  virtual unsigned metadataKind() const = 0;
  // Binds one metadata event: to the pending picture when `picture` is not null (its
  // payload slot), otherwise to the slot waiting for the next picture. `au` is the
  // access-unit count of the walk.
  virtual Result<void> bind(const nalEvent& event, std::shared_ptr<const void>* picture,
                            std::shared_ptr<const void>& prefix, uint64_t au) const = 0;
  // The metadata stays in force: a picture without its own payload carries the last one of
  // its coded video sequence. Such a stream's timing markers are taken in one batch when a
  // picture starts, and an end of sequence or bitstream takes effect at once (HDR10+).
  // Otherwise each picture carries only its own payload, markers are taken event by event
  // and an end of sequence waits for what follows it (Dolby Vision).
  virtual bool carriesOver() const { return false; }
};

class resolver {
 public:
  // A resolver in the single-stream starting state: the next picture starts a bitstream.
  // `bind` must outlive the resolver.
  resolver(const Flavour& flavour, const Limits& limits, const binding& bind);

  // Walks one clip: every picture of it enters the buffer, pictures are output as the
  // buffer requires, each stamped with the clip's key, `occurrence` and its access unit.
  // Pictures still waiting for output stay buffered; decoding state carries over to the
  // next call.
  Result<void> resolve(const Context& ctx, const clipView& clip, uint64_t occurrence);
  // Outputs every picture still waiting, lowest POC first, then empties the buffer.
  Result<void> flush();

  // The input ended while an active parameter set was being replaced.
  bool parameterChange() const { return parameterChange_; }
  // A metadata unit was met, whether or not a picture kept its payload.
  bool metadataSeen() const { return metadataSeen_; }
  // Every output picture so far, in output order.
  std::vector<resolvedPicture>& output() { return output_; }

  // Presentation times must rise only between pictures of one occurrence.
  bool playlist = false;
  // When set, receives the Picture of every picture added to the buffer, in decoding order.
  std::vector<Picture>* trace = nullptr;

 private:
  struct storedVPS {
    sharedBytes rbsp;
    videoSet set;
  };
  struct storedSPS {
    sharedBytes rbsp;
    sequence set;
  };
  struct storedPPS {
    sharedBytes rbsp;  // the tile reader of `set` points into it
    pictureSet set;
  };
  struct pending;
  struct walk;

  // The walk (one clip).
  Result<void> event(walk& w, const nalEvent& e);
  Result<void> markers(walk& w, const nalEvent& e);
  Result<void> pictureMarkers(walk& w, const nalEvent& e);
  Result<void> slice(walk& w, const nalEvent& e);
  Result<void> startPicture(walk& w, const nalEvent& e, const sliceHeader& header,
                            const std::shared_ptr<const storedPPS>& pps,
                            const std::shared_ptr<const storedSPS>& sps,
                            const std::shared_ptr<const storedVPS>& vps);
  Result<void> continuePicture(walk& w, const sliceHeader& header, const sequence& s);
  Result<void> finishPicture(walk& w);
  Result<void> endSequence(walk& w);
  Result<Timestamp> pictureTime(walk& w, const timingMarker& m);

  // Picture order and output.
  Result<void> add(std::shared_ptr<const void> payload, const sliceHeader& header, const sequence& s,
                   const Picture& picture);
  Result<void> references(int64_t poc, bool generate, const sliceHeader& header, const sequence& s);
  Result<void> emit();
  uint64_t outputCount() const;
  bool latencyReached(uint64_t limit) const;
  Error fail(std::string_view field, const Error& cause) const;

  const Flavour* flavour_;
  Limits limits_;
  const binding* bind_;

  std::array<std::shared_ptr<const storedVPS>, 16> vps_{};
  std::array<std::shared_ptr<const storedSPS>, 16> sps_{};
  std::array<std::shared_ptr<const storedPPS>, 64> pps_{};
  int64_t previousPOC_ = 0;
  bool previousValid_ = false;
  bool first_ = true;
  bool noRasl_ = false;
  std::vector<resolvedPicture> queue_;
  std::vector<resolvedPicture> output_;
  uint64_t decode_ = 0;
  int64_t lastPOC_ = 0;
  bool lastPOCValid_ = false;
  std::unordered_set<int64_t> seen_;
  std::array<uint64_t, kSubLayers> stsa_{};
  std::array<bool, kSubLayers> stsaKnown_{};
  sharedBytes activeSPS_;
  sharedBytes activeVPS_;
  bool active_ = false;
  uint64_t activeSPSID_ = 0;
  uint64_t activeVPSID_ = 0;
  bool parameterChange_ = false;
  uint8_t irapKind_ = 0;
  int64_t irapPOC_ = 0;
  uint64_t irapDecode_ = 0;
  bool trailing_ = false;
  int64_t priorIRAPPOC_ = 0;
  bool priorIRAPValid_ = false;
  int64_t priorOutputPOC_ = 0;
  bool priorOutputValid_ = false;
  int64_t maxOutputPOC_ = 0;
  bool maxOutputValid_ = false;
  int64_t radlPOC_ = 0;
  int64_t raslPOC_ = 0;
  bool radlSeen_ = false;
  bool raslSeen_ = false;
  std::array<uint64_t, kSubLayers> lastTemporal_{};
  std::array<bool, kSubLayers> temporalKnown_{};
  pocHistory history_;
  uint8_t spatialMode_ = 0;
  bool metadataSeen_ = false;
  std::shared_ptr<const void> carried_;  // the payload in force, when the binding carries over
};

}  // namespace strev::hevc
