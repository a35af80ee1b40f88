// Image evidence: whether a file or a byte buffer is a decodable image and of which format,
// the height a release's resolution label promises and whether an image fits it, content
// digests, and whether a stored tonemapping label may still be believed for a file.
//
// An empty result means that the evidence is absent; only Digest reports an error. Every
// function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "imageevidence/decode.h"

namespace strev::imageevidence {

// Files and buffers above this size are never verified.
inline constexpr int64_t kMaxVerifiedBytes = 20971520;
// 8192 x 4320: the most pixels a verified image may have.
inline constexpr int64_t kMaxVerifiedPixels = 35389440;

// True when both sides are positive and width <= kMaxVerifiedPixels / height.
bool WithinFormatPixelBudget(int64_t width, int64_t height);

// The decoder name when the whole regular file (at most 20 MiB) decodes within the pixel
// budget, else "".
std::string VerifiedFormat(std::string_view path);
// The same for bytes. Verdicts are remembered by content digest in one process-wide memo of
// at most 256 entries, emptied whole when full; verifications run one at a time.
std::string VerifiedFormatBytes(std::string_view data);

// The height a resolution label promises ("1080p" -> 1080, blanks and case ignored); 0 for
// labels outside the known set.
int64_t ResolutionHeight(std::string_view label);

// "resolution_mismatch_actual_%d_expected_%d" when the image's height does not fit the
// expected one, "" when it fits or no height is expected. Tolerant (DVD sources) allows up
// to 1.3 times the expected height; otherwise an image taller than expected is measured by
// its smaller side.
std::string ResolutionMismatch(const ImageConfig& config, int64_t expected_height, bool tolerant);

// 64 lower-case hexadecimal digits of the SHA-256 of the file. Failures:
// "image evidence: open content: %w", "image evidence: hash content: %w".
Result<std::string> Digest(std::string_view path);

// `label` when it is exactly "tonemapped" or "not_tonemapped", the recorded digest has 64
// characters and the file's digest still equals it (ignoring case); else "".
std::string Tonemapping(std::string_view path, std::string_view recorded_digest, std::string_view label);

}  // namespace strev::imageevidence
