// The ownership index of stored workflow states: which source paths each workflow owns, and
// whether that knowledge is complete.
#include <array>

#include "base/strings.h"
#include "json/value.h"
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

// A text member as the decoding of a text field sees it: absent and null read as empty, any
// other kind fails.
bool textMember(const json::Value* object, std::string_view key, std::string& out) {
  const json::Value* value = findFold(object, key);
  out.clear();
  if (!present(value)) return true;
  if (!value->is_string()) return false;
  out = value->as_string();
  return true;
}

// A record member: absent and null give nullptr (not present), an object itself, anything
// else fails.
bool objectMember(const json::Value* object, std::string_view key, const json::Value*& out) {
  const json::Value* value = findFold(object, key);
  out = nullptr;
  if (!present(value)) return true;
  if (!value->is_object()) return false;
  out = value;
  return true;
}

struct ownershipSource {
  std::vector<std::string> paths;
  size_t releases = 0;
  bool blank_release_path = false;
};

std::optional<ownershipSource> decodeOwnershipSource(std::string_view payload) {
  const std::string_view trimmed = TrimSpace(payload);
  if (trimmed.empty() || trimmed.front() != '{') return std::nullopt;
  auto parsed = json::Parse(trimmed);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* doc = &*parsed;

  ownershipSource source;
  std::string path;
  if (!textMember(doc, "SourcePath", path)) return std::nullopt;
  addOrphanHistoryPath(source.paths, path);

  const json::Value* preparation = nullptr;
  if (!objectMember(doc, "PreparationInput", preparation)) return std::nullopt;
  if (preparation != nullptr) {
    if (!textMember(preparation, "SourcePath", path)) return std::nullopt;
    addOrphanHistoryPath(source.paths, path);
  }

  const json::Value* composite = nullptr;
  const json::Value* intent = nullptr;
  const json::Value* composite_preparation = nullptr;
  if (!objectMember(doc, "Composite", composite)) return std::nullopt;
  if (composite != nullptr) {
    if (!objectMember(composite, "intent", intent)) return std::nullopt;
    if (intent != nullptr && !objectMember(intent, "preparation", composite_preparation)) return std::nullopt;
    if (composite_preparation != nullptr) {
      if (!textMember(composite_preparation, "SourcePath", path)) return std::nullopt;
      addOrphanHistoryPath(source.paths, path);
    }
  }

  const json::Value* releases = nullptr;
  if (!objectMember(doc, "Releases", releases)) return std::nullopt;
  if (releases != nullptr) {
    for (const auto& entry : releases->as_object()) {
      if (!entry.value.is_null() && !entry.value.is_object()) return std::nullopt;
      const json::Value* release = nullptr;
      const json::Value* manifest = nullptr;
      if (!objectMember(&entry.value, "release", release)) return std::nullopt;
      if (!objectMember(release, "Source", manifest)) return std::nullopt;
      if (!textMember(manifest, "SourcePath", path)) return std::nullopt;
      ++source.releases;
      if (IsBlank(path)) source.blank_release_path = true;
      addOrphanHistoryPath(source.paths, path);
    }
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
  auto source = decodeOwnershipSource(payload);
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

WorkflowOwnershipClassification classifyOrphanHistoryWorkflow(std::string_view payload) {
  auto source = decodeOwnershipSource(payload);
  if (!source) return {{}, true, false};
  if (source->releases > 0) return {std::move(source->paths), source->blank_release_path, false};
  if (!source->paths.empty()) return {std::move(source->paths), false, false};
  if (!orphanHistoryWorkflowHasAuthority(payload)) return {{}, false, true};
  return {{}, true, false};
}

Result<void> syncWorkflowOwnership(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record) {
  WorkflowOwnershipClassification owned = classifyOrphanHistoryWorkflow(record.Payload);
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
  auto cleared = tx.Exec(ctx, "DELETE FROM release_workflow_sources WHERE owner_id = ? AND workflow_id = ?",
                         {record.OwnerID, record.WorkflowID.str()});
  if (!cleared) return Wrap(cleared.error(), "db workflow ownership replace sources");
  for (const auto& path : owned.Paths) {
    auto inserted = tx.Exec(ctx,
                            "INSERT INTO release_workflow_sources (owner_id, workflow_id, source_path) VALUES (?, ?, ?)",
                            {record.OwnerID, record.WorkflowID.str(), path});
    if (!inserted) return Wrap(inserted.error(), "db workflow ownership source");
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
