// Content-addressed storage of workflow state payloads.
#include "services/db/workflow_storage.h"

#include <array>
#include <map>
#include <optional>
#include <set>

#include "base/crypto.h"
#include "base/strings.h"
#include "json/codec.h"
#include "json/writer.h"
#include "services/db/internal/raw_json.h"

namespace strev::db {

namespace {

// Payload members split into snapshot rows, in the order they are visited.
constexpr std::array<std::string_view, 18> kSplitCollections = {
    "FactInstructions", "Releases", "InputReadiness", "Catalogs", "Runtimes", "Selections",
    "ProjectionInstructions", "Projections", "Preflights", "Dupes", "TrackerApprovals", "Media",
    "HDRAnalyses", "AudioAnalyses", "Descriptions", "DryRuns", "UploadResults", "Operations"};

// Members of a receipt's "Result" split into snapshot rows, in order.
constexpr std::array<std::string_view, 18> kSplitResultMembers = {
    "factInstructions", "release", "corrections", "inputReadiness", "catalog", "runtime",
    "selection", "projectionInstructions", "projections", "preflight", "dupes", "trackerApproval",
    "media", "hdrAnalysis", "audioAnalysis", "descriptions", "dryRun", "uploadResult"};

constexpr std::string_view kReceipts = "Receipts";

// The envelope members other than the snapshot texts.
struct envelopeHeader {
  int64_t version = 0;
  std::optional<RawObject> state;
  std::vector<std::string> collections;
  int64_t snapshot_refs = 0;
  int64_t receipt_count = 0;
};

// The member of `object` named `key`, matched exactly first and then without regard to case.
const std::string* foldMember(const RawObject& object, std::string_view key) {
  if (auto it = object.find(std::string(key)); it != object.end()) return &it->second;
  for (const auto& [name, value] : object) {
    if (EqualFold(name, key)) return &value;
  }
  return nullptr;
}

template <class T>
bool decodeMember(const RawObject& object, std::string_view key, T& out) {
  const std::string* text = foldMember(object, key);
  if (text == nullptr) return true;
  return static_cast<bool>(json::Unmarshal(*text, out));
}

// The header of a stored envelope, or nullopt when `text` is a plain payload: it does not
// decode as an envelope, or its version is absent or 0.
std::optional<envelopeHeader> decodeEnvelopeHeader(std::string_view text) {
  auto object = decodeRawObject(text);
  if (!object) return std::nullopt;
  envelopeHeader header;
  if (!decodeMember(*object, kWorkflowStorageVersionKey, header.version)) return std::nullopt;
  if (header.version == 0) return std::nullopt;
  if (const std::string* state = foldMember(*object, "state"); state != nullptr && *state != "null") {
    header.state = decodeRawObject(*state);
    if (!header.state) return std::nullopt;
  }
  std::optional<std::vector<std::string>> collections;
  if (!decodeMember(*object, "collections", collections)) return std::nullopt;
  if (collections) header.collections = std::move(*collections);
  if (!decodeMember(*object, "snapshotRefs", header.snapshot_refs)) return std::nullopt;
  if (!decodeMember(*object, "receiptCount", header.receipt_count)) return std::nullopt;
  return header;
}

Result<std::string> encodeEnvelope(const RawObject& state, const std::vector<std::string>& collections,
                                   int64_t snapshot_refs, int64_t receipt_count) {
  json::Writer w;
  w.BeginObject();
  w.Key(kWorkflowStorageVersionKey);
  w.Int(kWorkflowStorageVersion);
  w.Key("state");
  w.Raw(encodeRawObject(state));
  w.Key("collections");
  w.BeginArray();
  for (const auto& name : collections) w.String(name);
  w.EndArray();
  w.Key("snapshotRefs");
  w.Int(snapshot_refs);
  w.Key("receiptCount");
  w.Int(receipt_count);
  w.EndObject();
  return w.Take();
}

// The writes of one save: snapshot rows (each distinct text once) and reference rows.
class snapshotWriter {
 public:
  snapshotWriter(const Context& ctx, Conn& tx, const std::string& owner, const std::string& workflow)
      : ctx_(ctx), tx_(tx), owner_(owner), workflow_(workflow) {}

