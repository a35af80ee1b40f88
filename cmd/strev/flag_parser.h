// The option parser of the command line: a named set of long options, each bound to a field, that
// parses "--name=value", "--name value" and bare bool options, with "--" ending the options.
//
// Option names carry no dashes. Every option is long: a single-dash argument is read as a cluster
// of one-letter options, which this program never defines, so the caller rewrites single-dash long
// options to two dashes first (normalizeLegacyFlag). The parser's errors are typed (flagParseError)
// and keep the parser's own wording; translatePFlagError gives them the program's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace strev::cli {

// The value kinds of options.
enum class flagKind {
  Bool,         // bare means true; "=value" in the boolean syntax; never takes the next argument
  String,       // any text; the last use wins
  Int,          // signed 64-bit, base from the prefix; the last use wins
  StringSlice,  // one CSV record per use; the first use replaces the default, later uses append
  StringArray,  // each use appends its value unchanged; the first use replaces the default
  Custom,       // a caller-supplied setter and type word (for example a port number)
};

// One bound option.
struct flag {
  std::string name;
  std::string usage;
  flagKind kind = flagKind::String;
  std::string defValue;  // the default as text
  bool hidden = false;
  bool changed = false;  // set by a successful use while parsing
  // The type word of a Custom option in the help text.
  std::string customType;

  // Stores a value; the error is the value type's own parse error.
  std::function<Result<void>(std::string_view value)> set;

  // Only Bool options have an implied value ("true").
  bool TakesValue() const { return kind != flagKind::Bool; }
};

// The parser's typed errors. The message keeps the parser's own wording.
struct flagParseError {
  enum class Kind { UnknownFlag, NeedsArgument, InvalidValue, BadSyntax };
  Kind kind = Kind::UnknownFlag;
  std::string name;      // as typed, without dashes (a cluster's first letter for single-dash use)
  std::string value;     // InvalidValue only
  std::string argument;  // BadSyntax only: the argument as typed
  std::optional<Error> valueError;  // InvalidValue only: the value type's own parse error
};

// A help request that no bound "help" option answers: "pflag: help requested".
extern const Error ErrHelp;

class flagSet {
 public:
  explicit flagSet(std::string name);
  flagSet(const flagSet&) = delete;
  flagSet& operator=(const flagSet&) = delete;

  const std::string& name() const { return name_; }

  // Each binding stores the default into the field. A name is bound once.
  void BoolVar(bool* field, std::string name, bool def, std::string usage);
  void StringVar(std::string* field, std::string name, std::string def, std::string usage);
  void IntVar(int64_t* field, std::string name, int64_t def, std::string usage);
  void StringSliceVar(std::vector<std::string>* field, std::string name, std::vector<std::string> def,
                      std::string usage);
  void StringArrayVar(std::vector<std::string>* field, std::string name, std::vector<std::string> def,
                      std::string usage);
  // An option that takes a value stored by `set`; `typeWord` names it in the help text.
  void CustomVar(std::string name, std::string typeWord, std::string def, std::string usage,
                 std::function<Result<void>(std::string_view)> set);

  // Hides a bound option from the listings; an unknown name is an error.
  Result<void> MarkHidden(std::string_view name);

  // The option of that exact name, or nullptr.
  const flag* Lookup(std::string_view name) const;
  // Every option, by name in ascending byte order.
  std::vector<const flag*> Flags() const;
  // Names of the options that were used, in ascending byte order.
  std::vector<std::string> ChangedNames() const;

  // With interspersed off, the first positional argument ends the options (the default is on).
  void SetInterspersed(bool interspersed) { interspersed_ = interspersed; }

  // Parses `args`; the first error ends the parse and is returned.
  Result<void> Parse(const std::vector<std::string>& args);
  // The positional arguments of the last parse, in order.
  const std::vector<std::string>& Args() const { return args_; }

 private:
  flag& Add(std::string name, flagKind kind, std::string def, std::string usage);
  Result<void> SetFlag(flag& f, std::string_view value, std::string_view typedName);
  Result<void> ParseLong(std::string_view arg, const std::vector<std::string>& args, size_t& next);
  Result<void> ParseShort(std::string_view arg);

  std::string name_;
  std::map<std::string, std::unique_ptr<flag>, std::less<>> flags_;
  std::vector<std::string> args_;
  bool interspersed_ = true;
};

// Adds the hidden bool option "help" ("Show help and exit") bound to `field`, so that the parser
// answers help requests through the option instead of ErrHelp.
void addExplicitHelpFlag(flagSet& set, bool* field);

// Reads a signed 64-bit integer whose base follows its prefix ("0x", "0o" or a leading "0", "0b",
// either letter case; "_" between digits), as the Int kind does. The error reads
// `strconv.ParseInt: parsing "<text>": invalid syntax` (or "value out of range").
Result<int64_t> parseIntValue(std::string_view text);
// The boolean syntax of the Bool kind: 1 t T TRUE true True 0 f F FALSE false False.
Result<bool> parseBoolValue(std::string_view text);
// True when `text` is in the boolean syntax.
bool isBoolText(std::string_view text);

}  // namespace strev::cli
