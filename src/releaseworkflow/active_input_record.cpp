// Reading the active input: the record as an owner may see it, the source path of an input
// and whether this process holds the record.
#include "api/active_input.h"
#include "api/source_facts.h"
#include "base/strings.h"
#include "json/codec.h"
#include "pathing/pathing.h"
#include "releaseworkflow/input_source_path.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

Result<api::ActiveInputRecord> Module::ActiveInput(Context& ctx, std::string_view owner_id) {
  const std::string owner(TrimSpace(owner_id));
  if (!active_inputs_ || owner.empty()) {
    return Error::New("release workflow: active input capability and owner are required");
  }
  auto record = active_inputs_->LoadActiveInput(ctx);
  if (!record) return Wrap(record.error(), "release workflow read active input");
  if (record->State != api::ActiveInputEmpty && record->OwnerID != owner) return api::ErrActiveInputBusy;
  // The last holder's id stays in an empty record for the store's rules; no other owner
  // learns it.
  if (record->State == api::ActiveInputEmpty && record->OwnerID != owner) record->OwnerID.clear();
  return std::move(*record);
}

Result<std::string> Module::InputSourcePath(Context& ctx, std::string_view input_id) {
  if (!active_inputs_) return Error::New("release workflow: active input capability and owner are required");
  auto record = active_inputs_->LoadInputRecordByID(ctx, input_id);
  if (!record) return Wrap(record.error(), "release workflow read input source");
  api::VerifiedInputSource source;
  if (auto decoded = json::Unmarshal(record->Manifest, source); !decoded) {
    return Wrap(decoded.error(), "release workflow decode input source");
  }
  if (source.Manifest.SourcePath.empty()) return record->CanonicalPath;
  if (source.Identity.Digest != record->SourceVersion ||
      !namesVerifiedInput(record->CanonicalPath, source.Manifest.SourcePath)) {
    return api::ErrActiveInputChanged;
  }
  return source.Manifest.SourcePath;
}

bool Module::OwnsActiveInput(const api::ActiveInputRecord& record) const {
  return record.State != api::ActiveInputEmpty && record.Fence != 0 &&
         record.CoordinatorID == coordinator_->ProcessEpoch();
}

}  // namespace strev::releaseworkflow
