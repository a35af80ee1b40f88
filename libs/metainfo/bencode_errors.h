// The typed errors of the bencode codec.
//
// Each failure carries one of the payloads below; callers find it anywhere in a chain of
// wrapped errors with `err.As<SyntaxError>()` and so on. SyntaxError, MarshalerError and
// UnmarshalerError also wrap their cause, so `Is` reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace strev::bencode {

// Malformed input. `Offset` counts bytes from the start of the top-level input.
// Message: "bencode: syntax error (offset: %d): %s".
struct SyntaxError {
  int64_t Offset = 0;
  Error What;
};

// A well-formed value of a kind the target cannot hold: "can't unmarshal a bencode %v into
// a %v" with the kind word ("integer", "string", "list", "dict") and the target type.
struct UnmarshalTypeError {
  std::string BencodeTypeName;
  std::string UnmarshalTargetType;
};

// A value of a type the encoder does not support; `Type` is empty for an absent value.
struct MarshalTypeError {
  std::string Type;
};

// The decoding target is not usable.
struct UnmarshalInvalidArgError {
  std::string Type;  // empty when no target was given at all
};

// An encode hook failed.
struct MarshalerError {
  std::string Type;
  Error Err;
};

// A decode hook failed with something other than a type error.
struct UnmarshalerError {
  std::string Type;
  Error Err;
};

// The input held bytes after one complete value; the target was fully decoded.
struct ErrUnusedTrailingBytes {
  int64_t NumUnusedBytes = 0;
};

Error NewSyntaxError(int64_t offset, Error what);
Error NewUnmarshalTypeError(std::string_view bencode_type_name, std::string target_type);
Error NewMarshalTypeError(std::string type);
Error NewMarshalerError(std::string type, Error err);
Error NewUnmarshalerError(std::string type, Error err);
Error NewUnusedTrailingBytes(int64_t count);
// "bencode: target must be a non-nil pointer, got nil".
Error NewNilTargetError();
// "bencode: target pointer must not be nil (" + type + ")".
Error NewNilPointerTargetError(std::string type);

// The error every encoding of an empty Bytes value reports as the hook's cause.
inline const Error ErrZeroLengthBytes = Error::Sentinel("bencode: Bytes value is zero-length");

// True when the chain of `err` holds an UnmarshalTypeError.
inline bool IsUnmarshalTypeError(const Error& err) { return err.As<UnmarshalTypeError>() != nullptr; }

}  // namespace strev::bencode
