// The bencode codec: the only reader and writer of bencode in the system.
//
//   Info info;
//   TRY(bencode::Unmarshal(bytes, &info));          // decode one value into a target
//   std::string out = TRY(bencode::Marshal(info));  // encode; dictionary keys sorted byte-wise
//
// Types and the bencode they map to:
//   bool, signed and unsigned integers   integer (a bool is written i1e / i0e)
//   std::string                          byte string (text; bytes not checked as UTF-8)
//   std::vector<uint8_t>                 byte string (a byte array)
//   std::vector<T>                       list
//   std::array<T, N>                     list, or byte string for uint8_t (encoding only)
//   std::map<std::string, T>             dictionary
//   std::optional<T>                     T; absent is written as T's zero value
//   Value                                whatever the input holds
//   a record                             dictionary of its declared fields (see below)
//   a type with hooks                    whatever its hooks read and write
// A type may provide `Result<std::string> MarshalBencode() const` and
// `Result<void> UnmarshalBencode(std::string_view raw)`; the decode hook receives the raw
// bytes of one complete value. `bool BencodeEmpty() const` tells "omitempty" when such a
// type is empty, and `static constexpr std::string_view kBencodeTypeName` names it in errors.
//
// Absence: an empty vector, map or text counts as absent for "omitempty" (and an absent
// list, map or byte array is written as le, de or 0:); std::optional says "present but
// empty" where that matters.
//
// Records declare their fields once, in their .cpp, and are declared in their header:
//
//   STREV_BENCODE_DECLARE(FileInfo);                                     // header
//   STREV_BENCODE_RECORD(FileInfo,                                       // .cpp
//       STREV_BENCODE_EMBED(ExtendedFileAttrs),                          // a base class
//       STREV_BENCODE_FIELD(Length, "length"),
//       STREV_BENCODE_FIELD(PathUtf8, "path.utf-8", bencode::kOmitEmpty));
//
// A base class named with STREV_BENCODE_EMBED contributes its fields at the record's own
// level. When two fields share a key, the one declared in the record itself wins over one
// from a base, and between equals the first declared wins. Unknown keys are read (with every
// syntax check) and skipped; keys need not be sorted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/strings.h"
#include "metainfo/bencode_decoder.h"
#include "metainfo/bencode_errors.h"
#include "metainfo/bencode_value.h"

namespace strev::bencode {

// One complete encoded value kept exactly as it stood in the input. Absent and present-but-
// empty differ: an absent value is left out under "omitempty", an empty one fails to encode.
class Bytes {
 public:
  static constexpr std::string_view kBencodeTypeName = "bencode.Bytes";

  Bytes() = default;
  explicit Bytes(std::string raw) : raw_(std::move(raw)) {}

  bool present() const { return raw_.has_value(); }
  // The bytes; empty when absent.
  std::string_view view() const { return raw_ ? std::string_view(*raw_) : std::string_view(); }

  Result<void> UnmarshalBencode(std::string_view raw) {
    raw_ = std::string(raw);
    return Ok();
  }
  Result<std::string> MarshalBencode() const {
    if (!raw_ || raw_->empty()) return ErrZeroLengthBytes;
    return *raw_;
  }
  bool BencodeEmpty() const { return !raw_.has_value(); }

  friend bool operator==(const Bytes&, const Bytes&) = default;

 private:
  std::optional<std::string> raw_;
};

// Field options.
enum FieldFlags : unsigned {
  kNone = 0,
  kOmitEmpty = 1,          // left out when empty
  kIgnoreTypeError = 2,    // a value of the wrong kind leaves the field as decoded so far
};

struct RecordInfo;

// One declared field of a record; built by STREV_BENCODE_FIELD / STREV_BENCODE_EMBED.
struct FieldInfo {
  std::string_view key;
  unsigned flags = 0;
  void* (*get_mut)(void* record) = nullptr;
  const void* (*get)(const void* record) = nullptr;
  Result<void> (*decode)(Decoder& d, void* field, int depth) = nullptr;
  Result<void> (*encode)(std::string& out, const void* field) = nullptr;
  bool (*is_empty)(const void* field) = nullptr;
  void (*reset)(void* field) = nullptr;          // optional fields: back to absent
  const RecordInfo* embedded = nullptr;          // set for an embedded base record
};

// The field table of one record type, derived once.
struct RecordInfo {
  RecordInfo(std::string_view name, std::initializer_list<FieldInfo> fields);
  RecordInfo(const RecordInfo&) = delete;
  RecordInfo& operator=(const RecordInfo&) = delete;

