#include "mediaanalyzer/internal/matroska_covers.h"

#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/picture_headers.h"

namespace strev::mediaanalyzer {

namespace matroska_covers_detail {

bool IsASCIIAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int64_t SubtractMetadata(int64_t base, int64_t metadata) { return metadata < base ? base - metadata : 0; }

void WriteSRGBColour(CanonicalStreamBuilder& b) {
  b.Structured("colour_description_present", "Yes");
  b.Structured("colour_range", "Full");
  b.Structured("colour_primaries", "BT.709");
  b.Structured("transfer_characteristics", "sRGB/sYCC");
  b.Structured("matrix_coefficients", "Identity");
}

}  // namespace matroska_covers_detail

bool MatroskaContainsASCIIWord(std::string_view text, std::string_view word) {
  using namespace matroska_covers_detail;
  if (word.empty()) return false;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || !IsASCIIAlpha(text[at - 1]);
    const size_t end = at + word.size();
    const bool after = end >= text.size() || !IsASCIIAlpha(text[end]);
    if (before && after) return true;
  }
  return false;
}

std::string MatroskaCoverLabel(std::string_view text) {
  const std::string lower = matroska_covers_detail::Lower(text);
  std::string label;
  if (MatroskaContainsASCIIWord(lower, "thumbnail") && lower.find("c2pa.thumbnail") == std::string::npos) {
    label = "Thumbnail";
  }
  if (MatroskaContainsASCIIWord(lower, "cover") || MatroskaContainsASCIIWord(lower, "front") ||
      MatroskaContainsASCIIWord(lower, "frontcover")) {
    label = "Cover";
  }
  if (MatroskaContainsASCIIWord(lower, "back") || MatroskaContainsASCIIWord(lower, "backcover")) label = "Cover_Back";
  if (MatroskaContainsASCIIWord(lower, "cd")) label = "Cover_Media";
  return label;
}

std::string MatroskaAttachmentCoverType(const MatroskaAttachment& a) {
  using namespace matroska_covers_detail;
  const std::string name = Trim(a.name);
  if (Lower(name) == "c2pa.thumbnail") return {};
  const std::string mime = Lower(Trim(a.mime));
  if (MatroskaCoverLabel(name).empty() && !mime.empty() && !mime.starts_with("image/")) return {};
  const std::string description = Trim(a.description);
  return MatroskaCoverLabel(description.empty() ? name : description);
}

std::string MatroskaAttachmentImageMIME(std::span<const uint8_t> bytes) { return DetectEmbeddedImage(bytes).mime; }

std::optional<Stream> MatroskaAttachmentImageStream(const MatroskaAttachment& a) {
  using namespace matroska_covers_detail;
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Image");
  b.Structured("MuxingMode", "Attachment");
  const std::string label = MatroskaAttachmentCoverType(a);
  if (!label.empty()) b.Structured("Type", label);
  const std::string title = !a.description.empty() ? a.description : a.name;
  if (!title.empty()) b.Fill("Title", title, "Title", title);
  const EmbeddedImage image = DetectEmbeddedImage(a.data);
  const int64_t base = a.size != 0 ? a.size : static_cast<int64_t>(a.data.size());
  int64_t streamSize = 0;
  if (image.ok && image.kind == 1) {
    const JPEGAttachmentHeader h = ParseJPEGAttachment(a.data);
    b.Fill("Format", "JPEG", "Format", "JPEG");
    b.Structured("Width", std::to_string(h.width));
    b.Structured("Height", std::to_string(h.height));
    b.Structured("ColorSpace", "YUV");
    if (!h.chromaSubsampling.empty()) b.Structured("ChromaSubsampling", h.chromaSubsampling);
    b.Structured("BitDepth", std::to_string(h.bitDepth));
    b.Structured("Compression_Mode", "Lossy");
    if (!h.iccDescription.empty()) {
      WriteSRGBColour(b);
      std::vector<StructuredMember> extra;
      if (!h.iccColorSpace.empty()) extra.push_back({"ColorSpace_ICC", StructuredNode::String(h.iccColorSpace)});
      extra.push_back({"colour_primaries_ICC_Description", StructuredNode::String(h.iccDescription)});
      b.StructuredNode("extra", StructuredNode::MakeObject(std::move(extra)));
    }
    streamSize = SubtractMetadata(base, h.metadataBytes);
  } else if (image.ok && image.kind == 2) {
    const PNGAttachmentHeader h = ParsePNGAttachment(a.data);
    const PNGAttachmentMetadata m = ParsePNGAttachmentMetadata(a.data);
    b.Fill("Format", "PNG", "Format", "PNG");
    b.Structured("Format_Compression", "Deflate");
    b.Structured("Format_Settings_Packing", "Linear");
    b.Structured("Width", std::to_string(h.width));
    b.Structured("Height", std::to_string(h.height));
    b.Structured("PixelAspectRatio", "1.000");
    b.Structured("DisplayAspectRatio", FormatJSONFloat(static_cast<double>(h.width) / h.height));
    const int colourType = a.data.size() > 25 ? a.data[25] : -1;
    b.Structured("ColorSpace", colourType == 0 ? "Y" : colourType == 4 ? "YA" : "RGB");
    b.Structured("BitDepth", std::to_string(h.bitDepth));
    b.Structured("Compression_Mode", "Lossless");
    std::vector<StructuredMember> extra;
    if (!h.gamma.empty()) extra.push_back({"Gamma", StructuredNode::String(h.gamma)});
    if (!m.iccDescription.empty()) {
      WriteSRGBColour(b);
      if (!m.iccColorSpace.empty()) extra.push_back({"ColorSpace_ICC", StructuredNode::String(m.iccColorSpace)});
      extra.push_back({"colour_primaries_ICC_Description", StructuredNode::String(m.iccDescription)});
    }
    if (!extra.empty()) b.StructuredNode("extra", StructuredNode::MakeObject(std::move(extra)));
    streamSize = SubtractMetadata(base, m.textBytes);
  } else if (image.ok && image.kind == 3) {
    const GIFAttachmentHeader h = ParseGIFAttachment(a.data);
    b.Fill("Format", "GIF", "Format", "GIF");
    b.Structured("Format_Profile", h.version);
    b.Structured("Width", std::to_string(h.width));
    b.Structured("Height", std::to_string(h.height));
    b.Structured("Compression_Mode", "Lossless");
    streamSize = base;
  } else if (label.empty()) {
    return std::nullopt;
  }
  if (streamSize < 1) return std::nullopt;
  b.Structured("StreamSize", std::to_string(streamSize));
  return b.Snapshot(true, true, false, false);
}

}  // namespace strev::mediaanalyzer
