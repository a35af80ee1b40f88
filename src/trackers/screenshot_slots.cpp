#include "trackers/screenshot_slots.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "imagehosting/host/host.h"
#include "redaction/internal/url.h"
#include "trackers/internal/description_patterns.h"

namespace strev::trackers {
namespace {

struct parsedDescriptionSlot {
  size_t start = 0;
  api::ScreenshotSlot slot;
};

struct ByteRange {
  size_t begin = 0;
  size_t end = 0;
};

const RE2& ComparisonBlockPattern() {
  static const RE2 re(R"((?is)\[comparison=([^\]]+)\]([\s\S]*?)\[/comparison\])");
  return re;
}

const RE2& WrappedBlockPattern() {
  static const RE2 re(R"((?is)\[(?:center|align=[^\]]+)\]([\s\S]*?)\[/(?:center|align)\])");
  return re;
}

// TMDB's image-delivery host and its website host, bare and with the www label.
bool IsPosterHost(std::string_view host) {
  return host == "image.tmdb.org" || host == "themoviedb.org" || host == "www.themoviedb.org";
}

std::string HostnameWithoutPort(std::string_view host) {
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    return std::string(close == std::string_view::npos ? host.substr(1) : host.substr(1, close - 1));
  }
  size_t colon = host.rfind(':');
  return std::string(colon == std::string_view::npos ? host : host.substr(0, colon));
}

api::ScreenshotSlot newDescriptionSlot(std::string_view source_path, std::string_view reference,
                                       std::string_view host_url, std::string_view section_kind, bool from_description) {
  api::ScreenshotSlot slot;
  slot.SourcePath = std::string(source_path);
  slot.SourceKind = "description";
  slot.OriginalKey = std::string(TrimSpace(reference));
  slot.OriginalURL = slot.OriginalKey;
  slot.OriginalHost = std::string(TrimSpace(imagehost::ExtractHost(host_url)));
  slot.FromDescription = from_description;
  slot.SectionKind = std::string(section_kind);
  slot.RenderInScreenshots = true;
  return slot;
}

std::vector<parsedDescriptionSlot> parseImageMatchesInSegment(std::string_view source_path, std::string_view segment,
                                                              size_t offset, std::string_view section_kind) {
  std::vector<parsedDescriptionSlot> out;
  std::vector<ByteRange> linked;
  for (const auto& m : internal::FindAllSubmatches(internal::LinkedImagePattern(), segment)) {
    linked.push_back({m.begin, m.end});
    std::string_view reference = TrimSpace(m.groups[1]);
    if (reference.empty()) continue;
    out.push_back({offset + m.begin, newDescriptionSlot(source_path, reference, reference, section_kind, true)});
  }
  for (const auto& m : internal::FindAllSubmatches(internal::PlainImagePattern(), segment)) {
    bool inside = std::any_of(linked.begin(), linked.end(),
                              [&](const ByteRange& r) { return r.begin <= m.begin && m.end <= r.end; });
    if (inside) continue;
    std::string_view reference = TrimSpace(m.groups[0]);
    if (reference.empty()) continue;
    out.push_back({offset + m.begin, newDescriptionSlot(source_path, reference, reference, section_kind, true)});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return out;
}

bool isPosterLikeSlotBlock(const std::vector<parsedDescriptionSlot>& block) {
  if (block.size() != 1) return false;
  std::string_view url = TrimSpace(block[0].slot.OriginalURL);
  if (url.empty()) return false;
  auto parsed = redaction::internal::ParseURL(url);
  if (!parsed) return false;
  return IsPosterHost(ToLower(TrimSpace(HostnameWithoutPort(parsed->host))));
}

}  // namespace

std::vector<api::ScreenshotSlot> parseDescriptionImageSlots(std::string_view source_path,
                                                            std::string_view description) {
  std::string_view text = TrimSpace(description);
  if (text.empty()) return {};
  std::vector<parsedDescriptionSlot> found;
  std::vector<ByteRange> claimed;

  for (const auto& block : internal::FindAllSubmatches(ComparisonBlockPattern(), text)) {
    claimed.push_back({block.begin, block.end});
    size_t body_offset = block.group_begin[1];
    for (const auto& m : internal::FindAllSubmatches(internal::ImageURLPattern(), block.groups[1])) {
      std::string_view url = TrimSpace(m.whole);
      found.push_back({body_offset + m.begin, newDescriptionSlot(source_path, url, url, "comparison", true)});
    }
  }

  for (const auto& block : internal::FindAllSubmatches(WrappedBlockPattern(), text)) {
    bool contained = std::any_of(claimed.begin(), claimed.end(),
                                 [&](const ByteRange& r) { return r.begin <= block.begin && block.end <= r.end; });
    if (contained) continue;
    claimed.push_back({block.begin, block.end});
    auto slots = parseImageMatchesInSegment(source_path, block.groups[0], block.group_begin[0], "wrapped");
    bool poster = isPosterLikeSlotBlock(slots);
    for (auto& s : slots) {
      s.slot.RenderInScreenshots = !poster;
      found.push_back(std::move(s));
    }
  }

  for (auto& s : parseImageMatchesInSegment(source_path, text, 0, "inline")) {
    bool inside = std::any_of(claimed.begin(), claimed.end(),
                              [&](const ByteRange& r) { return r.begin <= s.start && s.start < r.end; });
    if (inside) continue;
    s.slot.RenderInScreenshots = false;
    found.push_back(std::move(s));
  }

  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  std::vector<api::ScreenshotSlot> out;
  std::set<std::string> seen;
  for (auto& s : found) {
    std::string identity(TrimSpace(s.slot.OriginalURL));
    if (identity.empty()) identity = std::string(TrimSpace(s.slot.OriginalKey));
    if (identity.empty()) continue;
    if (s.slot.SectionKind != "comparison") {
      std::string key = fmt::format("{}|{}|{}", s.slot.SectionKind, identity, s.slot.OriginalHost);
      if (!seen.insert(key).second) continue;
    }
    out.push_back(std::move(s.slot));
  }
  normalizeSlotOrders(out);
  return out;
}

void normalizeSlotOrders(std::vector<api::ScreenshotSlot>& slots) {
  for (size_t i = 0; i < slots.size(); ++i) {
    auto& slot = slots[i];
    slot.SlotOrder = static_cast<int64_t>(i);
    if (TrimSpace(slot.OriginalKey).empty()) {
      std::string_view image = TrimSpace(slot.ImagePath);
      slot.OriginalKey = std::string(image.empty() ? TrimSpace(slot.OriginalURL) : image);
    }
    for (auto& v : slot.Variants) {
      v.SourcePath = slot.SourcePath;
      v.DiscID = slot.DiscID;
      v.SlotOrder = slot.SlotOrder;
      if (TrimSpace(v.UsageScope).empty()) v.UsageScope = "global";
    }
  }
}

}  // namespace strev::trackers
