#include "config/internal/yaml.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "base/strings.h"
#include "json/writer.h"

namespace strev::config::internal {

namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

enum class ScalarKind { kNull, kBool, kInt, kFloat, kString };

bool ParseInt(std::string_view text, int64_t& out) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'o' || t[1] == 'O')) {
    base = 8;
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'b' || t[1] == 'B')) {
    base = 2;
  }
  if (base != 10) t.remove_prefix(2);
  if (t.empty()) return false;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  if (negative) {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return false;
    out = magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
              ? std::numeric_limits<int64_t>::min()
              : -static_cast<int64_t>(magnitude);
    return true;
  }
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  out = static_cast<int64_t>(magnitude);
  return true;
}

bool ParseFloat(std::string_view text, double& out) {
  std::string_view t = text;
  std::string_view unsigned_part = t;
  bool negative = false;
  if (!unsigned_part.empty() && (unsigned_part[0] == '+' || unsigned_part[0] == '-')) {
    negative = unsigned_part[0] == '-';
    unsigned_part.remove_prefix(1);
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (t == ".nan" || t == ".NaN" || t == ".NAN") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // [0-9]+ ( . [0-9]* )? | . [0-9]+ , then an optional exponent.
  size_t i = 0;
  const std::string_view u = unsigned_part;
  size_t int_digits = 0;
  while (i < u.size() && u[i] >= '0' && u[i] <= '9') ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < u.size() && u[i] == '.') {
    ++i;
    while (i < u.size() && u[i] >= '0' && u[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < u.size() && (u[i] == 'e' || u[i] == 'E')) {
    ++i;
    if (i < u.size() && (u[i] == '+' || u[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < u.size() && u[i] >= '0' && u[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != u.size()) return false;
  const std::string copy(t);
  out = std::strtod(copy.c_str(), nullptr);
  return true;
}

bool IsNullText(std::string_view t) { return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL"; }

bool ParseBoolText(std::string_view t, bool& out) {
  if (t == "true" || t == "True" || t == "TRUE") {
    out = true;
    return true;
  }
  if (t == "false" || t == "False" || t == "FALSE") {
    out = false;
    return true;
  }
  return false;
}

struct Resolved {
  ScalarKind kind = ScalarKind::kString;
  bool b = false;
  int64_t i = 0;
  double f = 0;
};

Resolved Resolve(const YamlNode& node) {
  Resolved r;
  if (node.is_null()) {
    r.kind = ScalarKind::kNull;
    return r;
  }
  if (!node.is_scalar()) return r;
  std::string_view explicit_tag;
  if (HasPrefix(node.tag, kTagPrefix)) explicit_tag = std::string_view(node.tag).substr(kTagPrefix.size());
  if (explicit_tag == "str" || (explicit_tag.empty() && node.quoted)) return r;
  const std::string_view t = node.text;
  if ((explicit_tag.empty() || explicit_tag == "null") && IsNullText(t)) {
    r.kind = ScalarKind::kNull;
    return r;
  }
  if ((explicit_tag.empty() || explicit_tag == "bool") && ParseBoolText(t, r.b)) {
    r.kind = ScalarKind::kBool;
    return r;
  }
  if ((explicit_tag.empty() || explicit_tag == "int") && ParseInt(t, r.i)) {
    r.kind = ScalarKind::kInt;
    return r;
  }
  if ((explicit_tag.empty() || explicit_tag == "float" || explicit_tag == "int") && ParseFloat(t, r.f)) {
    r.kind = ScalarKind::kFloat;
    return r;
  }
  return r;
}

// Keeps the fixed part of a parser message: the texts that yaml-cpp appends after ": "
// (an escape character, a unicode value, a key) come from the document.
std::string FixedParserMessage(const std::string& msg) {
  const size_t colon = msg.find(": ");
  return colon == std::string::npos ? msg : msg.substr(0, colon);
}

class Converter {
 public:
  explicit Converter(const YamlLimits& limits) : limits_(limits) {}

  Result<YamlNode> Convert(const YAML::Node& node, int depth) {
    if (depth > limits_.max_depth) return Errorf("yaml: document nests deeper than {} levels", limits_.max_depth);
    YamlNode out;
    const YAML::Mark mark = node.Mark();
    // A node met a second time (its position in the text seen before) is reached through an
    // alias: it and everything below it is a copy. A node without a position counts as one.
    const bool copy = mark.pos < 0 || !converted_.insert(mark.pos).second;
    const auto charge = [&](size_t bytes) -> Result<void> {
      if (!copy) return Ok();
      copied_ += bytes;
      if (copied_ > limits_.max_alias_bytes) {
        return Errorf("yaml: aliases expand the document by more than {} bytes", limits_.max_alias_bytes);
      }
      return Ok();
    };
    TRY(charge(sizeof(YamlNode)));
    out.line = mark.line >= 0 ? mark.line + 1 : 0;
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        out.kind = YamlNode::Kind::kNull;
        return out;
      case YAML::NodeType::Scalar: {
        out.kind = YamlNode::Kind::kScalar;
        // Text that is not UTF-8 would come back changed from any writer (each writes U+FFFD
        // in its place), so it is refused where it enters.
        if (!IsValidUTF8(node.Scalar())) return YamlErrorAt(out, "scalar is not valid UTF-8");
        TRY(charge(node.Scalar().size() + node.Tag().size()));
        out.text = node.Scalar();
        const std::string& tag = node.Tag();
        if (tag == "!") {
          out.quoted = true;
        } else if (tag != "?" && !tag.empty()) {
          out.tag = tag;
        }
        return out;
      }
      case YAML::NodeType::Sequence: {
        out.kind = YamlNode::Kind::kSequence;
        out.items.reserve(node.size());
        for (const YAML::Node& item : node) out.items.push_back(TRY(Convert(item, depth + 1)));
        return out;
      }
      case YAML::NodeType::Map: {
        out.kind = YamlNode::Kind::kMapping;
        std::unordered_set<std::string> seen;
        for (const auto& kv : node) {
          const YAML::Node& key = kv.first;
          std::string key_text;
          if (key.Type() == YAML::NodeType::Scalar) {
            key_text = key.Scalar();
          } else if (key.Type() != YAML::NodeType::Null) {
            return YamlErrorAt(out, "mapping keys must be scalars");
          }
          if (!IsValidUTF8(key_text)) {
            return YamlErrorAt(out, fmt::format("mapping key {} is not valid UTF-8", Quote(key_text)));
          }
          TRY(charge(sizeof(YamlNode::Entry) - sizeof(YamlNode) + key_text.size()));
          if (!seen.insert(key_text).second) {
            return YamlErrorAt(out, fmt::format("mapping key {} already defined", Quote(key_text)));
          }
          YamlNode value = TRY(Convert(kv.second, depth + 1));
          out.entries.push_back(YamlNode::Entry{std::move(key_text), std::move(value)});
        }
        return out;
      }
    }
    return out;
  }

 private:
  YamlLimits limits_;
  std::unordered_set<int> converted_;  // text positions of the nodes converted so far
  size_t copied_ = 0;                  // bytes added by alias copies so far
};

bool KeyNeedsQuotes(const std::string& key) {
  YamlNode probe = YamlNode::Plain(key);
  return Resolve(probe).kind != ScalarKind::kString;
}

void Emit(YAML::Emitter& e, const YamlNode& node) {
  switch (node.kind) {
    case YamlNode::Kind::kNull:
      e << YAML::Null;
      return;
    case YamlNode::Kind::kScalar:
      if (node.quoted) {
        e << YAML::DoubleQuoted << node.text;
      } else {
        e << node.text;
      }
      return;
    case YamlNode::Kind::kSequence:
      if (node.items.empty()) {
        e << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
        return;
      }
      e << YAML::BeginSeq;
      for (const YamlNode& item : node.items) Emit(e, item);
      e << YAML::EndSeq;
      return;
    case YamlNode::Kind::kMapping:
      if (node.entries.empty()) {
        e << YAML::Flow << YAML::BeginMap << YAML::EndMap;
        return;
      }
      e << YAML::BeginMap;
      for (const YamlNode::Entry& entry : node.entries) {
        e << YAML::Key;
        if (KeyNeedsQuotes(entry.key)) {
          e << YAML::DoubleQuoted << entry.key;
        } else {
          e << entry.key;
        }
        e << YAML::Value;
        Emit(e, entry.value);
      }
      e << YAML::EndMap;
      return;
  }
}

Error Mismatch(const YamlNode& node, std::string_view target) {
  return YamlErrorAt(node, fmt::format("cannot unmarshal {} into {}", ResolvedTag(node), target));
}

}  // namespace

const YamlNode* YamlNode::Find(std::string_view key) const {
  for (const Entry& entry : entries) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

YamlNode YamlNode::Null() { return YamlNode{}; }

YamlNode YamlNode::Plain(std::string text) {
  YamlNode n;
  n.kind = Kind::kScalar;
  n.text = std::move(text);
  return n;
}

YamlNode YamlNode::Quoted(std::string text) {
  YamlNode n = Plain(std::move(text));
  n.quoted = true;
  return n;
}

YamlNode YamlNode::Sequence(std::vector<YamlNode> items) {
  YamlNode n;
  n.kind = Kind::kSequence;
  n.items = std::move(items);
  return n;
}

YamlNode YamlNode::Mapping() {
  YamlNode n;
  n.kind = Kind::kMapping;
  return n;
}

void YamlNode::Add(std::string key, YamlNode value) { entries.push_back(Entry{std::move(key), std::move(value)}); }

Result<YamlNode> ParseYaml(std::string_view text, const YamlLimits& limits) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return Errorf("yaml: {}", FixedParserMessage(e.msg));
    return Errorf("yaml: line {}: {}", e.mark.line + 1, FixedParserMessage(e.msg));
  } catch (const std::exception&) {
    return Error::New("yaml: document could not be read");
  }
  try {
    Converter converter(limits);
    return converter.Convert(root, 0);
  } catch (const YAML::Exception& e) {
    return Errorf("yaml: {}", FixedParserMessage(e.msg));
  } catch (const std::exception&) {
    return Error::New("yaml: document could not be read");
  }
}

Result<std::string> EmitYaml(const YamlNode& root) {
  try {
    YAML::Emitter e;
    e.SetIndent(2);
    Emit(e, root);
    if (!e.good()) return Errorf("yaml: emit: {}", e.GetLastError());
    std::string out = e.c_str();
    out += '\n';
    return out;
  } catch (const std::exception&) {
    return Error::New("yaml: emit failed");
  }
}

std::string ResolvedTag(const YamlNode& node) {
  switch (node.kind) {
    case YamlNode::Kind::kNull: return "!!null";
    case YamlNode::Kind::kSequence: return "!!seq";
    case YamlNode::Kind::kMapping: return "!!map";
    case YamlNode::Kind::kScalar: break;
  }
  switch (Resolve(node).kind) {
    case ScalarKind::kNull: return "!!null";
    case ScalarKind::kBool: return "!!bool";
    case ScalarKind::kInt: return "!!int";
    case ScalarKind::kFloat: return "!!float";
    case ScalarKind::kString: break;
  }
  return "!!str";
}

json::Value YamlToAny(const YamlNode& node) {
  switch (node.kind) {
    case YamlNode::Kind::kNull: return json::Value();
    case YamlNode::Kind::kSequence: {
      json::Array items;
      items.reserve(node.items.size());
      for (const YamlNode& item : node.items) items.push_back(YamlToAny(item));
      return json::Value::MakeArray(std::move(items));
    }
    case YamlNode::Kind::kMapping: {
      json::Value obj = json::Value::MakeObject();
      for (const YamlNode::Entry& entry : node.entries) obj.Set(entry.key, YamlToAny(entry.value));
      return obj;
    }
    case YamlNode::Kind::kScalar: break;
  }
  const Resolved r = Resolve(node);
  switch (r.kind) {
    case ScalarKind::kNull: return json::Value();
    case ScalarKind::kBool: return json::Value::Bool(r.b);
    case ScalarKind::kInt: return json::Value::Int(r.i);
    case ScalarKind::kFloat: return json::Value::Float(r.f);
    case ScalarKind::kString: break;
  }
  return json::Value::String(node.text);
}

YamlNode AnyToYaml(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::kNull: return YamlNode::Null();
    case json::Value::Kind::kBool: return YamlNode::Plain(value.as_bool() ? "true" : "false");
    case json::Value::Kind::kNumber: {
      const std::string& lit = value.number_literal();
      if (lit == "nan" || lit == "-nan") return YamlNode::Plain(".nan");
      if (lit == "inf") return YamlNode::Plain(".inf");
      if (lit == "-inf") return YamlNode::Plain("-.inf");
      return YamlNode::Plain(lit);
    }
    case json::Value::Kind::kString: return YamlNode::Quoted(value.as_string());
    case json::Value::Kind::kArray: {
      std::vector<YamlNode> items;
      for (const json::Value& item : value.as_array()) items.push_back(AnyToYaml(item));
      return YamlNode::Sequence(std::move(items));
    }
    case json::Value::Kind::kObject: {
      YamlNode map = YamlNode::Mapping();
      for (const json::Member& m : value.as_object()) map.Add(m.key, AnyToYaml(m.value));
      return map;
    }
  }
  return YamlNode::Null();
}

Error YamlErrorAt(const YamlNode& node, std::string_view message) {
  if (node.line > 0) return Errorf("yaml: line {}: {}", node.line, message);
  return Errorf("yaml: {}", message);
}

Result<void> DecodeYamlString(const YamlNode& node, std::string& out) {
  if (node.is_null()) return Ok();
  if (!node.is_scalar()) return Mismatch(node, "string");
  out = node.text;
  return Ok();
}

Result<void> DecodeYamlBool(const YamlNode& node, bool& out) {
  if (node.is_null()) return Ok();
  if (!node.is_scalar()) return Mismatch(node, "bool");
  const Resolved r = Resolve(node);
  if (r.kind == ScalarKind::kBool) {
    out = r.b;
    return Ok();
  }
  if (r.kind == ScalarKind::kString) {
    // The YAML 1.1 words, accepted where a boolean is expected.
    static const std::unordered_set<std::string_view> kTrue = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON",
                                                              "true", "True", "TRUE"};
    static const std::unordered_set<std::string_view> kFalse = {"n", "N", "no", "No", "NO", "off", "Off", "OFF",
                                                               "false", "False", "FALSE"};
    if (kTrue.contains(node.text)) {
      out = true;
      return Ok();
    }
    if (kFalse.contains(node.text)) {
      out = false;
      return Ok();
    }
  }
  return Mismatch(node, "bool");
}

Result<void> DecodeYamlInt(const YamlNode& node, int64_t& out) {
  if (node.is_null()) return Ok();
  if (!node.is_scalar()) return Mismatch(node, "int64");
  const Resolved r = Resolve(node);
  if (r.kind == ScalarKind::kInt) {
    out = r.i;
    return Ok();
  }
  if (r.kind == ScalarKind::kFloat && std::isfinite(r.f) && std::trunc(r.f) == r.f && r.f >= -9.2e18 &&
      r.f <= 9.2e18) {
    out = static_cast<int64_t>(r.f);
    return Ok();
  }
  return Mismatch(node, "int64");
}

Result<void> DecodeYamlFloat(const YamlNode& node, double& out) {
  if (node.is_null()) return Ok();
  if (!node.is_scalar()) return Mismatch(node, "float64");
  const Resolved r = Resolve(node);
  if (r.kind == ScalarKind::kInt) {
    out = static_cast<double>(r.i);
    return Ok();
  }
  if (r.kind == ScalarKind::kFloat) {
    out = r.f;
    return Ok();
  }
  return Mismatch(node, "float64");
}

Result<void> DecodeYamlStrings(const YamlNode& node, std::vector<std::string>& out) {
  if (node.is_null()) {
    out.clear();
    return Ok();
  }
  if (!node.is_sequence()) return Mismatch(node, "[]string");
  std::vector<std::string> items;
  items.reserve(node.items.size());
  for (const YamlNode& item : node.items) {
    std::string s;
    TRY(DecodeYamlString(item, s));
    items.push_back(std::move(s));
  }
  out = std::move(items);
  return Ok();
}

}  // namespace strev::config::internal
