// Reading and editing a Stream's canonical seed after its snapshot, and three small edits of
// plain text-field lists.
//
// Seed matching: an entry is a structured match for a key when it is shown in the structured
// view and its key (StructuredKey, else Name) equals the key; a text match for a label when
// it is shown in text and its TextLabel equals the label. An entry appended here takes the
// seed's length as its Sequence (sequence numbers in a seed may repeat; a rebuild numbers the
// entries afresh). Every edit does nothing for a null stream, and as stated per operation for
// empty inputs. The Stream's text view and maps follow the seed only once it is rebuilt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// The value of the first structured match without a node.
std::optional<std::string> CanonicalSeedValue(std::string_view key, const Stream* stream);
// The same entry's value in structured form (a duration in seconds, the rate-mode words).
std::optional<std::string> ProjectedCanonicalSeedValue(std::string_view key, const Stream* stream);
// The first structured match hidden from XML (a JSON-only fact), in structured form.
std::optional<std::string> CanonicalSeedJSONOnlyValue(std::string_view key, const Stream* stream);
// The node of the first structured match (which may have none).
const StructuredNode* CanonicalSeedStructuredNode(const Stream* stream, std::string_view key);

// The first structured match prints `value` unchanged from now on; appended when missing.
// Nothing for an empty seed or value.
void OverrideCanonicalSeedStructured(Stream* stream, std::string_view key, std::string_view value);
// Sets every structured match of the name to the value (appending a structured-only entry
// when none matched); with a text value, the matches also show in XML and stop being their
// own display line under the label, and the text lines of the label take the text value (one
// is appended, named after the label's schema name, when there is none). Nothing for an
// empty value.
void ReplaceCanonicalSeedFill(Stream* stream, std::string_view name, std::string_view value,
                              std::string_view text_label, std::string_view text_value);
// ReplaceCanonicalSeedFill, then the decimals of the projected value (its characters after
// the first "."), when there are any, become the first match's StructuredDecimals.
void ReplaceCanonicalSeedProjection(Stream* stream, std::string_view name, std::string_view canonical,
                                    std::string_view projected, std::string_view text_label,
                                    std::string_view text_value);
// Sets the first structured match as a JSON-only value (appended when missing).
void ReplaceCanonicalSeedJSONOnly(Stream* stream, std::string_view key, std::string_view value);
// Sets the first text line of the label (appended, text-only, when missing). Nothing for an
// empty seed or value.
void ReplaceCanonicalSeedText(Stream* stream, std::string_view label, std::string_view value);
// Moves the line of the label (or a new one with the label's schema visibility) in front of
// the first text line carrying any of `labels`, or to the end, renumbering from there.
void InsertCanonicalSeedTextBefore(Stream* stream, std::string_view label, std::string_view value,
                                   const std::vector<std::string>& labels);

// Members of the object entry of a key (the first structured match holding an object node).
// Without one, append and prepend and insert-before add a new object entry (prepend and
// insert-before only on a non-empty seed).
void AppendCanonicalSeedObjectMembers(Stream* stream, std::string_view key,
                                      const std::vector<StructuredMember>& members);
void PrependCanonicalSeedObjectMembers(Stream* stream, std::string_view key,
                                       const std::vector<StructuredMember>& members);
void InsertCanonicalSeedObjectMembersBefore(Stream* stream, std::string_view key, std::string_view member_key,
                                            const std::vector<StructuredMember>& members);
// Every member whose key the map holds becomes a string holding the mapped text.
void ReplaceCanonicalSeedObjectValues(Stream* stream, std::string_view key,
                                      const std::unordered_map<std::string, std::string>& values);
// Removes every member of that key; the entry goes when no member remains.
void RemoveCanonicalSeedObjectMember(Stream* stream, std::string_view key, std::string_view member_key);

// Removes every structured match of the key and, for a non-empty label, every text match.
void ClearCanonicalSeedField(Stream* stream, std::string_view key, std::string_view label);
// Removes every text match of the label.
void ClearCanonicalSeedText(Stream* stream, std::string_view label);
// Every structured match of the key is also shown in XML.
void SetCanonicalSeedXMLVisibility(Stream* stream, std::string_view key);

// Sets the first field of the name, or appends {name, value}.
std::vector<Field> SetFieldValue(std::vector<Field> fields, std::string_view name, std::string_view value);
// Sets the first field of the name, or inserts {name, value} in front of the first field named
// `before` (at the end when there is none).
std::vector<Field> InsertFieldBefore(std::vector<Field> fields, std::string_view name, std::string_view value,
                                     std::string_view before);
// Sorts a text-field list stably by the kind's text order: listed labels by rank, then the
// unlisted ones by label, byte by byte. A "Menu" list is left as it is.
// Sets the structured decimals of the first structured entry with the key.
void SetCanonicalSeedStructuredDecimals(Stream* stream, std::string_view key, uint8_t decimals);
// Appends {name, value} unless a field of exactly that name is already listed (even an empty
// one): the first writer of a label wins.
void AppendFieldUnique(std::vector<Field>& fields, std::string_view name, std::string_view value);
void SortFields(std::string_view kind, std::vector<Field>& fields);

}  // namespace strev::mediaanalyzer
