#include "config/importer/importer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "config/catalog.h"
#include "config/internal/client_fields.h"
#include "config/internal/config_tree.h"
#include "config/files.h"
#include "config/internal/yaml.h"
#include "config/legacy/convert.h"
#include "config/secrets.h"
#include "config/tree.h"
#include "json/writer.h"

namespace strev::config::importer {

namespace {

enum class Format { kYAML, kJSON };

std::string TypeName(const json::Value& v, Format format) { return TreeTypeName(v, format == Format::kYAML); }

bool IsTrackerEntryPath(std::string_view parent) {
  return HasPrefix(parent, "trackers.") || HasPrefix(parent, "Trackers.Trackers.");
}
bool IsTrackerCollectionPath(std::string_view parent) { return parent == "trackers" || parent == "Trackers.Trackers"; }
bool IsTorrentClientCollectionPath(std::string_view parent) {
  return parent == "torrent_clients" || parent == "TorrentClients";
}

Error CannotReplace(const std::string& path, const json::Value& v, Format format) {
  return Errorf("cannot replace config object {} with {}", Quote(path), TypeName(v, format));
}

// Lays `incoming` over `base` key by key; keys are compared exactly.
Result<void> MergeConfigMapAt(json::Value& base, const json::Value& incoming, const std::string& parent,
                              Format format) {
  for (const json::Member& m : incoming.as_object()) {
    const std::string full = parent.empty() ? m.key : parent + "." + m.key;
    const json::Value& value = m.value;
    if (json::Value* current = internal::FindMember(base, m.key)) {
      if (current->is_object()) {
        if (value.is_null()) continue;
        if (!value.is_object()) return CannotReplace(full, value, format);
        TRY(MergeConfigMapAt(*current, value, full, format));
      } else {
        *current = value;
      }
      continue;
    }
    if (IsTrackerEntryPath(parent)) {
      base.Set(m.key, value);
    } else if (IsTrackerCollectionPath(parent) || IsTorrentClientCollectionPath(parent)) {
      if (value.is_null()) continue;
      if (!value.is_object()) return CannotReplace(full, value, format);
      json::Value entry = IsTorrentClientCollectionPath(parent)
                              ? internal::torrentClientSchemaMap(format == Format::kYAML)
                              : json::Value::MakeObject();
      TRY(MergeConfigMapAt(entry, value, full, format));
      base.Set(m.key, std::move(entry));
    } else if (parent.empty()) {
      return Errorf("unknown config section {}", Quote(m.key));
    } else {
      return Errorf("unknown config key {}", Quote(full));
    }
  }
  return Ok();
}

Result<json::Value> ParseYAMLTree(std::string_view text) {
  internal::YamlNode node = TRY(internal::ParseYaml(text));
  if (node.is_null()) return json::Value::MakeObject();
  if (!node.is_mapping()) {
    return internal::YamlErrorAt(node, "cannot unmarshal " + internal::ResolvedTag(node) + " into a mapping");
  }
  return internal::YamlToAny(node);
}

Result<json::Value> ParseJSONTree(std::string_view text) {
  TRY(internal::RequireUTF8JSON(text));
  json::Value root = TRY(json::Parse(text, json::ParseOptions{.max_depth = 64}));
  if (!root.is_object()) {
    return Errorf("json: cannot unmarshal {} into an object", root.kind_name());
  }
  return root;
}

Result<Config> ParseNativeYAML(const Config& defaults, std::string_view content) {
  auto text = MarshalConfigYAML(defaults);
  if (!text) return Wrap(text.error(), "import config: marshal yaml defaults");
  auto base = ParseYAMLTree(*text);
  if (!base) return Wrap(base.error(), "import config: unmarshal yaml defaults");
  base->Set("torrent_clients", json::Value::MakeObject());
  auto incoming = ParseYAMLTree(content);
  if (!incoming) return Wrap(incoming.error(), "import config: unmarshal yaml");
  if (auto merged = MergeConfigMapAt(*base, *incoming, "", Format::kYAML); !merged) {
    return Wrap(merged.error(), "import config: merge yaml");
  }
  auto merged_text = internal::EmitYaml(internal::AnyToYaml(*base));
  if (!merged_text) return Wrap(merged_text.error(), "import config: marshal merged yaml");
  Config config;
  if (auto decoded = UnmarshalConfigYAML(*merged_text, config); !decoded) {
    return Wrap(decoded.error(), "import config: unmarshal merged yaml");
  }
  auto opened = DecryptImportedConfigSecrets(config);
  if (!opened) return Wrap(opened.error(), "import config: decrypt secrets");
  return opened;
}

Result<Config> ParseNativeJSON(const Config& defaults, std::string_view content) {
  auto text = MarshalConfigJSON(defaults);
  if (!text) return Wrap(text.error(), "import config: marshal json defaults");
  auto base = ParseJSONTree(*text);
  if (!base) return Wrap(base.error(), "import config: unmarshal json defaults");
  base->Set("TorrentClients", json::Value::MakeObject());
  auto incoming = ParseJSONTree(content);
  if (!incoming) return Wrap(incoming.error(), "import config: unmarshal json");
  if (auto merged = MergeConfigMapAt(*base, *incoming, "", Format::kJSON); !merged) {
    return Wrap(merged.error(), "import config: merge json");
  }
  json::Writer w;
  w.WriteValue(*base);
  auto merged_text = w.Take();
  if (!merged_text) return Wrap(merged_text.error(), "import config: marshal merged json");
  Config config;
  if (auto decoded = UnmarshalConfigJSON(*merged_text, config); !decoded) {
    return Wrap(decoded.error(), "import config: unmarshal merged json");
  }
  auto opened = DecryptImportedConfigSecrets(config);
  if (!opened) return Wrap(opened.error(), "import config: decrypt secrets");
  return opened;
}

Error UnsupportedExtension(const std::string& ext) {
  return Errorf("import config: unsupported file extension {} (supported: .py, .yaml, .yml, .json)", Quote(ext));
}

Result<Config> ParseNative(std::string_view name, std::string_view content) {
  auto defaults = LoadEmbeddedDefaultConfig();
  if (!defaults) return Wrap(defaults.error(), "import config: load defaults");
  defaults->TorrentClients.clear();
  const std::string ext = FileExtension(name);
  Config config;
  if (ext == ".yml" || ext == ".yaml") {
    config = TRY(ParseNativeYAML(*defaults, content));
  } else if (ext == ".json") {
    config = TRY(ParseNativeJSON(*defaults, content));
  } else {
    return UnsupportedExtension(ext);
  }
  if (auto merged = MergeMissingTrackerDefaultsWithReport(config); !merged) {
    return Wrap(merged.error(), "import config: merge tracker defaults");
  }
  return config;
}

// The member whose key equals `name` after trimming, ignoring letter case.
const json::Value* FoldedMapValue(const json::Value& map, std::string_view name) {
  if (!map.is_object()) return nullptr;
  for (const json::Member& m : map.as_object()) {
    if (EqualFold(TrimSpace(m.key), name)) return m.value.is_object() ? &m.value : nullptr;
  }
  return nullptr;
}

std::vector<std::string> DeprecatedTrackerURLWarnings(std::string_view name, std::string_view content) {
  const std::string ext = FileExtension(name);
  Result<json::Value> root = Error::New("unsupported");
  std::string label;
  const json::Value* trackers = nullptr;
  if (ext == ".yaml" || ext == ".yml") {
    root = ParseYAMLTree(content);
    label = "trackers.trackers";
    if (root) trackers = FoldedMapValue(*root, "trackers");
    if (trackers != nullptr) trackers = FoldedMapValue(*trackers, "trackers");
  } else if (ext == ".json") {
    root = ParseJSONTree(content);
    label = "Trackers.Trackers";
    if (root) trackers = FoldedMapValue(*root, "Trackers");
    if (trackers != nullptr) trackers = FoldedMapValue(*trackers, "Trackers");
  }
  std::vector<std::string> warnings;
  if (trackers == nullptr) return warnings;
  for (const json::Member& entry : trackers->as_object()) {
    if (!entry.value.is_object()) continue;
    for (const json::Member& field : entry.value.as_object()) {
      if (EqualFold(TrimSpace(field.key), "url")) {
        warnings.push_back(fmt::format("ignored deprecated tracker URL: {}.{}.{}", label, entry.key, field.key));
      }
    }
  }
  std::sort(warnings.begin(), warnings.end());
  return warnings;
}

Error TooLarge(uint64_t size) {
  return Errorf("import config: file is too large ({} bytes, limit {})", size, kMaxImportBytes);
}

Result<ImportedConfig> ImportNative(std::string_view name, std::string_view content) {
  Config config = TRY(ParseNative(name, content));
  return ImportedConfig{std::move(config), DeprecatedTrackerURLWarnings(name, content)};
}

std::string_view FinalElement(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<ImportedConfig> ImportFromFile(std::string_view path) {
  const std::string file(path);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    return Wrap(Errorf("stat {}: {}", file, std::strerror(errno)), "import config: stat file");
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxImportBytes) return TooLarge(static_cast<uint64_t>(st.st_size));
  if (FileExtension(path) == ".py") return legacy::ImportFromFile(path);
  auto read = ReadFileBounded(file, kMaxImportBytes);
  if (!read) return Wrap(read.error(), "import config: read file");
  if (!read->data) return TooLarge(read->size);
  return ImportNative(FinalElement(path), *read->data);
}

Result<ImportedConfig> ImportFromContent(std::string_view name, std::string_view content) {
  if (content.size() > kMaxImportBytes) return TooLarge(content.size());
  if (FileExtension(name) == ".py") return legacy::ImportFromContent(content);
  return ImportNative(name, content);
}

}  // namespace strev::config::importer
