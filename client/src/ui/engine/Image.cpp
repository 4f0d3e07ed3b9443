/*
 * Turns encoded pictures into tightly packed, top-down BGRA pixels and writes such pixels out raw,
 * as PNG or as JPEG. Image::decode picks a decoder by the leading signature bytes; the decoder
 * checks the claimed size with sizeAllowed before it allocates pixels and passes the finished
 * buffer to Image::fromPixels. Failure gives a null image, and the decoders describe the cause
 * through setError. The libraries read through small source structs or straight from memory, and
 * the PNG and JPEG error callbacks leave by a long jump. Animated WebP and GIF files give their
 * first frame.
 */
#include "ui/engine/Image.h"

#include <array>
#include <csetjmp>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdarg>

namespace uie {
namespace {

// Refuses empty pictures as well as large ones. The product is taken in 64 bits, so two 32-bit
// sides cannot wrap it to a small number that would pass.
bool sizeAllowed(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= Image::kMaxSide && h <= Image::kMaxSide &&
         w * h <= Image::kMaxPixels;
}

void setError(std::string* error, std::string text) {
  // Callers may pass null when they do not want the text.
  if (error) *error = std::move(text);
}

// The common PNG (8-bit RGB or RGBA, not interlaced, no transparent colour,
// sRGB or no gamma), row by row straight into the pixels: the same pixels
// the general reader gives, without its per-row conversions. The chunks'
// check sums still guard the data, so the compressed stream's own second
// check sum is skipped. Null with no error: another kind of PNG, for the
// general reader; refused: a PNG that cannot be read.
struct PngSource {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  std::string error;
};

void readPngBytes(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // Compares with what is left instead of adding count to the position, so a huge count cannot
  // overflow. The position never passes the end, which keeps the subtraction from wrapping.
  if (source->bytes.size() - source->at < count) png_error(png, "Read Error: truncated data");
  std::memcpy(out, source->bytes.data() + source->at, count);
  source->at += count;
}

void onPngError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  // Kept in the source struct because the library's message has to outlive the jump and the
  // destruction of the read struct.
  source->error = message ? message : "error";
  // libpng requires that an error handler does not return; this jumps to the setjmp point set last
  // in decodePlainPng.
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

std::shared_ptr<Image> decodePlainPng(std::span<const uint8_t> bytes, std::string* error, bool& refused) {
  PngSource source{bytes, 0, {}};
  // The same source struct serves as error pointer here and as read pointer below, so both
  // callbacks find it.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, onPngError, onPngWarning);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  auto fail = [&] {
    png_destroy_read_struct(&png, &info, nullptr);
    setError(error, "PNG: " + source.error);
    // Tells decodePng that the file itself is broken, so that it does not try the general reader
    // after this null result.
    refused = true;
    return nullptr;
  };
  if (setjmp(png_jmpbuf(png))) return fail();
  png_set_read_fn(png, &source, readPngBytes);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  // 45455: the sRGB gamma (1 / 2.2) in the format's fixed point.
  png_fixed_point gamma = 0;
  // A missing gamma chunk makes png_get_gAMA_fixed return 0, which counts as plain. Everything
  // else that would need a conversion of colours, depth or row order is excluded here.
  const bool plain = depth == 8 && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA) &&
                     png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
                     !png_get_valid(png, info, PNG_INFO_tRNS) &&
                     (!png_get_gAMA_fixed(png, info, &gamma) || gamma == 45455);
  if (!plain || !sizeAllowed(width, height)) {
    // The general reader decides, and refuses what is too large.
    png_destroy_read_struct(&png, &info, nullptr);
    // refused stays false and no error is set, which sends decodePng on to the general reader.
    return nullptr;
  }
  png_set_bgr(png);
  // RGB rows get a fourth byte of 0xFF behind the three colours, so both accepted colour types end
  // up as four-byte BGRA with opaque alpha where the file had none.
  if (type == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // Must follow the transformations: only then does png_get_rowbytes report the converted size. A
  // three-pixel RGB row goes from 9 to 12 bytes.
  png_read_update_info(png, info);
  const size_t stride = size_t(width) * 4;
  // The row pointers below are laid out with this stride, so any other row size would make the
  // library write over a row's end.
  if (png_get_rowbytes(png, info) != stride) {
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  std::vector<uint8_t> px(stride * height);
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = px.data() + stride * y;
  // Again, now that the vectors are set: nothing the jump skips changes them.
  if (setjmp(png_jmpbuf(png))) return fail();
  // Wants a pointer for every row up front; the picture is not interlaced, so each row is written
  // once.
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return Image::fromPixels(width, height, std::move(px));
}

std::shared_ptr<Image> decodePng(std::span<const uint8_t> bytes, std::string* error) {
  // The size in the header chunk decides before the library reads further.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    // PNG numbers are big-endian: the bytes 00 00 01 02 give 258. The signature takes 8 bytes and
    // the chunk length 4, so "IHDR" stands at 12, the width at 16 and the height at 20.
    auto be32 = [&](size_t at) {
      return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    if (!sizeAllowed(be32(16), be32(20))) {
      setError(error, "PNG: image too large");
      return nullptr;
    }
  }
  bool refused = false;
  if (std::shared_ptr<Image> plain = decodePlainPng(bytes, error, refused)) return plain;
  if (refused) return nullptr;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    setError(error, std::string("PNG: ") + img.message);
    return nullptr;
  }
  // Checked again because the early test is skipped when the first chunk is not where it was
  // looked for.
  if (!sizeAllowed(img.width, img.height)) {
    png_image_free(&img);
    setError(error, "PNG: image too large");
    return nullptr;
  }
  // Set between begin and finish: the library converts to this format, and PNG_IMAGE_SIZE is
  // computed from it.
  img.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means rows without gaps, top row first, which is the layout fromPixels
  // expects.
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
    setError(error, std::string("PNG: ") + img.message);
    png_image_free(&img);
    return nullptr;
  }
  return Image::fromPixels(img.width, img.height, std::move(px));
}