  Result<void> Write(std::string_view collection, std::string_view entry_key, std::string_view field,
                     std::string_view text) {
    const std::string digest = Sha256Hex(text);
    if (!written_.contains(digest)) {
      auto inserted = tx_.Exec(ctx_,
                               "INSERT INTO release_workflow_snapshots (owner_id, workflow_id, digest, snapshot_json) "
                               "VALUES (?, ?, ?, ?) ON CONFLICT(owner_id, workflow_id, digest) DO NOTHING",
                               {owner_, workflow_, digest, Blob{text}});
      if (!inserted) return Wrap(inserted.error(), "db retain immutable workflow snapshot");
      written_.insert(digest);
    }
    auto referenced = tx_.Exec(ctx_,
                               "INSERT INTO release_workflow_snapshot_refs "
                               "(owner_id, workflow_id, collection, entry_key, field, digest) "
                               "VALUES (?, ?, ?, ?, ?, ?)",
                               {owner_, workflow_, collection, entry_key, field, digest});
    if (!referenced) return Wrap(referenced.error(), "db retain workflow snapshot reference");
    ++refs_;
    return Ok();
  }

  int64_t refs() const { return refs_; }

 private:
  const Context& ctx_;
  Conn& tx_;
  const std::string& owner_;
  const std::string& workflow_;
  std::set<std::string> written_;
  int64_t refs_ = 0;
};

// The envelope for `payload`, or nullopt when nothing is split; writes the snapshot,
// reference and receipt rows on the way.
Result<std::optional<std::string>> splitPayload(const Context& ctx, Conn& tx, const std::string& owner,
                                                const std::string& workflow, const std::string& payload) {
  auto members = decodeRawObject(payload);
  if (!members) return std::optional<std::string>();

  std::optional<RawObject> receipts;
  std::map<std::string, RawObject> receipt_objects;
  if (auto it = members->find(std::string(kReceipts)); it != members->end()) {
    receipts = decodeRawObject(it->second);
    if (receipts) {
      for (const auto& [key, text] : *receipts) {
        auto receipt = decodeRawObject(text);
        if (!receipt) return std::optional<std::string>();  // nothing is split
        receipt_objects.emplace(key, std::move(*receipt));
      }
    }
  }

  RawObject state = *members;
  std::vector<std::string> collections;
  snapshotWriter snapshots(ctx, tx, owner, workflow);
  for (std::string_view name : kSplitCollections) {
    auto it = state.find(std::string(name));
    if (it == state.end()) continue;
    auto entries = decodeRawObject(it->second);
    if (!entries) continue;
    for (const auto& [key, text] : *entries) TRY(snapshots.Write(name, key, "", text));
    state.erase(it);
    collections.emplace_back(name);
  }

  int64_t receipt_count = 0;
  if (receipts) {
    for (auto& [key, receipt] : receipt_objects) {
      if (auto result_it = receipt.find("Result"); result_it != receipt.end()) {
        if (auto result = decodeRawObject(result_it->second)) {
          for (std::string_view name : kSplitResultMembers) {
            auto member = result->find(std::string(name));
            if (member == result->end() || member->second == "null") continue;
            TRY(snapshots.Write(kReceipts, key, name, member->second));
            result->erase(member);
          }
          result_it->second = encodeRawObject(*result);
        }
      }
      std::string fingerprint;
      if (auto fp = receipt.find("Fingerprint"); fp != receipt.end()) {
        fingerprint = decodeRawString(fp->second).value_or("");
      }
      const std::string encoded = encodeRawObject(receipt);
      auto inserted = tx.Exec(ctx,
                              "INSERT INTO release_workflow_receipts "
                              "(owner_id, workflow_id, receipt_key, fingerprint, receipt_json) VALUES (?, ?, ?, ?, ?)",
                              {owner, workflow, key, fingerprint, Blob{encoded}});
      if (!inserted) return Wrap(inserted.error(), "db retain workflow receipt");
      ++receipt_count;
    }
    state.erase(std::string(kReceipts));
    collections.emplace_back(kReceipts);
  }

  if (collections.empty()) return std::optional<std::string>();
  auto envelope = encodeEnvelope(state, collections, snapshots.refs(), receipt_count);
  if (!envelope) return Wrap(envelope.error(), "db encode workflow storage");
  return std::optional<std::string>(std::move(*envelope));
}

Result<void> retireWorkflowSnapshots(const Context& ctx, Conn& tx, const std::string& owner,
                                     const std::string& workflow) {
  auto retired = tx.Exec(ctx,
                         "DELETE FROM release_workflow_snapshots WHERE owner_id = ? AND workflow_id = ? "
                         "AND NOT EXISTS (SELECT 1 FROM release_workflow_snapshot_refs r "
                         "WHERE r.owner_id = release_workflow_snapshots.owner_id "
                         "AND r.workflow_id = release_workflow_snapshots.workflow_id "
                         "AND r.digest = release_workflow_snapshots.digest)",
                         {owner, workflow});
  if (!retired) return Wrap(retired.error(), "db retire unreferenced workflow snapshots");
  return Ok();
}

struct storedReceipt {
  RawObject receipt;
  std::optional<RawObject> result;
};

}  // namespace

bool isWorkflowStorageEnvelope(std::string_view state_json) { return decodeEnvelopeHeader(state_json).has_value(); }

Result<std::string> saveWorkflowSnapshotStorage(const Context& ctx, Conn& tx,
                                                const api::ReleaseWorkflowStateRecord& record) {
  const std::string& owner = record.OwnerID;
  const std::string& workflow = record.WorkflowID.str();
  for (std::string_view table : {"release_workflow_snapshot_refs", "release_workflow_receipts"}) {
    auto cleared = tx.Exec(ctx, fmt::format("DELETE FROM {} WHERE owner_id = ? AND workflow_id = ?", table),
                           {owner, workflow});
    if (!cleared) return Wrap(cleared.error(), "db replace workflow snapshot references");
  }
  std::optional<std::string> envelope = TRY(splitPayload(ctx, tx, owner, workflow, record.Payload));
  TRY(retireWorkflowSnapshots(ctx, tx, owner, workflow));
  return envelope ? std::move(*envelope) : record.Payload;
}

Result<api::ReleaseWorkflowStateRecord> loadWorkflowSnapshotStorage(const Context& ctx, Conn& conn,
                                                                    api::ReleaseWorkflowStateRecord record) {
  std::optional<envelopeHeader> header = decodeEnvelopeHeader(record.Payload);
  if (!header) return record;
  if (header->version != kWorkflowStorageVersion || !header->state) {
    return Error::New("db: unsupported workflow storage format");
  }
  const std::string& owner = record.OwnerID;
  const std::string& workflow = record.WorkflowID.str();
  std::map<std::string, RawObject> collections;
  for (const auto& name : header->collections) collections[name];

  std::map<std::string, std::string> snapshots;
  {
    auto rows = conn.Query(ctx,
                           "SELECT s.digest, s.snapshot_json FROM release_workflow_snapshots s "
                           "WHERE s.owner_id = ? AND s.workflow_id = ? AND EXISTS (SELECT 1 FROM "
                           "release_workflow_snapshot_refs r WHERE r.owner_id = s.owner_id "
                           "AND r.workflow_id = s.workflow_id AND r.digest = s.digest)",
                           {owner, workflow});
    if (!rows) return Wrap(rows.error(), "db read workflow snapshots");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db iterate workflow snapshots");
      if (!*next) break;
      std::string digest = rows->Text(0);
      std::string text = rows->Text(1);
      // The digest is computed over the bytes as stored, never over a re-encoding.
      if (Sha256Hex(text) != digest) return Error::New("db: retained workflow snapshot digest mismatch");
      snapshots.emplace(std::move(digest), std::move(text));
    }
  }

