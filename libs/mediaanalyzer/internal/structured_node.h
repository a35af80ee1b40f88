// Structured values as JSON: quoting a string, the compact rendering of a node, the plain
// text of a node, and parsing a JSON fragment into a node. Pure functions, safe from any
// thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// The text as one JSON string literal, quotes included: \" \\ \b \f \n \r \t, other control
// characters as \u00xx, "<" ">" "&" as \u003c \u003e \u0026, U+2028 and U+2029 escaped, a
// byte that starts no valid UTF-8 sequence replaced by U+FFFD; everything else (DEL and the
// C1 range included) copied.
std::string RenderJSONString(std::string_view text);

// Appends the compact JSON of a node (no white space anywhere). Numbers and booleans are
// written as their literal text. A raw node is written verbatim only when its text is one
// JSON value; any other raw text is written as a JSON string, so a node can never make the
// output unparsable. An unknown kind writes nothing.
void WriteStructuredNode(std::string& out, const StructuredNode& node);
std::string RenderStructuredNode(const StructuredNode& node);

// The plain text of a node: the text of a string, number, boolean or raw node unquoted; empty
// for null; the compact JSON of an object or array.
std::string StructuredNodeText(const StructuredNode& node);

// Parses exactly one JSON value (white space around it allowed). Numbers keep their literal
// text, object members their order and duplicates. A second value after the first fails with
// "multiple JSON values"; an empty text with the reader's end-of-input error.
Result<StructuredNode> ParseStructuredNode(std::string_view text);

// The node for a JSON fragment of unknown quality: the parsed value, or a string node holding
// the text when it is not exactly one JSON value.
StructuredNode StructuredNodeFromJSONText(std::string_view text);

// The length of the JSON value text at the start of `text` (no leading white space expected):
// a string to its closing quote, an object or array to its matching bracket, a scalar to the
// next white space or delimiter. Only the extent is found; the caller still parses the value.
// An unterminated string or container extends to the end of the text.
size_t JSONValueExtent(std::string_view text);

}  // namespace strev::mediaanalyzer
