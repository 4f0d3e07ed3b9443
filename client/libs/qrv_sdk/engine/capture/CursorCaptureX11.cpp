/*
 * Polls the X pointer and turns its image into a PNG. getPosition keeps the server's cursor image,
 * hot spot and serial in the object, and getShape works from that copy without asking the server
 * again, so a poll has to come first. The pixels are scaled to 96 DPI while still premultiplied,
 * then made straight, then encoded. Both calls hold the same mutex from start to end.
 */
#include "capture/CursorCaptureX11.h"

#include <png.h>

#include <algorithm>
#include <cstring>

// Our own headers first: the X11 headers define None, Status and Bool.
#include "capture/X11Display.h"
#include "common/Logger.h"

#include "third_party/libyuv/include/libyuv/scale_argb.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
// X.h names a query class CursorShape; ours is the struct.
#undef CursorShape

namespace {

// libpng delivers the encoded file in pieces; each is appended to the vector that encodePng
// registered as the io pointer.
void writeToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Given to libpng because its default flush would treat the io pointer as a FILE.
void flushNothing(png_structp) {}

}  // namespace

CursorCaptureX11::CursorCaptureX11(const std::string& displayName)
    : m_x(std::make_unique<X11Display>(displayName)) {}

CursorCaptureX11::~CursorCaptureX11() = default;

const std::vector<uint8_t>& CursorCaptureX11::hiddenPng() {
  // 1 by 1, 8-bit grey with alpha: grey 204, alpha 0.
  static const std::vector<uint8_t> png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x04, 0x00, 0x00, 0x00, 0xb5, 0x1c, 0x0c, 0x02, 0x00,
      0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x38, 0xc3, 0x00, 0x00, 0x01, 0x9b, 0x00,
      0xcd, 0x02, 0xe7, 0x6c, 0xb2, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return png;
}

void CursorCaptureX11::getPosition(CursorPosition& out) {
  std::lock_guard<std::mutex> guard(m_lock);
  Display* d = m_x->display();
  if (!d) return;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  const bool sameScreen = XQueryPointer(d, m_x->root(), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  if (!sameScreen) {
    // From here getShape answers with the transparent pixel, until a later poll reads a cursor
    // image again.
    m_showing = false;
    out.x = out.y = kHidden;
    out.shapeChanged = false;
    return;
  }
  XFixesCursorImage* image = XFixesGetCursorImage(d);
  if (!image) {
    LOG_FLT("GetCursorInfo failed, error: 0x%08x", 0u);
    return;
  }
  m_showing = true;
  m_serial = image->cursor_serial;
  m_width = image->width;
  m_height = image->height;
  m_hotX = image->xhot;
  m_hotY = image->yhot;
  // The pixels come as longs, one 32-bit ARGB value in each.
  m_pixels.resize(static_cast<size_t>(m_width) * m_height);
  // Narrowed one by one: where a long has 64 bits, a plain memory copy would put padding between
  // the pixels.
  for (size_t i = 0; i < m_pixels.size(); ++i) m_pixels[i] = static_cast<uint32_t>(image->pixels[i]);
  XFree(image);
  out.x = rootX;
  out.y = rootY;
  // Compared with the serial getShape delivered last, so the flag stays set over repeated polls
  // until the shape has been fetched.
  out.shapeChanged = !m_haveShape || m_serial != m_lastShape;
}

void CursorCaptureX11::scaleToDefaultDpi(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                                         int32_t& hotX, int32_t& hotY, uint32_t dpi) {
  if (dpi == 0) {
    LOG_WRN("DPI is zero, reset to default");
    return;
  }
  if (dpi == 96 || width <= 0 || height <= 0) return;
  // The hot spot is scaled in one go, apart from the stepwise image: 10 at 192 DPI becomes 10 * 96
  // / 192 = 5.
  hotX = static_cast<int32_t>(static_cast<uint32_t>(hotX) * 96u / dpi);
  hotY = static_cast<int32_t>(static_cast<uint32_t>(hotY) * 96u / dpi);
  float factor = 96.0f / static_cast<float>(dpi);
  float w = static_cast<float>(width), h = static_cast<float>(height);
  // Each round shrinks by 0.75 at most and leaves the rest in factor. At 192 DPI the factor is
  // 0.5, so the steps are 0.75, 0.75 and about 0.889, taking a width of 32 to 24, 18 and about 16.
  // A last step of 0.75 or more sets factor to 0, which ends the loop.
  while (factor != 0.0f) {
    float step = factor;
    if (factor < 0.75f) {
      step = 0.75f;
      factor = factor / 0.75f;
    } else {
      factor = 0.0f;
    }
    const int32_t nw = static_cast<int32_t>(step * w), nh = static_cast<int32_t>(step * h);
    // A side that would vanish ends the scaling with the last image that still has pixels.
    if (nw <= 0 || nh <= 0) break;
    std::vector<uint32_t> next(static_cast<size_t>(nw) * nh);
    libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(pixels.data()), width * 4, width, height,
                      reinterpret_cast<uint8_t*>(next.data()), nw * 4, nw, nh, libyuv::kFilterBox);
    pixels.swap(next);
    width = nw;
    height = nh;
    // The unrounded size is carried on, so the truncation of one step does not add to that of the
    // next.
    w = step * w;
    h = step * h;
  }
}

