#include <fmt/format.h>

#include "discscanner/internal/util/errors.h"
#include "discscanner/pkg/disctally/entry.h"

namespace strev::disctally {
namespace {

Error unsupportedMapping(std::string_view detail) {
  return Error::Wrapping(fmt::format("{}: {}", video::ErrUnsupportedSourceMapping.message(), detail),
                         {video::ErrUnsupportedSourceMapping});
}

}  // namespace

std::vector<PlaylistTimeline> buildTimelines(
    const std::vector<std::shared_ptr<discscanner::bdrom::PlaylistFile>>& playlists,
    const discscanner::bdrom::StreamFileTable& stream_files, bool scanned) {
  using discscanner::util::JoinErrors;
  std::vector<PlaylistTimeline> out;
  for (const auto& playlist : playlists) {
    if (!playlist) continue;
    PlaylistTimeline timeline;
    timeline.Name = playlist->Name;
    timeline.Duration45 = playlist->TimelineDuration45;
    timeline.Scanned = scanned;
    timeline.Err = playlist->TimelineErr;
    timeline.Complete = playlist->CaptureTimeline && !playlist->TimelineErr;
    for (const auto& captured : playlist->TimelineItems) {
      PlayItem item;
      item.Index = captured.Index;
      item.In45 = captured.In45;
      item.Out45 = captured.Out45;
      item.Offset45 = captured.Offset45;
      item.Duration45 = captured.Duration45;
      item.ConnectionCondition = captured.Connection;
      if (captured.Connection != 1 && captured.Connection != 5 && captured.Connection != 6) {
        item.Err = unsupportedMapping(fmt::format("connection condition {}", captured.Connection));
      }
      for (const auto& a : captured.Angles) {
        Angle angle;
        angle.Index = a.Index;
        angle.Source = a.Source;
        angle.STCID = a.STCID;
        angle.DifferentAudio = a.DifferentAudio;
        angle.Seamless = a.Seamless;
        angle.Err = a.Err;
        angle.Video = a.Video;
        if (scanned) {
          auto it = stream_files.find(a.Source.LogicalClip);
          if (it != stream_files.end() && it->second && it->second->PacketSize == 188) {
            angle.Err = JoinErrors({angle.Err, unsupportedMapping("188-byte TS and CLPI packet domains require mapping")});
          }
        }
        angle.STC = a.STC;
        item.Angles.push_back(std::move(angle));
      }
      if (!item.Angles.empty()) timeline.Err = JoinErrors({timeline.Err, item.Err, item.Angles.front().Err});
      timeline.Items.push_back(std::move(item));
    }
    if (timeline.Err) timeline.Complete = false;
    out.push_back(std::move(timeline));
  }
  return out;
}

}  // namespace strev::disctally
