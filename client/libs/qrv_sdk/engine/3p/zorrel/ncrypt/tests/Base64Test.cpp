#include "ncrypt/Base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/Exception.h"

using NCrypt::Base64;

namespace base64_test {

std::string encode(const std::string& in, bool pad = true) {
  std::string out(Base64::encodedSize(in.size()), '?');
  out.resize(Base64::encode(in.data(), in.size(), out.data(), pad));
  return out;
}

std::string decode(const std::string& in) {
  std::string out(Base64::decodedSize(in.size()), '\0');
  out.resize(Base64::decode(in.data(), in.size(), reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

TEST(Base64, RFC4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, coded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(encode(plain), coded);
    EXPECT_EQ(decode(coded), plain);
  }
}

TEST(Base64, UnpaddedAndUrlSafeForms) {
  EXPECT_EQ(encode("f", false), "Zg");
  EXPECT_EQ(encode("fo", false), "Zm8");
  EXPECT_EQ(decode("Zg"), "f");
  EXPECT_EQ(decode("Zm8"), "fo");
  // 0xFB 0xFF encodes to "+/8" in the standard alphabet and "-_8" URL-safe.
  EXPECT_EQ(encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(decode("+/8="), "\xfb\xff");
  EXPECT_EQ(decode("-_8"), "\xfb\xff");
}

TEST(Base64, RoundTripOfEveryByteValueAtEveryLength) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  for (size_t n = 0; n <= all.size(); n += 1) {
    std::string part = all.substr(0, n);
    ASSERT_EQ(decode(encode(part)), part) << n;
    ASSERT_EQ(decode(encode(part, false)), part) << n;
  }
}

TEST(Base64, RefusedInput) {
  struct Case {
    const char* label;
    std::string text;
    const char* message;  // null: any Exception
  };
  const Case cases[] = {
      {"five characters without padding", "Zm9vY", "BASE64 sequence end unexpectedly"},
      {"one character", "Z", "BASE64 sequence end unexpectedly"},
      {"space", "Zm9v Zg==", nullptr},
      {"line break", "Zm9v\nZg==", nullptr},
      {"padding inside", "Zg==Zg==", nullptr},
      {"high byte", "Zm9\xc3\xa9", nullptr},
      {"zero byte", std::string("Zm\0v", 4), nullptr},
      {"percent", "Zm9%", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      decode(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const Exception& e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

TEST(Base64, OnlyPaddingDecodesToNothing) { EXPECT_EQ(decode("===="), ""); }

TEST(Base64, RandomTextNeverOverrunsTheDecodeBuffer) {
  // Under ASan an overrun of decodedSize() would be caught here.
  std::mt19937 rng(7);
  const std::string chars = "ABCabc019+/-_=!\n ";
  for (int i = 0; i < 500; ++i) {
    std::string text(rng() % 40, 'A');
    for (char& c : text)
      c = chars[rng() % chars.size()];
    // Exactly sized on the heap, so that ASan sees a write past it.
    std::vector<uint8_t> out(Base64::decodedSize(text.size()));
    try {
      size_t n = Base64::decode(text.data(), text.size(), out.data());
      EXPECT_LE(n, out.size());
    } catch (const Exception&) {
    }
  }
}

}  // namespace base64_test
