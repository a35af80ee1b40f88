// The durable JSON form of retained frame previews and staged images. Their bytes travel as
// standard base64 so that any image survives the JSON text unchanged.
#include <array>
#include <cstdint>

#include "json/codec.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "releaseworkflow/media_reads.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeMediaBase64(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<uint8_t>(in[i + 2]);
    out.push_back(kBase64Alphabet[(n >> 18) & 63]);
    out.push_back(kBase64Alphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kBase64Alphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < in.size() ? kBase64Alphabet[n & 63] : '=');
  }
  return out;
}

Result<std::string> decodeMediaBase64(std::string_view in) {
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (size_t i = 0; i < kBase64Alphabet.size(); i++) t[static_cast<uint8_t>(kBase64Alphabet[i])] = int8_t(i);
    return t;
  }();
  if (in.size() % 4 != 0) return Error::New("illegal base64 data: length");
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    const size_t pad = last ? (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=') : 0;
    uint32_t n = 0;
    for (size_t k = 0; k < 4; k++) {
      const char c = in[i + k];
      int8_t v = 0;
      if (k >= 4 - pad) {
        if (c != '=') return Error::New("illegal base64 data: padding");
      } else {
        v = table[static_cast<uint8_t>(c)];
        if (v < 0) return Error::New("illegal base64 data: character");
      }
      n = (n << 6) | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

// Bytes written as a base64 JSON string.
struct mediaBytesJSON {
  std::string raw;
};
void MarshalJson(json::Writer& w, const mediaBytesJSON& v) { w.String(encodeMediaBase64(v.raw)); }
Result<void> UnmarshalJson(const json::Value& j, mediaBytesJSON& v) {
  if (j.is_null()) {
    v.raw.clear();
    return Ok();
  }
  if (!j.is_string()) return Errorf("cannot unmarshal {} into bytes", j.kind_name());
  v.raw = TRY(decodeMediaBase64(j.as_string()));
  return Ok();
}

struct previewJSON {
  std::optional<api::ScreenshotProcessing> Processing;
  double TimestampSeconds = 0;
  std::string DiscID;
  std::string DiscName;
  mediaBytesJSON Bytes;
  std::string ContentType;
  int64_t Width = 0;
  int64_t Height = 0;
};
STREV_JSON_DECLARE(previewJSON);
STREV_JSON_RECORD(previewJSON, STREV_JSON_FIELD(Processing, "Processing"),
                  STREV_JSON_FIELD(TimestampSeconds, "TimestampSeconds"), STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(DiscName, "DiscName"), STREV_JSON_FIELD(Bytes, "Bytes"),
                  STREV_JSON_FIELD(ContentType, "ContentType"), STREV_JSON_FIELD(Width, "Width"),
                  STREV_JSON_FIELD(Height, "Height"));

struct stagedJSON {
  std::string Name;
  mediaBytesJSON Bytes;
  std::string ContentType;
};
STREV_JSON_DECLARE(stagedJSON);
STREV_JSON_RECORD(stagedJSON, STREV_JSON_FIELD(Name, "Name"), STREV_JSON_FIELD(Bytes, "Bytes"),
                  STREV_JSON_FIELD(ContentType, "ContentType"));

}  // namespace

Result<DurablePrivateResource::Encoded> MediaPreviewResource::MarshalPrivateResource() const {
  const auto& c = content;
  auto bytes = json::Marshal(previewJSON{c.Processing, c.TimestampSeconds, c.DiscID, c.DiscName,
                                         mediaBytesJSON{c.Bytes}, c.ContentType, c.Width, c.Height});
  if (!bytes) return Wrap(bytes.error(), "marshal media preview");
  return Encoded{std::string(kMediaPreviewResourceKind), std::move(*bytes)};
}

Result<DurablePrivateResource::Encoded> StagedMediaResource::MarshalPrivateResource() const {
  auto bytes = json::Marshal(stagedJSON{content.Name, mediaBytesJSON{content.Bytes}, content.ContentType});
  if (!bytes) return Wrap(bytes.error(), "marshal staged media");
  return Encoded{std::string(kStagedMediaResourceKind), std::move(*bytes)};
}

Result<PrivateValue> DecodeMediaPreviewResource(std::string_view bytes) {
  previewJSON v;
  if (auto decoded = json::Unmarshal(bytes, v); !decoded) return Wrap(decoded.error(), "decode media preview");
  return PrivateValue(std::make_shared<MediaPreviewResource>(MediaPreviewContent{
      v.Processing, v.TimestampSeconds, v.DiscID, v.DiscName, std::move(v.Bytes.raw), v.ContentType, v.Width,
      v.Height}));
}

Result<PrivateValue> DecodeStagedMediaResource(std::string_view bytes) {
  stagedJSON v;
  if (auto decoded = json::Unmarshal(bytes, v); !decoded) return Wrap(decoded.error(), "decode staged media");
  return PrivateValue(
      std::make_shared<StagedMediaResource>(StagedMediaContent{v.Name, std::move(v.Bytes.raw), v.ContentType}));
}

}  // namespace strev::releaseworkflow
