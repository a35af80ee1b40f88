// Encoding and decoding of contract values in the canonical JSON form.
//
// Supported: bool, integers, doubles, std::string, NamedText, Time, json::Value ("any"),
// std::optional (absent is null), std::vector (an array; [] when empty), std::map with text
// keys (members sorted by key bytes), records described with STREV_JSON_RECORD, and types
// with their own MarshalJson/UnmarshalJson. Lists and maps that can be absent are held in
// std::optional so that null, [] and {} stay apart.
//
// Decoding matches members to fields by exact key first, then ignoring letter case; unknown
// members are ignored; the last of repeated members wins; null leaves a plain field
// unchanged and makes an optional, list or map absent; numbers decoded into "any" become
// doubles.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/named.h"
#include "base/result.h"
#include "base/time.h"
#include "json/value.h"
#include "json/writer.h"

namespace strev::json {

struct RecordInfo;

template <class T>
concept Record = requires(const T* p) {
  { JsonRecordInfo(p) } -> std::same_as<const RecordInfo&>;
};
template <class T>
concept CustomEncoding = requires(Writer& w, const T& v) { MarshalJson(w, v); };
template <class T>
concept CustomDecoding = requires(const Value& j, T& v) {
  { UnmarshalJson(j, v) } -> std::same_as<Result<void>>;
};
template <class T>
concept HasIsZero = requires(const T& v) {
  { v.IsZero() } -> std::convertible_to<bool>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

// A type mismatch met while decoding; record decoders add the field path to the message.
struct UnmarshalTypeError {
  std::string got;     // "string", "number 2.5", ...
  std::string want;    // "int64", "[]string", a record name
  std::string record;  // outermost record that holds the field, when known
  std::string path;    // dotted field path inside that record
};
Error TypeMismatch(std::string got, std::string want);
Error TypeMismatch(const Value& got, std::string want);

// Record walkers behind Encode/Decode for described records.
void EncodeRecord(Writer& w, const RecordInfo& info, const void* record);
Result<void> DecodeRecord(const Value& j, const RecordInfo& info, void* record);
bool RecordIsZero(const RecordInfo& info, const void* record);
std::string RecordName(const RecordInfo& info);

template <class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_floating_point_v<T>) {
    return "float" + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_same_v<T, std::string> || NamedTextType<T>) {
    return "string";
  } else if constexpr (std::is_same_v<T, Time>) {
    return "time";
  } else if constexpr (std::is_same_v<T, Value>) {
    return "any";
  } else if constexpr (IsOptional<T>::value) {
    return TypeName<typename T::value_type>();
  } else if constexpr (IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (IsMap<T>::value) {
    return "map[string]" + TypeName<typename T::mapped_type>();
  } else if constexpr (Record<T>) {
    return RecordName(JsonRecordInfo(static_cast<const T*>(nullptr)));
  } else {
    return "value";
  }
}

template <class T>
void Encode(Writer& w, const T& v);
template <class T>
Result<void> Decode(const Value& j, T& out);

template <class T>
void Encode(Writer& w, const T& v) {
  if constexpr (CustomEncoding<T>) {
    MarshalJson(w, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Float(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.String(v);
  } else if constexpr (NamedTextType<T>) {
    w.String(v.str());
  } else if constexpr (std::is_same_v<T, Time>) {
    w.Time(v);
  } else if constexpr (std::is_same_v<T, Value>) {
    w.WriteValue(v);
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      Encode(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& item : v) Encode(w, item);
    w.EndArray();
  } else if constexpr (IsMap<T>::value) {
    // std::map of text keys iterates in key byte order, which is the canonical order.
    w.BeginObject();
    for (const auto& [key, item] : v) {
      if constexpr (NamedTextType<typename T::key_type>) {
        w.Key(key.str());
      } else {
        w.Key(key);
      }
      Encode(w, item);
    }
    w.EndObject();
  } else if constexpr (Record<T>) {
    EncodeRecord(w, JsonRecordInfo(&v), &v);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

template <class I>
Result<void> DecodeInteger(const Value& j, I& out) {
  if (!j.is_number()) return TypeMismatch(j, TypeName<I>());
  const std::string& lit = j.number_literal();
  I v{};
  auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  if (ec != std::errc() || end != lit.data() + lit.size()) {
    return TypeMismatch("number " + lit, TypeName<I>());
  }
  out = v;
  return Ok();
}

Result<void> DecodeDouble(const Value& j, double& out);
Result<void> DecodeTime(const Value& j, Time& out);
// "any": numbers become doubles.
Result<void> DecodeAny(const Value& j, Value& out);

template <class T>
Result<void> Decode(const Value& j, T& out) {
  if constexpr (CustomDecoding<T>) {
    return UnmarshalJson(j, out);
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return Ok();
    }
    typename T::value_type v = out ? std::move(*out) : typename T::value_type{};
    TRY(Decode(j, v));
    out = std::move(v);
    return Ok();
  } else if constexpr (std::is_same_v<T, Value>) {
    return DecodeAny(j, out);
  } else {
    if (j.is_null()) {
      if constexpr (IsVector<T>::value || IsMap<T>::value) out.clear();
      return Ok();
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_bool()) return TypeMismatch(j, "bool");
      out = j.as_bool();
      return Ok();
    } else if constexpr (std::is_integral_v<T>) {
      return DecodeInteger(j, out);
    } else if constexpr (std::is_floating_point_v<T>) {
      double d = 0;
      TRY(DecodeDouble(j, d));
      out = static_cast<T>(d);
      return Ok();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!j.is_string()) return TypeMismatch(j, "string");
      out = j.as_string();
      return Ok();
    } else if constexpr (NamedTextType<T>) {
      if (!j.is_string()) return TypeMismatch(j, "string");
      out = T(j.as_string());
      return Ok();
    } else if constexpr (std::is_same_v<T, Time>) {
      return DecodeTime(j, out);
    } else if constexpr (IsVector<T>::value) {
      if (!j.is_array()) return TypeMismatch(j, TypeName<T>());
      T items;
      items.reserve(j.as_array().size());
      for (const Value& item : j.as_array()) {
        typename T::value_type v{};
        TRY(Decode(item, v));
        items.push_back(std::move(v));
      }
      out = std::move(items);
      return Ok();
    } else if constexpr (IsMap<T>::value) {
      if (!j.is_object()) return TypeMismatch(j, TypeName<T>());
      for (const Member& m : j.as_object()) {
        typename T::mapped_type v{};
        TRY(Decode(m.value, v));
        out.insert_or_assign(typename T::key_type(m.key), std::move(v));
      }
      return Ok();
    } else if constexpr (Record<T>) {
      return DecodeRecord(j, JsonRecordInfo(static_cast<const T*>(&out)), &out);
    } else {
      static_assert(sizeof(T) == 0, "type has no JSON form");
    }
  }
}

// "Omitted when empty": false, 0, "", absent optional, absent or empty list or map, null any.
template <class T>
bool IsEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (std::is_same_v<T, std::string> || NamedTextType<T>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, Value>) {
    return v.is_null();
  } else if constexpr (IsOptional<T>::value) {
    if (!v) return true;
    if constexpr (IsVector<typename T::value_type>::value || IsMap<typename T::value_type>::value) {
      return v->empty();
    } else {
      return false;
    }
  } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
    return v.empty();
  } else {
    return false;  // records and times are never empty
  }
}

