#include "core/tracker_previews.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "redaction/internal/url.h"
#include "trackers/registry.h"

namespace strev::core {

namespace {

namespace url = redaction::internal;

void escapeHTML(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
}

// Whether `candidate` should replace the chosen record of its tracker; each test on its own.
bool replaces(const api::TrackerMetadata& candidate, const api::TrackerMetadata& chosen) {
  if (!candidate.UpdatedAt.IsZero() && (chosen.UpdatedAt.IsZero() || candidate.UpdatedAt.After(chosen.UpdatedAt))) {
    return true;
  }
  if (candidate.ImageURLs.size() > chosen.ImageURLs.size()) return true;
  if (candidate.Description.size() > chosen.Description.size()) return true;
  return candidate.Matched && !chosen.Matched;
}

api::TrackerPreview previewOf(const api::TrackerMetadata& r, const trackers::Registry* registry) {
  api::TrackerPreview p;
  p.Tracker = r.Tracker;
  p.TrackerID = r.TrackerID;
  p.TorrentURL = trackerPreviewURL(registry, r);
  p.InfoHash = r.InfoHash;
  p.TMDBID = r.TMDBID;
  p.IMDBID = r.IMDBID;
  p.TVDBID = r.TVDBID;
  p.MALID = r.MALID;
  p.Category = r.Category.str();
  p.Description = r.Description;
  p.DescriptionHTML = renderWithImagePreviews(r.Description, r.ImagePreviews);
  p.ImageURLs = r.ImageURLs;
  p.ImagePreviews = r.ImagePreviews;
  p.Filename = r.Filename;
  p.Matched = r.Matched;
  if (!r.UpdatedAt.IsZero()) p.UpdatedAt = r.UpdatedAt.UTC().FormatRFC3339();
  return p;
}

}  // namespace

std::vector<api::TrackerPreview> buildTrackerPreview(const std::vector<api::TrackerMetadata>& records,
                                                     const trackers::Registry* registry) {
  std::vector<std::string> order;
  std::map<std::string, const api::TrackerMetadata*> chosen;
  for (const auto& record : records) {
    std::string key = ToUpper(TrimSpace(record.Tracker));
    if (key.empty()) key = fmt::format("unknown-{}", order.size());
    auto it = chosen.find(key);
    if (it == chosen.end()) {
      chosen.emplace(key, &record);
      order.push_back(std::move(key));
    } else if (replaces(record, *it->second)) {
      it->second = &record;
    }
  }
  std::vector<api::TrackerPreview> out;
  for (const auto& key : order) out.push_back(previewOf(*chosen.at(key), registry));
  return out;
}

std::string trackerPreviewURL(const trackers::Registry* registry, const api::TrackerMetadata& record) {
  if (!record.TorrentURL.empty()) {
    auto parsed = url::ParseURL(record.TorrentURL);
    if (!parsed) return {};
    std::string scheme = ToLower(parsed->scheme);
    if ((scheme != "https" && scheme != "http") || parsed->host.empty() || parsed->user) return {};
    return parsed->String();
  }
  std::string_view name = TrimSpace(record.Tracker);
  std::string_view id = TrimSpace(record.TrackerID);
  if (name.empty() || id.empty() || registry == nullptr) return {};
  auto descriptor = registry->LookupDescriptor(name);
  if (!descriptor || descriptor->Family != trackers::FamilyUNIT3D || descriptor->BaseURL.empty()) return {};
  std::string_view base = descriptor->BaseURL;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return fmt::format("{}/torrents/{}", base, url::Escape(record.TrackerID, url::Encoding::kPathSegment));
}

std::string renderWithImagePreviews(std::string_view bbcode, const std::map<std::string, std::string>& previews) {
  static constexpr std::string_view kOpen = "[img]";
  static constexpr std::string_view kClose = "[/img]";
  std::string out;
  while (!bbcode.empty()) {
    size_t open = bbcode.find(kOpen);
    size_t close = open == std::string_view::npos ? open : bbcode.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) {
      escapeHTML(out, bbcode);
      break;
    }
    escapeHTML(out, bbcode.substr(0, open));
    std::string address(TrimSpace(bbcode.substr(open + kOpen.size(), close - open - kOpen.size())));
    auto preview = previews.find(address);
    const std::string& source = preview == previews.end() ? address : preview->second;
    // Only web and local addresses become image sources; anything else stays out.
    if (source.starts_with("https://") || source.starts_with("http://") || source.starts_with("/")) {
      out += "<img src=\"";
      escapeHTML(out, source);
      out += "\">";
    }
    bbcode.remove_prefix(close + kClose.size());
  }
  return out;
}

}  // namespace strev::core
