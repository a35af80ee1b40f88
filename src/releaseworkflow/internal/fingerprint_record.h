// A record written member by member in the canonical form and hashed by the system's one
// hashing rule, for fingerprint records that exist only to be hashed. The bytes are exactly
// those CanonicalWorkflowFingerprint would hash for a record with these members.
#pragma once

#include <string_view>

#include "api/named_types.h"
#include "base/crypto.h"
#include "base/result.h"
#include "json/codec.h"
#include "json/writer.h"

namespace strev::releaseworkflow::internal {

class FingerprintRecord {
 public:
  // `wrap` prefixes an encoding failure ("canonical command fingerprint: workflow
  // fingerprint: marshal: ...").
  explicit FingerprintRecord(std::string_view wrap = "canonical command fingerprint") : wrap_(wrap) {
    writer_.BeginObject();
  }

  template <class T>
  FingerprintRecord& Add(std::string_view name, const T& value) {
    writer_.Key(name);
    json::Encode(writer_, value);
    return *this;
  }

  Result<api::WorkflowFingerprint> Finish() {
    writer_.EndObject();
    auto text = writer_.Take();
    if (!text) return Wrap(Wrap(text.error(), "workflow fingerprint: marshal"), wrap_);
    return api::WorkflowFingerprint(Sha256Hex(*text));
  }

 private:
  json::Writer writer_;
  std::string_view wrap_;
};

}  // namespace strev::releaseworkflow::internal
