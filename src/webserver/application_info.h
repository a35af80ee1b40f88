// The application information the web server shows: the build's facts plus the DVD-menu
// engine and whether the installed FFmpeg can capture DVD menus.
#pragma once

#include <string_view>

#include "api/application.h"
#include "api/service_ports.h"
#include "base/context.h"

namespace strev::webserver {

inline constexpr std::string_view kDVDMenuCapabilityAvailable = "available";
inline constexpr std::string_view kDVDMenuCapabilityIncompatible = "incompatible";
inline constexpr std::string_view kDVDMenuCapabilityUnavailable = "unavailable";

// The contracts' application information completed with the provider's DVD-menu engine
// information (also when the check failed, as far as the failure carries it) and a status
// with its message. The check gets 10 seconds. Without a provider or a context the status is
// "unavailable". Never fails.
api::ApplicationInfo CurrentApplicationInfo(Context* ctx, api::DVDMenuCapabilityProvider* provider);

}  // namespace strev::webserver
