#include "services/db/config_sections.h"

#include <functional>
#include <map>

#include "json/writer.h"
#include "services/db/config_activation.h"

namespace strev::db {

namespace {

constexpr std::string_view kUpsertSection =
    "INSERT INTO config_settings (section, data, updated_at) VALUES (?, ?, ?)\n"
    "ON CONFLICT(section) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at";

constexpr std::string_view kFullSaveLabel = "save full config";

// The compact JSON of a generic value: members in ascending key order.
Result<std::string> CompactJSON(const json::Value& value) {
  json::Writer w;
  w.WriteValue(value);
  return w.Take();
}

Result<std::map<std::string, std::string>> EncodeSections(const std::map<std::string, json::Value>& sections) {
  std::map<std::string, std::string> texts;
  for (const auto& [name, value] : sections) {
    if (name.empty()) return ErrInvalidInput;
    auto text = CompactJSON(value);
    if (!text) return Wrapf(text.error(), "db save config: marshal section {}", name);
    texts.emplace(name, std::move(*text));
  }
  return texts;
}

// Upserts the sections in ascending name order (std::map order) with one time text.
Result<void> WriteSections(const Context& ctx, Conn& tx, const std::map<std::string, std::string>& sections,
                           const std::string& updated_at) {
  for (const auto& [name, data] : sections) {
    if (auto written = tx.Exec(ctx, kUpsertSection, {name, data, updated_at}); !written) {
      return Wrapf(written.error(), "db save full config section {}", name);
    }
  }
  return Ok();
}

}  // namespace

std::string ConfigSectionStore::DBPath() const { return repo_ == nullptr ? std::string() : repo_->DBPath(); }

Result<void> ConfigSectionStore::checkReady() const {
  if (repo_ == nullptr || repo_->database() == nullptr) return Error::New("db: repository not initialized");
  return Ok();
}

Result<void> ConfigSectionStore::saveConfigSectionJSON(const Context& ctx, std::string_view section,
                                                       const std::string& data) {
  const std::string updated_at = FormatWorkflowStateTime(Time::Now());
  auto written = repo_->execWrite(ctx, "save config section", kUpsertSection, {section, data, updated_at});
  if (!written) return Wrapf(written.error(), "db save config section {}", section);
  return Ok();
}

Result<std::string> ConfigSectionStore::loadConfigSectionJSON(const Context& ctx, std::string_view section) {
  auto lease = repo_->readConn(ctx);
  if (!lease) return Wrapf(lease.error(), "db load config section {}", section);
  auto row = lease->conn().QueryRow(ctx, "SELECT data FROM config_settings WHERE section = ?", {section});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return ErrNotFound;
    return Wrapf(row.error(), "db load config section {}", section);
  }
  return row->Text(0);
}

Result<void> ConfigSectionStore::SaveConfigSections(const Context& ctx,
                                                    const std::map<std::string, json::Value>& sections,
                                                    const StoredConfigMerge& merge) {
  TRY(checkReady());
  if (sections.empty()) return Ok();
  // Encoded once up front so that a bad name or value fails before the transaction begins.
  std::map<std::string, std::string> encoded = TRY(EncodeSections(sections));
  const std::string updated_at = FormatWorkflowStateTime(Time::Now());
  return repo_->withWriteTx(ctx, kFullSaveLabel, [&](Conn& tx) -> Result<void> {
    if (!merge) return WriteSections(ctx, tx, encoded, updated_at);
    // The body may run again after a busy failure: it starts from the caller's values.
    std::map<std::string, json::Value> merged = sections;
    Result<json::Value> stored = loadFullConfigOn(ctx, tx);
    TRY(merge(stored, merged));
    std::map<std::string, std::string> texts = TRY(EncodeSections(merged));
    return WriteSections(ctx, tx, texts, updated_at);
  });
}

