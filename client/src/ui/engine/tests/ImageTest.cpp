/*
 * Checks decoding, encoding and the limits on picture size. Inputs are generated here or encoded
 * by picture_samples, and bad ones are made by cutting or patching good ones. Pixels are compared
 * as four bytes in the order blue, green, red, alpha, top row first. A refused picture shows as an
 * empty pointer, with the reason in an error string when the caller passes one.
 */
#include "ui/engine/Image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "PictureSamples.h"

namespace uie {
namespace {

// The steps of 8 fit a byte for sides up to 32 (31 * 8 = 248). A larger side would wrap to 0 and
// put a hard edge in the picture, which JPEG reproduces badly.
std::shared_ptr<Image> gradient(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      px.insert(px.end(), {uint8_t(x * 8), uint8_t(y * 8), uint8_t(128), uint8_t(255)});
  return Image::fromPixels(w, h, std::move(px));
}

TEST(Image, PngRoundTripIsLossless) {
  auto img = gradient(13, 7);
  ASSERT_TRUE(img);
  std::vector<uint8_t> png;
  ASSERT_TRUE(img->save(Image::Encoding::Png, png));
  std::string error;
  auto back = Image::decode(png, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->width(), 13u);
  EXPECT_EQ(back->height(), 7u);
  EXPECT_EQ(back->pixels(), img->pixels());
  std::vector<uint8_t> raw;
  ASSERT_TRUE(back->save(Image::Encoding::Raw, raw));
  // Raw output is the bare pixels, 13 * 7 * 4 = 364 bytes, with no header or row padding.
  EXPECT_EQ(raw.size(), 13u * 7u * 4u);
}

TEST(Image, JpegRoundTripKeepsSizeAndApproximateColour) {
  auto img = gradient(16, 16);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(img->save(Image::Encoding::Jpeg, jpeg, 95));
  auto back = Image::decode(jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 16u);
  EXPECT_EQ(back->height(), 16u);
  const auto& a = img->pixels();
  const auto& b = back->pixels();
  // Alpha is compared as well: JPEG stores none, so the decoder has to fill in opaque pixels.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 24) << "byte " << i;
}

// The format's encoding of a small gradient, cut to its first n bytes (n > 0)
// or without its last -n bytes.
std::vector<uint8_t> cut(picture_samples::Format format, int n) {
  std::vector<uint8_t> bytes = picture_samples::encode(format, 16, 16);
  // With n = -8, a 100-byte encoding keeps 92 bytes. A negative n must not exceed the encoded
  // length, or the unsigned subtraction wraps round, and a positive n beyond it would pad with
  // zeros instead of cutting.
  bytes.resize(n > 0 ? size_t(n) : bytes.size() - size_t(-n));
  return bytes;
}

TEST(Image, BadDataIsRefusedWithAReason) {
  auto img = gradient(8, 8);
  std::vector<uint8_t> png, jpeg;
  img->save(Image::Encoding::Png, png);
  img->save(Image::Encoding::Jpeg, jpeg);
  struct Case {
    const char* label;
    std::vector<uint8_t> data;
  };
  // Cases come in two depths: cut within or just after the header, and cut near the end, where the
  // size is readable and the failure has to come from the picture data. A PNG's closing chunk
  // takes 12 bytes, so dropping 20 also damages the chunk before it.
  const Case cases[] = {
      {"empty", {}},
      {"not an image", {'h', 'e', 'l', 'l', 'o'}},
      {"png header only", std::vector<uint8_t>(png.begin(), png.begin() + 20)},
      {"png cut short", std::vector<uint8_t>(png.begin(), png.end() - 20)},
      {"jpeg header only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 4)},
      {"webp header only", cut(picture_samples::Format::Webp, 16)},
      {"webp cut short", cut(picture_samples::Format::Webp, -8)},
      {"gif header only", cut(picture_samples::Format::Gif, 13)},
      {"gif cut short", cut(picture_samples::Format::Gif, -20)},
      {"tiff header only", cut(picture_samples::Format::Tiff, 8)},
      {"tiff cut short", cut(picture_samples::Format::Tiff, -40)},
      {"bmp header only", cut(picture_samples::Format::Bmp, 30)},
      {"bmp cut short", cut(picture_samples::Format::Bmp, -3)},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a message left by an earlier one can't satisfy the check.
    std::string error;
    EXPECT_FALSE(Image::decode(c.data, &error)) << c.label;
    EXPECT_FALSE(error.empty()) << c.label;
  }
  // One byte short of the 2 * 2 * 4 = 16 needed.
  EXPECT_FALSE(Image::fromPixels(2, 2, std::vector<uint8_t>(15)));
  EXPECT_FALSE(Image::fromPixels(0, 2, {}));
  // The buffer has the right length for these sides, so only the limit on the side can be the
  // reason for refusal.
  EXPECT_FALSE(Image::fromPixels(Image::kMaxSide + 1, 1, std::vector<uint8_t>((Image::kMaxSide + 1) * 4)));
}


// PNGs of each kind decode to what libpng's own whole-image reader gives
// (the common kinds take a faster road); a damaged image chunk is refused.
TEST(Image, PngKindsDecodeAsLibpngReadsThem) {
  const uint32_t w = 29, h = 11;
  // Colours stay within a byte at this size (28 * 9 = 252, 10 * 23 = 230). Alpha varies and wraps:
  // at x = 28, y = 10, 255 - 280 becomes 231, which is well defined for unsigned numbers.
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      rgba.insert(rgba.end(), {uint8_t(x * 9), uint8_t(y * 23), uint8_t(200 - x * 3), uint8_t(255 - x * y)});
  auto write = [&](uint32_t format) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = format;
    // The source rows are RGBA; formats of fewer channels take their
    // leading ones, 16-bit ones the same bytes widened.
    const uint32_t channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
    // In libpng's simplified interface the linear formats are the ones with 16-bit samples.
    const bool wide = (format & PNG_FORMAT_FLAG_LINEAR) != 0;
    std::vector<uint16_t> samples16;
    std::vector<uint8_t> samples8;
    for (size_t i = 0; i < rgba.size(); i += 4)
      for (uint32_t c = 0; c < channels; ++c) {
        samples8.push_back(rgba[i + c]);
        // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 0xFF becomes
        // 0xFFFF, so the full range is kept.
        samples16.push_back(uint16_t(rgba[i + c] * 257));
      }
    const void* source = wide ? static_cast<const void*>(samples16.data()) : samples8.data();
    png_alloc_size_t size = 0;
    // Without a buffer, libpng only reports the size needed; the second call does the writing and
    // updates the size to what it used.
    EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, source, 0, nullptr));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, source, 0, nullptr));
    out.resize(size);
    return out;
  };
  auto libpngReads = [&](const std::vector<uint8_t>& bytes) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()));
    // Has to come after the begin call, which sets the format found in the file, and before
    // PNG_IMAGE_SIZE, which depends on it.
    img.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    EXPECT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
    return px;
  };
  struct Kind {
    const char* label;
    uint32_t format;
  };
  const Kind kinds[] = {{"RGB", PNG_FORMAT_RGB},
                        {"RGBA", PNG_FORMAT_RGBA},
                        {"grey", PNG_FORMAT_GRAY},
                        {"grey and alpha", PNG_FORMAT_GA},
                        {"16-bit linear RGBA", PNG_FORMAT_LINEAR_RGB_ALPHA}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.label);
    const std::vector<uint8_t> bytes = write(kind.format);
    std::string error;
    auto image = Image::decode(bytes, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width(), w);
    EXPECT_EQ(image->height(), h);
    EXPECT_EQ(image->pixels(), libpngReads(bytes));
  }

  // One byte of the compressed image changed: the chunk's check sum no
  // longer matches.
  std::vector<uint8_t> damaged = write(PNG_FORMAT_RGB);
  size_t data = 0;
  // Stops at the first chunk type found and points just past it. A hit gives at least 4, so 0 can
  // mean "not found".
  for (size_t i = 0; i + 4 < damaged.size() && !data; ++i)
    if (std::memcmp(damaged.data() + i, "IDAT", 4) == 0) data = i + 4;
  ASSERT_NE(data, 0u);
  damaged[data + 10] ^= 0x40;
  std::string error;
  EXPECT_FALSE(Image::decode(damaged, &error));
  EXPECT_FALSE(error.empty());
}