// The manager must stay the first member: the library knows only a pointer to it, and onJpegError
// casts that pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  // libjpeg does not expect error_exit to return. The message is formatted first, while the
  // library's state is still intact.
  longjmp(e->jump, 1);
}

// Warnings and trace messages are dropped, so a JPEG with recoverable damage is still decoded
// instead of printing to stderr.
void onJpegMessage(j_common_ptr, int) {}

// Lives in the caller's frame, so its vector and string are not skipped by the jump inside
// decodeJpegInto.
struct JpegDecoded {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  std::string error;
};

// Only plain data lives in this frame, so the error jump skips no destructor.
// atLeast: with both sides set, the JPEG is decoded at the smallest of 1/8,
// 1/4 and 1/2 of its size that keeps at least that many pixels each way.
// headerOnly: only the size in the header is read.
bool decodeJpegInto(const uint8_t* data, size_t size, JpegDecoded* out, uint32_t atLeastWidth = 0,
                    uint32_t atLeastHeight = 0, bool headerOnly = false) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // Replaces the standard handler, which would end the process.
  err.mgr.error_exit = onJpegError;
  err.mgr.emit_message = onJpegMessage;
  // Errors from the library calls below arrive here with err.message filled in. The text goes to
  // the caller's struct before the decompressor is destroyed.
  if (setjmp(err.jump)) {
    out->error = std::string("JPEG: ") + err.message;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Returns ahead of the size check, so a header-only call also reports sizes that a full decode
  // would refuse.
  if (headerOnly) {
    out->width = cinfo.image_width;
    out->height = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  if (!sizeAllowed(cinfo.image_width, cinfo.image_height)) {
    out->error = "JPEG: image too large";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Has to come after jpeg_read_header, which resets the output parameters to defaults. This
  // libjpeg-turbo format writes the fourth byte as 255.
  cinfo.out_color_space = JCS_EXT_BGRA;
  if (atLeastWidth && atLeastHeight) {
    // Tries the smallest scale first. For 4000x3000 and a wanted 900x700, 1/8 gives 500x375 and is
    // too small, while 1/4 gives 1000x750 and ends the loop.
    for (unsigned denom = 8; denom > 1; denom /= 2) {
      cinfo.scale_num = 1;
      cinfo.scale_denom = denom;
      jpeg_calc_output_dimensions(&cinfo);
      if (cinfo.output_width >= atLeastWidth && cinfo.output_height >= atLeastHeight) break;
      // Back to full size, so that a loop in which no scale was large enough leaves the JPEG
      // unscaled.
      cinfo.scale_denom = 1;
    }
  }
  jpeg_start_decompress(&cinfo);
  // Read after jpeg_start_decompress, which settles the output size; with a scale this is smaller
  // than the size in the header.
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  const size_t stride = static_cast<size_t>(out->width) * 4;
  out->pixels.resize(stride * out->height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // The library advances output_scanline as it delivers rows, so the row address follows from it
    // and needs no counter of its own.
    JSAMPROW row = out->pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The library allocates the buffer with malloc, so whoever owns this struct releases it with free.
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
  // Four bytes per pixel are read, but JPEG stores no transparency: the alpha byte is ignored, not
  // blended.
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRA;
  // Derives its defaults from the input colour space, so that must be set before; the quality
  // comes after, or the defaults would overwrite it.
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


// ---- WebP: a still picture, or the first frame of an animation --------------

std::shared_ptr<Image> decodeWebp(std::span<const uint8_t> bytes, std::string* error) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    setError(error, "WebP: not a valid picture");
    return nullptr;
  }
  // Uses the size from the header, before either path below allocates pixels.
  if (!sizeAllowed(uint32_t(features.width), uint32_t(features.height))) {
    setError(error, "WebP: image too large");
    return nullptr;
  }
  const uint32_t w = uint32_t(features.width), h = uint32_t(features.height);
  const size_t stride = size_t(w) * 4;
  if (!features.has_animation) {
    std::vector<uint8_t> px(stride * h);
    // Decodes straight into the vector. The buffer size is passed along, so the library fails
    // rather than write past the end.
    if (!WebPDecodeBGRAInto(bytes.data(), bytes.size(), px.data(), px.size(), int(stride))) {
      setError(error, "WebP: cannot decode the picture");
      return nullptr;
    }
    return Image::fromPixels(w, h, std::move(px));
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    setError(error, "WebP: decoder unavailable");
    return nullptr;
  }
  // Plain BGRA, not the variant with colours multiplied by alpha, so that animations and still
  // pictures give the same kind of pixels.
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) {
    setError(error, "WebP: not a valid animation");
    return nullptr;
  }
  WebPAnimInfo info;
  uint8_t* frame = nullptr;
  int timestamp = 0;
  std::shared_ptr<Image> image;
  // The canvas must match the size checked above, because stride * h bytes are copied from a frame
  // that carries no length.
  if (WebPAnimDecoderGetInfo(decoder, &info) && info.canvas_width == w && info.canvas_height == h &&
      WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame) {
    // The frame belongs to the decoder, so its pixels are copied before the decoder is deleted.
    image = Image::fromPixels(w, h, std::vector<uint8_t>(frame, frame + stride * h));
  }
  WebPAnimDecoderDelete(decoder);
  if (!image) setError(error, "WebP: cannot decode the first frame");
  return image;
}

// ---- GIF: the first frame on the logical screen -----------------------------

struct GifSource {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

int readGif(GifFileType* gif, GifByteType* out, int wanted) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  // Cuts the request to what is left and treats a negative one as 0. The library sees the short
  // count and reports the error itself.
  const size_t n = std::min(static_cast<size_t>(wanted < 0 ? 0 : wanted), src->bytes.size() - src->at);
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
  return static_cast<int>(n);
}

// The caller keeps ownership of gif and closes it, which is why the early returns here release
// nothing.
std::shared_ptr<Image> decodeGifFrom(GifFileType* gif, std::string* error) {
  const uint32_t w = uint32_t(gif->SWidth), h = uint32_t(gif->SHeight);
  if (!sizeAllowed(w, h)) {
    setError(error, "GIF: image too large");
    return nullptr;
  }
  // Starts with a value no colour index can have. A graphics control extension comes ahead of its
  // frame, so the last one read before the image applies.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // An extension is a chain of blocks ending in null. It has to be read to its end, or the
      // next record would start in the middle of it.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          setError(error, "GIF: broken extension");
          return nullptr;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) break;
    const GifImageDesc& d = gif->Image;
    // A frame's own colour table takes precedence over the one of the whole file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0 || d.Width > 65535 || d.Height > 65535) {
      setError(error, "GIF: frame without colours or size");
      return nullptr;
    }
    // Starts fully transparent, so whatever the frame does not cover or marks as transparent stays
    // at alpha 0.
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Interlaced frames send rows in four passes.
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(d.Height));
    if (d.Interlace) {
      // Row order for a height of 10: 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < d.Height; y += step[pass]) rows.push_back(y);
    } else {
      for (int y = 0; y < d.Height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      // A row is read even if it lies off the screen, since the next call continues in the stream
      // where this one stopped.
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
        setError(error, "GIF: truncated frame");
        return nullptr;
      }
      const int64_t ty = int64_t(d.Top) + y;
      // Frames may reach over the logical screen's edge; rows and columns outside are dropped, not
      // wrapped into neighbours.
      if (ty < 0 || ty >= int64_t(h)) continue;
      for (int x = 0; x < d.Width; ++x) {
        const int64_t tx = int64_t(d.Left) + x;
        if (tx < 0 || tx >= int64_t(w)) continue;
        const int index = line[size_t(x)];
        // Indices beyond the table are left transparent instead of reading past the colours.
        if (index == transparent || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        uint8_t* p = px.data() + (size_t(ty) * w + size_t(tx)) * 4;
        p[0] = c.Blue;
        p[1] = c.Green;
        p[2] = c.Red;
        p[3] = 255;
      }
    }
    // Leaves the loop with the first frame; later ones are not read.
    return Image::fromPixels(w, h, std::move(px));
  }
  // Reached when the records end or fail before a frame was drawn.
  setError(error, std::string("GIF: no frame: ") + (GifErrorString(gif->Error) ? GifErrorString(gif->Error) : ""));
  return nullptr;
}

