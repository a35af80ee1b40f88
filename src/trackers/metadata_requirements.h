// Metadata requirements: the outside metadata a tracker needs before it takes an upload (a
// fetched provider record, a title, a poster, explicit "no entry" evidence ...), the test
// that decides whether each field is present for a release, and the evaluation that turns
// unmet requirements into rule failures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/readiness.h"
#include "api/stage_subjects.h"
#include "trackers/policies.h"

namespace strev::trackers {

class Registry;

// Whether the field is present for the subject; an unknown field never is.
bool MetadataFieldPresent(const MetadataField& field, const api::RuleSubject& subject);
// The label messages show for a field; empty for an unknown one.
std::string metadataFieldLabel(const MetadataField& field);
// The labels of the known fields, "a, b or c"; "metadata" when there are none.
std::string metadataFieldList(const std::vector<MetadataField>& fields);
// The rule id of a requirement over these fields.
std::string metadataRequirementRule(const std::vector<MetadataField>& fields);

// The identity belongs to the source: its path is blank or names the same path (trimmed,
// without regard to case).
bool sourceMatches(std::string_view identityPath, std::string_view sourcePath);

struct MetadataRequirementOutcome {
  std::vector<api::RuleFailure> Failures;
  bool HasPolicy = false;  // the tracker declares a metadata policy at all
};

// The failures of the tracker's unmet requirements, in the policy's order.
MetadataRequirementOutcome evaluateMetadataRequirementsWithRegistry(const Registry* registry, std::string_view tracker,
                                                                     const api::RuleSubject& subject);

}  // namespace strev::trackers
