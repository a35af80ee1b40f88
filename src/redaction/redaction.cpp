#include "redaction/redaction.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/strings.h"
#include "json/value.h"
#include "json/writer.h"
#include "redaction/internal/redact.h"

namespace strev::redaction {
namespace {

// Decoded JSON is nested at most this deep. Deeper blocks are left to the text patterns,
// and deeper containers handed to RedactPrivateInfo are replaced whole, so that recursion
// stays bounded whatever a response body holds.
constexpr int kMaxJSONDepth = 64;

// Text inside text (a JSON string holding a document, a URL inside a query value) is
// redacted recursively; beyond this many levels the inner text is replaced whole.
constexpr int kMaxNesting = 12;
thread_local int nesting = 0;

// Replaces every number by its double-precision value, the form redaction writes back.
// False when a number does not fit a double.
bool NormalizeNumbers(json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::kNumber: {
      const double d = std::strtod(v.number_literal().c_str(), nullptr);
      if (!std::isfinite(d)) return false;
      v = json::Value::Float(d);
      return true;
    }
    case json::Value::Kind::kArray:
      for (json::Value& item : v.as_array()) {
        if (!NormalizeNumbers(item)) return false;
      }
      return true;
    case json::Value::Kind::kObject:
      for (json::Member& m : v.as_object()) {
        if (!NormalizeNumbers(m.value)) return false;
      }
      return true;
    default:
      return true;
  }
}

std::optional<json::Value> DecodeJSON(std::string_view text) {
  auto parsed = json::Parse(text, json::ParseOptions{.max_depth = kMaxJSONDepth});
  if (!parsed.has_value()) return std::nullopt;
  if (!NormalizeNumbers(*parsed)) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> EncodeJSON(const json::Value& v) {
  json::Writer w;
  w.WriteValue(v);
  auto out = w.Take();
  if (!out.has_value()) return std::nullopt;
  return std::move(*out);
}

json::Value RedactDecoded(const json::Value& value, const KeySet& keys, std::span<const std::string> secrets,
                          int depth) {
  switch (value.kind()) {
    case json::Value::Kind::kObject: {
      if (depth >= kMaxJSONDepth) return json::Value::String(std::string(kRedacted));
      json::Object out;
      out.reserve(value.as_object().size());
      for (const json::Member& m : value.as_object()) {
        std::string key = internal::RedactKnownSecrets(m.key, secrets);
        // Secret names count whatever the set, as they do in text: a member is redacted alike
        // in a decoded value and in the text of the same document.
        if (internal::IsSensitiveKey(m.key, keys) || internal::IsSecretKeyName(m.key)) {
          out.push_back({std::move(key), json::Value::String(std::string(kRedacted))});
        } else {
          out.push_back({std::move(key), RedactDecoded(m.value, keys, secrets, depth + 1)});
        }
      }
      return json::Value::MakeObject(std::move(out));
    }
    case json::Value::Kind::kArray: {
      if (depth >= kMaxJSONDepth) return json::Value::String(std::string(kRedacted));
      json::Array out;
      out.reserve(value.as_array().size());
      for (const json::Value& item : value.as_array()) out.push_back(RedactDecoded(item, keys, secrets, depth + 1));
      return json::Value::MakeArray(std::move(out));
    }
    case json::Value::Kind::kString: {
      const std::string s = internal::RedactKnownSecrets(value.as_string(), secrets);
      // A string that is itself JSON text (an escaped document) is redacted as JSON.
      if (auto inner = DecodeJSON(s)) {
        if (auto encoded = EncodeJSON(RedactDecoded(*inner, keys, secrets, depth + 1))) {
          return json::Value::String(std::move(*encoded));
        }
      }
      return json::Value::String(internal::RedactNested(s, keys, secrets));
    }
    default:
      return value;
  }
}

// The patterns run over valid UTF-8: RE2 does not match invalid bytes with negated
// classes, which would end a secret value early and leave its tail in the output.
std::string ValidForMatching(std::string text) {
  if (IsValidUTF8(text)) return text;
  return ToValidUTF8(text);
}

std::string RedactText(std::string_view input, const KeySet& keys, std::span<const std::string> secrets) {
  std::string working = internal::RedactKnownSecrets(input, secrets);

  // JSON blocks, last first so that earlier offsets stay valid.
  const std::vector<Block> blocks = ExtractJSONBlocks(working);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (it->Start < 0 || it->End > static_cast<int64_t>(working.size()) || it->Start >= it->End) continue;
    const size_t start = static_cast<size_t>(it->Start);
    const size_t length = static_cast<size_t>(it->End - it->Start);
    auto decoded = DecodeJSON(std::string_view(working).substr(start, length));
    if (!decoded) continue;
    if (auto encoded = EncodeJSON(RedactDecoded(*decoded, keys, secrets, 0))) {
      working.replace(start, length, *encoded);
    }
  }

  const std::string normalized = ValidForMatching(internal::NormalizeSecretText(working));
  std::string text = internal::ApplyPatterns(normalized, keys, secrets);
  if (text != normalized) return text;

  // Nothing redacted in what a terminal shows. The text is returned as it came, escape
  // sequences and all, unless a secret sits in what normalisation removed (the payload of
  // an OSC or DCS string): then the normalised text, which no longer holds it, is returned.
  if (normalized != working) {
    const std::string flat = ValidForMatching(internal::DeleteControls(working));
    if (flat != normalized && internal::ApplyPatterns(flat, keys, secrets) != flat) return text;
  }
  return working;
}

}  // namespace

namespace internal {

std::string RedactNested(std::string_view text, const KeySet& keys, std::span<const std::string> secrets) {
  if (nesting >= kMaxNesting) return std::string(kRedacted);
  ++nesting;
  std::string out = RedactText(text, keys, secrets);
  --nesting;
  return out;
}

}  // namespace internal

std::string RedactValue(std::string_view text, const KeySet* keys, std::span<const std::string> secrets) {
  return internal::RedactNested(text, keys != nullptr ? *keys : DefaultSensitiveKeys(), secrets);
}

json::Value RedactPrivateInfo(const json::Value& value, const KeySet* keys, std::span<const std::string> secrets) {
  return RedactDecoded(value, keys != nullptr ? *keys : DefaultSensitiveKeys(), secrets, 0);
}

}  // namespace strev::redaction
