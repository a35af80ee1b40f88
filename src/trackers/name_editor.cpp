#include "trackers/name_editor.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/strings.h"
#include "json/record.h"

namespace strev::trackers {

STREV_JSON_RECORD(NameAuthority,
                  STREV_JSON_FIELD(Role, "Role"),
                  STREV_JSON_FIELD(Aspect, "Aspect"))

std::string NameRuleError::Message() const {
  if (Role.empty()) return fmt::format("naming rule {}: {}", Rule, Reason);
  return fmt::format("naming rule {} ({}): {}", Rule, Role, Reason);
}

::strev::Error NewNameRuleError(NameRuleError err) {
  std::string message = err.Message();
  return ::strev::Error::Typed(std::move(err), std::move(message));
}

NameEditor::NameEditor(api::ReleaseNameDocument document, std::string rule, std::vector<NameAuthority> authority)
    : document_(std::move(document)), authority_(std::move(authority)), rule_(std::move(rule)) {}

std::vector<api::ReleaseNameComponent>& NameEditor::components() {
  if (!document_.Components) document_.Components.emplace();
  return *document_.Components;
}

std::optional<api::ReleaseNameComponent> NameEditor::Component(const api::ReleaseNameRole& role) const {
  return document_.Component(role);
}

std::vector<api::ReleaseNameRole> NameEditor::PresentRoles() const {
  std::vector<api::ReleaseNameRole> roles;
  if (!document_.Components) return roles;
  for (const api::ReleaseNameComponent& component : *document_.Components) {
    if (component.Present) roles.push_back(component.Role);
  }
  return roles;
}

bool NameEditor::hasAuthority(const api::ReleaseNameRole& role, const NameAspect& aspect) const {
  return std::find(authority_.begin(), authority_.end(), NameAuthority{role, aspect}) != authority_.end();
}

::strev::Error NameEditor::ruleError(const api::ReleaseNameRole& role, std::string_view reason) const {
  return NewNameRuleError({rule_, role, std::string(reason)});
}

void NameEditor::recordChange(const api::ReleaseNameRole& role) {
  if (!mandatory_) return;
  api::TrackerPolicyDecision decision;
  decision.Code = std::string(kReleaseNameOverrideCode);
  decision.Decision = "enforced";
  decision.Message = fmt::format("Tracker naming rule {} controls {}; conflicting manual choices are overridden.", rule_,
                                 role);
  decision.NamingRole = role.str();
  decision.NamingRuleID = rule_;
  if (std::find(decisions_.begin(), decisions_.end(), decision) == decisions_.end()) decisions_.push_back(decision);
}

Result<std::optional<size_t>> NameEditor::lookup(const api::ReleaseNameRole& role, const NameAspect& aspect) {
  if (!api::IsValidReleaseNameRole(role)) return ruleError(role, "unknown component role");
  if (mandatory_ && !hasAuthority(role, aspect)) return ruleError(role, "aspect is not declared mandatory");
  std::vector<api::ReleaseNameComponent>& list = components();
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const api::ReleaseNameComponent& c) { return c.Role == role; });
  if (it == list.end()) {
    if (mandatory_) return ruleError(role, "component is unavailable; reprepare the release");
    return std::optional<size_t>{};
  }
  // The user's own choice stands against the tracker's preferences, not against its rules.
  if (!mandatory_ && it->Manual) return std::optional<size_t>{};
  return std::optional<size_t>(static_cast<size_t>(it - list.begin()));
}

Result<void> NameEditor::Omit(const api::ReleaseNameRole& role) {
  const std::optional<size_t> index = TRY(lookup(role, NameAspectPresence));
  if (!index) return Ok();
  api::ReleaseNameComponent& component = components()[*index];
  if (component.Present) recordChange(role);
  component.Present = false;
  return Ok();
}

Result<void> NameEditor::Include(const api::ReleaseNameRole& role) {
  const std::optional<size_t> index = TRY(lookup(role, NameAspectPresence));
  if (!index) return Ok();
  api::ReleaseNameComponent& component = components()[*index];
  if (component.Value.empty()) component.Value = component.AvailableValue;
  if (component.Value.empty()) {
    if (mandatory_) return ruleError(role, "required value is unavailable");
    return Ok();
  }
  if (!component.Present) recordChange(role);
  component.Present = true;
  return Ok();
}

