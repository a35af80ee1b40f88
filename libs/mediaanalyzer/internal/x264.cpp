#include "mediaanalyzer/internal/x264.h"

#include <cstring>
#include <vector>

#include "base/strings.h"
#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

namespace {

std::string_view X264Text(std::span<const uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::string JoinWords(std::string_view text) {
  std::string out;
  for (const std::string_view word : Fields(text)) {
    if (!out.empty()) out += " / ";
    out += word;
  }
  return out;
}

bool IsInfoIdentifier(std::span<const uint8_t> payload) {
  static constexpr uint8_t kX264[] = {0xdc, 0x45, 0xe9, 0xbd, 0xe6, 0xd9, 0x48, 0xb7};
  static constexpr uint8_t kOther[] = {0xfb, 0x57, 0x4a, 0x60, 0xac, 0x92, 0x4e, 0x68};
  return std::memcmp(payload.data(), kX264, 8) == 0 || std::memcmp(payload.data(), kOther, 8) == 0;
}

// The information text of every user_data_unregistered message of one SEI NAL unit, in order.
template <class Visit>
bool VisitSEIInfo(std::span<const uint8_t> nal, Visit&& visit) {
  if ((nal[0] & 0x1F) != 6) return true;
  size_t size = nal.size();
  while (size > 1 && nal[size - 1] == 0) --size;
  if (size < 2) return true;
  const std::vector<uint8_t> rbsp = NALToRBSP(nal.first(size));
  return ScanSEIPayloads(rbsp, [&](uint64_t type, std::span<const uint8_t> payload) {
    if (type != 5 || payload.size() <= 16) return true;
    return visit(FindX264InfoSEIPayload(payload));
  });
}

}  // namespace

X264Info FindX264Info(std::span<const uint8_t> data) {
  const std::string_view all = X264Text(data);
  const size_t at = all.find("x264 - core");
  if (at == std::string_view::npos) return {};
  std::string_view text = all.substr(at);
  text = text.substr(0, text.find('\0'));
  X264Info info;
  std::string_view first = text.substr(7);
  first = first.substr(0, first.find(" - "));
  const size_t begin = first.find_first_not_of(" \t\r\n");
  info.library = "x264 " + std::string(begin == std::string_view::npos ? std::string_view{} : first.substr(begin));
  if (const size_t options = text.find("options:"); options != std::string_view::npos) {
    info.settings = JoinWords(text.substr(options + 8));
  }
  return info;
}

X264Info FindAVCEncoderInfo(std::span<const uint8_t> body) {
  const std::vector<std::string_view> parts = Split(X264Text(body), " - ");
  std::string_view name = parts.empty() ? std::string_view{} : parts.front();
  while (!name.empty() && static_cast<unsigned char>(name.front()) < '0') name.remove_prefix(1);
  while (!name.empty() && static_cast<unsigned char>(name.back()) < '0') name.remove_suffix(1);
  if (name.empty()) return {};
  X264Info info{std::string(name), {}};
  for (size_t i = 1; i < parts.size(); ++i) {
    if (HasPrefix(parts[i], "options: ")) {
      info.settings = JoinWords(parts[i].substr(9));
      break;
    }
  }
  return info;
}

X264Info FindX264InfoSEIPayload(std::span<const uint8_t> payload) {
  if (payload.size() <= 16 || !IsInfoIdentifier(payload)) return {};
  std::span<const uint8_t> body = payload.subspan(16);
  const std::string_view text = X264Text(body);
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    if (nul != text.size() - 1) return {};
    body = body.first(nul);
  }
  if (X264Info info = FindX264Info(body); !info.empty()) return info;
  return FindAVCEncoderInfo(body);
}

X264Info FindX264InfoAnnexB(std::span<const uint8_t> data) {
  X264Info found;
  ScanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    return VisitSEIInfo(nal, [&](X264Info info) {
      if (info.library.empty()) return true;
      found = std::move(info);
      return false;
    });
  });
  return found;
}

X264Info FindLastX264InfoLengthPrefixed(std::span<const uint8_t> data, int lengthSize) {
  if (lengthSize < 1 || lengthSize > 4) return {};
  X264Info last;
  size_t pos = 0;
  while (data.size() - pos >= static_cast<size_t>(lengthSize)) {
    const uint32_t length = ReadNALSize(data.subspan(pos), lengthSize);
    pos += static_cast<size_t>(lengthSize);
    if (length == 0 || length > data.size() - pos) break;
    const auto nal = data.subspan(pos, length);
    pos += length;
    VisitSEIInfo(nal, [&](X264Info info) {
      if (!info.empty()) last = std::move(info);
      return true;
    });
  }
  return last;
}

namespace {

std::string_view ValueRun(std::string_view settings, std::string_view name, std::string_view chars) {
  const std::string key = std::string(name) + "=";
  const size_t at = settings.find(key);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = settings.substr(at + key.size());
  return rest.substr(0, rest.find_first_not_of(chars));
}

}  // namespace

std::optional<double> FindX264ParamKbps(std::string_view settings, std::string_view name) {
  const std::string_view run = ValueRun(settings, name, "0123456789.");
  if (run.empty()) return std::nullopt;
  const std::optional<double> value = ParseFloat(run);
  if (!value || !(*value > 0)) return std::nullopt;
  return value;
}

std::optional<double> FindX264Bitrate(std::string_view settings) {
  const std::optional<double> kbps = FindX264ParamKbps(settings, "bitrate");
  if (!kbps) return std::nullopt;
  return *kbps * 1000;
}

std::optional<double> FindX264VbvMaxrate(std::string_view settings) { return FindX264ParamKbps(settings, "vbv_maxrate"); }
std::optional<double> FindX264VbvBufsize(std::string_view settings) { return FindX264ParamKbps(settings, "vbv_bufsize"); }

std::optional<int64_t> FindX264ParamInt(std::string_view settings, std::string_view name) {
  const std::string_view run = ValueRun(settings, name, "0123456789");
  if (run.empty()) return std::nullopt;
  const std::optional<int64_t> value = ParseInt(run);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

std::optional<int64_t> FindX264Keyint(std::string_view settings) {
  const std::optional<int64_t> keyint = FindX264ParamInt(settings, "keyint");
  if (!keyint || *keyint <= 0) return std::nullopt;
  return keyint;
}

}  // namespace strev::mediaanalyzer
