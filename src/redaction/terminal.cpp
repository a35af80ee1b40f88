// Terminal-safety of text: stripping escape sequences before secrets are searched for, and
// escaping what a terminal or a line-oriented log would act on.
#include <fmt/format.h>

#include "base/strings.h"
#include "redaction/internal/redact.h"
#include "redaction/redaction.h"

namespace strev::redaction {
namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;

bool IsControl(char32_t r) { return r < 0x20 || r == 0x7f || (r >= 0x80 && r <= 0x9f); }

// The embedding, override and isolate controls that NormalizeSecretText deletes.
bool IsStrippedBidi(char32_t r) {
  return r == 0x202a || r == 0x202b || r == 0x202d || r == 0x202e || (r >= 0x2066 && r <= 0x2069);
}

// Every bidirectional formatting character, and the Unicode line and paragraph separators.
bool IsEscapedFormat(char32_t r) {
  return r == 0x061c || r == 0x200e || r == 0x200f || (r >= 0x202a && r <= 0x202e) ||
         (r >= 0x2066 && r <= 0x2069) || r == 0x2028 || r == 0x2029;
}

bool IsInvalidByte(const DecodedRune& d) { return d.rune == kRuneError && d.size == 1; }

class EscapeStripper {
 public:
  explicit EscapeStripper(std::string_view text) : text_(text) {}

  std::string Run() {
    size_t i = 0;
    while (i < text_.size()) {
      const DecodedRune d = DecodeRune(text_.substr(i));
      const char32_t r = IsInvalidByte(d) ? 0xfffd : d.rune;
      const size_t next = i + static_cast<size_t>(d.size);
      if (r == kEsc) {
        i = Escape(next);
      } else if (r == 0x9b) {
        i = ControlSequence(next);
      } else if (r == 0x9d) {
        i = ControlString(next, true);
      } else if (r == 0x90 || r == 0x98 || r == 0x9e || r == 0x9f) {
        i = ControlString(next, false);
      } else {
        Emit(r, i, next);
        i = next;
      }
    }
    return std::move(out_);
  }

 private:
  // Keeps the character unless it is a control (other than line feed and tab) or one of the
  // bidirectional controls.
  void Emit(char32_t r, size_t from, size_t to) {
    if ((IsControl(r) && r != '\n' && r != '\t') || IsStrippedBidi(r)) return;
    out_.append(text_.substr(from, to - from));
  }

  unsigned char Byte(size_t i) const { return static_cast<unsigned char>(text_[i]); }

  // After ESC: returns where ground text resumes.
  size_t Escape(size_t i) {
    if (i >= text_.size()) return i;
    const unsigned char c = Byte(i);
    if (c == '[') return ControlSequence(i + 1);
    if (c == ']') return ControlString(i + 1, true);
    if (c == 'P' || c == 'X' || c == '^' || c == '_') return ControlString(i + 1, false);
    if (c >= 0x20 && c <= 0x2f) {
      while (i < text_.size() && Byte(i) >= 0x20 && Byte(i) <= 0x2f) ++i;
      if (i < text_.size() && Byte(i) >= 0x30 && Byte(i) <= 0x7e) return i + 1;
      return i;
    }
    if (c >= 0x30 && c <= 0x7e) return i + 1;
    return i;  // a lone ESC; what follows is ordinary text
  }

  // Parameters and intermediates up to a final byte. C0 controls inside are executed (kept
  // when they are line feed or tab), CAN and SUB cancel, ESC starts a new sequence.
  size_t ControlSequence(size_t i) {
    while (i < text_.size()) {
      const unsigned char c = Byte(i);
      if (c >= 0x40 && c <= 0x7e) return i + 1;
      if (c >= 0x20 && c <= 0x3f) {
        ++i;
        continue;
      }
      if (c == kEsc) return i;
      if (c == kCan || c == kSub) return i + 1;
      if (c < 0x20) {
        Emit(c, i, i + 1);
        ++i;
        continue;
      }
      if (c == 0x7f) {
        ++i;
        continue;
      }
      const DecodedRune d = DecodeRune(text_.substr(i));
      if (!IsInvalidByte(d) && d.rune >= 0x80 && d.rune <= 0x9f) return i;
      i += static_cast<size_t>(d.size);  // ignored until the final byte, as a terminal does
    }
    return i;
  }

  // OSC, DCS, SOS, PM and APC bodies: up to ST (ESC \ or U+009C), for OSC also BEL. An
  // unterminated string swallows the rest of the text, as it would on a terminal.
  size_t ControlString(size_t i, bool bel_ends) {
    while (i < text_.size()) {
      const unsigned char c = Byte(i);
      if (c == kBel && bel_ends) return i + 1;
      if (c == kEsc) {
        if (i + 1 < text_.size() && text_[i + 1] == '\\') return i + 2;
        return i;
      }
      if (c == kCan || c == kSub) return i + 1;
      const DecodedRune d = DecodeRune(text_.substr(i));
      if (!IsInvalidByte(d) && d.rune == 0x9c) return i + static_cast<size_t>(d.size);
      i += static_cast<size_t>(d.size);
    }
    return i;
  }

  std::string_view text_;
  std::string out_;
};

}  // namespace

namespace internal {

std::string NormalizeSecretText(std::string_view text) {
  bool needed = false;
  for (size_t i = 0; i < text.size() && !needed;) {
    const DecodedRune d = DecodeRune(text.substr(i));
    if (!IsInvalidByte(d) && (IsControl(d.rune) || IsStrippedBidi(d.rune))) needed = true;
    i += static_cast<size_t>(d.size);
  }
  if (!needed) return std::string(text);
  return EscapeStripper(text).Run();
}

std::string DeleteControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const DecodedRune d = DecodeRune(text.substr(i));
    const size_t size = static_cast<size_t>(d.size);
    const bool drop = !IsInvalidByte(d) && ((IsControl(d.rune) && d.rune != '\n' && d.rune != '\t') ||
                                            IsStrippedBidi(d.rune));
    if (!drop) out.append(text.substr(i, size));
    i += size;
  }
  return out;
}

}  // namespace internal

std::string EscapeTerminalText(std::string_view text) {
  const bool final_newline = !text.empty() && text.back() == '\n';
  const std::string_view body = final_newline ? text.substr(0, text.size() - 1) : text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < body.size();) {
    const DecodedRune d = DecodeRune(body.substr(i));
    const size_t size = static_cast<size_t>(d.size);
    if (IsInvalidByte(d)) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(body[i]));
    } else if (d.rune == '\t') {
      out += '\t';
    } else if (d.rune == '\n') {
      out += "\\n";
    } else if (d.rune == '\r') {
      out += "\\r";
    } else if (d.rune < 0x20 || d.rune == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(d.rune));
    } else if ((d.rune >= 0x80 && d.rune <= 0x9f) || IsEscapedFormat(d.rune)) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(d.rune));
    } else {
      out.append(body.substr(i, size));
    }
    i += size;
  }
  if (final_newline) out += '\n';
  return out;
}

}  // namespace strev::redaction