std::shared_ptr<Image> decodeGif(std::span<const uint8_t> bytes, std::string* error) {
  GifSource src{bytes, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&src, readGif, &code);
  if (!gif) {
    const char* text = GifErrorString(code);
    setError(error, std::string("GIF: ") + (text ? text : "cannot open"));
    return nullptr;
  }
  std::shared_ptr<Image> image = decodeGifFrom(gif, error);
  // Runs after success and failure alike, once the image has its own pixels and gif->Error is no
  // longer needed.
  DGifCloseFile(gif, &code);
  return image;
}

// ---- TIFF: the first directory ------------------------------------------------

struct TiffSource {
  std::span<const uint8_t> bytes;
  toff_t at = 0;
  std::string error;
};

tmsize_t tiffRead(thandle_t h, void* out, tmsize_t n) {
  auto* src = static_cast<TiffSource*>(h);
  // Also covers a position past the end, which tiffSeek permits: the read returns 0 and the
  // library takes it as a short read.
  if (n <= 0 || src->at >= src->bytes.size()) return 0;
  const size_t take = std::min(static_cast<size_t>(n), static_cast<size_t>(src->bytes.size() - src->at));
  std::memcpy(out, src->bytes.data() + src->at, take);
  src->at += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* src = static_cast<TiffSource*>(h);
  toff_t base = whence == SEEK_CUR ? src->at : whence == SEEK_END ? src->bytes.size() : 0;
  // Offsets are unsigned, so the sum is tested before it is made and the position stays unchanged
  // on refusal.
  if (offset > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
  src->at = base + offset;
  return src->at;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
// Reports that no mapping is available, so the library fetches its data through tiffRead.
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* src = static_cast<TiffSource*>(user);
  // Keeps the first message and ignores those that follow, which are often mere consequences. Text
  // beyond 255 characters is cut.
  if (src && src->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    src->error = text;
  }
  // A nonzero answer marks the message as handled, so the library's global handler does not print
  // it too.
  return 1;
}
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::shared_ptr<Image> decodeTiff(std::span<const uint8_t> bytes, std::string* error) {
  TiffSource src{bytes, 0, {}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // The pixels themselves stay under the cap; no single working buffer of
  // the library may take more.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(Image::kMaxPixels * 4));
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, &src);
  TIFF* tif = TIFFClientOpenExt("memory", "rm", &src, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                tiffUnmap, options);
  // The options are needed only for the open call; src, on the other hand, must live until
  // TIFFClose, as the callbacks use it.
  TIFFOpenOptionsFree(options);
  if (!tif) {
    setError(error, "TIFF: " + (src.error.empty() ? std::string("cannot open") : src.error));
    return nullptr;
  }
  // A missing tag leaves its variable at 0, which sizeAllowed refuses.
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::shared_ptr<Image> image;
  char why[1024] = "";
  if (!sizeAllowed(w, h)) {
    setError(error, "TIFF: image too large");
  } else if (!TIFFRGBAImageOK(tif, why)) {
    setError(error, std::string("TIFF: ") + why);
  } else {
    std::vector<uint32_t> raster(size_t(w) * h);
    // Asks for the top row first; the library's default would be bottom-up. The final 0 lets it
    // carry on after an error in part of the data.
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      std::vector<uint8_t> px(raster.size() * 4);
      for (size_t i = 0; i < raster.size(); ++i) {
        // The library packs red into the lowest byte and alpha into the highest: 0xFF112233 is
        // written as 11 22 33 FF, that is blue, green, red, alpha.
        const uint32_t v = raster[i];
        px[i * 4 + 0] = uint8_t(TIFFGetB(v));
        px[i * 4 + 1] = uint8_t(TIFFGetG(v));
        px[i * 4 + 2] = uint8_t(TIFFGetR(v));
        px[i * 4 + 3] = uint8_t(TIFFGetA(v));
      }
      image = Image::fromPixels(w, h, std::move(px));
    } else {
      setError(error, "TIFF: " + (src.error.empty() ? std::string("cannot decode") : src.error));
    }
  }
  TIFFClose(tif);
  return image;
}

