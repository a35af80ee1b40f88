// The terminal form of failures: one "error:" line, the recovery hint, the exit status.
#include "errors.h"

#include <string>
#include <vector>

#include "api/failure.h"
#include "base/strings.h"
#include "redaction/redaction.h"

namespace strev::cli {

namespace {

// True when this link of the chain is the workflow failure itself (not something around it).
bool errorsIsOperationError(const Error& err) { return err.OwnPayload<api::OperationErrorPayload>() != nullptr; }

// Length of the escape sequence starting at text[i] (an ESC byte), at least 1.
size_t errorsEscapeLength(std::string_view text, size_t i) {
  size_t j = i + 1;
  if (j >= text.size()) return 1;
  const char kind = text[j];
  if (kind == '[') {  // CSI: parameters and intermediates, then one final byte
    ++j;
    while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
           static_cast<unsigned char>(text[j]) <= 0x3F) {
      ++j;
    }
    while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
           static_cast<unsigned char>(text[j]) <= 0x2F) {
      ++j;
    }
    if (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x40 &&
        static_cast<unsigned char>(text[j]) <= 0x7E) {
      ++j;
    }
    return j - i;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {  // strings up to BEL or ESC '\'
    ++j;
    while (j < text.size()) {
      if (text[j] == '\a') return j + 1 - i;
      if (text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\') return j + 2 - i;
      ++j;
    }
    return j - i;
  }
  return 2;  // ESC and one character
}

}  // namespace

std::string safeDiagnosticText(std::string_view text) {
  const std::string redacted = redaction::RedactValue(text);
  std::string_view in = redacted;
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x1b) {
      i += errorsEscapeLength(in, i);
      continue;
    }
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
        ++i;
        continue;
      }
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const DecodedRune r = DecodeRune(in.substr(i));
    const size_t size = r.size > 0 ? static_cast<size_t>(r.size) : 1;
    if (r.rune >= 0x80 && r.rune <= 0x9f) {  // C1 controls, CSI among them
      i += size;
      continue;
    }
    out.append(in.substr(i, size));
    i += size;
  }
  return out;
}

std::string formatCLIError(const Error& err) {
  if (!api::AsOperationFailure(err)) return redaction::RedactValue(err.message());
  Error link = err;
  while (!errorsIsOperationError(link)) {
    const auto causes = link.causes();
    if (causes.size() > 1) {
      std::vector<std::string> lines;
      lines.reserve(causes.size());
      for (const Error& member : causes) lines.push_back(formatCLIError(member));
      return Join(lines, "\n");
    }
    if (causes.empty()) return redaction::RedactValue(err.message());
    link = causes[0];
  }
  const api::OperationFailure failure = link.OwnPayload<api::OperationErrorPayload>()->failure;
  const std::string message = redaction::RedactValue(failure.Message);
  const std::string hint = api::RecoveryAdvice(failure);
  if (hint.empty()) return message;
  return message + " Next step: " + hint;
}

std::string cliErrorLine(const std::optional<Error>& err) {
  if (!err) return "";
  return "error: " + safeDiagnosticText(formatCLIError(*err)) + "\n";
}

std::string cliWarningLine(std::string_view text) { return "warning: " + safeDiagnosticText(text) + "\n"; }

std::optional<Error> wrapStrevError(std::optional<Error> err) {
  if (!err) return std::nullopt;
  return Wrap(std::move(*err), "strev");
}

Error wrapStrevError(Error err) { return Wrap(std::move(err), "strev"); }

}  // namespace strev::cli
