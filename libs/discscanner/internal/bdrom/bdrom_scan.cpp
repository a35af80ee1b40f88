// The scan of an opened disc: its phases on bounded tasks, their orders, progress, per-file
// errors and cancellation.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "base/strings.h"
#include "discscanner/internal/bdrom/bdrom.h"

namespace strev::discscanner::bdrom {

namespace {

constexpr uint64_t kProgressBytes = 4194304;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

// The positive integer of DISCTALLY_WORKERS, or 0 when it is unset or anything else.
int WantedWorkers(const char* env) {
  if (env == nullptr || *env == '\0') return 0;
  std::string_view text(env);
  if (text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  if (value <= 0) return 0;
  return value > 1 << 20 ? 1 << 20 : static_cast<int>(value);
}

int tunedWorkerLimit(int64_t items, uint64_t total_bytes) {
  if (total_bytes != 0) return 1;
  if (items <= 1) return 1;
  if (items <= 4) return 2;
  if (items <= 8) return 3;
  return 4;
}

}  // namespace

int scanWorkerLimitFor(int64_t items, uint64_t total_bytes, int cpus, const char* workers_env) {
  if (cpus < 1) cpus = 1;
  const int cap = std::clamp(cpus - 1, 1, 8);
  int wanted = WantedWorkers(workers_env);
  if (wanted == 0) wanted = tunedWorkerLimit(items, total_bytes);
  int limit = std::min(wanted, cap);
  if (items > 0 && items < limit) limit = static_cast<int>(items);
  return limit;
}

int scanWorkerLimit(int64_t items, uint64_t total_bytes) {
  return scanWorkerLimitFor(items, total_bytes, static_cast<int>(std::thread::hardware_concurrency()),
                            std::getenv("DISCTALLY_WORKERS"));
}

void runParallel(const Context& ctx, size_t count, int limit, const std::function<Result<void>(size_t)>& work,
                 const std::function<void(size_t)>& done, const std::function<void(size_t, const Error&)>& merge) {
  if (count == 0) return;
  if (limit <= 0) limit = 1;
  const size_t tasks = std::min(count, static_cast<size_t>(limit));
  // Items are taken in list order by whichever task is free; once the context has ended no
  // task takes another.
  std::atomic<size_t> next{0};
  auto task = [&] {
    for (;;) {
      if (ctx.Done()) return;
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      auto outcome = work(i);
      if (!outcome) {
        if (merge && !ctx.Done()) merge(i, outcome.error());
      } else if (done) {
        done(i);
      }
    }
  };
  if (tasks == 1) {
    task();
    return;
  }
  std::vector<std::jthread> threads;
  threads.reserve(tasks);
  for (size_t t = 0; t < tasks; ++t) threads.emplace_back(task);
}

std::vector<std::shared_ptr<PlaylistFile>> orderedPlaylists(const PlaylistFileTable& table,
                                                            const std::vector<std::string>& order) {
  std::vector<std::shared_ptr<PlaylistFile>> out;
  if (table.empty()) return out;
  if (!order.empty()) {
    for (const std::string& name : order) {
      if (auto it = table.find(name); it != table.end()) out.push_back(it->second);
    }
    return out;
  }
  for (const auto& [name, playlist] : table) out.push_back(playlist);  // the map is sorted by name
  return out;
}

std::vector<std::shared_ptr<StreamFile>> orderedStreamFiles(const StreamFileTable& table) {
  std::vector<std::shared_ptr<StreamFile>> out;
  for (const auto& [name, file] : table) out.push_back(file);
  return out;
}

std::vector<std::shared_ptr<StreamClipFile>> orderedStreamClipFiles(const StreamClipFileTable& table) {
  std::vector<std::shared_ptr<StreamClipFile>> out;
  for (const auto& [name, file] : table) out.push_back(file);
  return out;
}

std::map<StreamFile*, std::vector<PlaylistFile*>> buildStreamPlaylistIndex(
    const std::vector<std::shared_ptr<PlaylistFile>>& playlists) {
  std::map<StreamFile*, std::vector<PlaylistFile*>> index;
  for (const auto& playlist : playlists) {
    std::set<StreamFile*> met;
    for (const auto& clip : playlist->StreamClips) {
      if (!clip || !clip->StreamFile) continue;
      StreamFile* file = clip->StreamFile.get();
      if (met.insert(file).second) index[file].push_back(playlist.get());
    }
  }
  return index;
}

uint64_t streamFilesTotalSize(const std::vector<std::shared_ptr<StreamFile>>& files,
                              const std::map<StreamFile*, std::vector<PlaylistFile*>>& index) {
  uint64_t total = 0;
  for (const auto& file : files) {
    if (!file->FileInfo) continue;
    int64_t length = file->FileInfo->Length();
    auto it = index.find(file.get());
    if (it != index.end() && !it->second.empty() && it->second.front()->Settings.EnableSSIF && file->InterleavedFile &&
        file->InterleavedFile->FileInfo) {
      length = file->InterleavedFile->FileInfo->Length();
    }
    if (length > 0) total += static_cast<uint64_t>(length);
  }
  return total;
}

ScanResult BDROM::ScanWithProgress(const Context& ctx, const ScanProgressFunc& progress) {
  return scanWithProgress(ctx, progress, true);
}

ScanResult BDROM::ScanMetadataWithProgress(const Context& ctx, const ScanProgressFunc& progress) {
  return scanWithProgress(ctx, progress, false);
}

ScanResult BDROM::scanWithProgress(const Context& ctx, const ScanProgressFunc& progress, bool scan_stream_files) {
  ScanResult result;
  for (const auto& [name, err] : ListErrors) result.FileErrors.insert_or_assign(name, err);
  std::mutex result_mu;    // guards result.FileErrors
  std::mutex progress_mu;  // serialises progress reports from the tasks
  auto report = [&](const ScanProgress& p) {
    if (progress) progress(p);
  };
  // A finished item of a metadata phase: its count goes up under the progress lock, so the
  // reports of one phase count up one by one whatever the order the tasks finish in.
  auto report_done = [&](const ScanProgressStage& stage, std::atomic<int64_t>& done, int64_t total) {
    std::lock_guard lock(progress_mu);
    report({stage, ++done, total, 0, 0});
  };
  auto fail = [&](const std::string& name, const Error& err) {
    std::lock_guard lock(result_mu);
    result.FileErrors.insert_or_assign(name, err);
  };
  auto stopped = [&] {
    result.ScanError = ctx.Err();
    return result.ScanError.has_value();
  };

  // 1. Clip information.
  const auto clips = orderedStreamClipFiles(StreamClipFiles);
  const int64_t nc = static_cast<int64_t>(clips.size());
  report({kStageClipInfo, 0, nc, 0, 0});
  std::atomic<int64_t> clips_done{0};
  runParallel(
      ctx, clips.size(), scanWorkerLimit(nc, 0),
      [&](size_t i) {
        clips[i]->CaptureTimeline = CaptureTimeline;
        return clips[i]->Scan();
      },
      [&](size_t) { report_done(kStageClipInfo, clips_done, nc); },
      [&](size_t i, const Error& err) {
        if (CaptureTimeline && !clips[i]->SequenceErr) clips[i]->SequenceErr = err;
        fail(clips[i]->Name, err);
      });
  if (stopped()) return result;

  // 2. Interleaved files.
  for (const auto& [name, file] : StreamFiles) {
    std::string key = file->Name;
    if (key.ends_with(".M2TS")) key.resize(key.size() - 5);
    key = ToUpper(key + ".SSIF");
    if (auto it = InterleavedFiles.find(key); it != InterleavedFiles.end()) file->InterleavedFile = it->second;
  }

  // 3. Playlists.
  const auto playlists = orderedPlaylists(PlaylistFiles, PlaylistOrder);
  const int64_t np = static_cast<int64_t>(playlists.size());
  report({kStagePlaylist, 0, np, 0, 0});
  std::atomic<int64_t> playlists_done{0};
  runParallel(
      ctx, playlists.size(), scanWorkerLimit(np, 0),
      [&](size_t i) {
        playlists[i]->CaptureTimeline = CaptureTimeline;
        return playlists[i]->Scan(StreamFiles, StreamClipFiles);
      },
      [&](size_t) { report_done(kStagePlaylist, playlists_done, np); },
      [&](size_t i, const Error& err) {
        if (CaptureTimeline && !playlists[i]->TimelineErr) playlists[i]->TimelineErr = err;
        fail(playlists[i]->Name, err);
      });
  if (stopped()) return result;

  // 4. Stream files that some playlist plays.
  if (scan_stream_files) {
    const auto index = buildStreamPlaylistIndex(playlists);
    std::vector<std::shared_ptr<StreamFile>> files;
    for (auto& file : orderedStreamFiles(StreamFiles)) {
      if (auto it = index.find(file.get()); it != index.end() && !it->second.empty()) files.push_back(file);
    }
    const int64_t ns = static_cast<int64_t>(files.size());
    const uint64_t total_bytes = streamFilesTotalSize(files, index);
    report({kStageStream, 0, ns, 0, total_bytes});
    const int limit = scanWorkerLimit(ns, total_bytes);
    // Scans of files that one playlist plays write into its clip and stream records: with
    // more than one task those writes are serialised.
    std::mutex shared_updates;
    std::mutex stream_mu;  // guards the throttle state and serialises the stream reports
    std::atomic<uint64_t> processed{0};
    std::atomic<int64_t> files_done{0};
    uint64_t last_bytes = 0;
    std::optional<std::chrono::steady_clock::time_point> last_time;
    auto stream_report = [&](bool forced) {
      std::lock_guard lock(stream_mu);
      const uint64_t bytes = processed.load();
      const int64_t completed = files_done.load();
      if (!forced) {
        const auto now = std::chrono::steady_clock::now();
        if (bytes < total_bytes && bytes - last_bytes < kProgressBytes &&
            (!last_time || now - *last_time < kProgressInterval)) {
          return;
        }
        last_bytes = bytes;
        last_time = now;
      }
      report({kStageStream, completed, ns, bytes, total_bytes});
    };
    runParallel(
        ctx, files.size(), limit,
        [&](size_t i) {
          StreamFile& file = *files[i];
          file.VideoConsumer = VideoConsumer;
          const std::vector<PlaylistFile*>& users = index.at(&file);
          return file.ScanWithProgress(
              ctx, users, false,
              [&](uint64_t bytes) {
                if (bytes == 0) return;
                processed += bytes;
                stream_report(false);
              },
              limit > 1 ? &shared_updates : nullptr);
        },
        [&](size_t) {
          ++files_done;
          stream_report(true);
        },
        [&](size_t i, const Error& err) { fail(files[i]->Name, err); });
    if (stopped()) return result;
    report({kStageStream, ns, ns, processed.load(), total_bytes});
  }

  // 5. Initialisation.
  report({kStageInitialize, 0, np, 0, 0});
  std::atomic<int64_t> initialized{0};
  runParallel(
      ctx, playlists.size(), scanWorkerLimit(np, 0),
      [&](size_t i) -> Result<void> {
        playlists[i]->Initialize();
        return Ok();
      },
      [&](size_t) { report_done(kStageInitialize, initialized, np); }, nullptr);
  if (stopped()) return result;

  // 6. Graphics captions, 50 Hz and the 3D base views.
  for (const auto& playlist : playlists) {
    playlist->UpdateGraphicsCaptions();
    if (Is50Hz) continue;
    const bool several = playlist->VideoStreams.size() > 1;
    for (const auto& video : playlist->VideoStreams) {
      if (video->FrameRate() == stream::FrameRate25 || video->FrameRate() == stream::FrameRate50) Is50Hz = true;
      if (!several || !Is3D) continue;
      const bool right = playlist->MVCBaseViewR;
      if ((video->StreamType == stream::kAVCVideo && right) || (video->StreamType == stream::kMVCVideo && !right)) {
        video->BaseView = true;
      } else if (video->StreamType == stream::kAVCVideo || video->StreamType == stream::kMVCVideo) {
        video->BaseView = false;
      }
    }
  }

  report({kStageComplete, 1, 1, 0, 0});
  return result;
}

}  // namespace strev::discscanner::bdrom