Result<std::map<std::string, std::string>> ConfigSectionStore::prepareFullConfigSections(std::string_view config_json) {
  auto parsed = json::Parse(config_json);
  if (!parsed) return Wrap(parsed.error(), "db save full config: unmarshal to map");
  if (!parsed->is_object()) {
    return Wrap(json::TypeMismatch(*parsed, "map[string]interface {}"), "db save full config: unmarshal to map");
  }
  // Numbers go through doubles, as a generic map holds them, so that every full save writes
  // one canonical text for the same values.
  json::Value generic;
  if (auto decoded = json::DecodeAny(*parsed, generic); !decoded) {
    return Wrap(decoded.error(), "db save full config: unmarshal to map");
  }
  std::map<std::string, std::string> sections;
  for (const json::Member& m : generic.as_object()) {
    auto text = CompactJSON(m.value);
    if (!text) return Wrapf(text.error(), "db save full config: marshal section {}", m.key);
    sections.insert_or_assign(m.key, std::move(*text));
  }
  return sections;
}

Result<void> ConfigSectionStore::saveFullConfigSections(const Context& ctx,
                                                        const std::map<std::string, std::string>& sections,
                                                        const ConfigPreSave& pre_save) {
  TRY(checkReady());
  const std::string updated_at = FormatWorkflowStateTime(Time::Now());
  return repo_->withWriteTx(ctx, kFullSaveLabel, [&](Conn& tx) -> Result<void> {
    if (pre_save) TRY(pre_save(ctx, tx));
    return WriteSections(ctx, tx, sections, updated_at);
  });
}

Result<json::Value> ConfigSectionStore::LoadFullConfig(const Context& ctx) {
  TRY(checkReady());
  auto lease = repo_->readConn(ctx);
  if (!lease) return Wrap(lease.error(), "db load full config: query");
  return loadFullConfigOn(ctx, lease->conn());
}

namespace {

// Calls `each` with every stored section's name and text, in the table's order.
Result<void> scanConfigSectionRows(const Context& ctx, Conn& conn,
                                   const std::function<Result<void>(std::string section, const std::string& data)>& each) {
  auto rows = conn.Query(ctx, "SELECT section, data FROM config_settings");
  if (!rows) return Wrap(rows.error(), "db load full config: query");
  for (;;) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db load full config: rows");
    if (!*next) break;
    if (rows->IsNull(0) || rows->IsNull(1)) {
      return Wrap(Error::New("converting NULL to string is unsupported"), "db load full config: scan");
    }
    TRY(each(rows->Text(0), rows->Text(1)));
  }
  return Ok();
}

}  // namespace

Result<std::map<std::string, std::string>> ConfigSectionStore::LoadFullConfigSectionTexts(const Context& ctx) {
  TRY(checkReady());
  auto lease = repo_->readConn(ctx);
  if (!lease) return Wrap(lease.error(), "db load full config: query");
  std::map<std::string, std::string> sections;
  TRY(scanConfigSectionRows(ctx, lease->conn(), [&](std::string section, const std::string& data) -> Result<void> {
    auto compact = compactJSON(data);
    if (!compact) return Errorf("db load full config section {}: invalid JSON", section);
    sections.insert_or_assign(std::move(section), std::move(*compact));
    return Ok();
  }));
  return sections;
}

Result<json::Value> loadFullConfigOn(const Context& ctx, Conn& conn) {
  std::map<std::string, json::Value> sections;
  TRY(scanConfigSectionRows(ctx, conn, [&](std::string section, const std::string& data) -> Result<void> {
    if (auto checked = validateJSONNoDuplicateObjectNames(data); !checked) {
      return Wrapf(checked.error(), "db load full config section {}", section);
    }
    auto value = json::Parse(data);
    if (!value) return Wrapf(value.error(), "db load full config section {}", section);
    sections.insert_or_assign(std::move(section), std::move(*value));
    return Ok();
  }));
  if (sections.empty()) return ErrNotFound;
  json::Object joined;
  joined.reserve(sections.size());
  for (auto& [name, value] : sections) joined.push_back(json::Member{name, std::move(value)});
  return json::Value::MakeObject(std::move(joined));
}

}  // namespace strev::db
