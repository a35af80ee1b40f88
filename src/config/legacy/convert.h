// Conversion of the older configuration file into a complete configuration.
//
// Settings of the "DEFAULT" part are placed into the current sections through a fixed key
// table, each value converted to the kind of the setting it lands in; tracker parts are
// matched to the built-in trackers (with aliases, the retired THR, duplicates and unknown
// keys handled); torrent clients are carried over with three keys translated, and kept only
// when complete or referenced. Whatever cannot be carried over is a warning, not a failure.
#pragma once

#include <string_view>

#include "base/result.h"
#include "config/config.h"
#include "config/imported.h"
#include "config/legacy/parser.h"

namespace strev::config::legacy {

// Reads the file ("read legacy config: ...") and converts it as ImportFromContent does.
Result<ImportedConfig> ImportFromFile(std::string_view path);

// Parses the content, converts it over a fresh embedded default configuration and adds the
// missing default trackers. Failures: the parser's messages, "load embedded default config:
// ...", the conversion's messages, "merge tracker defaults: ...". Envelopes are not opened.
Result<ImportedConfig> ImportFromContent(std::string_view content);

// The older parts over `template_config`, which supplies every value the file does not set
// and is not changed. Warnings come in the order: "DEFAULT", trackers, torrent clients.
Result<ImportedConfig> Convert(const Config& older, const strev::config::Config& template_config);

}  // namespace strev::config::legacy
