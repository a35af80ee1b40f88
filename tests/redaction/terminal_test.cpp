// Escape sequences and control characters: removed before secrets are searched for, and
// escaped where text reaches a terminal or a log file.
#include <gtest/gtest.h>

#include <string>

#include "redaction/redaction.h"

namespace strev::redaction {
namespace terminal_test {

// RedactValue returns the normalised text once something was redacted, so a trailing
// secret shows what normalisation left of the text before it.
std::string NormalisedPrefix(const std::string& text) {
  const std::string got = RedactValue(text + " password=x");
  const std::string tail = " password=[REDACTED]";
  EXPECT_TRUE(got.ends_with(tail)) << got;
  return got.substr(0, got.size() - tail.size());
}

TEST(Normalisation, RemovesEscapeSequencesAndControls) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"\x1b[1;31mred\x1b[0m", "red"},                     // CSI with parameters
      {"a\x1b]0;window title\x07" "b", "ab"},               // OSC ended by BEL
      {"a\x1b]8;;https://x.example\x1b\\link\x1b]8;;\x1b\\b", "alinkb"},  // OSC hyperlink ended by ST
      {"a\x1bP1$r0m\x1b\\b", "ab"},                         // DCS
      {"a\x1b_hidden\x1b\\b", "ab"},                        // APC
      {"a\x1b(Bb\x1b" "7c", "abc"},                         // escape with intermediate; two-byte escape
      {"a\xc2\x9b" "31mb", "ab"},                           // C1 CSI
      {"a\xc2\x9dtitle\xc2\x9c" "b", "ab"},                 // C1 OSC ended by C1 ST
      {"a\x1b[31\nm", "a\n"},                               // line feed inside a CSI is kept
      {"a\x1b[3\x18" "1mb", "a1mb"},                        // CAN cancels
      {"tab\there\r\nnext\x7f\x01", "tab\there\nnext"},    // controls other than LF and tab go
      {"rtl \xe2\x80\xae" "evil\xe2\x80\xac", "rtl evil\xe2\x80\xac"},  // bidi override deleted, PDF kept
      {"lone\x1b\n", "lone\n"},                           // a lone ESC goes, the line feed stays
  };
  for (const Case& c : cases) EXPECT_EQ(NormalisedPrefix(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(Normalisation, SecretInsideARemovedStringDoesNotSurvive) {
  // The payload of an OSC or DCS string is invisible on a terminal but not in a log file.
  for (const std::string& text : {std::string("a\x1b]0;password=hunter2\x07" "b"), std::string("a\x1bPtoken=hunter2\x1b\\b"),
                                 std::string("title \x1b]2;see https://t.example/hunter2hunter2/announce")}) {
    const std::string got = RedactValue(text);
    EXPECT_EQ(got.find("hunter2"), std::string::npos) << testing::PrintToString(got);
  }
  EXPECT_EQ(RedactValue("a\x1b]0;password=hunter2\x07" "b"), "ab");
  // Without a secret the sequence stays.
  EXPECT_EQ(RedactValue("a\x1b]0;title\x07" "b"), "a\x1b]0;title\x07" "b");
}

TEST(EscapeTerminalText, EscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain text\n", "plain text\n"},
      {"C:\\path\\file\ttab", "C:\\path\\file\ttab"},
      {"forged\n2024/01/01 00:00:00 ERROR: x", "forged\\n2024/01/01 00:00:00 ERROR: x"},
      {"two\n\n", "two\\n\n"},
      {"cr\rover", "cr\\rover"},
      {"\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
      {"del\x7f nul", std::string("del\\x7f nul")},
      {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},
      {"bidi \xe2\x80\xae" "x \xe2\x81\xa6" "y \xe2\x80\xa8", "bidi \\u202ex \\u2066y \\u2028"},
      {"bad \xff\xc3", "bad \\xff\\xc3"},
      {"caf\xc3\xa9 \xef\xbf\xbd", "caf\xc3\xa9 \xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeTerminalText(c.in), c.want) << testing::PrintToString(c.in);
  EXPECT_EQ(EscapeTerminalText(std::string("a\0b", 3)), "a\\x00b");
}

}  // namespace terminal_test
}  // namespace strev::redaction
