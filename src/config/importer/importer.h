// Import of a configuration file that a user supplies: the older Python-literal file
// (".py"), the YAML form (".yaml", ".yml") or the JSON form (".json"), chosen by the
// extension of the name alone (any letter case); the content is never sniffed.
//
// A YAML or JSON file need not be complete: it is merged key by key over a fresh copy of the
// embedded defaults (without the example torrent client), and outside tracker entries it may
// use only keys that the defaults have. Files larger than 2,097,152 bytes are refused.
// Calls keep no state and may run concurrently; the result belongs to the caller.
#pragma once

#include <string_view>

#include "base/result.h"
#include "config/imported.h"

namespace strev::config::importer {

// Failures: "import config: stat file: ...", "import config: file is too large (%d bytes,
// limit %d)", "import config: read file: ...", and those of ImportFromContent.
Result<ImportedConfig> ImportFromFile(std::string_view path);

// `name` (a bare file name or a path) selects the format. Failures (no warnings then):
// "import config: unsupported file extension %q (supported: .py, .yaml, .yml, .json)",
// "import config: unmarshal yaml: ..." / "... json: ...", "import config: merge yaml: ..." /
// "... json: ..." around "unknown config section %q", "unknown config key %q" or "cannot
// replace config object %q with %T", "import config: decrypt secrets: ...", and the
// messages of the older-file reader for ".py". A "url" key in a tracker entry is reported as
// "ignored deprecated tracker URL: %s.%s.%s" (warnings sorted).
Result<ImportedConfig> ImportFromContent(std::string_view name, std::string_view content);

}  // namespace strev::config::importer
