// What every report writer shares: the analyser's name and printed version, its fixed
// addresses, the escaping of control characters in line-oriented reports, and the defence of
// CSV cells against spreadsheet formulas. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

// The name the analyser gives itself in every report.
inline constexpr std::string_view kAnalyserName = "Quillmark";
// The analyser's project page (JSON "url", XML creatingLibrary "url").
inline constexpr std::string_view kAnalyserURL = "https://quillmark.invalid/";
// The XML report's reference namespace and the address of its 2.0 schema document.
inline constexpr std::string_view kXMLNamespace = "https://quillmark.invalid/dudivedod";
inline constexpr std::string_view kXMLSchemaLocation = "https://quillmark.invalid/dudivedod/dudivedod_2_0.xsd";

// The version as reports print it from a version setting: "dev" for an empty or "dev"
// setting; otherwise the setting with a "v" in front unless it already starts with one.
std::string PrintedVersion(std::string_view setting);
// The printed version of this build's setting (the build option STREV_MEDIAANALYZER_VERSION,
// "dev" by default).
const std::string& LibraryVersion();

// Escapes what would break a line-oriented report or hide in it: TAB, LF and CR as \t, \n, \r;
// other C0 controls and DEL as \xHH; C1 controls as \u00HH; U+2028 and U+2029 as \u2028 and
// \u2029; a byte that starts no valid UTF-8 sequence as \xHH (upper-case hex throughout).
// Everything else, the backslash included, is copied, so the result is for reading only.
std::string EscapeOutputControls(std::string_view text);

// One CSV cell: control characters escaped; an apostrophe in front of a cell a spreadsheet
// would read as a formula; quoted (RFC 4180, quotes doubled) when the text holds a comma, a
// double quote or a line break, or hides a formula after a comma.
std::string SafeCSVOutputValue(std::string_view text);
// Whether a spreadsheet would take the cell for a formula: after filler characters it starts
// with "=" or "@", or with "+" or "-" unless it is a signed measurement ("-3 dB").
bool CSVFormulaCandidate(std::string_view text);
// Whether a formula starts after some comma of the text (filler and double quotes skipped).
bool CSVInjectedFormulaCandidate(std::string_view text);
// White space, C0 controls, DEL and the invisible format characters U+200B–U+200D, U+2060,
// U+FEFF.
bool CSVFormulaPadding(char32_t rune);
// A signed number, optionally a percentage, or one followed by alternating units and numbers
// ending in a unit ("-3 dB", "+12.5%", "-1 h 30 min").
bool IsSignedMeasurement(std::string_view text);
// A decimal number (digits of any script allowed), with a leading sign when one is required.
bool IsCSVDisplayNumber(std::string_view text, bool sign_required);

}  // namespace strev::mediaanalyzer
