// The machinery behind the video hook: for one stream file it selects the video PIDs, asks the
// Factory for a consumer per PID, validates every source packet strictly (framing, adaptation
// fields, continuity, PAT and PMT with their CRC, PES headers), reassembles PES headers and
// hands the elementary-stream payload over in batches of at most 65,536 bytes with a record of
// every PES start, reporting each break as a numbered discontinuity; at the end it calls every
// consumer's Finish and returns one StreamResult per selected PID.
//
// A collection belongs to the one task that scans its stream file: it holds no locks and
// shares nothing with other collections. The same packet checks serve the SSIF MVC probe,
// which names the MVC dependent-view PIDs of an interleaved file from its PAT and PMT.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "discscanner/internal/bdrom/psi.h"
#include "discscanner/internal/bdrom/streamfile.h"
#include "discscanner/internal/util/errors.h"
#include "discscanner/internal/util/io.h"
#include "discscanner/pkg/disctally/video/video.h"

namespace strev::discscanner::bdrom {

struct PlaylistFile;

// The continuity memory of one PID: the last counter and payload-carrying packet.
struct collectionContinuity {
  bool haveCC = false;
  bool previousPayload = false;
  bool duplicate = false;  // one exact repeat has been dropped since the last accepted packet
  uint8_t cc = 0;
  std::array<uint8_t, 188> previous{};

  enum class Verdict { kAccept, kDrop, kReason };
  // Checks the counter of a 188-byte TS packet. kReason comes with the reason text.
  Verdict observe(std::span<const uint8_t> ts, bool indicator, std::string_view& reason);
};

// Assembles the sections of one table (PAT or PMT) with strict stuffing rules.
struct collectionPSI {
  using Handler = std::function<bool(std::span<const uint8_t>)>;

  collectionContinuity continuity;
  std::array<uint8_t, 1024> data{};
  size_t n = 0;
  size_t needed = 0;  // 3 until the section length is known; 0 when idle

  // Feeds one packet's payload; false when the payload breaks the section rules or the
  // handler refuses a section.
  bool feed(std::span<const uint8_t> payload, bool unit_start, const Handler& handler);
  bool append(std::span<const uint8_t> bytes, bool start_allowed, const Handler& handler);
  bool pending() const { return needed != 0; }
  void reset() { *this = collectionPSI{}; }
};

// One accepted consumer and the state of its PID.
struct videoDelivery {
  uint16_t pid = 0;
  disctally::video::Codec codec = 0;
  std::shared_ptr<disctally::video::Consumer> consumer;
  size_t result = 0;  // index into the collection's results
  std::vector<uint8_t> data;                       // buffered payload, capacity 65,536
  std::vector<disctally::video::PESStart> starts;  // pending starts, capacity 256
  std::vector<uint8_t> batchHeaders;               // the pending starts' headers, capacity 67,584
  uint64_t offset = 0;   // payload bytes accepted by Consume so far
  uint64_t segment = 0;
  util::MaybeError err;
  bool callbackFailed = false;
  bool observed = false;
  bool active = false;
  bool resync = false;
  std::array<uint8_t, 264> header{};
  size_t headerLen = 0;
  size_t headerNeed = 0;  // 0: no header pending
  int64_t remaining = 0;  // payload left of a stated length; -1 unstated; 0 none
  disctally::video::PESStart boundary;
  collectionContinuity continuity;
};

class videoCollection {
 public:
  // Fills the 192-byte probe buffer at the start of the file: the bytes read and the first read
  // error (end of input included) or the context's error when cancelled between reads.
  std::pair<size_t, util::MaybeError> readPrefix(util::ReadCloser& reader, std::span<uint8_t> buffer);
  // The file uses 188-byte packets, which clip information (192-byte source packets) cannot
  // address: every Occurrence of the results gets an association error.
  void invalidatePacketDomain();
  // One complete source packet, in file order; the TS packet starts at `ts_offset`.
  void packet(std::span<const uint8_t> source_packet, int packet_size, int ts_offset);
  // Ends every stream once: flushes, calls Finish and returns the results (ascending PID).
  std::vector<disctally::video::StreamResult> finish(util::MaybeError scan_error, bool clean);

  // A read error the scanner met, handed to every consumer at the end.
  util::MaybeError readErr;

  // Section handling shared with the SSIF probe: checks a complete PAT or PMT section and
  // applies it; false rejects it.
  bool consumePSI(uint16_t pid, std::span<const uint8_t> section, uint64_t packet_index, int packet_size);

  Context ctx = Context::Background();
  std::stop_token stopToken;  // ctx's
  std::vector<videoDelivery> streams;
  std::vector<disctally::video::StreamResult> results;
  uint64_t packetIndex = 0;
  uint16_t pmtPID = 0xFFFF;
  uint16_t pmtProgram = 0;
  collectionPSI pat, pmt;
  int packetSize = 192;

 private:
  videoDelivery* find(uint16_t pid);
  void packetDamage(videoDelivery* delivery, collectionPSI* assembler, uint64_t p, int s, std::string_view reason);
  void assemblePES(videoDelivery& d, std::span<const uint8_t> payload, bool unit_start, uint64_t p, int s);
  void discontinuity(videoDelivery& d, uint64_t p, int s, std::string_view reason, bool data_loss);
  void flush(videoDelivery& d, bool final);
  void appendPayload(videoDelivery& d, std::span<const uint8_t> payload);
  void stop(videoDelivery& d, const Error& err);
  // Checked for every packet: the context's stop token is read without a lock, so the tasks
  // that scan several files at once do not meet on the context's mutex.
  bool cancelled() const { return stopToken.stop_requested(); }
};

// The collection of a stream file with a Factory, or null without one. The Factory is called
// from here for each selected PID, in ascending PID order.
std::unique_ptr<videoCollection> newVideoCollection(const StreamFile& file, const Context& ctx,
                                                    std::span<PlaylistFile* const> playlists,
                                                    const disctally::video::Source& source);

// Every place where the playlists use `pid` of the file.
std::vector<disctally::video::Occurrence> videoOccurrences(const StreamFile& file,
                                                           std::span<PlaylistFile* const> playlists, uint16_t pid);

// Names the MVC dependent-view PIDs of an SSIF file from the PAT and PMT at its start.
class ssifMVCProbe {
 public:
  explicit ssifMVCProbe(const Context& ctx);
  // One source packet; the TS packet starts at `ts_offset`.
  void packet(std::span<const uint8_t> source_packet, int ts_offset);
  // The PMT entries of stream type 0x20, in PMT order, when the probe stayed valid and holds
  // no unfinished section; otherwise none.
  std::vector<uint16_t> streams() const;

 private:
  bool section(uint16_t pid, std::span<const uint8_t> section, size_t packet_size);

  videoCollection mapping_;
  collectionPSI pat_, pmt_;
  std::vector<pmtStreamEntry> entries_;
  bool haveEntries_ = false;
  bool invalid_ = false;
};

// Validators of the hook.
bool validCollectionAdaptation(std::span<const uint8_t> field);
bool validCollectionPESFields(std::span<const uint8_t> header);
// A 33-bit PES timestamp from its 5 bytes, when the prefix and marker bits check out.
std::optional<uint64_t> originalPESTimestamp(std::span<const uint8_t> bytes, uint8_t prefix);
// CRC-32/MPEG-2 (polynomial 0x04C11DB7, initial all ones, no reflection, no final inversion).
uint32_t crc32MPEG2(std::span<const uint8_t> data);

}  // namespace strev::discscanner::bdrom
