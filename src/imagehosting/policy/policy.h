// The image hosts the system can upload to, and the record of the web backend's image-host
// policy listing.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace strev::imagehostpolicy {

struct Metadata {
  std::vector<std::string> UploadHosts;
  std::map<std::string, std::vector<std::string>> TrackerUploadHosts;
  std::map<std::string, std::string> OwnedHosts;
  std::map<std::string, std::string> UnavailableConnectionTests;
};

// The 16 upload-capable host keys in ascending byte order, a new list on every call.
std::vector<std::string> KnownUploadHosts();
// True when the name, trimmed and lower-cased, is an upload-capable host key.
bool IsUploadHost(std::string_view name);

}  // namespace strev::imagehostpolicy