TEST(Image, EveryFormatDecodesToItsSizeAndColours) {
  namespace ps = picture_samples;
  // The odd width matters for formats that pad their rows: 37 pixels of 3 bytes make 111, which
  // BMP extends to 112, so a wrong row length would show at the lower corners.
  const std::vector<uint8_t> expected = ps::gradient(37, 23);
  for (ps::Format format : ps::kAllFormats) {
    SCOPED_TRACE(ps::extension(format));
    const std::vector<uint8_t> bytes = ps::encode(format, 37, 23);
    ASSERT_FALSE(bytes.empty());
    std::string error;
    auto image = Image::decode(bytes, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width(), 37u);
    EXPECT_EQ(image->height(), 23u);
    // Lossy formats and the GIF's colour cube stay near the gradient; the
    // corners show that rows are neither flipped nor shifted.
    const int tolerance = format == ps::Format::Gif ? 30 : format == ps::Format::Jpeg || format == ps::Format::Webp ? 40 : 0;
    // Byte offsets of the four corner pixels: 0, 144, 3256 and 3400.
    for (size_t at : {size_t(0), size_t(36 * 4), size_t(22 * 37 * 4), size_t((22 * 37 + 36) * 4)})
      for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(image->pixels()[at + c], expected[at + c], tolerance) << "byte " << at + c;
  }
}

