// Whole configurations written out as a YAML file or a JSON text, and read back.
//
// Exports work on a copy and never change the configuration passed in. A sealed export
// holds every non-empty secret as an envelope (see config/secrets.h); when no key material is
// available it fails rather than write a secret in plain, and a plain export has to be asked
// for by name. Imports read a whole configuration without defaults underneath.
//
// One process-wide read/write lock guards the files: a YAML export holds it exclusively while
// it replaces the file, a YAML import holds it shared while it reads.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/config.h"

namespace strev::config {

// Writes the YAML form with sealed secrets to `path`, creating missing directories (0755).
// The file is replaced atomically (a temporary file beside it, flushed and renamed, then the
// directory synced) and is readable by its owner only (0600). Failures: "config export: empty
// path", "config export: mkdir: ...", "config export: encrypt secrets: ...", "config
// export: marshal yaml: ...", "config export: write file: ...".
Result<void> ExportToYAML(const Config& config, std::string_view path);
// The same with secrets as the configuration holds them (envelopes stay envelopes).
Result<void> ExportToPlaintextYAML(const Config& config, std::string_view path);

// The JSON form indented by two spaces, secrets sealed ("config export: encrypt secrets:
// ...", "config export: marshal json: ...").
Result<std::string> ExportToJSON(const Config& config);
Result<std::string> ExportToPlaintextJSON(const Config& config);

// Reads a YAML file with its envelopes opened. A file that does not exist fails with
// ErrNotFound itself (unwrapped). Failures: "config import: empty path", "config import:
// read file: ...", "config import: unmarshal yaml: ...", "config import: decrypt secrets:
// ...". The older RF image-hosting keys are moved to their current place.
Result<Config> ImportFromYAML(std::string_view path);

// Reads the JSON form, leaving envelopes closed ("config import: empty json", "config import:
// unmarshal json: ...").
Result<Config> ImportFromJSON(std::string_view text);
// Reads the JSON form and opens its envelopes ("config import: decrypt secrets: ...").
Result<Config> ImportFromJSONEncrypted(std::string_view text);

}  // namespace strev::config
