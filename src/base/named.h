// NamedText: a distinct text type for enumerations and codes (statuses, kinds, identifiers).
//
// Its zero value is the empty text; it compares and orders by bytes, exactly (letter case
// included), and it is written in JSON as a string. A value outside the values a type
// lists is representable; only validation rejects it.
#pragma once

#include <fmt/format.h>

#include <compare>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace strev {

template <class Tag>
class NamedText {
 public:
  using TagType = Tag;

  NamedText() = default;
  explicit NamedText(std::string value) : value_(std::move(value)) {}
  explicit NamedText(std::string_view value) : value_(value) {}
  explicit NamedText(const char* value) : value_(value) {}

  const std::string& str() const { return value_; }
  std::string& mutable_str() { return value_; }
  bool empty() const { return value_.empty(); }

  friend auto operator<=>(const NamedText&, const NamedText&) = default;
  friend bool operator==(const NamedText&, const NamedText&) = default;
  friend bool operator==(const NamedText& a, std::string_view b) { return a.value_ == b; }

 private:
  std::string value_;
};

template <class T>
concept NamedTextType = requires { typename T::TagType; } && std::is_same_v<T, NamedText<typename T::TagType>>;

}  // namespace strev

// Declares a named text type `Name` in the current namespace.
#define STREV_NAMED_TEXT(Name) \
  struct Name##Tag {};         \
  using Name = ::strev::NamedText<Name##Tag>

template <class Tag>
struct std::hash<strev::NamedText<Tag>> {
  size_t operator()(const strev::NamedText<Tag>& v) const noexcept { return std::hash<std::string>{}(v.str()); }
};

template <class Tag>
struct fmt::formatter<strev::NamedText<Tag>> : fmt::formatter<std::string_view> {
  auto format(const strev::NamedText<Tag>& v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(v.str(), ctx);
  }
};