bool CursorCaptureX11::encodePng(const uint32_t* argb, int32_t width, int32_t height, std::vector<uint8_t>& out) {
  out.clear();
  if (width <= 0 || height <= 0) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Created before setjmp, so that a jump back from a libpng error does not skip its destructor.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  // libpng reports errors by jumping back here with a non-zero result; the partly written output
  // is then dropped.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    out.clear();
    return false;
  }
  png_set_write_fn(png, &out, writeToVector, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = argb[static_cast<size_t>(y) * width + x];
      // Shifts give the order red, green, blue, alpha on any byte order: 0x80FF2010 is written as
      // FF 20 10 80.
      row[x * 4 + 0] = static_cast<uint8_t>(p >> 16);
      row[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 4 + 2] = static_cast<uint8_t>(p);
      row[x * 4 + 3] = static_cast<uint8_t>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool CursorCaptureX11::getShape(CursorShape& out, uint32_t dpi) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_showing) {
    out.png = hiddenPng();
    out.hotX = out.hotY = 0;
    m_lastShape = m_serial;
    m_haveShape = true;
    return true;
  }
  // A copy, so the polled image stays at its own size for a further call, perhaps with another
  // DPI.
  std::vector<uint32_t> pixels = m_pixels;
  int32_t width = m_width, height = m_height, hotX = m_hotX, hotY = m_hotY;
  QRV_LOG(Log::DG2, "Build colored cursor %ix%i", width, height);
  scaleToDefaultDpi(pixels, width, height, hotX, hotY, dpi);
  // The server's pixels are premultiplied; PNG keeps straight colours.
  for (uint32_t& p : pixels) {
    const uint32_t a = p >> 24;
    // Alpha 0 would divide by zero below, and at 255 both forms are the same.
    if (a == 0 || a == 255) continue;
    // With alpha 128 a stored 64 becomes (64 * 255 + 64) / 128 = 128. The limit of 255 catches a
    // colour larger than its alpha, which would otherwise spill into the next channel.
    uint32_t straight = a << 24;
    for (int shift = 0; shift < 24; shift += 8)
      straight |= std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
    p = straight;
  }
  std::vector<uint8_t> png;
  if (!encodePng(pixels.data(), width, height, png)) {
    LOG_FLT("Can't convert cursor image into PNG");
    return false;
  }
  out.png = std::move(png);
  out.hotX = hotX;
  out.hotY = hotY;
  // Noted only after a successful encoding, so after a failure the next poll can still report the
  // shape as changed.
  m_lastShape = m_serial;
  m_haveShape = true;
  return true;
}
