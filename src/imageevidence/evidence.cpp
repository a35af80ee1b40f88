#include "imageevidence/evidence.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "base/crypto.h"
#include "base/strings.h"

namespace strev::imageevidence {
namespace {

constexpr size_t kMemoLimit = 256;

struct FormatMemo {
  std::mutex mu;
  std::map<Sha256Digest, std::string> verdicts;
};

FormatMemo& Memo() {
  static FormatMemo memo;
  return memo;
}

std::string Decide(std::string_view data) {
  auto config = DecodeConfig(data);
  if (!config || !WithinFormatPixelBudget(config->Width, config->Height)) return "";
  auto image = DecodeImage(data);
  if (!image) return "";
  return image->Format;
}

class File {
 public:
  explicit File(std::string_view path) : f_(std::fopen(std::string(path).c_str(), "rb")) {}
  ~File() {
    if (f_) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  FILE* get() const { return f_; }

 private:
  FILE* f_;
};

Error Errno(int err) { return Error::New(std::strerror(err)); }

}  // namespace

bool WithinFormatPixelBudget(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxVerifiedPixels / height;
}

std::string VerifiedFormat(std::string_view path) {
  File f(path);
  if (!f.get()) return "";
  struct stat st{};
  if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxVerifiedBytes) return "";
  std::string data(static_cast<size_t>(kMaxVerifiedBytes) + 1, '\0');
  size_t n = std::fread(data.data(), 1, data.size(), f.get());
  if (std::ferror(f.get()) || n > static_cast<size_t>(kMaxVerifiedBytes)) return "";
  data.resize(n);
  return VerifiedFormatBytes(data);
}

std::string VerifiedFormatBytes(std::string_view data) {
  if (data.empty() || data.size() > static_cast<size_t>(kMaxVerifiedBytes)) return "";
  Sha256Digest key = Sha256(data);
  FormatMemo& memo = Memo();
  std::lock_guard lock(memo.mu);
  if (auto it = memo.verdicts.find(key); it != memo.verdicts.end()) return it->second;
  std::string verdict = Decide(data);
  if (memo.verdicts.size() >= kMemoLimit) memo.verdicts.clear();
  memo.verdicts.emplace(key, verdict);
  return verdict;
}

int64_t ResolutionHeight(std::string_view label) {
  static const std::map<std::string, int64_t, std::less<>> kHeights = {
      {"8640p", 8640}, {"4320p", 4320}, {"2160p", 2160}, {"1440p", 1440}, {"1080p", 1080},
      {"1080i", 1080}, {"720p", 720},   {"576p", 576},   {"576i", 576},   {"540p", 540},
      {"540i", 540},   {"480p", 480},   {"480i", 480},
  };
  std::string key = ToLower(TrimSpace(label));
  auto it = kHeights.find(key);
  return it == kHeights.end() ? 0 : it->second;
}

std::string ResolutionMismatch(const ImageConfig& config, int64_t expected_height, bool tolerant) {
  if (expected_height <= 0) return "";
  int64_t measured = config.Height;
  if (!tolerant && config.Height > expected_height) measured = std::min(config.Width, config.Height);
  auto lower = static_cast<int64_t>(0.7 * static_cast<double>(expected_height));
  int64_t upper = tolerant ? static_cast<int64_t>(1.3 * static_cast<double>(expected_height)) : expected_height;
  if (measured < lower || measured > upper) {
    return fmt::format("resolution_mismatch_actual_{}_expected_{}", measured, expected_height);
  }
  return "";
}

Result<std::string> Digest(std::string_view path) {
  File f(path);
  if (!f.get()) return Wrap(Errno(errno), "image evidence: open content");
  Sha256Hasher hasher;
  std::array<char, 65536> buf;
  while (true) {
    size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
    if (n > 0) hasher.Update(std::string_view(buf.data(), n));
    if (n < buf.size()) {
      if (std::ferror(f.get())) return Wrap(Errno(errno ? errno : EIO), "image evidence: hash content");
      break;
    }
  }
  Sha256Digest digest = hasher.Finish();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string Tonemapping(std::string_view path, std::string_view recorded_digest, std::string_view label) {
  if (recorded_digest.size() != 64 || (label != "tonemapped" && label != "not_tonemapped")) return "";
  auto digest = Digest(path);
  if (!digest) return "";
  if (ToLower(*digest) != ToLower(recorded_digest)) return "";
  return std::string(label);
}

}  // namespace strev::imageevidence
