#include <optional>
#include <string>
#include <unordered_map>

#include "services/db/config_activation.h"
#include "services/db/internal/raw_json.h"

namespace strev::db {

std::optional<std::string> compactJSON(std::string_view text) {
  if (!isValidJSON(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') in_string = true;
    out += c;
  }
  return out;
}

Result<void> requireFullConfigUnchanged(const Context& ctx, Conn& tx, std::string_view expected_snapshot) {
  std::unordered_map<std::string, std::string> expected;
  {
    // null stands for no sections, as {} does.
    auto value = firstJSONValue(expected_snapshot);
    const bool is_null = isValidJSON(expected_snapshot) && value && *value == "null";
    if (!is_null) {
      auto members = decodeRawObject(expected_snapshot);
      if (!members) return Error::New("db decode expected config snapshot: invalid JSON");
      for (auto& [section, text] : *members) {
        auto compact = compactJSON(text);
        if (!compact) return Error::New("db compact expected config section: invalid JSON");
        expected.emplace(section, std::move(*compact));
      }
    }
  }

  auto rows = tx.Query(ctx, "SELECT section, data FROM config_settings");
  if (!rows) return Wrap(rows.error(), "db read config snapshot for comparison");
  size_t stored = 0;
  bool differs = false;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db iterate config snapshot");
    if (!*next) break;
    ++stored;
    const std::string section = rows->Text(0);
    auto compact = compactJSON(rows->Text(1));
    if (!compact) return Error::New("db compact current config section: invalid JSON");
    auto it = expected.find(section);
    if (it == expected.end() || it->second != *compact) differs = true;
  }
  if (differs || stored != expected.size()) return ErrConfigActivationGenerationChanged;
  return Ok();
}

}  // namespace strev::db
