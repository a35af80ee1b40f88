// Matroska attachments as report facts: the cover decision and its labels, and the Image stream
// of one attached picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_attachments.h"

namespace strev::mediaanalyzer {

// The word occurs with no ASCII letter right before or after it.
bool MatroskaContainsASCIIWord(std::string_view text, std::string_view word);
// "Thumbnail", "Cover", "Cover_Back" or "Cover_Media" from the words of the text (last rule wins).
std::string MatroskaCoverLabel(std::string_view text);
std::string MatroskaAttachmentCoverType(const MatroskaAttachment& attachment);
// "image/jpeg", "image/png", "image/gif" or empty.
std::string MatroskaAttachmentImageMIME(std::span<const uint8_t> bytes);
// The Image stream of a recognised picture, or of a non-picture with a cover label.
std::optional<Stream> MatroskaAttachmentImageStream(const MatroskaAttachment& attachment);

}  // namespace strev::mediaanalyzer
