#include "imageevidence/decode.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

namespace strev::imageevidence {
namespace {

enum class Kind { kUnknown, kPNG, kJPEG, kGIF, kWebP };

Kind Sniff(std::string_view d) {
  if (d.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return Kind::kPNG;
  if (d.starts_with("\xff\xd8")) return Kind::kJPEG;
  if (d.starts_with("GIF87a") || d.starts_with("GIF89a")) return Kind::kGIF;
  if (d.size() >= 16 && d.starts_with("RIFF") && d.substr(8, 7) == "WEBPVP8") return Kind::kWebP;
  return Kind::kUnknown;
}

// ---- PNG through libpng's simplified interface ----

uint32_t BigEndian32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}

Result<Image> DecodePNG(std::string_view d, bool header_only) {
  if (header_only) {
    // The header is the first chunk, IHDR; nothing past it is read.
    if (d.size() < 8 + 8 + 13 || d.substr(12, 4) != "IHDR" || BigEndian32(d.data() + 8) != 13) {
      return Error::New("png: invalid format: missing IHDR");
    }
    return Image{"png", BigEndian32(d.data() + 16), BigEndian32(d.data() + 20), {}};
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, d.data(), d.size())) {
    std::string msg = img.message;
    png_image_free(&img);
    return Errorf("png: {}", msg);
  }
  Image out{"png", static_cast<int64_t>(img.width), static_cast<int64_t>(img.height), {}};
  if (header_only) {
    png_image_free(&img);
    return out;
  }
  img.format = PNG_FORMAT_RGBA;
  out.RGBA.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.RGBA.data(), 0, nullptr)) {
    std::string msg = img.message;
    png_image_free(&img);
    return Errorf("png: {}", msg);
  }
  return out;
}

// ---- JPEG through libjpeg, whose errors long-jump back here ----

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
void JpegSilence(j_common_ptr, int) {}

Result<Image> DecodeJPEG(std::string_view d, bool header_only) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  err.message[0] = 0;
  Image out;
  out.Format = "jpeg";
  // Everything the long jump may skip lives outside this frame's automatic objects with
  // destructors: `out` is declared before setjmp and not touched between jump and return.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Errorf("jpeg: {}", err.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(d.data()), static_cast<unsigned long>(d.size()));
  jpeg_read_header(&cinfo, TRUE);
  out.Width = cinfo.image_width;
  out.Height = cinfo.image_height;
  if (header_only) {
    jpeg_destroy_decompress(&cinfo);
    return out;
  }
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const size_t w = cinfo.output_width;
  const int comps = cinfo.output_components;
  out.Width = cinfo.output_width;
  out.Height = cinfo.output_height;
  out.RGBA.assign(w * cinfo.output_height * 4, 255);
  std::vector<uint8_t> row(w * comps);
  while (cinfo.output_scanline < cinfo.output_height) {
    size_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    uint8_t* dst = out.RGBA.data() + y * w * 4;
    for (size_t x = 0; x < w; ++x) {
      if (cmyk) {  // Adobe writes CMYK inverted
        unsigned k = row[x * 4 + 3];
        for (int c = 0; c < 3; ++c) dst[x * 4 + c] = static_cast<uint8_t>(row[x * 4 + c] * k / 255);
      } else {
        for (int c = 0; c < 3; ++c) dst[x * 4 + c] = row[x * comps + c];
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// ---- GIF through giflib ----

struct GifSource {
  std::string_view data;
  size_t pos = 0;
};

int GifRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  size_t take = std::min(static_cast<size_t>(n), src->data.size() - src->pos);
  std::memcpy(buf, src->data.data() + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

Result<Image> DecodeGIF(std::string_view d, bool header_only) {
  GifSource src{d};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, GifRead, &error);
  if (!gif) return Errorf("gif: {}", GifErrorString(error));
  Image out{"gif", gif->SWidth, gif->SHeight, {}};
  if (header_only) {
    DGifCloseFile(gif, &error);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    int code = gif->Error;
    DGifCloseFile(gif, &error);
    return Errorf("gif: {}", GifErrorString(code ? code : D_GIF_ERR_NO_IMAG_DSCR));
  }
  const SavedImage& frame = gif->SavedImages[0];
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  if (!map) {
    DGifCloseFile(gif, &error);
    return Error::New("gif: no color table");
  }
  int transparent = -1;
  GraphicsControlBlock gcb;
  if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
  out.RGBA.assign(static_cast<size_t>(out.Width) * out.Height * 4, 0);
  const auto& desc = frame.ImageDesc;
  for (int y = 0; y < desc.Height; ++y) {
    for (int x = 0; x < desc.Width; ++x) {
      int cx = desc.Left + x, cy = desc.Top + y;
      if (cx < 0 || cy < 0 || cx >= out.Width || cy >= out.Height) continue;
      int idx = frame.RasterBits[static_cast<size_t>(y) * desc.Width + x];
      if (idx == transparent || idx >= map->ColorCount) continue;
      uint8_t* p = out.RGBA.data() + (static_cast<size_t>(cy) * out.Width + cx) * 4;
      p[0] = map->Colors[idx].Red;
      p[1] = map->Colors[idx].Green;
      p[2] = map->Colors[idx].Blue;
      p[3] = 255;
    }
  }
  DGifCloseFile(gif, &error);
  return out;
}

// ---- WebP through libwebp ----

Result<Image> DecodeWebP(std::string_view d, bool header_only) {
  int w = 0, h = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(d.data());
  if (!WebPGetInfo(bytes, d.size(), &w, &h)) return Error::New("webp: invalid format");
  Image out{"webp", w, h, {}};
  if (header_only) return out;
  uint8_t* pixels = WebPDecodeRGBA(bytes, d.size(), &w, &h);
  if (!pixels) return Error::New("webp: invalid image data");
  out.RGBA.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  WebPFree(pixels);
  return out;
}

Result<Image> Dispatch(std::string_view data, bool header_only) {
  switch (Sniff(data)) {
    case Kind::kPNG: return DecodePNG(data, header_only);
    case Kind::kJPEG: return DecodeJPEG(data, header_only);
    case Kind::kGIF: return DecodeGIF(data, header_only);
    case Kind::kWebP: return DecodeWebP(data, header_only);
    case Kind::kUnknown: break;
  }
  return Error::New("image: unknown format");
}

}  // namespace

Result<ImageConfig> DecodeConfig(std::string_view data) {
  auto img = TRY(Dispatch(data, true));
  return ImageConfig{img.Format, img.Width, img.Height};
}

Result<Image> DecodeImage(std::string_view data) { return Dispatch(data, false); }

}  // namespace strev::imageevidence
