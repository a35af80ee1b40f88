// The image hosts that accept uploads, for validating a tracker's "image_host".
#pragma once

#include <string_view>

namespace strev::config::internal {

// True when the name, trimmed and lower-cased, is an upload-capable image host.
bool IsUploadHost(std::string_view name);

}  // namespace strev::config::internal
