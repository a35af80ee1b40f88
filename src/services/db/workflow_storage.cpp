// Content-addressed storage of workflow state payloads.
#include "services/db/workflow_storage.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <tuple>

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
    header.state = decodeValidRawObject(*state);
    if (!header.state) return std::nullopt;
  }
  std::optional<std::vector<std::string>> collections;
  if (!decodeMember(*object, "collections", collections)) return std::nullopt;
  if (collections) header.collections = std::move(*collections);
  if (!decodeMember(*object, "snapshotRefs", header.snapshot_refs)) return std::nullopt;
  if (!decodeMember(*object, "receiptCount", header.receipt_count)) return std::nullopt;
  return header;
}

Result<std::string> encodeEnvelope(std::string_view state, const std::vector<std::string>& collections,
                                   int64_t snapshot_refs, int64_t receipt_count) {
  json::Writer w;
  w.BeginObject();
  w.Key(kWorkflowStorageVersionKey);
  w.Int(kWorkflowStorageVersion);
  w.Key("state");
  w.Raw(state);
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

// Collects the snapshots and references of one payload: each distinct text once, by digest.
class snapshotCollector {
 public:
  explicit snapshotCollector(PreparedWorkflowStorage& out) : out_(out) {}

  void Add(std::string_view collection, std::string_view entry_key, std::string_view field, std::string_view text) {
    std::string digest = Sha256Hex(text);
    if (!out_.Snapshots.contains(digest)) out_.Snapshots.emplace(digest, std::string(text));
    out_.Refs.push_back({std::string(collection), std::string(entry_key), std::string(field), std::move(digest)});
  }

 private:
  PreparedWorkflowStorage& out_;
};

// Splits the checked payload into `out`; leaves `out` without an envelope and without rows
// when nothing is split. Every text taken out stays a view into the payload until written.
Result<void> splitPayload(const CheckedJSON& doc, PreparedWorkflowStorage& out) {
  auto members = decodeValidRawObjectView(doc.text(), &doc);
  if (!members) return Ok();

  std::optional<RawObjectView> receipts;
  std::map<std::string, RawObjectView> receipt_objects;
  if (auto it = members->find(std::string(kReceipts)); it != members->end()) {
    receipts = decodeValidRawObjectView(it->second, &doc);
    if (receipts) {
      for (const auto& [key, text] : *receipts) {
        auto receipt = decodeValidRawObjectView(text, &doc);
        if (!receipt) return Ok();  // nothing is split
        receipt_objects.emplace(key, std::move(*receipt));
      }
    }
  }

  RawObjectView& state = *members;
  std::vector<std::string> collections;
  snapshotCollector snapshots(out);
  for (std::string_view name : kSplitCollections) {
    auto it = state.find(std::string(name));
    if (it == state.end()) continue;
    auto entries = decodeValidRawObjectView(it->second, &doc);
    if (!entries) continue;
    for (const auto& [key, text] : *entries) snapshots.Add(name, key, "", text);
    state.erase(it);
    collections.emplace_back(name);
  }

  if (receipts) {
    for (auto& [key, receipt] : receipt_objects) {
      std::string result_text;  // the result without its split members; the receipt points here
      if (auto result_it = receipt.find("Result"); result_it != receipt.end()) {
        if (auto result = decodeValidRawObjectView(result_it->second, &doc)) {
          for (std::string_view name : kSplitResultMembers) {
            auto member = result->find(std::string(name));
            if (member == result->end() || member->second == "null") continue;
            snapshots.Add(kReceipts, key, name, member->second);
            result->erase(member);
          }
          result_text = encodeRawObject(*result);
          result_it->second = result_text;
        }
      }
      std::string fingerprint;
      if (auto fp = receipt.find("Fingerprint"); fp != receipt.end()) {
        fingerprint = decodeValidRawString(fp->second).value_or("");
      }
      out.Receipts.push_back({key, std::move(fingerprint), encodeRawObject(receipt)});
    }
    state.erase(std::string(kReceipts));
    collections.emplace_back(kReceipts);
  }

  if (collections.empty()) return Ok();
  auto envelope = encodeEnvelope(encodeRawObject(state), collections, static_cast<int64_t>(out.Refs.size()),
                                 static_cast<int64_t>(out.Receipts.size()));
  if (!envelope) return Wrap(envelope.error(), "db encode workflow storage");
  out.Envelope = std::move(*envelope);
  return Ok();
}

// The workflow's snapshot, reference and receipt rows brought to exactly those of `prepared`:
// rows that are already right stay untouched, so a save that adds one receipt writes one
// receipt row. Snapshots are inserted before the references that need them and deleted once
// nothing references them.
Result<void> writeWorkflowSnapshotRows(const Context& ctx, Conn& tx, const std::string& owner,
                                       const std::string& workflow, const PreparedWorkflowStorage& prepared) {
  auto next = [](Rows& rows, std::string_view what) -> Result<bool> {
    auto more = rows.Next();
    if (!more) return Wrap(more.error(), what);
    return *more;
  };
  std::set<std::string> stored_snapshots;
  {
    auto rows = tx.Query(ctx, "SELECT digest FROM release_workflow_snapshots WHERE owner_id = ? AND workflow_id = ?",
                         {owner, workflow});
    if (!rows) return Wrap(rows.error(), "db read workflow snapshots");
    while (TRY(next(*rows, "db iterate workflow snapshots"))) stored_snapshots.insert(rows->Text(0));
  }
  // (collection, entry key, field) → digest
  std::map<std::tuple<std::string, std::string, std::string>, std::string> stored_refs;
  {
    auto rows = tx.Query(ctx,
                         "SELECT collection, entry_key, field, digest FROM release_workflow_snapshot_refs "
                         "WHERE owner_id = ? AND workflow_id = ?",
                         {owner, workflow});
    if (!rows) return Wrap(rows.error(), "db read workflow snapshot references");
    while (TRY(next(*rows, "db iterate workflow snapshot references"))) {
      stored_refs.emplace(std::tuple(rows->Text(0), rows->Text(1), rows->Text(2)), rows->Text(3));
    }
  }
  // receipt key → (fingerprint, receipt JSON)
  std::map<std::string, std::pair<std::string, std::string>> stored_receipts;
  {
    auto rows = tx.Query(ctx,
                         "SELECT receipt_key, fingerprint, receipt_json FROM release_workflow_receipts "
                         "WHERE owner_id = ? AND workflow_id = ?",
                         {owner, workflow});
    if (!rows) return Wrap(rows.error(), "db read workflow receipts");
    while (TRY(next(*rows, "db iterate workflow receipts"))) {
      stored_receipts.emplace(rows->Text(0), std::pair(rows->Text(1), rows->Text(2)));
    }
  }

  for (const auto& [digest, text] : prepared.Snapshots) {
    if (stored_snapshots.contains(digest)) continue;
    auto inserted = tx.Exec(ctx,
                            "INSERT INTO release_workflow_snapshots (owner_id, workflow_id, digest, snapshot_json) "
                            "VALUES (?, ?, ?, ?) ON CONFLICT(owner_id, workflow_id, digest) DO NOTHING",
                            {owner, workflow, digest, Blob{text}});
    if (!inserted) return Wrap(inserted.error(), "db retain immutable workflow snapshot");
  }

  for (const PreparedWorkflowStorage::SnapshotRef& ref : prepared.Refs) {
    auto stored = stored_refs.find(std::tuple(ref.Collection, ref.EntryKey, ref.Field));
    if (stored != stored_refs.end()) {
      const bool same = stored->second == ref.Digest;
      stored_refs.erase(stored);
      if (same) continue;
      auto moved = tx.Exec(ctx,
                           "UPDATE release_workflow_snapshot_refs SET digest = ? WHERE owner_id = ? AND workflow_id = ? "
                           "AND collection = ? AND entry_key = ? AND field = ?",
                           {ref.Digest, owner, workflow, ref.Collection, ref.EntryKey, ref.Field});
      if (!moved) return Wrap(moved.error(), "db retain workflow snapshot reference");
      continue;
    }
    auto referenced = tx.Exec(ctx,
                              "INSERT INTO release_workflow_snapshot_refs "
                              "(owner_id, workflow_id, collection, entry_key, field, digest) VALUES (?, ?, ?, ?, ?, ?)",
                              {owner, workflow, ref.Collection, ref.EntryKey, ref.Field, ref.Digest});
    if (!referenced) return Wrap(referenced.error(), "db retain workflow snapshot reference");
  }
  for (const auto& [key, digest] : stored_refs) {
    const auto& [collection, entry_key, field] = key;
    auto removed = tx.Exec(ctx,
                           "DELETE FROM release_workflow_snapshot_refs WHERE owner_id = ? AND workflow_id = ? "
                           "AND collection = ? AND entry_key = ? AND field = ?",
                           {owner, workflow, collection, entry_key, field});
    if (!removed) return Wrap(removed.error(), "db replace workflow snapshot references");
  }

  // Every reference now names a digest of `prepared`, so the other stored snapshots are
  // unreferenced.
  for (const std::string& digest : stored_snapshots) {
    if (prepared.Snapshots.contains(digest)) continue;
    auto retired = tx.Exec(ctx,
                           "DELETE FROM release_workflow_snapshots WHERE owner_id = ? AND workflow_id = ? AND digest = ?",
                           {owner, workflow, digest});
    if (!retired) return Wrap(retired.error(), "db retire unreferenced workflow snapshots");
  }

  for (const PreparedWorkflowStorage::Receipt& receipt : prepared.Receipts) {
    auto stored = stored_receipts.find(receipt.Key);
    if (stored != stored_receipts.end()) {
      const bool same = stored->second.first == receipt.Fingerprint && stored->second.second == receipt.JSON;
      stored_receipts.erase(stored);
      if (same) continue;
      auto replaced = tx.Exec(ctx,
                              "UPDATE release_workflow_receipts SET fingerprint = ?, receipt_json = ? "
                              "WHERE owner_id = ? AND workflow_id = ? AND receipt_key = ?",
                              {receipt.Fingerprint, Blob{receipt.JSON}, owner, workflow, receipt.Key});
      if (!replaced) return Wrap(replaced.error(), "db retain workflow receipt");
      continue;
    }
    auto inserted = tx.Exec(ctx,
                            "INSERT INTO release_workflow_receipts "
                            "(owner_id, workflow_id, receipt_key, fingerprint, receipt_json) VALUES (?, ?, ?, ?, ?)",
                            {owner, workflow, receipt.Key, receipt.Fingerprint, Blob{receipt.JSON}});
    if (!inserted) return Wrap(inserted.error(), "db retain workflow receipt");
  }
  for (const auto& [key, stored] : stored_receipts) {
    auto removed = tx.Exec(ctx,
                           "DELETE FROM release_workflow_receipts WHERE owner_id = ? AND workflow_id = ? "
                           "AND receipt_key = ?",
                           {owner, workflow, key});
    if (!removed) return Wrap(removed.error(), "db replace workflow snapshot references");
  }
  return Ok();
}

struct storedReceipt {
  RawObject receipt;
  std::optional<RawObject> result;
};

}  // namespace

