#include "core/dupe_evidence_codec.h"

#include <string>

#include "base/error.h"
#include "base/strings.h"
#include "json/codec.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "releaseworkflow/errors.h"

namespace strev::core {

namespace {

// A JSON document carried inside the record as it is.
struct dupeEvidenceRawDocument {
  std::string text;
};

void MarshalJson(json::Writer& w, const dupeEvidenceRawDocument& v) {
  // The writer embeds raw text without looking at it: refuse what is not one JSON value.
  if (auto parsed = json::Parse(v.text); !parsed) {
    w.Fail(Wrap(parsed.error(), "assessment is not a JSON document"));
    return;
  }
  w.Raw(TrimSpace(v.text));
}

Result<void> UnmarshalJson(const json::Value& j, dupeEvidenceRawDocument& v) {
  json::Writer w;
  w.WriteValue(j);
  v.text = TRY(w.Take());
  return Ok();
}

struct persistedWorkflowDupeEvidence {
  std::string searchContract;
  api::DupeCheckSummary summary;
  dupeEvidenceRawDocument assessment;
  std::optional<bool> skipRemote;
};
STREV_JSON_DECLARE(persistedWorkflowDupeEvidence);
STREV_JSON_RECORD(persistedWorkflowDupeEvidence, STREV_JSON_FIELD(searchContract, "searchContract"),
                  STREV_JSON_FIELD(summary, "summary"), STREV_JSON_FIELD(assessment, "assessment"),
                  STREV_JSON_FIELD(skipRemote, "skipRemote", json::kOmitEmpty));

}  // namespace

Result<std::shared_ptr<const api::DupeAssessmentEvidence>> unavailableDupeAssessment(std::string_view) {
  return releaseworkflow::ErrPrivateResourceUnavailable;
}

Result<releaseworkflow::DurablePrivateResource::Encoded> workflowDupePrivateEvidence::MarshalPrivateResource() const {
  if (!Assessment) return Errorf("marshal workflow duplicate assessment: evidence is unavailable");
  auto document = Assessment->MarshalBinary();
  if (!document) return Wrap(document.error(), "marshal workflow duplicate assessment");
  persistedWorkflowDupeEvidence record{std::string(kWorkflowDupeSearchContract), Summary,
                                       dupeEvidenceRawDocument{std::move(*document)}, SkipRemote};
  auto bytes = json::Marshal(record);
  if (!bytes) return Wrap(bytes.error(), "marshal workflow duplicate evidence");
  return Encoded{std::string(kWorkflowDupeEvidenceKind), std::move(*bytes)};
}

Result<std::shared_ptr<workflowDupePrivateEvidence>> decodeWorkflowDupePrivateEvidence(
    std::string_view bytes, const dupeAssessmentDecoder& decode_assessment) {
  persistedWorkflowDupeEvidence record;
  if (auto decoded = json::Unmarshal(bytes, record); !decoded) {
    return Wrap(decoded.error(), "decode workflow duplicate evidence");
  }
  if (record.searchContract != kWorkflowDupeSearchContract) return releaseworkflow::ErrPrivateResourceUnavailable;
  if (!decode_assessment) {
    return Wrap(releaseworkflow::ErrPrivateResourceUnavailable, "decode workflow duplicate assessment");
  }
  auto assessment = decode_assessment(record.assessment.text);
  if (!assessment) return Wrap(assessment.error(), "decode workflow duplicate assessment");
  auto evidence = std::make_shared<workflowDupePrivateEvidence>();
  evidence->Summary = std::move(record.summary);
  evidence->Assessment = std::move(*assessment);
  evidence->SkipRemote = record.skipRemote;
  return evidence;
}

}  // namespace strev::core
