#include "hevc/errors.h"

#include <fmt/format.h>

#include <utility>

namespace strev::hevc {

std::string ExtractError::Text(const Flavour& flavour) const {
  if (flavour.text == ErrorText::Positioned) {
    return fmt::format("{} {} (offset={} known={} AU={} known={}): {}", flavour.name, Field, Offset,
                       OffsetKnown, AU, AUKnown, Err.message());
  }
  return fmt::format("{} {}: {}", flavour.name, Field, Err.message());
}

Error extractError(const Flavour& flavour, ExtractError record) {
  std::string text = record.Text(flavour);
  Error cause = record.Err;
  return Error::Typed(std::move(record), std::move(text), {std::move(cause)});
}

Error fieldError(const Flavour& flavour, std::string_view field, Error cause) {
  ExtractError record;
  record.Field = std::string(field);
  record.Err = std::move(cause);
  return extractError(flavour, std::move(record));
}

Error detail(Error cause, std::string_view text) {
  std::string message = cause.message();
  message.append(": ").append(text);
  return Error::Wrapping(std::move(message), {std::move(cause)});
}

Error joinCauses(Error first, Error second) {
  std::string text = first.message() + ": " + second.message();
  return Error::Wrapping(std::move(text), {std::move(first), std::move(second)});
}

Error joinCauses(Error first, Error second, Error third) {
  std::string text = first.message() + ": " + second.message() + ": " + third.message();
  return Error::Wrapping(std::move(text), {std::move(first), std::move(second), std::move(third)});
}

Error truncation(const Flavour& flavour) {
  return joinCauses(flavour.invalidBitstream, flavour.incomplete, ErrUnexpectedEOF);
}

}  // namespace strev::hevc
