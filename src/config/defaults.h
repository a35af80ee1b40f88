// The embedded default configuration and the template parsed from it.
//
// The template is parsed once per process, on first use, and never changes afterwards; a
// failure to parse it is remembered and returned to every later caller. Callers receive
// copies that they own.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/config.h"

namespace strev::config {

// The embedded default file, comments included.
std::string_view EmbeddedDefaultYAMLText();
// A fresh copy of the embedded default file, for writing out as the example configuration.
std::string EmbeddedExampleYAML();

// A deep copy of the parsed embedded template, or the remembered failure ("embedded
// default config is empty", "parse embedded default config: %w").
Result<Config> embeddedTemplateCopy();

// The tracker entries of the template (a view of the template itself; read-only).
Result<const std::map<std::string, TrackerConfig>*> embeddedTemplateTrackers();

}  // namespace strev::config