  // One serialised member: the chain of fields from the record down to it.
  struct Member {
    std::string_view key;
    std::vector<const FieldInfo*> chain;
    const FieldInfo& leaf() const { return *chain.back(); }
  };

  // The member with this key, or nullptr.
  const Member* Find(std::string_view key) const;

  std::string name;
  std::vector<FieldInfo> fields;  // as declared
  std::vector<Member> members;    // by key in ascending byte order, one per key
};

// Record decoding and encoding over a field table.
Result<void> DecodeRecord(Decoder& d, const RecordInfo& info, void* record, int depth);
Result<void> EncodeRecord(std::string& out, const RecordInfo& info, const void* record);
bool RecordIsEmpty(const RecordInfo& info, const void* record);

template <class T>
concept Unmarshaler = requires(T& v, std::string_view raw) {
  { v.UnmarshalBencode(raw) } -> std::convertible_to<Result<void>>;
};
template <class T>
concept Marshaler = requires(const T& v) {
  { v.MarshalBencode() } -> std::convertible_to<Result<std::string>>;
};
template <class T>
concept Record = requires { BencodeRecordInfo(static_cast<const T*>(nullptr)); };

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T> struct IsArray : std::false_type {};
template <class T, size_t N> struct IsArray<std::array<T, N>> : std::true_type {};

template <class T>
inline constexpr bool kIsInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t>;
template <class T>
inline constexpr bool kIsByteVector = std::is_same_v<T, std::vector<uint8_t>>;
template <class T>
inline constexpr bool kIsByteArray = false;
template <size_t N>
inline constexpr bool kIsByteArray<std::array<uint8_t, N>> = true;

std::string DemangledName(const std::type_info& type);
std::string IntegerTypeName(bool is_signed, size_t bytes);

// Parses a validated integer literal into `bits` bits; false when out of range (or, for the
// unsigned form, negative).
bool ParseSigned(std::string_view literal, int bits, int64_t* out);
bool ParseUnsigned(std::string_view literal, int bits, uint64_t* out);
// The boolean words "1 t T TRUE true True" / "0 f F FALSE false False"; any other text is
// true when not empty.
bool ParseBoolText(std::string_view text);
// An integer literal as a boolean: non-zero, or outside the signed 64-bit range.
bool ParseBoolInteger(std::string_view literal);

Error KeyError(std::string_view key, Error cause);
void AppendInteger(std::string& out, int64_t value);
void AppendUnsigned(std::string& out, uint64_t value);
void AppendString(std::string& out, std::string_view bytes);
Result<void> EncodeDynamic(std::string& out, const Value& value);

}  // namespace detail

// The name of a type in error messages.
template <class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (detail::kIsInteger<T>) {
    return detail::IntegerTypeName(std::is_signed_v<T>, sizeof(T));
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, Value>) {
    return "interface {}";
  } else if constexpr (detail::IsOptional<T>::value) {
    return "*" + TypeName<typename T::value_type>();
  } else if constexpr (detail::IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (detail::IsArray<T>::value) {
    return "[" + std::to_string(std::tuple_size_v<T>) + "]" + TypeName<typename T::value_type>();
  } else if constexpr (detail::IsMap<T>::value) {
    return "map[" + TypeName<typename T::key_type>() + "]" + TypeName<typename T::mapped_type>();
  } else if constexpr (requires { T::kBencodeTypeName; }) {
    return std::string(T::kBencodeTypeName);
  } else if constexpr (Record<T>) {
    return BencodeRecordInfo(static_cast<const T*>(nullptr)).name;
  } else {
    return detail::DemangledName(typeid(T));
  }
}

template <class T>
Result<void> DecodeValue(Decoder& d, T& target, int depth);
template <class T>
Result<void> EncodeValue(std::string& out, const T& value);
template <class T>
bool IsEmptyValue(const T& value);