bool isWorkflowStorageEnvelope(std::string_view state_json) { return decodeEnvelopeHeader(state_json).has_value(); }

Result<PreparedWorkflowStorage> prepareWorkflowStorage(const api::ReleaseWorkflowStateRecord& record) {
  PreparedWorkflowStorage prepared;
  // One check of the whole payload serves the split and the classification below.
  const std::optional<CheckedJSON> doc = CheckedJSON::Check(record.Payload);
  if (doc) TRY(splitPayload(*doc, prepared));
  if (!prepared.Envelope) {  // rows exist only beside an envelope
    prepared.Snapshots.clear();
    prepared.Refs.clear();
    prepared.Receipts.clear();
  }
  prepared.Ownership = classifyCheckedWorkflowDocument(record.Payload, doc ? &*doc : nullptr);
  return prepared;
}

Result<void> writeWorkflowStorage(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record,
                                  const PreparedWorkflowStorage& prepared) {
  TRY(syncWorkflowOwnership(ctx, tx, record, prepared.Ownership));
  return writeWorkflowSnapshotRows(ctx, tx, record.OwnerID, record.WorkflowID.str(), prepared);
}

Result<std::string> saveWorkflowSnapshotStorage(const Context& ctx, Conn& tx,
                                                const api::ReleaseWorkflowStateRecord& record) {
  PreparedWorkflowStorage prepared = TRY(prepareWorkflowStorage(record));
  TRY(writeWorkflowSnapshotRows(ctx, tx, record.OwnerID, record.WorkflowID.str(), prepared));
  return prepared.Envelope ? std::move(*prepared.Envelope) : record.Payload;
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
        stored.result = decodeValidRawObject(it->second);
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
