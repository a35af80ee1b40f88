#include <map>

#include "base/strings.h"
#include "mediafacts/internal/fields.h"
#include "mediafacts/tracker_fields.h"

namespace strev::mediafacts {
namespace {

using internal::dudivEdodValue;

const api::VideoRateControl kUndetermined;

std::string FirstWord(std::string_view text) {
  const auto words = Fields(text);
  return words.empty() ? "" : std::string(words.front());
}

}  // namespace

api::VideoRateControl VideoRateControlFromDudivEdod(const std::vector<DudivEdodTrack>& tracks) {
  const DudivEdodTrack* video = nullptr;
  int videos = 0;
  for (const DudivEdodTrack& track : tracks) {
    if (internal::IsTrackType(track, "Video")) {
      video = &track;
      ++videos;
    }
  }
  if (videos != 1) return kUndetermined;

  std::string name = dudivEdodValue(*video, {"Encoded_Library_Name"});
  if (name.empty()) name = dudivEdodValue(*video, {"Encoded_Library"});
  const std::string encoder = FirstWord(ToLower(name));
  if (encoder != "x264" && encoder != "x265") return kUndetermined;
  const bool x265 = encoder == "x265";
  // The library field may carry the version too ("x265 - 3.5+1"); its first word must agree.
  if (const std::string library = FirstWord(ToLower(dudivEdodValue(*video, {"Encoded_Library"})));
      !library.empty() && library != encoder) {
    return kUndetermined;
  }
  if (const std::string format = ToUpper(dudivEdodValue(*video, {"Format"}));
      !format.empty() && format != (x265 ? "HEVC" : "AVC")) {
    return kUndetermined;
  }

  std::map<std::string, std::string, std::less<>> settings;
  std::string text = dudivEdodValue(*video, {"Encoded_Library_Settings"});
  std::replace(text.begin(), text.end(), '/', ' ');
  for (std::string_view token : Fields(text)) {
    const size_t eq = token.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = token.substr(0, eq);
    const std::string_view value = token.substr(eq + 1);
    if (key != "rc" && key != "crf" && key != "qp" && key != "bitrate" && key != "stats-read" && key != "stats-write") {
      continue;
    }
    if (value.empty()) return kUndetermined;
    const auto [it, inserted] = settings.emplace(std::string(key), std::string(value));
    if (!inserted && it->second != value) return kUndetermined;
  }

  const auto setting = [&](std::string_view key) -> const std::string* {
    const auto it = settings.find(key);
    return it == settings.end() ? nullptr : &it->second;
  };
  const std::string rc = setting("rc") != nullptr ? *setting("rc") : "";
  const std::string* stats_read = setting("stats-read");
  const std::string* stats_write = setting("stats-write");
  const auto is = [](const std::string* value, std::initializer_list<std::string_view> any) {
    if (value == nullptr) return false;
    for (std::string_view v : any) {
      if (*value == v) return true;
    }
    return false;
  };

  if (rc == "crf" && (setting("qp") != nullptr || setting("bitrate") != nullptr)) return kUndetermined;
  if (setting("crf") != nullptr && rc != "crf") return kUndetermined;
  if (setting("qp") != nullptr && rc != "cqp") return kUndetermined;
  if (rc == "2pass") return x265 ? kUndetermined : api::VideoRateControlTwoPassVBR;
  if (rc == "abr") {
    if (!x265) return api::VideoRateControlABR;
    if (is(stats_read, {"1", "2"}) && is(stats_write, {"0"})) return api::VideoRateControlMultiPassVBR;
    if (is(stats_read, {"0"}) && is(stats_write, {"0", "1"})) return api::VideoRateControlABR;
    return kUndetermined;
  }
  if (rc == "cbr") return api::VideoRateControlCBR;
  if (rc == "cqp") return api::VideoRateControlCQP;
  if (rc == "crf") return x265 && stats_read != nullptr && *stats_read != "0" ? kUndetermined : api::VideoRateControlCRF;
  return kUndetermined;
}

}  // namespace strev::mediafacts
