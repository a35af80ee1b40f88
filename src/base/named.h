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

  // Declared here and defaulted below the class, so that a header can leave a type's
  // instantiation to one file (extern template) and every other file calls it.
  NamedText() noexcept;
  NamedText(const NamedText&);
  NamedText(NamedText&&) noexcept;
  NamedText& operator=(const NamedText&);
  NamedText& operator=(NamedText&&) noexcept;
  ~NamedText();
  explicit NamedText(std::string value) : value_(std::move(value)) {}
  explicit NamedText(std::string_view value) : value_(value) {}
  explicit NamedText(const char* value) : value_(value) {}

  const std::string& str() const { return value_; }
  std::string& mutable_str() { return value_; }
  bool empty() const { return value_.empty(); }

  std::strong_ordering operator<=>(const NamedText&) const noexcept;
  bool operator==(const NamedText&) const noexcept;
  friend bool operator==(const NamedText& a, std::string_view b) { return a.value_ == b; }

 private:
  std::string value_;
};

template <class Tag>
inline NamedText<Tag>::NamedText() noexcept = default;
template <class Tag>
inline NamedText<Tag>::NamedText(const NamedText&) = default;
template <class Tag>
inline NamedText<Tag>::NamedText(NamedText&&) noexcept = default;
template <class Tag>
inline NamedText<Tag>& NamedText<Tag>::operator=(const NamedText&) = default;
template <class Tag>
inline NamedText<Tag>& NamedText<Tag>::operator=(NamedText&&) noexcept = default;
template <class Tag>
inline NamedText<Tag>::~NamedText() = default;
template <class Tag>
inline std::strong_ordering NamedText<Tag>::operator<=>(const NamedText&) const noexcept = default;
template <class Tag>
inline bool NamedText<Tag>::operator==(const NamedText&) const noexcept = default;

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
