// Test media for the screenshot service, made once per build tree by the ffmpeg program, and
// small helpers shared by the test files.
#pragma once

#include <png.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "api/logger.h"
#include "support/ffmpeg_cache.h"

namespace screenshots_fixtures {

namespace fs = std::filesystem;

// The path of a clip made by ffmpeg with `args`, written beside the cache under `name`.
inline std::string Clip(const std::string& name, const std::vector<std::string>& args, const std::string& ext) {
  fs::path dir = SCREENSHOTS_FIXTURE_DIR;
  fs::path path = dir / (name + ext);
  if (fs::exists(path)) return path.string();
  auto bytes = strev::testsupport::CachedFfmpegOutput(dir, args, ext);
  fs::path tmp = dir / (name + "." + std::to_string(::getpid()) + ".tmp");
  std::ofstream(tmp, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  fs::rename(tmp, path);
  return path.string();
}

// 8 s of a 64 x 36 test pattern at 4 frames per second.
inline std::string SDRClip() {
  return Clip("sdr", {"-f", "lavfi", "-i", "testsrc=s=64x36:r=4:d=8", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g",
                      "4"},
              ".mkv");
}

// 4 s of a 128 x 72 10-bit HEVC picture marked BT.2020 / PQ.
inline std::string PQClip() {
  return Clip("pq10", {"-f", "lavfi", "-i", "testsrc=s=128x72:r=4:d=4", "-c:v", "libx265", "-pix_fmt",
                       "yuv420p10le", "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace",
                       "bt2020nc", "-x265-params", "log-level=none"},
              ".mkv");
}

// 3 s of black, then 5 s of test pattern.
inline std::string BlackLeadInClip() {
  return Clip("blacklead", {"-f", "lavfi", "-i", "color=c=black:s=64x36:r=4:d=3", "-f", "lavfi", "-i",
                            "testsrc=s=64x36:r=4:d=5", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map",
                            "[v]", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "4"},
              ".mkv");
}

// A PNG of w x h pixels, every pixel the given RGBA.
inline std::string SolidPNG(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / ("screenshots-test-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::string Write(const std::string& rel, const std::string& data) const {
    fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }

 private:
  fs::path path_;
};

// Keeps every message for inspection.
class RecordingLogger : public strev::api::Logger {
 public:
  void Log(strev::api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(strev::api::LogLevelName(level)) + " " + std::string(message));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(std::string_view part) {
    for (const auto& l : Lines()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace screenshots_fixtures
