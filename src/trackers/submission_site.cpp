#include "trackers/submission_site.h"

#include "base/strings.h"
#include "redaction/internal/url.h"

namespace strev::trackers {

Result<std::string> CanonicalSubmissionTrackerSite(std::string_view name, std::string_view site) {
  const std::string key = ToUpper(TrimSpace(name));
  auto invalid = [&] { return Errorf("registered tracker site is invalid for {}", Quote(key)); };
  auto parsed = redaction::internal::ParseURL(TrimSpace(site));
  if (!parsed || parsed->scheme.empty() || parsed->host.empty() || parsed->user || !parsed->raw_query.empty() ||
      parsed->force_query || !parsed->fragment.empty()) {
    return invalid();
  }
  std::string scheme = ToLower(parsed->scheme);
  std::string host = ToLower(parsed->host);
  auto drop_port = [&](std::string_view port) {
    if (host.size() > port.size() && host.ends_with(port)) host.resize(host.size() - port.size());
  };
  if (scheme == "https") drop_port(":443");
  if (scheme == "http") drop_port(":80");
  std::string path = parsed->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/";
  redaction::internal::URL out;
  out.scheme = scheme;
  out.host = host;
  out.path = path;
  return key + "|" + out.String();
}

}  // namespace strev::trackers