Result<void> NameEditor::Set(const api::ReleaseNameRole& role, std::string_view value) {
  const std::optional<size_t> index = TRY(lookup(role, NameAspectValue));
  if (!index) return Ok();
  api::ReleaseNameComponent& component = components()[*index];
  if (component.Value != value) recordChange(role);
  component.Value = std::string(value);
  return Ok();
}

Result<void> NameEditor::SetJoin(const api::ReleaseNameRole& role, std::string_view join) {
  const std::optional<size_t> index = TRY(lookup(role, NameAspectOrder));
  if (!index) return Ok();
  api::ReleaseNameComponent& component = components()[*index];
  if (component.Join != join) recordChange(role);
  component.Join = std::string(join);
  return Ok();
}

Result<void> NameEditor::MoveBefore(const api::ReleaseNameRole& role, const api::ReleaseNameRole& anchor) {
  return move(role, anchor, false);
}

Result<void> NameEditor::MoveAfter(const api::ReleaseNameRole& role, const api::ReleaseNameRole& anchor) {
  return move(role, anchor, true);
}

Result<void> NameEditor::move(const api::ReleaseNameRole& role, const api::ReleaseNameRole& anchor, bool after) {
  if (!api::IsValidReleaseNameRole(anchor)) return ruleError(anchor, "unknown component anchor");
  const std::optional<size_t> index = TRY(lookup(role, NameAspectOrder));
  if (!index) return Ok();
  std::vector<api::ReleaseNameComponent>& list = components();
  // A hidden component with the anchor's role is passed over.
  const auto anchor_it = std::find_if(list.begin(), list.end(), [&](const api::ReleaseNameComponent& c) {
    return c.Role == anchor && c.Present;
  });
  if (!list[*index].Present || anchor_it == list.end()) {
    if (mandatory_) return ruleError(role, "required ordering target or anchor is absent");
    return Ok();
  }
  const size_t from = *index;
  const size_t anchor_index = static_cast<size_t>(anchor_it - list.begin());
  if (from == anchor_index) return Ok();
  api::ReleaseNameComponent component = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  // The anchor's index before the removal, one further when after, one less when the moved
  // component stood in front of it.
  size_t to = anchor_index + (after ? 1 : 0) - (from < anchor_index ? 1 : 0);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(component));
  if (to != from) recordChange(role);
  return Ok();
}

Result<void> NameEditor::InsertBefore(const api::ReleaseNameRole& role, std::string_view value,
                                      const api::ReleaseNameRole& anchor) {
  return insert(role, value, anchor, false);
}

Result<void> NameEditor::InsertAfter(const api::ReleaseNameRole& role, std::string_view value,
                                     const api::ReleaseNameRole& anchor) {
  return insert(role, value, anchor, true);
}

Result<void> NameEditor::insert(const api::ReleaseNameRole& role, std::string_view value,
                                const api::ReleaseNameRole& anchor, bool after) {
  if (!api::IsValidReleaseNameRole(role)) return ruleError(role, "unknown component role");
  if (!api::IsValidReleaseNameRole(anchor)) return ruleError(anchor, "unknown component anchor");
  if (mandatory_) {
    for (const NameAspect* aspect : {&NameAspectPresence, &NameAspectValue, &NameAspectOrder}) {
      if (!hasAuthority(role, *aspect)) return ruleError(role, "insertion requires presence, value and order authority");
    }
  }
  std::vector<api::ReleaseNameComponent>& list = components();
  const auto existing = std::find_if(list.begin(), list.end(),
                                     [&](const api::ReleaseNameComponent& c) { return c.Role == role; });
  if (!mandatory_ && existing != list.end() && existing->Manual) return Ok();
  const auto anchor_it = std::find_if(list.begin(), list.end(),
                                      [&](const api::ReleaseNameComponent& c) { return c.Role == anchor; });
  if (anchor_it == list.end() || !anchor_it->Present) {
    if (mandatory_) return ruleError(role, "required insertion anchor is absent");
    return Ok();
  }
  if (IsBlank(value)) return ruleError(role, "inserted value is empty");
  if (existing == list.end()) {
    api::ReleaseNameComponent component;
    component.Role = role;
    component.Join = " ";
    list.push_back(std::move(component));
  }
  TRY(Set(role, value));
  TRY(Include(role));
  return move(role, anchor, after);
}

}  // namespace strev::trackers
