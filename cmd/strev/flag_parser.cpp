// The option parser: binding, value kinds and the parse loop.
#include "flag_parser.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "base/strings.h"

namespace strev::cli {

const Error ErrHelp = Error::Sentinel("pflag: help requested");

namespace {

Error flagParserSyntaxError(std::string_view fn, std::string_view text) {
  return Errorf("strconv.{}: parsing {}: invalid syntax", fn, Quote(text));
}

Error flagParserRangeError(std::string_view fn, std::string_view text) {
  return Errorf("strconv.{}: parsing {}: value out of range", fn, Quote(text));
}

// "_" may only separate digits (a base prefix counts as a digit).
bool flagParserUnderscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    const char c = static_cast<char>(s[1] | 0x20);
    if (c == 'b' || c == 'o' || c == 'x') {
      i = 2;
      saw = '0';
      hex = c == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    const char lower = static_cast<char>(c | 0x20);
    if ((c >= '0' && c <= '9') || (hex && lower >= 'a' && lower <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Error texts for a failed magnitude read: 0 fine, 1 syntax, 2 range.
int flagParserReadMagnitude(std::string_view s, uint64_t& out) {
  if (s.empty()) return 1;
  int base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && (s[1] | 0x20) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && (s[1] | 0x20) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && (s[1] | 0x20) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  uint64_t n = 0;
  bool overflow = false;
  for (char c : s) {
    int d;
    const char lower = static_cast<char>(c | 0x20);
    if (c == '_') {
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (lower >= 'a' && lower <= 'z') {
      d = lower - 'a' + 10;
    } else {
      return 1;
    }
    if (d >= base) return 1;
    if (n > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      overflow = true;
      continue;
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  out = n;
  return overflow ? 2 : 0;
}

}  // namespace

Result<int64_t> parseIntValue(std::string_view text) {
  constexpr std::string_view kFn = "ParseInt";
  if (text.empty()) return flagParserSyntaxError(kFn, text);
  std::string_view s = text;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  const int status = flagParserReadMagnitude(s, magnitude);
  if (status == 1) return flagParserSyntaxError(kFn, text);
  if (text.find('_') != std::string_view::npos && !flagParserUnderscoreOK(text)) {
    return flagParserSyntaxError(kFn, text);
  }
  if (status == 2) return flagParserRangeError(kFn, text);
  constexpr uint64_t kCutoff = uint64_t{1} << 63;
  if (!negative && magnitude >= kCutoff) return flagParserRangeError(kFn, text);
  if (negative && magnitude > kCutoff) return flagParserRangeError(kFn, text);
  if (negative) return magnitude == kCutoff ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

bool isBoolText(std::string_view text) {
  for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True", "0", "f", "F", "FALSE", "false", "False"}) {
    if (text == word) return true;
  }
  return false;
}

Result<bool> parseBoolValue(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") return true;
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") return false;
  return flagParserSyntaxError("ParseBool", text);
}

namespace {

// One CSV record as the comma list reads it: fields separated by ",", a field may be double-quoted
// with "" standing for one quote; the record ends at the first line break outside quotes.
Result<std::vector<std::string>> flagParserReadCSV(std::string_view text) {
  std::vector<std::string> fields;
  size_t i = 0;
  const int line = 1;
  auto bare = [&](size_t col) {
    return Errorf("parse error on line {}, column {}: bare \" in non-quoted-field", line, col);
  };
  while (true) {
    std::string field;
    if (i < text.size() && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        field += text[i++];
      }
      if (!closed) {
        return Errorf("parse error on line {}, column {}: extraneous or missing \" in quoted-field", line,
                      text.size() + 1);
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        return Errorf("parse error on line {}, column {}: extraneous or missing \" in quoted-field", line, i + 1);
      }
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\n') {
        if (text[i] == '"') return bare(i + 1);
        field += text[i++];
      }
      if (!field.empty() && field.back() == '\r' && (i >= text.size() || text[i] == '\n')) field.pop_back();
    }
    fields.push_back(std::move(field));
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  return fields;
}

std::string flagParserJoinDefault(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ",";
    out += values[i];
  }
  return out + "]";
}

Error flagParserError(flagParseError payload, std::string message) {
  return Error::Typed(std::move(payload), std::move(message));
}

}  // namespace

flagSet::flagSet(std::string name) : name_(std::move(name)) {}

flag& flagSet::Add(std::string name, flagKind kind, std::string def, std::string usage) {
  auto f = std::make_unique<flag>();
  f->name = name;
  f->kind = kind;
  f->defValue = std::move(def);
  f->usage = std::move(usage);
  flag& ref = *f;
  flags_[std::move(name)] = std::move(f);
  return ref;
}

void flagSet::BoolVar(bool* field, std::string name, bool def, std::string usage) {
  *field = def;
  flag& f = Add(std::move(name), flagKind::Bool, def ? "true" : "false", std::move(usage));
  f.set = [field](std::string_view value) -> Result<void> {
    *field = TRY(parseBoolValue(value));
    return Ok();
  };
}

void flagSet::StringVar(std::string* field, std::string name, std::string def, std::string usage) {
  *field = def;
  flag& f = Add(std::move(name), flagKind::String, std::move(def), std::move(usage));
  f.set = [field](std::string_view value) -> Result<void> {
    *field = std::string(value);
    return Ok();
  };
}

void flagSet::IntVar(int64_t* field, std::string name, int64_t def, std::string usage) {
  *field = def;
  flag& f = Add(std::move(name), flagKind::Int, std::to_string(def), std::move(usage));
  f.set = [field](std::string_view value) -> Result<void> {
    *field = TRY(parseIntValue(value));
    return Ok();
  };
}

void flagSet::StringSliceVar(std::vector<std::string>* field, std::string name, std::vector<std::string> def,
                             std::string usage) {
  *field = def;
  flag& f = Add(std::move(name), flagKind::StringSlice, flagParserJoinDefault(def), std::move(usage));
  flag* self = &f;
  f.set = [field, self](std::string_view value) -> Result<void> {
    std::vector<std::string> parsed;
    if (!value.empty()) parsed = TRY(flagParserReadCSV(value));
    if (!self->changed) {
      *field = std::move(parsed);
    } else {
      field->insert(field->end(), parsed.begin(), parsed.end());
    }
    return Ok();
  };
}

void flagSet::StringArrayVar(std::vector<std::string>* field, std::string name, std::vector<std::string> def,
                             std::string usage) {
  *field = def;
  flag& f = Add(std::move(name), flagKind::StringArray, flagParserJoinDefault(def), std::move(usage));
  flag* self = &f;
  f.set = [field, self](std::string_view value) -> Result<void> {
    if (!self->changed) {
      *field = {std::string(value)};
    } else {
      field->emplace_back(value);
    }
    return Ok();
  };
}

void flagSet::CustomVar(std::string name, std::string typeWord, std::string def, std::string usage,
                        std::function<Result<void>(std::string_view)> set) {
  flag& f = Add(std::move(name), flagKind::Custom, std::move(def), std::move(usage));
  f.customType = std::move(typeWord);
  f.set = std::move(set);
}

Result<void> flagSet::MarkHidden(std::string_view name) {
  auto it = flags_.find(name);
  if (it == flags_.end()) return Errorf("flag {} does not exist", Quote(name));
  it->second->hidden = true;
  return Ok();
}

const flag* flagSet::Lookup(std::string_view name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : it->second.get();
}

std::vector<const flag*> flagSet::Flags() const {
  std::vector<const flag*> out;
  out.reserve(flags_.size());
  for (const auto& [name, f] : flags_) out.push_back(f.get());
  return out;
}

std::vector<std::string> flagSet::ChangedNames() const {
  std::vector<std::string> out;
  for (const auto& [name, f] : flags_) {
    if (f->changed) out.push_back(name);
  }
  return out;
}

Result<void> flagSet::SetFlag(flag& f, std::string_view value, std::string_view typedName) {
  auto done = f.set(value);
  if (!done) {
    flagParseError payload{flagParseError::Kind::InvalidValue, std::string(typedName), std::string(value), "",
                           done.error()};
    return Error::Typed(std::move(payload),
                        fmt::format("invalid argument {} for {} flag: {}", Quote(value),
                                    Quote(fmt::format("--{}", typedName)), done.error().message()),
                        {done.error()});
  }
  f.changed = true;
  return Ok();
}

Result<void> flagSet::ParseLong(std::string_view arg, const std::vector<std::string>& args, size_t& next) {
  std::string_view rest = arg.substr(2);
  if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
    return flagParserError({flagParseError::Kind::BadSyntax, "", "", std::string(arg), std::nullopt},
                           fmt::format("bad flag syntax: {}", arg));
  }
  const size_t eq = rest.find('=');
  const std::string_view name = rest.substr(0, eq);
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    if (name == "help") return ErrHelp;
    return flagParserError({flagParseError::Kind::UnknownFlag, std::string(name), "", "", std::nullopt},
                           fmt::format("unknown flag: --{}", name));
  }
  flag& f = *it->second;
  if (eq != std::string_view::npos) return SetFlag(f, rest.substr(eq + 1), name);
  if (!f.TakesValue()) return SetFlag(f, "true", name);
  if (next < args.size()) {
    const std::string& value = args[next++];
    return SetFlag(f, value, name);
  }
  return flagParserError({flagParseError::Kind::NeedsArgument, std::string(name), "", "", std::nullopt},
                         fmt::format("flag needs an argument: --{}", name));
}

Result<void> flagSet::ParseShort(std::string_view arg) {
  // No option of this program has a one-letter form, so a cluster is refused at its first letter.
  const char first = arg[1];
  if (first == 'h') return ErrHelp;
  return flagParserError({flagParseError::Kind::UnknownFlag, std::string(1, first), "", "", std::nullopt},
                         fmt::format("unknown shorthand flag: '{}' in {}", first, arg));
}

Result<void> flagSet::Parse(const std::vector<std::string>& args) {
  args_.clear();
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i++];
    if (arg.size() < 2 || arg[0] != '-') {
      if (!interspersed_) {
        args_.push_back(arg);
        args_.insert(args_.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        return Ok();
      }
      args_.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      if (arg.size() == 2) {
        args_.insert(args_.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        return Ok();
      }
      TRY(ParseLong(arg, args, i));
    } else {
      TRY(ParseShort(arg));
    }
  }
  return Ok();
}

void addExplicitHelpFlag(flagSet& set, bool* field) {
  set.BoolVar(field, "help", false, "Show help and exit");
  (void)set.MarkHidden("help");
}

}  // namespace strev::cli
