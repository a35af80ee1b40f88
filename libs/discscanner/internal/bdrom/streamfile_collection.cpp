// The video hook's collection: consumer selection, packet handling, PES assembly, batching,
// discontinuities and the end of a stream.
#include "discscanner/internal/bdrom/streamfile_collection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "discscanner/internal/bdrom/errors.h"
#include "discscanner/internal/bdrom/playlist.h"
#include "discscanner/internal/bdrom/timeline.h"

namespace strev::discscanner::bdrom {

namespace video = disctally::video;

namespace {

constexpr size_t kBatchBytes = 65536;
constexpr size_t kBatchStarts = 256;
constexpr size_t kHeaderBytes = 264;

bool AllStuffing(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

bool IsVideoCodec(uint8_t type) {
  switch (type) {
    case 0x01: case 0x02: case 0x1B: case 0x20: case 0x24: case 0xEA: return true;
    default: return false;
  }
}

bool IsCancellation(const util::MaybeError& err) {
  return err && (err->Is(ErrCanceled) || err->Is(ErrDeadlineExceeded));
}

}  // namespace

std::vector<video::Occurrence> videoOccurrences(const StreamFile& file, std::span<PlaylistFile* const> playlists,
                                                uint16_t pid) {
  std::vector<video::Occurrence> out;
  video::Codec codec = 0;
  if (auto it = file.Streams.find(pid); it != file.Streams.end() && it->second) codec = it->second->StreamType;
  for (const PlaylistFile* playlist : playlists) {
    if (playlist == nullptr) continue;
    for (const TimelineItem& item : playlist->TimelineItems) {
      for (const TimelineAngle& angle : item.Angles) {
        if (angle.Source.LogicalClip != file.Name) continue;
        auto place = [&](const video::Mapping& mapping) {
          video::Occurrence o;
          o.Playlist = playlist->Name;
          o.Index = item.Index;
          o.Angle = angle.Index;
          o.STCID = angle.STCID;
          o.Mapping = mapping;
          o.STC = angle.STC;
          o.AssociationError = angle.Err;
          out.push_back(std::move(o));
        };
        bool mapped = false;
        for (const video::Mapping& mapping : angle.Video) {
          if (mapping.PID != pid || mapping.EntryType != 1) continue;
          place(mapping);
          mapped = true;
        }
        if (!mapped) place(video::Mapping{.PID = pid, .Codec = codec, .Role = video::kRoleUnknown});
      }
    }
  }
  return out;
}

std::unique_ptr<videoCollection> newVideoCollection(const StreamFile& file, const Context& ctx,
                                                    std::span<PlaylistFile* const> playlists,
                                                    const video::Source& source) {
  if (!file.VideoConsumer) return nullptr;
  auto c = std::make_unique<videoCollection>();
  c->ctx = ctx;
  c->stopToken = ctx.StopToken();
  std::vector<uint16_t> pids;
  for (const auto& [pid, record] : file.Streams) {
    if (record && IsVideoCodec(record->StreamType)) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  c->results.resize(pids.size());
  for (size_t i = 0; i < pids.size(); ++i) {
    const uint16_t pid = pids[i];
    video::StreamInfo info;
    info.Source = source;
    info.PID = pid;
    info.Codec = file.Streams.at(pid)->StreamType;
    info.Occurrences = videoOccurrences(file, playlists, pid);
    video::StreamResult& result = c->results[i];
    result.Info = info;
    result.Status = video::kStatusDeclined;
    if (auto err = ctx.Err()) {
      result.Status = video::kStatusCanceled;
      result.Err = err;
      continue;
    }
    const video::StreamInfo copy = info;
    video::FactoryResult made = file.VideoConsumer(ctx, copy);
    if (made.err) {
      result.Status = video::kStatusFailed;
      result.Err = made.err;
      if (made.consumer) {
        auto finished = made.consumer->Finish(video::End{.CleanEOF = false, .Err = made.err, .SourcePacketCount = 0});
        result.Err = util::JoinErrors({made.err, finished ? util::MaybeError{} : util::MaybeError{finished.error()}});
      }
      continue;
    }
    if (!made.consumer) continue;
    result.Status = video::kStatusIncomplete;
    videoDelivery d;
    d.pid = pid;
    d.codec = info.Codec;
    d.consumer = std::move(made.consumer);
    d.result = i;
    d.data.reserve(kBatchBytes);
    d.starts.reserve(kBatchStarts);
    c->streams.push_back(std::move(d));
  }
  return c;
}

std::pair<size_t, util::MaybeError> videoCollection::readPrefix(util::ReadCloser& reader, std::span<uint8_t> buffer) {
  size_t got = 0;
  while (got < buffer.size()) {
    if (auto err = ctx.Err()) return {got, err};
    auto n = reader.Read(buffer.data() + got, buffer.size() - got);
    if (!n) return {got, n.error()};
    if (*n == 0) return {got, util::ErrEOF};
    got += *n;
  }
  return {got, std::nullopt};
}

void videoCollection::invalidatePacketDomain() {
  const Error domain = wrapValue(errSourceMapping, "188-byte TS and CLPI packet domains require mapping");
  for (video::StreamResult& result : results) {
    for (video::Occurrence& o : result.Info.Occurrences) o.AssociationError = util::JoinErrors({o.AssociationError, domain});
  }
}

videoDelivery* videoCollection::find(uint16_t pid) {
  for (videoDelivery& d : streams) {
    if (d.pid == pid) return &d;
  }
  return nullptr;
}

void videoCollection::stop(videoDelivery& d, const Error& err) {
  d.err = util::JoinErrors({d.err, err});
  d.callbackFailed = true;
}

void videoCollection::packet(std::span<const uint8_t> source_packet, int packet_size, int ts_offset) {
  if (streams.empty() || cancelled()) return;
  const uint64_t p = packetIndex++;
  packetSize = packet_size;
  const int s = packet_size;
  const std::span<const uint8_t> ts = source_packet.subspan(static_cast<size_t>(ts_offset));
  if (ts.size() < 188 || ts[0] != 0x47) {
    for (videoDelivery& d : streams) discontinuity(d, p, s, "invalid TS framing", true);
    pat.reset();
    pmt.reset();
    return;
  }
  const uint16_t pid = static_cast<uint16_t>((ts[1] & 0x1F) << 8 | ts[2]);
  collectionPSI* assembler = pid == 0 ? &pat : (pid == pmtPID ? &pmt : nullptr);
  videoDelivery* delivery = find(pid);
  if (delivery != nullptr && delivery->callbackFailed) return;
  if (delivery == nullptr && assembler == nullptr) return;

  const int control = (ts[3] >> 4) & 3;
  if (control == 0) {
    packetDamage(delivery, assembler, p, s, "reserved adaptation control");
    return;
  }
  bool indicator = false;
  size_t payload_start = 4;
  if ((control & 2) != 0) {
    const size_t length = ts[4];
    if (length > 183 || (control == 2 && length != 183) || (control == 3 && length == 183) ||
        !validCollectionAdaptation(ts.subspan(5, length))) {
      packetDamage(delivery, assembler, p, s, "invalid adaptation fields");
      return;
    }
    indicator = length > 0 && (ts[5] & 0x80) != 0;
    payload_start = 5 + length;
  }
  if ((ts[1] & 0x80) != 0 || (ts[3] & 0xC0) != 0) {
    packetDamage(delivery, assembler, p, s, "transport error or scrambling");
    return;
  }
  const std::span<const uint8_t> packet188 = ts.first(188);
  if (delivery != nullptr) {
    delivery->observed = true;
    std::string_view reason;
    const auto verdict = delivery->continuity.observe(packet188, indicator, reason);
    if (verdict == collectionContinuity::Verdict::kDrop) return;
    if (verdict == collectionContinuity::Verdict::kReason || indicator) {
      const collectionContinuity saved = delivery->continuity;
      const bool loss = verdict == collectionContinuity::Verdict::kReason ||
                        delivery->headerNeed > 0 || delivery->remaining > 0;
      discontinuity(*delivery, p, s, verdict == collectionContinuity::Verdict::kReason ? reason : "announced discontinuity",
                    loss);
      delivery->continuity = saved;
    }
  }
  if (assembler != nullptr) {
    std::string_view reason;
    const auto verdict = assembler->continuity.observe(packet188, indicator, reason);
    if (verdict == collectionContinuity::Verdict::kDrop) return;
    if (verdict == collectionContinuity::Verdict::kReason || indicator) {
      const collectionContinuity saved = assembler->continuity;
      packetDamage(delivery, assembler, p, s,
                   verdict == collectionContinuity::Verdict::kReason ? reason : "mapping table discontinuity");
      assembler->continuity = saved;
    }
  }
  if ((ts[3] & 0x10) == 0) return;
  const std::span<const uint8_t> payload = packet188.subspan(payload_start);
  const bool unit_start = (ts[1] & 0x40) != 0;
  if (assembler != nullptr) {
    const bool ok = assembler->feed(payload, unit_start, [&](std::span<const uint8_t> section) {
      return consumePSI(pid, section, p, s);
    });
    if (!ok) packetDamage(delivery, assembler, p, s, "invalid mapping section");
  }
  if (delivery != nullptr && !delivery->callbackFailed) assemblePES(*delivery, payload, unit_start, p, s);
}

void videoCollection::packetDamage(videoDelivery* delivery, collectionPSI* assembler, uint64_t p, int s,
                                   std::string_view reason) {
  if (assembler != nullptr) {
    assembler->reset();
    for (videoDelivery& d : streams) discontinuity(d, p, s, reason, true);
  } else if (delivery != nullptr) {
    discontinuity(*delivery, p, s, reason, true);
  }
}

bool videoCollection::consumePSI(uint16_t pid, std::span<const uint8_t> section, uint64_t p, int s) {
  if (section.size() < 12 || section.size() > 1024) return false;
  if ((section[1] & 0x80) == 0) return false;
  const size_t length = static_cast<size_t>((section[1] & 0x0F) << 8 | section[2]);
  if (section.size() != length + 3) return false;
  if (crc32MPEG2(section) != 0) return false;
  const bool current = (section[5] & 0x01) != 0;
  const size_t crc_at = section.size() - 4;

  if (pid == 0) {
    if (section[0] != 0 || section[6] != 0 || section[7] != 0 || section.size() % 4 != 0) return false;
    if (!current) return true;
    int networks = 0, programs = 0;
    uint16_t program = 0, pmt_pid = 0;
    for (size_t at = 8; at + 4 <= crc_at; at += 4) {
      const uint16_t number = static_cast<uint16_t>(section[at] << 8 | section[at + 1]);
      if (number == 0) {
        ++networks;
      } else {
        ++programs;
        program = number;
        pmt_pid = static_cast<uint16_t>((section[at + 2] & 0x1F) << 8 | section[at + 3]);
      }
    }
    if (networks > 1 || programs != 1) return false;
    if (pmt_pid == pmtPID && program == pmtProgram) return true;
    if (pmtPID != 0xFFFF) {
      for (videoDelivery& d : streams) discontinuity(d, p, s, "program mapping changed", true);
    }
    pmt.reset();
    pmtPID = pmt_pid;
    pmtProgram = program;
    return true;
  }

  if (section.size() < 16 || section[0] != 2 || section[6] != 0 || section[7] != 0) return false;
  size_t at = 12 + static_cast<size_t>((section[10] & 0x0F) << 8 | section[11]);
  while (at < crc_at) {
    if (at + 5 > crc_at) return false;
    at += 5 + static_cast<size_t>((section[at + 3] & 0x0F) << 8 | section[at + 4]);
  }
  if (at != crc_at) return false;
  if (!current) return true;
  const uint16_t program = static_cast<uint16_t>(section[3] << 8 | section[4]);
  if (program != pmtProgram) return false;
  const auto parsed = parsePMTSection(section);
  if (!parsed) return false;
  for (size_t i = 0; i < parsed->entries.size(); ++i) {
    for (size_t j = i + 1; j < parsed->entries.size(); ++j) {
      if (parsed->entries[i].PID == parsed->entries[j].PID) return false;
    }
  }
  for (videoDelivery& d : streams) {
    if (d.callbackFailed) continue;
    const bool listed = std::any_of(parsed->entries.begin(), parsed->entries.end(), [&](const pmtStreamEntry& e) {
      return e.PID == d.pid && e.StreamType == d.codec;
    });
    if (listed) continue;
    discontinuity(d, p, s, "selected video PID/codec mapping changed", true);
    stop(d, errSourceMapping);
  }
  return true;
}

void videoCollection::assemblePES(videoDelivery& d, std::span<const uint8_t> payload, bool unit_start, uint64_t p,
                                  int s) {
  if (unit_start) {
    if (d.headerNeed > 0 || d.remaining > 0) {
      discontinuity(d, p, s, "unfinished PES at next start", true);
      if (d.callbackFailed || cancelled()) return;
    }
    d.active = true;
    d.resync = false;
    d.headerLen = 0;
    d.headerNeed = 9;
    d.remaining = -1;
    d.boundary = video::PESStart{};
    d.boundary.Offset = d.offset + d.data.size();
    d.boundary.PacketIndex = p;
    d.boundary.SourceOffset = p * static_cast<uint64_t>(s);
    d.boundary.Segment = d.segment;
  } else if (!d.active) {
    if (!d.resync) discontinuity(d, p, s, "missing PES start", true);
    return;
  }

  for (;;) {
    if (d.headerNeed == 0 || payload.empty()) {
      if (d.remaining >= 0 && payload.size() > static_cast<size_t>(d.remaining)) {
        if (!AllStuffing(payload.subspan(static_cast<size_t>(d.remaining)))) {
          discontinuity(d, p, s, "non-stuffing bounded PES tail", true);
          return;
        }
        payload = payload.first(static_cast<size_t>(d.remaining));
      }
      if (d.remaining == 0) return;
      if (d.remaining > 0) d.remaining -= static_cast<int64_t>(payload.size());
      appendPayload(d, payload);
      return;
    }
    const size_t take = std::min(d.headerNeed - d.headerLen, payload.size());
    std::memcpy(d.header.data() + d.headerLen, payload.data(), take);
    d.headerLen += take;
    payload = payload.subspan(take);
    if (d.headerLen < d.headerNeed) return;

    const uint8_t* h = d.header.data();
    if (d.headerNeed == 9) {
      const int flags = h[7] >> 6;
      const size_t length = static_cast<size_t>(h[4] << 8 | h[5]);
      const size_t header_data = h[8];
      const bool ok = h[0] == 0 && h[1] == 0 && h[2] == 1 && (h[3] == 0xFD || (h[3] >= 0xE0 && h[3] <= 0xEF)) &&
                      (h[6] >> 4) == 0x8 && flags != 1 && (length == 0 || length >= header_data + 3) &&
                      !(flags == 2 && header_data < 5) && !(flags == 3 && header_data < 10);
      if (!ok) {
        discontinuity(d, p, s, "invalid PES header", true);
        return;
      }
      d.headerNeed = header_data + 9;
      if (length > 0) d.remaining = static_cast<int64_t>(length - header_data - 3);
      if (d.headerLen < d.headerNeed) continue;
    }

    const std::span<const uint8_t> header(h, d.headerLen);
    if (!validCollectionPESFields(header)) {
      discontinuity(d, p, s, "invalid optional PES fields", true);
      return;
    }
    const int flags = h[7] >> 6;
    if ((flags & 2) != 0) {
      auto pts = originalPESTimestamp(header.subspan(9, 5), flags == 3 ? 0x3 : 0x2);
      if (!pts) {
        discontinuity(d, p, s, "invalid PTS markers", true);
        return;
      }
      d.boundary.PTS = *pts;
      d.boundary.HasPTS = true;
      if (flags == 3) {
        auto dts = originalPESTimestamp(header.subspan(14, 5), 0x1);
        if (!dts) {
          discontinuity(d, p, s, "invalid DTS markers", true);
          return;
        }
        d.boundary.DTS = *dts;
        d.boundary.HasDTS = true;
      }
    }
    if (d.starts.size() == kBatchStarts) {
      flush(d, true);
      // A flush that could not send (stopped or cancelled) leaves no room for another start.
      if (d.callbackFailed || d.starts.size() == kBatchStarts) return;
    }
    if (d.batchHeaders.capacity() == 0) d.batchHeaders.reserve(kBatchStarts * kHeaderBytes);
    const size_t at = d.batchHeaders.size();
    d.batchHeaders.insert(d.batchHeaders.end(), header.begin(), header.end());
    d.boundary.Header = std::span<const uint8_t>(d.batchHeaders.data() + at, header.size());
    d.starts.push_back(d.boundary);
    d.boundary.Header = {};
    d.headerNeed = 0;
  }
}

void videoCollection::appendPayload(videoDelivery& d, std::span<const uint8_t> payload) {
  while (!payload.empty() && !d.callbackFailed && !cancelled()) {
    const size_t take = std::min(kBatchBytes - d.data.size(), payload.size());
    d.data.insert(d.data.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(take));
    payload = payload.subspan(take);
    if (d.data.size() == kBatchBytes) flush(d, false);
  }
}

void videoCollection::flush(videoDelivery& d, bool final) {
  for (;;) {
    if (d.callbackFailed || cancelled()) return;
    size_t send = d.starts.size();
    if (!d.data.empty()) {
      const uint64_t end = d.offset + d.data.size();
      while (send > 0 && d.starts[send - 1].Offset == end) --send;
    }
    if (d.data.empty() && send == 0) return;
    const video::Chunk chunk{.Offset = d.offset,
                             .Data = std::span<const uint8_t>(d.data),
                             .Starts = std::span<const video::PESStart>(d.starts.data(), send)};
    auto consumed = d.consumer->Consume(ctx, chunk);
    if (!consumed) {
      stop(d, consumed.error());
      return;
    }
    video::StreamResult& result = results[d.result];
    result.DeliveredBytes += d.data.size();
    result.Boundaries += send;
    d.offset += d.data.size();
    d.data.clear();
    if (send > 0) {
      // Kept-back starts and their headers move to the front; their header views follow.
      size_t header_bytes = 0;
      for (size_t i = 0; i < send; ++i) header_bytes += d.starts[i].Header.size();
      d.starts.erase(d.starts.begin(), d.starts.begin() + static_cast<std::ptrdiff_t>(send));
      d.batchHeaders.erase(d.batchHeaders.begin(), d.batchHeaders.begin() + static_cast<std::ptrdiff_t>(header_bytes));
      size_t at = 0;
      for (video::PESStart& start : d.starts) {
        start.Header = std::span<const uint8_t>(d.batchHeaders.data() + at, start.Header.size());
        at += start.Header.size();
      }
    }
    if (!final || d.starts.empty()) return;
  }
}

void videoCollection::discontinuity(videoDelivery& d, uint64_t p, int s, std::string_view reason, bool data_loss) {
  if (d.callbackFailed || cancelled()) return;
  flush(d, true);
  if (d.callbackFailed || cancelled()) return;
  ++d.segment;
  if (data_loss && !d.err) d.err = wrapValue(errTransportDamage, fmt::format("packet {}: {}", p, reason));
  const video::Discontinuity event{.Offset = d.offset,
                                   .PacketIndex = p,
                                   .SourceOffset = p * static_cast<uint64_t>(s),
                                   .Segment = d.segment,
                                   .Reason = std::string(reason),
                                   .DataLoss = data_loss};
  auto called = d.consumer->Discontinuity(ctx, event);
  video::StreamResult& result = results[d.result];
  if (!called) {
    stop(d, called.error());
  } else {
    ++result.Discontinuities;
  }
  result.Segment = d.segment;
  d.continuity = collectionContinuity{};
  if (data_loss) {
    d.active = false;
    d.resync = true;
    d.headerLen = 0;
    d.headerNeed = 0;
    d.remaining = 0;
  }
}

std::vector<video::StreamResult> videoCollection::finish(util::MaybeError scan_error, bool clean) {
  if (pat.pending() || pmt.pending()) {
    for (videoDelivery& d : streams) discontinuity(d, packetIndex, packetSize, "unfinished mapping section", true);
  }
  for (videoDelivery& d : streams) {
    d.err = util::JoinErrors({d.err, scan_error});
    if ((!d.observed || !d.active || d.headerNeed > 0 || d.remaining > 0) && !d.err) {
      d.err = wrapValue(errIncompleteInput, "missing or unfinished selected PES");
    }
    if (!cancelled()) {
      flush(d, true);
    } else {
      d.err = util::JoinErrors({d.err, ctx.Err()});
    }
    video::End end;
    end.CleanEOF = clean && !d.err && !d.callbackFailed;
    end.SourcePacketCount = end.CleanEOF ? packetIndex : 0;
    end.Err = d.err;
    if (!clean && !end.Err) end.Err = util::ErrUnexpectedEOF;
    auto finished = d.consumer->Finish(end);
    video::StreamResult& result = results[d.result];
    result.Err = util::JoinErrors({end.Err, finished ? util::MaybeError{} : util::MaybeError{finished.error()}});
    result.CleanEOF = end.CleanEOF;
    result.SourcePacketCount = end.SourcePacketCount;
    if (IsCancellation(result.Err)) {
      result.Status = video::kStatusCanceled;
    } else if (d.callbackFailed || !finished) {
      result.Status = video::kStatusFailed;
    } else if (end.CleanEOF) {
      result.Status = video::kStatusComplete;
    } else {
      result.Status = video::kStatusIncomplete;
    }
    d.data = {};
    d.starts = {};
    d.batchHeaders = {};
  }
  return std::move(results);
}

}  // namespace strev::discscanner::bdrom
