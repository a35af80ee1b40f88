// The ownership index of stored workflow states: which source paths each workflow owns, and
// whether that knowledge is complete.
#include <array>
#include <set>

#include "base/strings.h"
#include "json/value.h"
#include "services/db/internal/raw_json.h"
#include "services/db/workflow_storage.h"

namespace strev::db {

namespace {

// The last member of `object` whose key equals `key` without regard to case; nullptr when
// there is none or `object` is no object.
const json::Value* findFold(const json::Value* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const json::Value* found = nullptr;
  for (const auto& member : object->as_object()) {
    if (EqualFold(member.key, key)) found = &member.value;
  }
  return found;
}

bool present(const json::Value* value) { return value != nullptr && !value->is_null(); }

// ---- the paths a document names, read from its text without a parsed tree ----
//
// The payload is checked as JSON once; every value below is a text taken out of it, absent
// being nullopt and JSON null the text "null". Keys match as findFold matches them: without
// regard to case, the last match in document order winning.

using rawValue = std::optional<std::string_view>;

rawValue findFoldRaw(const CheckedJSON& doc, rawValue object, std::string_view key) {
  rawValue found;
  if (!object) return found;
  forEachValidRawMember(
      *object,
      [&](std::string_view name, std::string_view value) {
        if (EqualFold(name, key)) found = value;
        return true;
      },
      &doc);
  return found;
}

bool presentRaw(rawValue value) { return value && *value != "null"; }
bool isObjectRaw(std::string_view value) { return !value.empty() && value.front() == '{'; }

// A text value as the decoding of a text field sees it: absent and null read as empty, any
// other kind fails.
bool textValue(rawValue value, std::string& out) {
  out.clear();
  if (!presentRaw(value)) return true;
  auto text = decodeValidRawString(*value);
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// A record value: absent and null give nullopt (not present), an object itself, anything else
// fails.
bool objectValue(rawValue value, rawValue& out) {
  out.reset();
  if (!presentRaw(value)) return true;
  if (!isObjectRaw(*value)) return false;
  out = value;
  return true;
}

bool textMember(const CheckedJSON& doc, rawValue object, std::string_view key, std::string& out) {
  return textValue(findFoldRaw(doc, object, key), out);
}

bool objectMember(const CheckedJSON& doc, rawValue object, std::string_view key, rawValue& out) {
  return objectValue(findFoldRaw(doc, object, key), out);
}

struct ownershipSource {
  std::vector<std::string> paths;
  size_t releases = 0;
  bool blank_release_path = false;
};

// `checked`: the payload checked by the caller (nullptr: not valid JSON), or nullopt when the
// caller has not checked it.
std::optional<ownershipSource> decodeOwnershipSource(std::string_view payload,
                                                     std::optional<const CheckedJSON*> checked) {
  const std::string_view trimmed = TrimSpace(payload);
  if (trimmed.empty() || trimmed.front() != '{') return std::nullopt;
  std::optional<CheckedJSON> own;
  // White space that JSON does not know, which TrimSpace removes, makes the whole payload
  // invalid while the trimmed text may be valid.
  if (!checked || (*checked == nullptr && trimmed.size() != payload.size())) {
    own = CheckedJSON::Check(trimmed);
    checked = own ? &*own : nullptr;
  }
  if (*checked == nullptr) return std::nullopt;
  const CheckedJSON& doc = **checked;

  // One walk over the document's members finds the four it names.
  rawValue top_path;
  rawValue top_preparation;
  rawValue top_composite;
  rawValue top_releases;
  forEachValidRawMember(
      trimmed,
      [&](std::string_view name, std::string_view value) {
        if (EqualFold(name, "SourcePath")) top_path = value;
        if (EqualFold(name, "PreparationInput")) top_preparation = value;
        if (EqualFold(name, "Composite")) top_composite = value;
        if (EqualFold(name, "Releases")) top_releases = value;
        return true;
      },
      &doc);

  ownershipSource source;
  std::string path;
  if (!textValue(top_path, path)) return std::nullopt;
  addOrphanHistoryPath(source.paths, path);

  rawValue preparation;
  if (!objectValue(top_preparation, preparation)) return std::nullopt;
  if (preparation) {
    if (!textMember(doc, preparation, "SourcePath", path)) return std::nullopt;
    addOrphanHistoryPath(source.paths, path);
  }

  rawValue composite;
  rawValue intent;
  rawValue composite_preparation;
  if (!objectValue(top_composite, composite)) return std::nullopt;
  if (composite) {
    if (!objectMember(doc, composite, "intent", intent)) return std::nullopt;
    if (intent && !objectMember(doc, intent, "preparation", composite_preparation)) return std::nullopt;
    if (composite_preparation) {
      if (!textMember(doc, composite_preparation, "SourcePath", path)) return std::nullopt;
      addOrphanHistoryPath(source.paths, path);
    }
  }

  rawValue releases;
  if (!objectValue(top_releases, releases)) return std::nullopt;
  if (releases) {
    bool decoded = true;
    forEachValidRawMember(
        *releases,
        [&](std::string_view, std::string_view entry) {
          if (entry != "null" && !isObjectRaw(entry)) return decoded = false;
          rawValue release;
          rawValue manifest;
          if (!objectMember(doc, entry, "release", release) || !objectMember(doc, release, "Source", manifest) ||
              !textMember(doc, manifest, "SourcePath", path)) {
            return decoded = false;
          }
          ++source.releases;
          if (IsBlank(path)) source.blank_release_path = true;
          addOrphanHistoryPath(source.paths, path);
          return true;
        },
        &doc);
    if (!decoded) return std::nullopt;
  }
  return source;
}

// Header members that reference a stage result.
constexpr std::array<std::string_view, 14> kHeaderStageRefs = {
    "release", "inputReadiness", "trackerCatalog", "trackerRuntime", "selection", "projectionInstructions",
    "trackerProjections", "trackerPreflight", "dupes", "trackerApproval", "media", "descriptions", "dryRun",
    "uploadResult"};

// State collections of stage results.
constexpr std::array<std::string_view, 13> kStageCollections = {
    "InputReadiness", "Catalogs", "Runtimes", "Selections", "ProjectionInstructions", "Projections", "Preflights",
    "Dupes", "TrackerApprovals", "Media", "Descriptions", "DryRuns", "UploadResults"};

// Stage results a command receipt's result may carry.
constexpr std::array<std::string_view, 14> kResultStageMembers = {
    "release", "inputReadiness", "catalog", "runtime", "selection", "projectionInstructions", "projections",
    "preflight", "dupes", "trackerApproval", "media", "descriptions", "dryRun", "uploadResult"};

// References a receipt's continuation may hold.
constexpr std::array<std::string_view, 9> kContinuationRefs = {
    "release", "projections", "preflight", "dupes", "trackerApproval", "media", "descriptions", "dryRun",
    "uploadResult"};

bool headerHasAuthority(const json::Value* header) {
  for (std::string_view ref : kHeaderStageRefs) {
    if (present(findFold(header, ref))) return true;
  }
  return false;
}

bool nonEmpty(const json::Value* value) {
  if (!present(value)) return false;
  if (value->is_object()) return !value->as_object().empty();
  if (value->is_array()) return !value->as_array().empty();
  if (value->is_string()) return !value->as_string().empty();
  if (value->is_number()) return value->as_double() != 0;
  return value->is_bool() && value->as_bool();
}

// Whether a command receipt's result (the workflow as it was answered) carries authority:
// stage results referenced or held, a continuation that references any, tracker lanes, or an
// operation with a result.
bool currentHasAuthority(const json::Value* current) {
  if (headerHasAuthority(findFold(current, "workflow"))) return true;
  for (std::string_view member : kResultStageMembers) {
    if (present(findFold(current, member))) return true;
  }
  const json::Value* continuation = findFold(current, "continuation");
  const json::Value* refs = findFold(continuation, "refs");
  for (std::string_view ref : kContinuationRefs) {
    if (present(findFold(refs, ref))) return true;
  }
  if (nonEmpty(findFold(continuation, "trackerOutcomes"))) return true;
  return present(findFold(findFold(current, "operation"), "result"));
}

bool compositeHasAuthority(const json::Value* composite) {
  for (std::string_view key : {"activeOperationId", "lastOperationId", "approvedDryRun", "approvedFingerprint",
                               "approvedTrackerIds", "feedbackSequence", "feedbackReceipts", "terminalReason"}) {
    if (nonEmpty(findFold(composite, key))) return true;
  }
  return false;
}

}  // namespace

void addOrphanHistoryPath(std::vector<std::string>& paths, std::string_view path) {
  const std::string_view trimmed = TrimSpace(path);
  if (trimmed.empty()) return;
  for (const auto& existing : paths) {
    if (existing == trimmed) return;
  }
  paths.emplace_back(trimmed);
}

Result<std::vector<std::string>> decodeWorkflowOwnership(std::string_view payload) {
  auto source = decodeOwnershipSource(payload, std::nullopt);
  if (!source) return ErrWorkflowOwnershipUncertain;
  return std::move(source->paths);
}

bool orphanHistoryWorkflowHasAuthority(std::string_view payload) {
  auto parsed = json::Parse(payload);
  if (!parsed || !parsed->is_object()) return true;
  const json::Value* doc = &*parsed;
  const json::Value* header = findFold(doc, "Workflow");
  if (present(header) && !header->is_object()) return true;
  if (headerHasAuthority(header)) return true;
  for (std::string_view name : kStageCollections) {
    const json::Value* collection = findFold(doc, name);
    if (present(collection) && !collection->is_object()) return true;
    if (nonEmpty(collection)) return true;
  }
  if (const json::Value* operations = findFold(doc, "Operations"); present(operations)) {
    if (!operations->is_object()) return true;
    for (const auto& entry : operations->as_object()) {
      if (present(findFold(&entry.value, "result"))) return true;
    }
  }
  if (const json::Value* receipts = findFold(doc, "Receipts"); present(receipts)) {
    if (!receipts->is_object()) return true;
    for (const auto& entry : receipts->as_object()) {
      const json::Value* result = findFold(&entry.value, "Result");
      if (!present(result)) continue;
      if (currentHasAuthority(result)) return true;
    }
  }
  if (const json::Value* composite = findFold(doc, "Composite"); present(composite)) {
    if (!composite->is_object()) return true;
    if (compositeHasAuthority(composite)) return true;
  }
  return false;
}

namespace {

WorkflowOwnershipClassification classifyOwnershipSource(std::optional<ownershipSource> source,
                                                        std::string_view payload) {
  if (!source) return {{}, true, false};
  if (source->releases > 0) return {std::move(source->paths), source->blank_release_path, false};
  if (!source->paths.empty()) return {std::move(source->paths), false, false};
  if (!orphanHistoryWorkflowHasAuthority(payload)) return {{}, false, true};
  return {{}, true, false};
}

}  // namespace

WorkflowOwnershipClassification classifyOrphanHistoryWorkflow(std::string_view payload) {
  return classifyOwnershipSource(decodeOwnershipSource(payload, std::nullopt), payload);
}

WorkflowOwnershipClassification classifyCheckedWorkflowDocument(std::string_view payload, const CheckedJSON* checked) {
  return classifyOwnershipSource(decodeOwnershipSource(payload, checked), payload);
}

Result<void> syncWorkflowOwnership(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record) {
  return syncWorkflowOwnership(ctx, tx, record, classifyOrphanHistoryWorkflow(record.Payload));
}

Result<void> syncWorkflowOwnership(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record,
                                   WorkflowOwnershipClassification owned) {
  const bool classified_empty = owned.Empty;
  {
    auto rows = tx.Query(ctx,
                         "SELECT canonical_path FROM input_workflow_associations WHERE owner_id = ? AND workflow_id = ? "
                         "ORDER BY canonical_path",
                         {record.OwnerID, record.WorkflowID.str()});
    if (!rows) return Wrap(rows.error(), "db workflow ownership associations");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db workflow ownership associations");
      if (!*next) break;
      addOrphanHistoryPath(owned.Paths, rows->Text(0));
    }
  }
  owned.Empty = classified_empty && owned.Paths.empty();
  if (owned.Empty && record.Status != api::WorkflowStatus("draft") && record.Status != api::WorkflowStatus("blocked")) {
    owned.Ambiguous = true;
  }
  auto upserted = tx.Exec(ctx,
                          "INSERT INTO release_workflow_ownership (owner_id, workflow_id, revision, ambiguous, empty) "
                          "VALUES (?, ?, ?, ?, ?) ON CONFLICT(owner_id, workflow_id) DO UPDATE SET "
                          "revision = excluded.revision, ambiguous = excluded.ambiguous, empty = excluded.empty",
                          {record.OwnerID, record.WorkflowID.str(), static_cast<long long>(record.Revision),
                           owned.Ambiguous, owned.Empty});
  if (!upserted) return Wrap(upserted.error(), "db workflow ownership classification");

