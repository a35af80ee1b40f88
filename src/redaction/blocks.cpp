#include "redaction/redaction.h"

namespace strev::redaction {

// Scans bytes: every character that matters (quotes, backslash, brackets) is ASCII, and no
// byte of a multi-byte UTF-8 sequence is, so byte offsets and character steps agree.
std::vector<Block> ExtractJSONBlocks(std::string_view text) {
  std::vector<Block> blocks;
  std::vector<char> open;
  char quote = 0;
  bool escaped = false;
  int64_t start = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (quote != 0) {
      if (c == '\\') {
        escaped = true;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '{':
      case '[':
        if (open.empty()) start = static_cast<int64_t>(i);
        open.push_back(c);
        break;
      case '}':
      case ']':
        if (!open.empty() && open.back() == (c == '}' ? '{' : '[')) {
          open.pop_back();
          if (open.empty()) {
            blocks.push_back(Block{start, static_cast<int64_t>(i) + 1});
            start = -1;
          }
        }
        break;
      default:
        break;
    }
  }
  return blocks;
}

}  // namespace strev::redaction
