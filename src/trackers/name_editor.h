// The role-based release-name editor. A tracker with a structured naming policy never writes
// its upload name as free text: it edits a copy of the release's generated name document
// (hides or shows components, replaces values and joins, inserts and moves components) and
// the resolution renders the result.
//
// Two modes. In the defaults mode the tracker's preferences fill in what the user left open:
// components the user set by hand, and components the document lacks, are left alone without
// complaint. In the mandatory mode only the role and aspect pairs the policy declares may be
// edited, every change is recorded as an "enforced" policy decision, and a missing component
// or anchor is a naming-rule error. An editor is used by one task at a time; on an error the
// caller discards it (the changes made before the error stay in its document).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/named_types.h"
#include "api/release_name.h"
#include "api/snapshots.h"
#include "base/error.h"
#include "base/named.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::trackers {

// What a mandatory rule may do to a role: "presence" (Omit, Include), "value" (Set) or
// "order" (SetJoin, MoveBefore, MoveAfter). Inserting needs all three.
STREV_NAMED_TEXT(NameAspect);
inline const NameAspect NameAspectPresence{"presence"};
inline const NameAspect NameAspectValue{"value"};
inline const NameAspect NameAspectOrder{"order"};

// One role and aspect pair a policy declares mandatory (JSON keys "Role", "Aspect").
struct NameAuthority {
  api::ReleaseNameRole Role;
  NameAspect Aspect;
  friend bool operator==(const NameAuthority&, const NameAuthority&) = default;
};
STREV_JSON_DECLARE(NameAuthority);

// A naming-rule violation; carried as the payload of the error made by NewNameRuleError, so
// callers find it anywhere in a wrap chain with `As<NameRuleError>()`.
struct NameRuleError {
  std::string Rule;  // the release-name policy id
  api::ReleaseNameRole Role;
  std::string Reason;

  // "naming rule <rule> (<role>): <reason>", or "naming rule <rule>: <reason>" without a role.
  std::string Message() const;
  friend bool operator==(const NameRuleError&, const NameRuleError&) = default;
};

::strev::Error NewNameRuleError(NameRuleError err);

// The code of the decisions the editor records.
inline constexpr std::string_view kReleaseNameOverrideCode = "release_name_override";

class NameEditor {
 public:
  // An editor in the defaults mode over its own copy of `document`, with the policy id as its
  // rule and the policy's mandatory authorities.
  NameEditor(api::ReleaseNameDocument document, std::string rule, std::vector<NameAuthority> authority);

  // The first component of the role and true; no role check, no mode rule.
  std::optional<api::ReleaseNameComponent> Component(const api::ReleaseNameRole& role) const;
  // The roles of the present components in document order.
  std::vector<api::ReleaseNameRole> PresentRoles() const;

  // Hides the component; the value is kept.
  Result<void> Omit(const api::ReleaseNameRole& role);
  // Shows the component, filling an empty value from its available value first.
  Result<void> Include(const api::ReleaseNameRole& role);
  // Replaces the value exactly as given; presence is unchanged.
  Result<void> Set(const api::ReleaseNameRole& role, std::string_view value);
  // Replaces the text rendered in front of the component.
  Result<void> SetJoin(const api::ReleaseNameRole& role, std::string_view join);
  // Gives the role the value, shows it and places it directly before (after) the present
  // anchor, creating the component (join " ") when the document lacks it.
  Result<void> InsertBefore(const api::ReleaseNameRole& role, std::string_view value, const api::ReleaseNameRole& anchor);
  Result<void> InsertAfter(const api::ReleaseNameRole& role, std::string_view value, const api::ReleaseNameRole& anchor);
  // Moves the present component directly before (after) the first present anchor.
  Result<void> MoveBefore(const api::ReleaseNameRole& role, const api::ReleaseNameRole& anchor);
  Result<void> MoveAfter(const api::ReleaseNameRole& role, const api::ReleaseNameRole& anchor);

  // For the resolution steps that own the editor.
  bool Mandatory() const { return mandatory_; }
  // Switches to the mandatory mode, once and for good.
  void SetMandatory() { mandatory_ = true; }
  const api::ReleaseNameDocument& Document() const { return document_; }
  api::ReleaseNameDocument& MutableDocument() { return document_; }
  const std::string& Rule() const { return rule_; }
  // The "enforced" decisions of the mandatory mode, in order of first occurrence, no repeats.
  const std::vector<api::TrackerPolicyDecision>& Decisions() const { return decisions_; }

 private:
  // The index of the first component of the role, after the role and mode checks; nullopt
  // when the operation is a silent no-op (defaults mode: missing or manual component).
  Result<std::optional<size_t>> lookup(const api::ReleaseNameRole& role, const NameAspect& aspect);
  Result<void> move(const api::ReleaseNameRole& role, const api::ReleaseNameRole& anchor, bool after);
  Result<void> insert(const api::ReleaseNameRole& role, std::string_view value, const api::ReleaseNameRole& anchor,
                      bool after);
  bool hasAuthority(const api::ReleaseNameRole& role, const NameAspect& aspect) const;
  void recordChange(const api::ReleaseNameRole& role);
  ::strev::Error ruleError(const api::ReleaseNameRole& role, std::string_view reason) const;
  std::vector<api::ReleaseNameComponent>& components();

  api::ReleaseNameDocument document_;
  bool mandatory_ = false;
  std::vector<NameAuthority> authority_;
  std::string rule_;
  std::vector<api::TrackerPolicyDecision> decisions_;
};

}  // namespace strev::trackers
