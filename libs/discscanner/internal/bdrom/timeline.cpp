#include "discscanner/internal/bdrom/timeline.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "discscanner/internal/bdrom/errors.h"
#include "discscanner/internal/util/errors.h"

namespace strev::discscanner::bdrom {

namespace video = disctally::video;

namespace {

constexpr uint8_t kMultiAngle = 0x10;
constexpr size_t kMinPlayItem = 34;

void AddFault(std::optional<Error>& err, Error fault) { err = util::JoinErrors({err, std::move(fault)}); }

std::string ClipInfoName(std::string_view stream_name) {
  if (stream_name.ends_with(".M2TS")) stream_name.remove_suffix(5);
  return std::string(stream_name) + ".CLPI";
}

// Group order of an STN table.
enum Group { kPrimaryVideo, kPrimaryAudio, kPG, kIG, kSecondaryAudio, kSecondaryVideo, kPiPPG, kEighth, kGroups };

void SkipReferences(timelineReader& r) {
  const uint8_t n = r.u8();
  r.take(1);
  r.take(n + (n % 2));
}

}  // namespace

Error wrapValue(const Error& cause, std::string_view rest) {
  return Error::Wrapping(fmt::format("{}: {}", cause.message(), rest), {cause});
}

TimelineAngle timelineAngle(std::string_view clip_name, uint8_t stc_id, int angle_index,
                            const StreamFileTable& stream_files, const StreamClipFileTable& clip_files,
                            bool enable_ssif, uint32_t in, uint32_t out) {
  const std::string name = ToUpper(std::string(clip_name) + ".M2TS");
  TimelineAngle angle;
  angle.Index = angle_index;
  angle.STCID = stc_id;
  angle.Source = video::Source{"BDMV/STREAM/" + name, "m2ts", name};

  std::shared_ptr<StreamFile> file;
  if (auto it = stream_files.find(name); it != stream_files.end() && it->second) {
    file = it->second;
    angle.Source = streamSource(*file, enable_ssif);
  } else {
    angle.Err = wrapValue(errIncompleteInput, fmt::format("missing source {}", name));
  }

  auto clip_it = clip_files.find(ClipInfoName(name));
  if (clip_it == clip_files.end() || !clip_it->second) {
    AddFault(angle.Err, wrapValue(errIncompleteInput, fmt::format("missing CLPI for {}", name)));
    return angle;
  }
  const StreamClipFile& clip = *clip_it->second;
  if (clip.SequenceErr) AddFault(angle.Err, *clip.SequenceErr);

  for (const video::STCSequence& seq : clip.STCSequences) {
    if (seq.ID != stc_id) continue;
    if (angle.STC) {
      AddFault(angle.Err, wrapValue(errSourceMapping, fmt::format("ambiguous STC ID {}", stc_id)));
      return angle;
    }
    angle.STC = seq;
  }
  if (!angle.STC) {
    AddFault(angle.Err, wrapValue(errSourceMapping, fmt::format("missing STC ID {}", stc_id)));
  } else if (in < angle.STC->PresentationStart45 || angle.STC->PresentationEnd45 < out) {
    AddFault(angle.Err, wrapValue(errSourceMapping, "trim outside STC presentation range"));
  }

  if (angle.Source.Kind == "ssif") {
    AddFault(angle.Err, wrapValue(errSourceMapping, "SSIF and CLPI packet domains require mapping"));
  } else if (angle.STC && file && file->FileInfo) {
    const int64_t size = file->FileInfo->Length();
    if (size < 1 || size % 192 != 0) {
      AddFault(angle.Err, wrapValue(errIncompleteInput, "logical M2TS extent is not whole packets"));
    } else {
      const uint64_t packets = static_cast<uint64_t>(size / 192);
      video::STCSequence& stc = *angle.STC;
      if (stc.StartPacket >= packets || (stc.HasEndPacket && packets < stc.EndPacket)) {
        AddFault(angle.Err, wrapValue(errIncompleteInput, "STC packet range exceeds logical M2TS extent"));
      } else if (!stc.HasEndPacket) {
        stc.EndPacket = packets;
        stc.HasEndPacket = true;
      }
    }
  }
  return angle;
}

std::vector<video::Mapping> parseTimelineSTN(timelineReader& stn) {
  stn.take(2);
  int counts[kGroups];
  for (int& count : counts) count = stn.u8();
  stn.take(4);
  // Picture-in-picture graphics entries follow the presentation-graphics entries.
  counts[kPG] += counts[kPiPPG];
  counts[kPiPPG] = 0;

  std::vector<video::Mapping> mappings;
  for (int group = 0; group < kGroups; ++group) {
    for (int i = 0; i < counts[group]; ++i) {
      // Once the table has failed nothing more can be read; stop rather than stack the same
      // fault once per remaining entry.
      if (stn.err()) return {};
      video::Mapping m;
      m.Role = video::kRoleUnknown;
      timelineReader entry = stn.section8();
      m.EntryType = entry.u8();
      switch (m.EntryType) {
        case 1:
          m.PID = entry.u16();
          break;
        case 2:
          m.Subpath = entry.u8();
          m.Subclip = entry.u8();
          m.HasSubclip = true;
          m.PID = entry.u16();
          break;
        case 3:
        case 4:
          m.Subpath = entry.u8();
          m.PID = entry.u16();
          break;
        default:
          break;
      }
      timelineReader attrs = stn.section8();
      m.Codec = attrs.u8();
      switch (m.Codec) {
        case stream::kMPEG1Video: case stream::kMPEG2Video: case stream::kAVCVideo: case stream::kVC1Video:
          attrs.take(1);
          break;
        case stream::kHEVCVideo:
          attrs.take(3);
          break;
        default:
          break;
      }
      if (entry.err()) stn.setErr(*entry.err());
      if (attrs.err()) {
        stn.setErr(wrapValue(errIncompleteInput, fmt::format("MPLS stream attributes: {}", attrs.err()->message())));
      }
      if (!stn.err()) {
        if (group == kPrimaryVideo) {
          if (m.EntryType == 1) m.Role = video::kRolePrimary;
          mappings.push_back(m);
        } else if (group == kSecondaryVideo) {
          if (m.EntryType >= 1 && m.EntryType <= 4) m.Role = video::kRoleSecondary;
          mappings.push_back(m);
        } else if (group == kEighth) {
          mappings.push_back(m);
        }
      }
      if (group == kSecondaryAudio) SkipReferences(stn);
      if (group == kSecondaryVideo) {
        SkipReferences(stn);
        SkipReferences(stn);
      }
    }
  }
  if (stn.err()) return {};
  return mappings;
}

Result<PlaylistTimeline> parsePlaylistTimeline(std::span<const uint8_t> data, const StreamFileTable& stream_files,
                                               const StreamClipFileTable& clip_files, bool enable_ssif) {
  if (data.size() < 20) return Error::New("short MPLS header");
  const uint32_t p = static_cast<uint32_t>(data[8]) << 24 | static_cast<uint32_t>(data[9]) << 16 |
                     static_cast<uint32_t>(data[10]) << 8 | data[11];
  if (p > data.size() - 4) return Error::New("invalid MPLS playlist offset");

  timelineReader file(data, p);
  timelineReader list = file.section32();
  list.take(2);
  const uint16_t item_count = list.u16();
  list.take(2);
  if (list.err() || item_count > list.remaining() / kMinPlayItem) return Error::New("invalid MPLS play item count");

  PlaylistTimeline out;
  uint64_t offset = 0;
  for (int i = 0; i < item_count; ++i) {
    timelineReader item = list.section16();
    const std::string clip_name = item.text(5);
    const std::string codec = item.text(4);
    const uint16_t flags = item.u16();
    const uint8_t stc_id = item.u8();
    const uint32_t in = item.u32();
    const uint32_t out_time = item.u32();
    item.take(12);
    if (item.err()) return *item.err();
    if (codec != "M2TS") return wrapValue(errSourceMapping, fmt::format("clip format {}", Quote(codec)));
    if (out_time < in) return wrapValue(errSourceMapping, fmt::format("wrapped/invalid MPLS range {}..{}", in, out_time));

    TimelineItem ti;
    ti.Index = i;
    ti.In45 = in;
    ti.Out45 = out_time;
    ti.Offset45 = offset;
    ti.Duration45 = out_time - in;
    ti.Connection = static_cast<uint8_t>(flags & 0x0F);
    ti.Angles.push_back(timelineAngle(clip_name, stc_id, 0, stream_files, clip_files, enable_ssif, in, out_time));

    if ((flags & kMultiAngle) != 0) {
      const uint8_t angles = item.u8();
      const uint8_t angle_flags = item.u8();
      if (angles == 0) return Error::New("invalid MPLS angle count");
      const bool different_audio = (angle_flags & 0x02) != 0;
      const bool seamless = (angle_flags & 0x01) != 0;
      ti.Angles[0].DifferentAudio = different_audio;
      ti.Angles[0].Seamless = seamless;
      for (int j = 1; j < angles; ++j) {
        const std::string angle_clip = item.text(5);
        const std::string angle_codec = item.text(4);
        const uint8_t angle_stc = item.u8();
        if (item.err()) return *item.err();
        if (angle_codec != "M2TS") return wrapValue(errSourceMapping, fmt::format("angle format {}", Quote(angle_codec)));
        TimelineAngle angle =
            timelineAngle(angle_clip, angle_stc, j, stream_files, clip_files, enable_ssif, in, out_time);
        angle.DifferentAudio = different_audio;
        angle.Seamless = seamless;
        ti.Angles.push_back(std::move(angle));
      }
    }

    timelineReader stn = item.section16();
    std::vector<video::Mapping> mappings = parseTimelineSTN(stn);
    if (item.err()) return *item.err();
    if (stn.err()) return *stn.err();

    for (TimelineAngle& angle : ti.Angles) {
      angle.Video = mappings;
      auto clip_it = clip_files.find(ClipInfoName(angle.Source.LogicalClip));
      if (clip_it == clip_files.end() || !clip_it->second) continue;
      const StreamClipFile& clip = *clip_it->second;
      for (const video::Mapping& m : mappings) {
        if (m.EntryType != 1) continue;
        auto s = clip.Streams.find(m.PID);
        if (s == clip.Streams.end() || !s->second) {
          AddFault(angle.Err, wrapValue(errIncompleteInput, fmt::format("MPLS PID {:#x} absent from CLPI program context", m.PID)));
        } else if (!s->second->IsVideoStream() || s->second->StreamType != m.Codec) {
          AddFault(angle.Err, wrapValue(errSourceMapping, fmt::format("PID {:#x} MPLS/CLPI codec conflict", m.PID)));
        }
      }
    }
    out.items.push_back(std::move(ti));
    offset += out_time - in;
  }
  if (list.err()) return *list.err();
  out.duration45 = offset;
  return out;
}

}  // namespace strev::discscanner::bdrom