// "Omitted when zero": the type's own IsZero when it has one, else the zero value.
template <class T>
bool IsZeroValue(const T& v) {
  if constexpr (HasIsZero<T>) {
    return v.IsZero();
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (Record<T>) {
    return RecordIsZero(JsonRecordInfo(&v), &v);
  } else {
    return IsEmptyValue(v);
  }
}

// While alive on this thread, record decoding refuses members that match no field
// ("json: unknown field \"x\"") instead of ignoring them.
class StrictDecoding {
 public:
  StrictDecoding();
  ~StrictDecoding();
  StrictDecoding(const StrictDecoding&) = delete;
  StrictDecoding& operator=(const StrictDecoding&) = delete;
  static bool active();

 private:
  bool previous_;
};

// The canonical JSON text of a value.
template <class T>
Result<std::string> Marshal(const T& v) {
  Writer w;
  Encode(w, v);
  return w.Take();
}

// Decodes JSON text into `out` by the decoding rules above.
template <class T>
Result<void> Unmarshal(std::string_view text, T& out) {
  Value j = TRY(Parse(text));
  return Decode(j, out);
}

// As Unmarshal, but a member that matches no field of a record is an error.
template <class T>
Result<void> UnmarshalStrict(std::string_view text, T& out) {
  Value j = TRY(Parse(text));
  StrictDecoding strict;
  return Decode(j, out);
}

}  // namespace strev::json
