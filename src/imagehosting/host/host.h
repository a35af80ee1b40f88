// Image-host URLs: which host an image URL is on, image-proxy links and their sources,
// source-only hosts, and the direct full-size image behind a page or thumbnail link.
//
// The functions never fail: an unusable input gives "" or false, and the same input always
// gives the same answer. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace strev::imagehost {

// The host key ("imgbb", "pixhost", ...) of an image URL, else its lower-cased host (port
// included), else "".
std::string ExtractHost(std::string_view url);
// True for a web URL on the public image proxy or its tracker instance (or a subdomain).
bool IsWsrvProxyURL(std::string_view url);
// The decoded "url" parameter of an image-proxy URL; "" otherwise.
std::string WsrvSourceURL(std::string_view url);
// True for image-proxy URLs and images on the source-only tracker host: they may only serve
// as sources for re-hosting.
bool IsSourceOnlyURL(std::string_view url);
// The trimmed URL, unwrapped from the image proxy and rewritten to the direct full-size image
// where a rule applies.
std::string NormalizeRawURL(std::string_view url);
// NormalizeRawURL, or "" when the result is still an image-proxy URL.
std::string DirectImageURL(std::string_view url);

}  // namespace strev::imagehost
