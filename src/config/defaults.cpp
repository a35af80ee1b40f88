#include "config/defaults.h"

#include <optional>

namespace strev::config {

namespace {

struct Template {
  std::optional<Config> config;
  std::optional<Error> failure;
};

const Template& ParsedTemplate() {
  static const Template parsed = [] {
    Template t;
    const std::string_view text = EmbeddedDefaultYAMLText();
    if (text.empty()) {
      t.failure = Error::New("embedded default config is empty");
      return t;
    }
    Config cfg;
    auto decoded = UnmarshalConfigYAML(text, cfg);
    if (!decoded) {
      t.failure = Wrap(decoded.error(), "parse embedded default config");
      return t;
    }
    t.config = std::move(cfg);
    return t;
  }();
  return parsed;
}

}  // namespace

std::string EmbeddedExampleYAML() { return std::string(EmbeddedDefaultYAMLText()); }

Result<Config> embeddedTemplateCopy() {
  const Template& t = ParsedTemplate();
  if (t.failure) return *t.failure;
  return *t.config;
}

Result<const std::map<std::string, TrackerConfig>*> embeddedTemplateTrackers() {
  const Template& t = ParsedTemplate();
  if (t.failure) return *t.failure;
  return &t.config->Trackers.Trackers;
}

}  // namespace strev::config
