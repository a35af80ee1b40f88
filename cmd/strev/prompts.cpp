// Plain-console questions and path labels.
#include "prompts.h"

#include <istream>
#include <ostream>
#include <string>

#include "base/strings.h"
#include "logging/logger.h"

namespace strev::cli {

std::string formatPathLabel(std::string_view path) {
  const std::string_view trimmed = TrimSpace(path);
  if (trimmed.empty()) return "(none)";
  if (auto label = logging::DBRelativePathLabel(trimmed)) return *label;
  return "[local path]";
}

Result<std::string> promptLine(std::istream& in, std::ostream& out, std::string_view prompt) {
  out << prompt;
  out.flush();
  if (!out) return Wrap(Error::New("write failed"), "write prompt");
  std::string line;
  std::getline(in, line);
  if (in.bad() || (in.eof() && line.empty())) return Wrap(Error::New("EOF"), "read prompt line");
  return std::string(TrimSpace(line));
}

Result<bool> promptYesNo(std::istream& in, std::ostream& out, std::string_view question, bool default_yes) {
  auto answer = promptLine(in, out, question);
  if (!answer) return answer.error();
  const std::string lowered = ToLower(*answer);
  if (lowered.empty()) return default_yes;
  return lowered == "y" || lowered == "yes";
}

}  // namespace strev::cli
