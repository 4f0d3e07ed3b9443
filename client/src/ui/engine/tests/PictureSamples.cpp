#include "PictureSamples.h"

#include <gif_lib.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ui/engine/Image.h"

namespace picture_samples {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void putBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

std::vector<uint8_t> bmp(uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
  const uint32_t row = (w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> out{'B', 'M'};
  put32(out, 54 + row * h);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, w);
  put32(out, h);
  put16(out, 1);
  put16(out, 24);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  for (uint32_t y = h; y-- > 0;) {
    const uint8_t* src = px.data() + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; ++x) out.insert(out.end(), src + x * 4, src + x * 4 + 3);
    out.resize(out.size() + (row - w * 3), 0);
  }
  return out;
}

int writeGif(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// Frames of one colour index each, or (frames empty) the gradient on a
// 6x6x6 colour cube.
std::vector<uint8_t> gif(uint32_t w, uint32_t h, const std::vector<uint8_t>* px, const std::vector<int>& frames) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, writeGif, &error);
  if (!file) return {};
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 216; ++i)
    map->Colors[i] = GifColorType{uint8_t(i / 36 * 51), uint8_t(i / 6 % 6 * 51), uint8_t(i % 6 * 51)};
  bool ok = EGifPutScreenDesc(file, int(w), int(h), 8, 0, map) == GIF_OK;
  std::vector<GifPixelType> line(w);
  const size_t count = frames.empty() ? 1 : frames.size();
  for (size_t f = 0; ok && f < count; ++f) {
    ok = EGifPutImageDesc(file, 0, 0, int(w), int(h), false, nullptr) == GIF_OK;
    for (uint32_t y = 0; ok && y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        if (!frames.empty()) {
          line[x] = GifPixelType(frames[f]);
          continue;
        }
        const uint8_t* p = px->data() + (size_t(y) * w + x) * 4;
        line[x] = GifPixelType((p[2] / 51) * 36 + (p[1] / 51) * 6 + p[0] / 51);
      }
      ok = EGifPutLine(file, line.data(), int(w)) == GIF_OK;
    }
  }
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return ok ? out : std::vector<uint8_t>();
}

void quietTiff(const char*, const char*, va_list) {}

std::vector<uint8_t> tiff(uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
  char name[] = "/tmp/qrv_sample_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  TIFFSetWarningHandler(quietTiff);
  TIFF* t = TIFFOpen(name, "w");
  bool ok = t != nullptr;
  if (t) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (uint32_t y = 0; ok && y < h; ++y) {
      const uint8_t* src = px.data() + size_t(y) * w * 4;
      for (uint32_t x = 0; x < w; ++x) {
        row[x * 3] = src[x * 4 + 2];
        row[x * 3 + 1] = src[x * 4 + 1];
        row[x * 3 + 2] = src[x * 4];
      }
      ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
    }
    TIFFClose(t);
  }
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(name);
  return ok ? out : std::vector<uint8_t>();
}

}  // namespace

const char* extension(Format format) {
  switch (format) {
    case Format::Png: return ".png";
    case Format::Jpeg: return ".jpg";
    case Format::Webp: return ".webp";
    case Format::Gif: return ".gif";
    case Format::Tiff: return ".tiff";
    case Format::Bmp: return ".bmp";
  }
  return "";
}

std::vector<uint8_t> gradient(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
      p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = 128;
      p[3] = 255;
    }
  return px;
}

std::vector<uint8_t> encode(Format format, uint32_t w, uint32_t h) {
  std::vector<uint8_t> px = gradient(w, h);
  std::vector<uint8_t> out;
  switch (format) {
    case Format::Png:
    case Format::Jpeg: {
      auto image = uie::Image::fromPixels(w, h, std::move(px));
      if (!image || !image->save(format == Format::Png ? uie::Image::Encoding::Png : uie::Image::Encoding::Jpeg, out,
                                 90))
        return {};
      return out;
    }
    case Format::Webp: {
      uint8_t* data = nullptr;
      const size_t n = WebPEncodeBGRA(px.data(), int(w), int(h), int(w * 4), 80, &data);
      if (n) out.assign(data, data + n);
      WebPFree(data);
      return out;
    }
    case Format::Gif: return gif(w, h, &px, {});
    case Format::Tiff: return tiff(w, h, px);
    case Format::Bmp: return bmp(w, h, px);
  }
  return out;
}

std::vector<uint8_t> twoFrameGif(uint32_t w, uint32_t h) {
  // Index 180 is red (5, 0, 0) on the cube, index 5 blue.
  return gif(w, h, nullptr, {180, 5});
}

std::vector<uint8_t> pngHeader(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  putBig32(out, 13);
  const size_t chunk = out.size();
  out.insert(out.end(), {'I', 'H', 'D', 'R'});
  putBig32(out, w);
  putBig32(out, h);
  out.insert(out.end(), {8, 6, 0, 0, 0});
  putBig32(out, uint32_t(crc32(0, out.data() + chunk, uInt(out.size() - chunk))));
  return out;
}

}  // namespace picture_samples
