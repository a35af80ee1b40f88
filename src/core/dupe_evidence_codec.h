// The duplicate-check evidence the duplicate stage keeps per workflow, and its durable form in
// the private artifact vault: the search summary, the assessment behind the decision (its
// own JSON document, embedded unchanged) and whether remote search was skipped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "api/service_ports.h"
#include "base/result.h"
#include "releaseworkflow/ports.h"

namespace strev::core {

inline constexpr std::string_view kWorkflowDupeEvidenceKind = "strev/workflow-dupe-evidence/v1";
// Evidence stored under any other search contract counts as absent.
inline constexpr std::string_view kWorkflowDupeSearchContract = "duplicate-search/work-scope/v4";

// Reads a stored assessment back from the document its MarshalBinary wrote.
using dupeAssessmentDecoder =
    std::function<Result<std::shared_ptr<const api::DupeAssessmentEvidence>>(std::string_view document)>;

// The decoder registered while the duplicate service offers none: every stored assessment is
// unavailable (releaseworkflow::ErrPrivateResourceUnavailable), so such evidence counts as
// absent and the duplicate check runs again.
Result<std::shared_ptr<const api::DupeAssessmentEvidence>> unavailableDupeAssessment(std::string_view document);

class workflowDupePrivateEvidence final : public releaseworkflow::DurablePrivateResource {
 public:
  // Kind kWorkflowDupeEvidenceKind. Failures: "marshal workflow duplicate assessment:
  // evidence is unavailable" without an assessment, "marshal workflow duplicate assessment:
  // ..." when it cannot be written, "marshal workflow duplicate evidence: ..." when the
  // record cannot be encoded (the assessment's document is not JSON, for one).
  Result<Encoded> MarshalPrivateResource() const override;

  api::DupeCheckSummary Summary;
  std::shared_ptr<const api::DupeAssessmentEvidence> Assessment;
  std::optional<bool> SkipRemote;  // absent: never stated
};

// The evidence of a stored record. "decode workflow duplicate evidence: ..." for a record
// that does not decode; ErrPrivateResourceUnavailable, unwrapped, for another search
// contract; "decode workflow duplicate assessment: ..." when `decode_assessment` refuses.
Result<std::shared_ptr<workflowDupePrivateEvidence>> decodeWorkflowDupePrivateEvidence(
    std::string_view bytes, const dupeAssessmentDecoder& decode_assessment);

}  // namespace strev::core