  std::map<std::string, storedReceipt> receipts;
  {
    auto rows = conn.Query(ctx,
                           "SELECT receipt_key, receipt_json FROM release_workflow_receipts "
                           "WHERE owner_id = ? AND workflow_id = ?",
                           {owner, workflow});
    if (!rows) return Wrap(rows.error(), "db read workflow receipts");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db iterate workflow receipts");
      if (!*next) break;
      if (!collections.contains(std::string(kReceipts))) {
        return Error::New("db: workflow receipt collection is missing");
      }
      auto receipt = decodeRawObject(rows->Text(1));
      if (!receipt) return Error::New("db: retained workflow receipt is invalid");
      storedReceipt stored{std::move(*receipt), std::nullopt};
      if (auto it = stored.receipt.find("Result"); it != stored.receipt.end()) {
        stored.result = decodeRawObject(it->second);
      }
      receipts.emplace(rows->Text(0), std::move(stored));
    }
  }
  if (static_cast<int64_t>(receipts.size()) != header->receipt_count) {
    return Error::New("db: retained workflow receipts are incomplete");
  }

  int64_t refs = 0;
  {
    auto rows = conn.Query(ctx,
                           "SELECT collection, entry_key, field, digest FROM release_workflow_snapshot_refs "
                           "WHERE owner_id = ? AND workflow_id = ?",
                           {owner, workflow});
    if (!rows) return Wrap(rows.error(), "db read workflow snapshot references");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db iterate workflow snapshot references");
      if (!*next) break;
      ++refs;
      const std::string collection = rows->Text(0);
      const std::string entry_key = rows->Text(1);
      const std::string field = rows->Text(2);
      auto snapshot = snapshots.find(rows->Text(3));
      auto target = collections.find(collection);
      if (snapshot == snapshots.end() || target == collections.end()) {
        return Error::New("db: retained workflow snapshot is missing");
      }
      if (field.empty()) {
        target->second[entry_key] = snapshot->second;
        continue;
      }
      auto receipt = receipts.find(entry_key);
      if (collection != kReceipts || receipt == receipts.end() || !receipt->second.result) {
        return Error::New("db: retained workflow receipt is invalid");
      }
      (*receipt->second.result)[field] = snapshot->second;
    }
  }
  if (refs != header->snapshot_refs) return Error::New("db: retained workflow snapshot references are incomplete");

  RawObject state = std::move(*header->state);
  if (auto it = collections.find(std::string(kReceipts)); it != collections.end()) {
    for (auto& [key, stored] : receipts) {
      if (stored.result) stored.receipt["Result"] = encodeRawObject(*stored.result);
      it->second[key] = encodeRawObject(stored.receipt);
    }
  }
  for (const auto& [name, object] : collections) state[name] = encodeRawObject(object);
  record.Payload = encodeRawObject(state);
  return record;
}

