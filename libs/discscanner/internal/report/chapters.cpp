// The chapter rows of the report: per chapter its start and length, the average video rate,
// the highest rate over 1-, 5- and 10-second stretches with their start times, and the
// average and largest frame. One walk over the main video's diagnostics windows serves all
// chapters of a playlist, so each window is visited once.
#include <fmt/format.h>

#include <array>
#include <deque>

#include "discscanner/internal/report/report.h"
#include "discscanner/internal/util/format.h"

namespace strev::discscanner::report {
namespace {

// A first-in-first-out list of values; taking from an empty one gives 0.
struct floatQueue {
  std::deque<double> vals;
  void Enqueue(double v) { vals.push_back(v); }
  double Dequeue() {
    if (vals.empty()) return 0;
    const double v = vals.front();
    vals.pop_front();
    return v;
  }
};

struct chapterWindow {
  double limit = 0;
  floatQueue seconds, bits;
  double windowSeconds = 0, windowBits = 0;
  double maxRate = 0, maxTime = 0;
};

struct chapterTotals {
  std::array<chapterWindow, 3> windows{chapterWindow{.limit = 1}, chapterWindow{.limit = 5},
                                       chapterWindow{.limit = 10}};
  double bits = 0;
  uint64_t frames = 0;
  double maxFrameBytes = 0, maxFrameTime = 0;
};

std::string chapterKbps(double bits_per_second) {
  return util::FormatNumber(static_cast<int64_t>(util::RoundHalfEven(bits_per_second / 1000)));
}

std::string chapterBytes(double bytes) { return util::FormatNumber(static_cast<int64_t>(util::RoundHalfEven(bytes))); }

}  // namespace

std::string formatTimeHmsms(bool pad_hours, double seconds) {
  constexpr int64_t kTicks = 10'000'000;
  const double scaled = seconds * static_cast<double>(kTicks);
  int64_t ticks = 0;
  if (scaled >= 9.2e18) {
    ticks = INT64_MAX;
  } else if (scaled > 0) {
    ticks = static_cast<int64_t>(scaled);
  }
  const int64_t h = ticks / 36'000'000'000;
  const int64_t m = ticks / 600'000'000 % 60;
  const int64_t s = ticks / kTicks % 60;
  const int64_t ms = ticks / 10'000 % 1000;
  if (pad_hours) return fmt::format("{:02}:{:02}:{:02}.{:03}", h, m, s, ms);
  return fmt::format("{}:{:02}:{:02}.{:03}", h, m, s, ms);
}

void writeChapters(std::string& out, const bdrom::PlaylistFile* playlist) {
  if (playlist == nullptr || playlist->Chapters.empty()) return;
  const uint16_t video_pid = playlist->VideoStreams.empty() || !playlist->VideoStreams.front()
                                 ? 0
                                 : playlist->VideoStreams.front()->PID;
  const double total_length = playlistTotalLength(*playlist);
  const auto& clips = playlist->StreamClips;

  size_t clip_index = 0;
  size_t record_index = 0;
  double position = 0;
  chapterTotals totals;
  for (size_t i = 0; i < playlist->Chapters.size(); ++i) {
    const double start = playlist->Chapters[i];
    const double end = i + 1 < playlist->Chapters.size() ? playlist->Chapters[i + 1] : total_length;
    for (;;) {
      const bdrom::StreamClip* clip = clip_index < clips.size() ? clips[clip_index].get() : nullptr;
      const std::vector<bdrom::StreamDiagnostics>* list = nullptr;
      if (clip != nullptr && clip->AngleIndex == 0 && clip->StreamFile) {
        auto it = clip->StreamFile->StreamDiagnostics.find(video_pid);
        if (it != clip->StreamFile->StreamDiagnostics.end()) list = &it->second;
      }
      if (list != nullptr) {
        while (record_index < list->size() && end > position) {
          const bdrom::StreamDiagnostics& record = (*list)[record_index];
          if (record.Marker < clip->TimeIn) {
            ++record_index;
            continue;
          }
          const double bits = static_cast<double>(record.Bytes) * 8;
          const double seconds = record.Interval;
          for (chapterWindow& w : totals.windows) {
            w.seconds.Enqueue(seconds);
            w.bits.Enqueue(bits);
            w.windowSeconds += seconds;
            w.windowBits += bits;
          }
          position = record.Marker - clip->TimeIn + clip->RelativeTimeIn;
          for (chapterWindow& w : totals.windows) {
            if (w.windowSeconds > w.limit) {
              const double rate = w.windowBits / w.windowSeconds;
              if (rate > w.maxRate && position - w.windowSeconds > 0) {
                w.maxRate = rate;
                w.maxTime = position - w.windowSeconds;
              }
              w.windowBits -= w.bits.Dequeue();
              w.windowSeconds -= w.seconds.Dequeue();
            }
          }
          totals.bits += bits;
          if (!record.Tag.empty()) ++totals.frames;
          if (bits > 8 * totals.maxFrameBytes) {
            totals.maxFrameBytes = bits / 8;
            totals.maxFrameTime = position;
          }
          ++record_index;
        }
      }
      if (list == nullptr || record_index >= list->size()) {
        if (clip_index < clips.size()) {
          ++clip_index;
          record_index = 0;
        } else {
          position = end;
        }
      }
      if (position >= end) break;
    }
    const double length = end - start;
    const double avg_rate = length > 0 ? totals.bits / length : 0;
    const double avg_frame = totals.frames > 0 ? totals.bits / static_cast<double>(totals.frames) / 8 : 0;
    const auto& w = totals.windows;
    out += pad(fmt::format("{}", i + 1), 16) + pad(formatTimeHmsms(false, start), 16) +
           pad(formatTimeHmsms(false, length), 16) + pad(chapterKbps(avg_rate) + " kbps", 16) +
           pad(chapterKbps(w[0].maxRate) + " kbps", 16) + pad(formatTimeHmsms(true, w[0].maxTime), 16) +
           pad(chapterKbps(w[1].maxRate) + " kbps", 16) + pad(formatTimeHmsms(true, w[1].maxTime), 16) +
           pad(chapterKbps(w[2].maxRate) + " kbps", 16) + pad(formatTimeHmsms(true, w[2].maxTime), 16) +
           pad(chapterBytes(avg_frame) + " bytes", 16) + pad(chapterBytes(totals.maxFrameBytes) + " bytes", 16) +
           pad(formatTimeHmsms(true, totals.maxFrameTime), 16) + "\n";
    totals = chapterTotals{};
  }
}

}  // namespace strev::discscanner::report