// ---- BMP: uncompressed 1, 4, 8, 16, 24 and 32 bits and bit-field masks -------

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// Assembles the value byte by byte, so neither alignment nor the machine's byte order matters: 36
// 00 00 00 gives 54.
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The value of the bits under mask, widened to 0..255.
uint8_t maskedChannel(uint32_t pixel, uint32_t mask) {
  // A channel without a mask gives 0. The test also has to precede the loop below, which looks for
  // the lowest set bit.
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & (1u << shift))) ++shift;
  const uint32_t top = mask >> shift;
  const uint32_t v = (pixel & mask) >> shift;
  // Scales with rounding so that the largest value reaches 255. With the mask 0x7C00, top is 31:
  // 31 becomes 255, and 16 becomes (4080 + 15) / 31 = 132.
  return uint8_t(top == 255 ? v : (uint64_t(v) * 255 + top / 2) / top);
}

std::shared_ptr<Image> decodeBmp(std::span<const uint8_t> bytes, std::string* error) {
  const uint8_t* b = bytes.data();
  const size_t n = bytes.size();
  // 26 bytes are the 14 of the file header and the 12 of the smallest information header, so the
  // fields read up to there exist.
  if (n < 26) {
    setError(error, "BMP: truncated header");
    return nullptr;
  }
  const uint32_t dataOffset = le32(b + 10);
  const uint32_t headerSize = le32(b + 14);
  // Added in 64 bits, because a header size near 2^32 would wrap and pass. Afterwards the whole
  // information header is known to lie within the data.
  if (headerSize < 12 || 14 + uint64_t(headerSize) > n) {
    setError(error, "BMP: truncated header");
    return nullptr;
  }
  int64_t width, height;
  uint32_t bpp, compression = 0, colours = 0;
  size_t paletteEntry = 4;
  // The 12-byte header has 16-bit sizes and three-byte palette entries; the longer ones use 32-bit
  // sizes and four-byte entries.
  if (headerSize == 12) {
    width = le16(b + 18);
    height = int16_t(le16(b + 20));
    bpp = le16(b + 24);
    paletteEntry = 3;
  } else {
    if (headerSize < 40) {
      setError(error, "BMP: unknown header");
      return nullptr;
    }
    width = int32_t(le32(b + 18));
    height = int32_t(le32(b + 22));
    bpp = le16(b + 28);
    compression = le32(b + 30);
    colours = le32(b + 46);
  }
  const bool topDown = height < 0;
  // Held in 64 bits, so even the lowest 32-bit height, -2147483648, can be negated.
  if (height < 0) height = -height;
  if (width <= 0 || !sizeAllowed(uint64_t(width), uint64_t(height))) {
    setError(error, width <= 0 || height == 0 ? "BMP: empty image" : "BMP: image too large");
    return nullptr;
  }
  // Masks: from the header (version 4 and later) or after a version 3 header.
  uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == 3 || compression == 6) {
    if (bpp != 16 && bpp != 32) {
      setError(error, "BMP: bit fields need 16 or 32 bits");
      return nullptr;
    }
    // A header of 52 bytes or more contains the masks, from byte 54 on. With a 40-byte header they
    // follow it, which is 14 + 40 = 54 as well.
    const size_t at = headerSize >= 52 ? 54 : 14 + headerSize;
    // Without a fourth mask the alpha entry stays 0, and the pixel loop then writes 255.
    const size_t count = compression == 6 || headerSize >= 56 ? 4 : 3;
    if (at + count * 4 > n) {
      setError(error, "BMP: truncated masks");
      return nullptr;
    }
    for (size_t i = 0; i < count; ++i) masks[i] = le32(b + at + i * 4);
  } else if (compression != 0) {
    setError(error, "BMP: compressed bitmaps are not supported");
    return nullptr;
  } else if (bpp == 16) {
    // Default layout for 16 bits: five bits each for red, green and blue, with the top bit unused.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bpp == 32) {
    // The fourth byte gets no mask here, so it is ignored and the picture is opaque.
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    setError(error, "BMP: unsupported bit depth");
    return nullptr;
  }
  std::vector<std::array<uint8_t, 3>> palette;
  if (bpp <= 8) {
    const uint32_t most = 1u << bpp;
    // A count of 0 means the full table, and larger counts are cut to it: 4 bits allow 16 entries.
    const uint32_t count = colours == 0 || colours > most ? most : colours;
    const size_t at = 14 + headerSize;
    if (at + uint64_t(count) * paletteEntry > n) {
      setError(error, "BMP: truncated palette");
      return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = b + at + i * paletteEntry;
      // Entries are stored as blue, green, red, the order of the output pixels; a fourth byte is
      // skipped.
      palette.push_back({e[0], e[1], e[2]});
    }
  }
  // Rows are padded to whole groups of four bytes. Five pixels of 24 bits are 120 bits, (120 + 31)
  // / 32 = 4 groups, so 16 bytes of which 15 hold pixels.
  const uint64_t rowBytes = (uint64_t(width) * bpp + 31) / 32 * 4;
  // The offset is tested first so that n - dataOffset cannot wrap. From here on every row lies
  // within the data.
  if (dataOffset > n || rowBytes * uint64_t(height) > n - dataOffset) {
    setError(error, "BMP: truncated pixels");
    return nullptr;
  }
  const uint32_t w = uint32_t(width), h = uint32_t(height);
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are stored bottom-up unless the height was negative: with h = 4, output row 0 comes
    // from stored row 3.
    const uint8_t* row = b + dataOffset + rowBytes * (topDown ? y : h - 1 - y);
    uint8_t* out = px.data() + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; ++x, out += 4) {
      if (bpp <= 8) {
        const uint32_t bit = x * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits and x = 3, bit is 12, so byte 1
        // is shifted by 8 - 4 - 4 = 0 and gives its low half.
        const uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (index < palette.size()) {
          out[0] = palette[index][0], out[1] = palette[index][1], out[2] = palette[index][2];
        } else {
          // A palette may be shorter than the bit depth allows; indices beyond it become opaque
          // black.
          out[0] = out[1] = out[2] = 0;
        }
        out[3] = 255;
      } else if (bpp == 24) {
        out[0] = row[x * 3], out[1] = row[x * 3 + 1], out[2] = row[x * 3 + 2], out[3] = 255;
      } else {
        const uint32_t v = bpp == 16 ? le16(row + x * 2) : le32(row + x * 4);
        // The masks are ordered red, green, blue, alpha and the output blue first, hence the
        // reversed indices.
        out[0] = maskedChannel(v, masks[2]);
        out[1] = maskedChannel(v, masks[1]);
        out[2] = maskedChannel(v, masks[0]);
        out[3] = masks[3] ? maskedChannel(v, masks[3]) : 255;
      }
    }
  }
  return Image::fromPixels(w, h, std::move(px));
}

}  // namespace