Result<void> syncWorkflowStorage(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record) {
  TRY(syncWorkflowOwnership(ctx, tx, record));
  const std::string stored = TRY(saveWorkflowSnapshotStorage(ctx, tx, record));
  auto updated = tx.Exec(ctx,
                         "UPDATE release_workflow_states SET state_json = ? "
                         "WHERE owner_id = ? AND workflow_id = ? AND revision = ?",
                         {Blob{stored}, record.OwnerID, record.WorkflowID.str(),
                          static_cast<long long>(record.Revision)});
  if (!updated) return Wrap(updated.error(), "db store workflow snapshot references");
  return Ok();
}

// ---- conversion of stored states ----

namespace {


// The first state row after (owner, workflow) in key order, or nullopt at the end.
Result<std::optional<api::ReleaseWorkflowStateRecord>> nextStateRow(const Context& ctx, Conn& exec,
                                                                    const std::string& owner,
                                                                    const std::string& workflow) {
  auto row = exec.QueryRow(ctx,
                           "SELECT owner_id, workflow_id, revision, status, state_json FROM release_workflow_states "
                           "WHERE (owner_id, workflow_id) > (?, ?) ORDER BY owner_id, workflow_id LIMIT 1",
                           {owner, workflow});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return std::optional<api::ReleaseWorkflowStateRecord>();
    return row.error();
  }
  api::ReleaseWorkflowStateRecord record;
  record.OwnerID = row->Text(0);
  record.WorkflowID = api::WorkflowID(row->Text(1));
  record.Revision = static_cast<api::WorkflowRevision>(row->Int64(2));
  record.Status = api::WorkflowStatus(row->Text(3));
  record.Payload = row->Text(4);
  return std::optional<api::ReleaseWorkflowStateRecord>(std::move(record));
}

}  // namespace

Result<void> backfillWorkflowOwnership(const Context& ctx, Conn& exec) {
  std::string owner;
  std::string workflow;
  while (true) {
    auto next = nextStateRow(ctx, exec, owner, workflow);
    if (!next) return Wrap(next.error(), "db migrate workflow ownership read");
    if (!*next) break;
    owner = (*next)->OwnerID;
    workflow = (*next)->WorkflowID.str();
    auto restored = loadWorkflowSnapshotStorage(ctx, exec, std::move(**next));
    if (!restored) return Wrap(restored.error(), "db migrate workflow ownership restore");
    TRY(syncWorkflowOwnership(ctx, exec, *restored));
  }
  auto row = exec.QueryRow(ctx,
                           "SELECT COUNT(*) FROM release_workflow_states s LEFT JOIN release_workflow_ownership o "
                           "ON o.owner_id = s.owner_id AND o.workflow_id = s.workflow_id "
                           "WHERE o.owner_id IS NULL OR o.revision <> s.revision");
  if (!row) return Wrap(row.error(), "db migrate workflow ownership verify");
  if (row->Int64(0) != 0) return ErrWorkflowOwnershipUncertain;
  return Ok();
}

Result<void> convertWorkflowSnapshotStorage(const Context& ctx, Conn& exec) {
  std::string owner;
  std::string workflow;
  while (true) {
    auto next = nextStateRow(ctx, exec, owner, workflow);
    if (!next) return Wrap(next.error(), "db migrate workflow snapshot storage read");
    if (!*next) return Ok();
    api::ReleaseWorkflowStateRecord record = std::move(**next);
    owner = record.OwnerID;
    workflow = record.WorkflowID.str();
    if (isWorkflowStorageEnvelope(record.Payload)) {
      TRY(loadWorkflowSnapshotStorage(ctx, exec, std::move(record)));
      continue;
    }
    const std::string stored = TRY(saveWorkflowSnapshotStorage(ctx, exec, record));
    auto written = exec.Exec(ctx,
                             "UPDATE release_workflow_states SET state_json = ? WHERE owner_id = ? AND workflow_id = ?",
                             {Blob{stored}, owner, workflow});
    if (!written) return Wrap(written.error(), "db migrate workflow snapshot storage write");
  }
}

}  // namespace strev::db
