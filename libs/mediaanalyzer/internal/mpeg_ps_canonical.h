// Structured facts of the program-stream reader, and two value functions that every reader
// uses: the exact seconds-to-milliseconds shift and the "extra" object of collected members.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/fields.h"

namespace strev::mediaanalyzer {

// Moves the decimal point of a seconds text three places to the right by text arithmetic (no
// floating point, no rounding): "12.3456789" gives "12345.6789", "-.5" gives "-500", "0.0005"
// gives "0.5". Surrounding white space is removed and one sign is accepted ("-0" gives "0").
// nullopt for an empty text or any character other than digits and one ".".
std::optional<std::string> DecimalSecondsToMilliseconds(std::string_view text);

// An object node with one member per pair, in order, equal keys kept. A Raw pair's value is
// parsed as one JSON value; text that does not parse becomes a string member, so a bad value
// can never be written into a report verbatim. Any other pair becomes a string member.
StructuredNode StructuredObjectFromKVs(const std::vector<JsonKV>& pairs);

}  // namespace strev::mediaanalyzer