  // The source rows change only where they differ from the owned paths (which hold no repeats).
  std::set<std::string> stale;
  {
    auto rows = tx.Query(ctx, "SELECT source_path FROM release_workflow_sources WHERE owner_id = ? AND workflow_id = ?",
                         {record.OwnerID, record.WorkflowID.str()});
    if (!rows) return Wrap(rows.error(), "db workflow ownership sources");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db workflow ownership sources");
      if (!*next) break;
      stale.insert(rows->Text(0));
    }
  }
  for (const auto& path : owned.Paths) {
    if (stale.erase(path) != 0) continue;
    auto inserted = tx.Exec(ctx,
                            "INSERT INTO release_workflow_sources (owner_id, workflow_id, source_path) VALUES (?, ?, ?)",
                            {record.OwnerID, record.WorkflowID.str(), path});
    if (!inserted) return Wrap(inserted.error(), "db workflow ownership source");
  }
  for (const auto& path : stale) {
    auto removed = tx.Exec(ctx,
                           "DELETE FROM release_workflow_sources WHERE owner_id = ? AND workflow_id = ? AND source_path = ?",
                           {record.OwnerID, record.WorkflowID.str(), path});
    if (!removed) return Wrap(removed.error(), "db workflow ownership replace sources");
  }
  return Ok();
}

Result<void> requireWorkflowOwnershipCertain(const Context& ctx, Conn& conn) {
  auto row = conn.QueryRow(ctx,
                           "SELECT EXISTS (SELECT 1 FROM release_workflow_states s LEFT JOIN release_workflow_ownership o "
                           "ON o.owner_id = s.owner_id AND o.workflow_id = s.workflow_id "
                           "WHERE o.owner_id IS NULL OR o.revision <> s.revision OR o.ambiguous <> 0)");
  if (!row) return Wrap(row.error(), "db inspect workflow ownership");
  if (row->Int64(0) != 0) return ErrWorkflowOwnershipUncertain;
  return Ok();
}

}  // namespace strev::db
