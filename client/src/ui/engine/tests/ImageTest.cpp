#include "ui/engine/Image.h"

#include <gtest/gtest.h>

namespace uie {
namespace {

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
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 24) << "byte " << i;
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
  const Case cases[] = {
      {"empty", {}},
      {"not an image", {'h', 'e', 'l', 'l', 'o'}},
      {"png header only", std::vector<uint8_t>(png.begin(), png.begin() + 20)},
      {"png cut short", std::vector<uint8_t>(png.begin(), png.end() - 20)},
      {"jpeg header only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 4)},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Image::decode(c.data, &error)) << c.label;
    EXPECT_FALSE(error.empty()) << c.label;
  }
  EXPECT_FALSE(Image::fromPixels(2, 2, std::vector<uint8_t>(15)));
  EXPECT_FALSE(Image::fromPixels(0, 2, {}));
  EXPECT_FALSE(Image::fromPixels(Image::kMaxSide + 1, 1, std::vector<uint8_t>((Image::kMaxSide + 1) * 4)));
}

}  // namespace
}  // namespace uie
