#include "ui/engine/Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace uie {
namespace {

bool sizeAllowed(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= Image::kMaxSide && h <= Image::kMaxSide &&
         w * h <= Image::kMaxPixels;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::shared_ptr<Image> decodePng(std::span<const uint8_t> bytes, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    setError(error, std::string("PNG: ") + img.message);
    return nullptr;
  }
  if (!sizeAllowed(img.width, img.height)) {
    png_image_free(&img);
    setError(error, "PNG: image too large");
    return nullptr;
  }
  img.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
    setError(error, std::string("PNG: ") + img.message);
    png_image_free(&img);
    return nullptr;
  }
  return Image::fromPixels(img.width, img.height, std::move(px));
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

void onJpegMessage(j_common_ptr, int) {}

struct JpegDecoded {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  std::string error;
};

// Only plain data lives in this frame, so the error jump skips no destructor.
bool decodeJpegInto(const uint8_t* data, size_t size, JpegDecoded* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  err.mgr.emit_message = onJpegMessage;
  if (setjmp(err.jump)) {
    out->error = std::string("JPEG: ") + err.message;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (!sizeAllowed(cinfo.image_width, cinfo.image_height)) {
    out->error = "JPEG: image too large";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  const size_t stride = static_cast<size_t>(out->width) * 4;
  out->pixels.resize(stride * out->height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

struct JpegEncoded {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

bool encodeJpegInto(const Image* image, int quality, JpegEncoded* out) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  err.mgr.emit_message = onJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out->buffer, &out->size);
  cinfo.image_width = image->width();
  cinfo.image_height = image->height();
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(image->width()) * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes rows as non-const pointers but does not write them.
    JSAMPROW row = const_cast<uint8_t*>(image->pixels().data()) + stride * cinfo.next_scanline;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::shared_ptr<Image> Image::fromPixels(uint32_t width, uint32_t height, std::vector<uint8_t> bgra) {
  if (!sizeAllowed(width, height) || bgra.size() != static_cast<size_t>(width) * height * 4)
    return nullptr;
  return std::shared_ptr<Image>(new Image(width, height, std::move(bgra)));
}

std::shared_ptr<Image> Image::decode(std::span<const uint8_t> bytes, std::string* error) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0)
    return decodePng(bytes, error);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    JpegDecoded d;
    if (!decodeJpegInto(bytes.data(), bytes.size(), &d)) {
      setError(error, d.error);
      return nullptr;
    }
    return fromPixels(d.width, d.height, std::move(d.pixels));
  }
  setError(error, "unknown image format");
  return nullptr;
}

bool Image::save(Encoding encoding, std::vector<uint8_t>& out, int quality) const {
  switch (encoding) {
    case Encoding::Raw:
      out.insert(out.end(), pixels_.begin(), pixels_.end());
      return true;
    case Encoding::Png: {
      png_image img;
      std::memset(&img, 0, sizeof img);
      img.version = PNG_IMAGE_VERSION;
      img.width = width_;
      img.height = height_;
      img.format = PNG_FORMAT_BGRA;
      png_alloc_size_t size = 0;
      if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels_.data(), 0, nullptr))
        return false;
      const size_t at = out.size();
      out.resize(at + size);
      if (!png_image_write_to_memory(&img, out.data() + at, &size, 0, pixels_.data(), 0, nullptr)) {
        out.resize(at);
        return false;
      }
      out.resize(at + size);
      return true;
    }
    case Encoding::Jpeg: {
      JpegEncoded e;
      const int q = quality < 1 ? 1 : quality > 100 ? 100 : quality;
      const bool ok = encodeJpegInto(this, q, &e);
      if (ok) out.insert(out.end(), e.buffer, e.buffer + e.size);
      std::free(e.buffer);
      return ok;
    }
  }
  return false;
}

}  // namespace uie