// The decoders above all end here, so an Image built this way has an allowed size and exactly four
// bytes per pixel. Anything else gives null, without an error text.
std::shared_ptr<Image> Image::fromPixels(uint32_t width, uint32_t height, std::vector<uint8_t> bgra) {
  if (!sizeAllowed(width, height) || bgra.size() != static_cast<size_t>(width) * height * 4)
    return nullptr;
  return std::shared_ptr<Image>(new Image(width, height, std::move(bgra)));
}

bool Image::jpegSize(std::span<const uint8_t> bytes, uint32_t& width, uint32_t& height) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
  JpegDecoded d;
  // On failure width and height keep the caller's values. Success says nothing about the size
  // limits or about the pixel data behind the header.
  if (!decodeJpegInto(bytes.data(), bytes.size(), &d, 0, 0, true)) return false;
  width = d.width;
  height = d.height;
  return true;
}

// The content alone decides the format. The wanted minimum size affects JPEG only; the other
// formats are decoded at full size.
std::shared_ptr<Image> Image::decode(std::span<const uint8_t> bytes, std::string* error, uint32_t atLeastWidth,
                                     uint32_t atLeastHeight) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0)
    return decodePng(bytes, error);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    JpegDecoded d;
    if (!decodeJpegInto(bytes.data(), bytes.size(), &d, atLeastWidth, atLeastHeight)) {
      setError(error, d.error);
      return nullptr;
    }
    return fromPixels(d.width, d.height, std::move(d.pixels));
  }
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
    return decodeWebp(bytes, error);
  if (bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0))
    return decodeGif(bytes, error);
  // The two signatures mark little-endian and big-endian files; libtiff handles both.
  if (bytes.size() >= 4 && (std::memcmp(bytes.data(), "II*\0", 4) == 0 || std::memcmp(bytes.data(), "MM\0*", 4) == 0))
    return decodeTiff(bytes, error);
  // Two letters match easily by chance, so decodeBmp checks the header fields itself before it
  // trusts any size.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decodeBmp(bytes, error);
  setError(error, "unknown image format");
  return nullptr;
}

// Appends to out and keeps what is already there; when an encoding fails, out has its former
// content. The quality matters for JPEG only.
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
      // Without a buffer the call just computes the size; the second call below does the writing.
      if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels_.data(), 0, nullptr))
        return false;
      const size_t at = out.size();
      out.resize(at + size);
      if (!png_image_write_to_memory(&img, out.data() + at, &size, 0, pixels_.data(), 0, nullptr)) {
        // Drops the space added for the PNG, so a failed write leaves no partial data behind.
        out.resize(at);
        return false;
      }
      out.resize(at + size);
      return true;
    }
    case Encoding::Jpeg: {
      JpegEncoded e;
      // Clamped to 1..100: 0 becomes 1 and 250 becomes 100.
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