namespace detail {

template <class T>
Error TypeMismatch(Kind kind) {
  return NewUnmarshalTypeError(KindWord(kind), TypeName<T>());
}

// A list into a growable list: positions that exist are decoded into in place, further ones
// appended; the list is cut to the elements read. An element that fails ends the list at the
// elements before it.
template <class E, class A>
Result<void> DecodeList(Decoder& d, std::vector<E, A>& list, int depth) {
  d.Open();
  size_t n = 0;
  while (true) {
    if (TRY(d.AtEnd())) break;
    if (n >= list.size()) list.emplace_back();
    if (auto r = DecodeValue(d, list[n], depth + 1); !r) {
      list.resize(n);
      return r.error();
    }
    ++n;
  }
  list.resize(n);
  return Ok();
}

// A list into a target that is not a list: a list of exactly one element stands for it.
// (Elements are held as optionals, which decode as T itself, so that bool needs no
// std::vector<bool>.)
template <class T>
Result<void> DecodeSingleton(Decoder& d, T& target, int depth) {
  std::vector<std::optional<T>> list;
  TRY(DecodeList(d, list, depth));
  if (list.size() != 1) return TypeMismatch<T>(Kind::kList);
  target = std::move(*list.front());
  return Ok();
}

template <class M>
Result<void> DecodeMap(Decoder& d, M& map, int depth) {
  d.Open();
  while (true) {
    if (TRY(d.AtEnd())) return Ok();
    const std::string_view key = TRY(d.ReadDictKey());
    typename M::mapped_type element{};
    if (auto r = DecodeValue(d, element, depth + 1); !r) return KeyError(key, r.error());
    map.insert_or_assign(std::string(key), std::move(element));
  }
}

template <class T>
Result<void> Bind(Decoder& d, T& target, Kind kind, int depth) {
  if constexpr (std::is_same_v<T, bool>) {
    switch (kind) {
      case Kind::kString: target = ParseBoolText(TRY(d.ReadString())); return Ok();
      case Kind::kInteger: target = ParseBoolInteger(TRY(d.ReadIntLiteral())); return Ok();
      case Kind::kList: return DecodeSingleton(d, target, depth);
      default: return TypeMismatch<T>(kind);
    }
  } else if constexpr (kIsInteger<T>) {
    switch (kind) {
      case Kind::kInteger: {
        const std::string_view literal = TRY(d.ReadIntLiteral());
        if constexpr (std::is_signed_v<T>) {
          int64_t v = 0;
          if (!ParseSigned(literal, sizeof(T) * 8, &v)) return TypeMismatch<T>(kind);
          target = static_cast<T>(v);
        } else {
          uint64_t v = 0;
          if (!ParseUnsigned(literal, sizeof(T) * 8, &v)) return TypeMismatch<T>(kind);
          target = static_cast<T>(v);
        }
        return Ok();
      }
      case Kind::kList: return DecodeSingleton(d, target, depth);
      default: return TypeMismatch<T>(kind);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    switch (kind) {
      case Kind::kString: target = std::string(TRY(d.ReadString())); return Ok();
      case Kind::kList: return DecodeSingleton(d, target, depth);
      default: return TypeMismatch<T>(kind);
    }
  } else if constexpr (kIsByteVector<T>) {
    switch (kind) {
      case Kind::kString: {
        const std::string_view s = TRY(d.ReadString());
        target.assign(s.begin(), s.end());
        return Ok();
      }
      case Kind::kList: return DecodeList(d, target, depth);
      default: return TypeMismatch<T>(kind);
    }
  } else if constexpr (IsVector<T>::value) {
    if (kind == Kind::kList) return DecodeList(d, target, depth);
    return TypeMismatch<T>(kind);
  } else if constexpr (IsMap<T>::value) {
    if (kind == Kind::kList) return DecodeSingleton(d, target, depth);
    if constexpr (std::is_same_v<typename T::key_type, std::string>) {
      if (kind == Kind::kDict) return DecodeMap(d, target, depth);
    }
    return TypeMismatch<T>(kind);
  } else if constexpr (Record<T>) {
    if (kind == Kind::kDict) return DecodeRecord(d, BencodeRecordInfo(static_cast<const T*>(nullptr)), &target, depth);
    if (kind == Kind::kList) return DecodeSingleton(d, target, depth);
    return TypeMismatch<T>(kind);
  } else {
    // Fixed-length arrays, floating-point numbers and every other kind cannot be decoded into.
    return TypeMismatch<T>(kind);
  }
}

}  // namespace detail

// Decodes the value at the read position into `target` (at nesting depth `depth`).
template <class T>
Result<void> DecodeValue(Decoder& d, T& target, int depth) {
  TRY(d.CheckDepth(depth));
  if constexpr (detail::IsOptional<T>::value) {
    if (!target.has_value()) target.emplace();
    return DecodeValue(d, *target, depth);
  } else if constexpr (Unmarshaler<T>) {
    const std::string_view raw = TRY(d.CaptureValue(depth));
    auto r = target.UnmarshalBencode(raw);
    if (r) return Ok();
    if (IsUnmarshalTypeError(r.error())) return r.error();
    return NewUnmarshalerError(TypeName<T>(), r.error());
  } else if constexpr (std::is_same_v<T, Value>) {
    target = TRY(d.DecodeDynamic(depth));
    return Ok();
  } else {
    const Kind kind = TRY(d.PeekKind());
    return detail::Bind(d, target, kind, depth);
  }
}

// Appends the encoding of `value`; on error, what was appended before it stays.
template <class T>
Result<void> EncodeValue(std::string& out, const T& value) {
  if constexpr (detail::IsOptional<T>::value) {
    if (!value.has_value()) return EncodeValue(out, typename T::value_type{});
    return EncodeValue(out, *value);
  } else if constexpr (Marshaler<T>) {
    auto bytes = value.MarshalBencode();
    if (!bytes) return NewMarshalerError(TypeName<T>(), bytes.error());
    out += *bytes;
    return Ok();
  } else if constexpr (std::is_same_v<T, Value>) {
    return detail::EncodeDynamic(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "i1e" : "i0e";
    return Ok();
  } else if constexpr (detail::kIsInteger<T>) {
    if constexpr (std::is_signed_v<T>) {
      detail::AppendInteger(out, value);
    } else {
      detail::AppendUnsigned(out, value);
    }
    return Ok();
  } else if constexpr (std::is_same_v<T, std::string>) {
    detail::AppendString(out, value);
    return Ok();
  } else if constexpr (detail::kIsByteVector<T> || detail::kIsByteArray<T>) {
    detail::AppendString(out, std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    return Ok();
  } else if constexpr (detail::IsVector<T>::value || detail::IsArray<T>::value) {
    out += 'l';
    for (const auto& element : value) TRY(EncodeValue(out, element));
    out += 'e';
    return Ok();
  } else if constexpr (detail::IsMap<T>::value) {
    if constexpr (std::is_same_v<typename T::key_type, std::string> &&
                  (std::is_same_v<typename T::key_compare, std::less<std::string>> ||
                   std::is_same_v<typename T::key_compare, std::less<>>)) {
      out += 'd';
      for (const auto& [key, element] : value) {
        detail::AppendString(out, key);
        TRY(EncodeValue(out, element));
      }
      out += 'e';
      return Ok();
    } else {
      return NewMarshalTypeError(TypeName<T>());
    }
  } else if constexpr (Record<T>) {
    return EncodeRecord(out, BencodeRecordInfo(static_cast<const T*>(nullptr)), &value);
  } else {
    return NewMarshalTypeError(TypeName<T>());
  }
}

// Whether "omitempty" leaves the value out.
template <class T>
bool IsEmptyValue(const T& value) {
  if constexpr (detail::IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (requires { value.BencodeEmpty(); }) {
    return value.BencodeEmpty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == 0;
  } else if constexpr (std::is_same_v<T, Value>) {
    return value.IsAbsent();
  } else if constexpr (detail::IsArray<T>::value) {
    return false;
  } else if constexpr (Record<T>) {
    return RecordIsEmpty(BencodeRecordInfo(static_cast<const T*>(nullptr)), &value);
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else {
    return false;
  }
}

// Decodes one value from `data` into `*target`. When bytes follow the value, the target is
// fully decoded and the result is an ErrUnusedTrailingBytes error with their count.
template <class T>
Result<void> Unmarshal(std::string_view data, T* target) {
  if (target == nullptr) return NewNilPointerTargetError("*" + TypeName<T>());
  Decoder d(data);
  TRY(DecodeValue(d, *target, 0));
  if (d.pos() < data.size()) return NewUnusedTrailingBytes(static_cast<int64_t>(data.size() - d.pos()));
  return Ok();
}
inline Result<void> Unmarshal(std::string_view, std::nullptr_t) { return NewNilTargetError(); }

// The encoded bytes of `value`; nothing on error.
template <class T>
Result<std::string> Marshal(const T& value) {
  std::string out;
  TRY(EncodeValue(out, value));
  return out;
}

// Receives encoded output; an error ends the encoding's flush.
using WriteFunc = std::function<Result<void>(std::string_view bytes)>;

// Encodes values one after another to a byte buffer or a writer.
class Encoder {
 public:
  // Writes straight into `buffer`.
  explicit Encoder(std::string* buffer) : buffer_(buffer) {}
  // Passes the output to `writer` in blocks of 4,096 bytes, after each complete encoding;
  // nothing reaches the writer from an encoding that failed.
  explicit Encoder(WriteFunc writer) : writer_(std::move(writer)) {}

  template <class T>
  Result<void> Encode(const T& value) {
    if (buffer_ != nullptr) return EncodeValue(*buffer_, value);
    std::string out;
    TRY(EncodeValue(out, value));
    return Flush(out);
  }

 private:
  Result<void> Flush(std::string_view bytes);

  std::string* buffer_ = nullptr;
  WriteFunc writer_;
};

// Field table builders used by the macros below.
namespace detail {

template <class F>
struct FieldOps {
  static Result<void> decode(Decoder& d, void* p, int depth) { return DecodeValue(d, *static_cast<F*>(p), depth); }
  static Result<void> encode(std::string& out, const void* p) { return EncodeValue(out, *static_cast<const F*>(p)); }
  static bool is_empty(const void* p) { return IsEmptyValue(*static_cast<const F*>(p)); }
  static void reset(void* p) { static_cast<F*>(p)->reset(); }
};

template <class C, class F>
F FieldTypeOf(F C::*);

}  // namespace detail

template <class Self, auto M>
FieldInfo Field(std::string_view key, unsigned flags = kNone) {
  using F = decltype(detail::FieldTypeOf(M));
  FieldInfo f;
  f.key = key;
  f.flags = flags;
  f.get_mut = [](void* r) -> void* { return &(static_cast<Self*>(r)->*M); };
  f.get = [](const void* r) -> const void* { return &(static_cast<const Self*>(r)->*M); };
  f.decode = &detail::FieldOps<F>::decode;
  f.encode = &detail::FieldOps<F>::encode;
  f.is_empty = &detail::FieldOps<F>::is_empty;
  if constexpr (detail::IsOptional<F>::value) f.reset = &detail::FieldOps<F>::reset;
  return f;
}

template <class Self, class Base>
FieldInfo EmbedBase() {
  static_assert(std::is_base_of_v<Base, Self>);
  FieldInfo f;
  f.get_mut = [](void* r) -> void* { return static_cast<Base*>(static_cast<Self*>(r)); };
  f.get = [](const void* r) -> const void* { return static_cast<const Base*>(static_cast<const Self*>(r)); };
  f.embedded = &BencodeRecordInfo(static_cast<const Base*>(nullptr));
  return f;
}

}  // namespace strev::bencode

// Declares the field table of a record; place beside the record, in its namespace.
#define STREV_BENCODE_DECLARE(T) const ::strev::bencode::RecordInfo& BencodeRecordInfo(const T*)

// Defines the field table of a record in its .cpp, in the record's namespace.
#define STREV_BENCODE_RECORD(T, ...)                                                  \
  const ::strev::bencode::RecordInfo& BencodeRecordInfo(const T*) {                   \
    using Self = T;                                                                   \
    static const ::strev::bencode::RecordInfo strev_bencode_info(#T, {__VA_ARGS__});  \
    return strev_bencode_info;                                                        \
  }

#define STREV_BENCODE_FIELD(member, key, ...) \
  ::strev::bencode::Field<Self, &Self::member>(key __VA_OPT__(, ) __VA_ARGS__)

#define STREV_BENCODE_EMBED(Base) ::strev::bencode::EmbedBase<Self, Base>()