TEST(Image, AnAnimatedGifGivesItsFirstFrame) {
  auto image = Image::decode(picture_samples::twoFrameGif(4, 3));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 4u);
  // Red, opaque.
  EXPECT_EQ(std::vector<uint8_t>(image->pixels().begin(), image->pixels().begin() + 4),
            (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(Image, PicturesOverTheCapAreRefusedFromTheirHeaders) {
  namespace ps = picture_samples;
  // A BMP header claiming 20,000 x 20,000 pixels, 24 bits, and no pixels.
  std::vector<uint8_t> bmp = ps::encode(ps::Format::Bmp, 2, 2);
  // Keeps the 14-byte file header and the 40-byte info header and drops the pixels.
  bmp.resize(54);
  // Width and height are little-endian at these offsets: 20,000 is 0x4E20, so 0x20 goes first,
  // then 0x4E. Their upper two bytes are already zero from the 2 x 2 picture.
  for (size_t at : {18u, 22u}) {
    bmp[at] = 20000 & 0xFF;
    bmp[at + 1] = 20000 >> 8;
  }
  // A GIF screen of 20,000 x 20,000.
  std::vector<uint8_t> gif = ps::encode(ps::Format::Gif, 2, 2);
  // After the 6-byte signature, a GIF stores screen width and height as two little-endian 16-bit
  // numbers.
  gif[6] = gif[8] = 20000 & 0xFF;
  gif[7] = gif[9] = 20000 >> 8;
  // The "png wide" case has just kMaxSide + 1 pixels in all, so a single overlong side has to be
  // enough for refusal.
  const struct {
    const char* label;
    std::vector<uint8_t> data;
  } cases[] = {
      {"png", ps::pngHeader(20000, 20000)},
      {"png wide", ps::pngHeader(Image::kMaxSide + 1, 1)},
      {"bmp", bmp},
      {"gif", gif},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Image::decode(c.data, &error)) << c.label;
    // The wording matters: the BMP without pixels would also fail as cut short, and this shows
    // that the size was judged first.
    EXPECT_NE(error.find("too large"), std::string::npos) << c.label << ": " << error;
  }
}

TEST(Image, AJpegIsDecodedOnlyAsLargeAsAskedFor) {
  const std::vector<uint8_t> jpeg = picture_samples::encode(picture_samples::Format::Jpeg, 4000, 1000);
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(Image::jpegSize(jpeg, w, h));
  EXPECT_EQ(w, 4000u);
  EXPECT_EQ(h, 1000u);
  const struct {
    // The result is the smallest of the full, half, quarter or eighth sizes that meets both
    // minimums. 1000 x 250 is exactly a quarter; 1001 is one too wide for that and gives the half.
    // For 200 x 800 the half is only 500 high, so the picture stays whole. 400 x 1 is met by an
    // eighth, 500 x 125, and zeros ask for no reduction.
    uint32_t atLeastW, atLeastH, w, h;
  } rows[] = {{1000, 250, 1000, 250}, {1001, 250, 2000, 500}, {200, 800, 4000, 1000}, {0, 0, 4000, 1000}, {400, 1, 500, 125}};
  for (const auto& r : rows) {
    auto image = Image::decode(jpeg, nullptr, r.atLeastW, r.atLeastH);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), r.w) << r.atLeastW << "x" << r.atLeastH;
    EXPECT_EQ(image->height(), r.h) << r.atLeastW << "x" << r.atLeastH;
  }
  // Other formats keep their size.
  EXPECT_EQ(Image::decode(picture_samples::encode(picture_samples::Format::Png, 400, 100), nullptr, 50, 12)->width(), 400u);
  EXPECT_FALSE(Image::jpegSize(picture_samples::encode(picture_samples::Format::Png, 4, 4), w, h));
}

}  // namespace
}  // namespace uie
