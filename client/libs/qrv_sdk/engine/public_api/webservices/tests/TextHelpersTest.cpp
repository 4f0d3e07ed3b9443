/*
 * Checks the text helpers with fixed inputs and expected outputs: percent-encoding, Base64 in both
 * directions, splitting, lower-casing and SHA-256 in hex. The cases share no state and can run in
 * any order. Most of the weight lies on edges, such as zero bytes, missing padding, empty input
 * and bytes outside ASCII.
 */
#include "webservices/TextHelpers.h"

#include <gtest/gtest.h>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include "webservices/QRVHelpers.h"

namespace text_helpers_test {

using boost::archive::iterators::dataflow_exception;

TEST(UrlEncodeTest, KeepsUnreservedAndEncodesEveryOtherByte) {
  EXPECT_EQ(tb::web::QRV::urlEncode("a b/c:d"), "a%20b%2Fc%3Ad");
  EXPECT_EQ(tb::web::QRV::urlEncode("AZaz09-._~"), "AZaz09-._~");
  // Works byte by byte: the two UTF-8 bytes of one letter become two escapes with upper-case
  // digits.
  EXPECT_EQ(tb::web::QRV::urlEncode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(tb::web::QRV::urlEncode(std::string("\x01\x7f+", 3)), "%01%7F%2B");
  EXPECT_EQ(tb::web::QRV::urlEncode(""), "");
}

TEST(Base64Test, EncodesWithPadding) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utils::base64Encode(c.in.data(), c.in.size()), c.out) << c.out;
    // The pointer form and the vector form must agree, and decoding must give back the input, zero
    // byte included.
    EXPECT_EQ(Utils::base64Encode(std::vector<uint8_t>(c.in.begin(), c.in.end())), c.out);
    auto back = Utils::base64DecodeBytes(c.out);
    EXPECT_EQ(std::string(back.begin(), back.end()), c.in) << c.out;
  }
}

TEST(Base64Test, DecodeEdges) {
  EXPECT_TRUE(Utils::base64DecodeBytes("====").empty());
  EXPECT_TRUE(Utils::base64DecodeBytes("").empty());
  // Unpadded input decodes as far as whole bytes go.
  auto bytes = Utils::base64DecodeBytes("Zm8");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "fo");
  // An "=" inside counts as 0 bits.
  bytes = Utils::base64DecodeBytes("Z=8=");
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0x64);

  // Line breaks, spaces, the URL variant's "-" and "_", and bytes outside ASCII all throw; nothing
  // is skipped.
  for (const char* bad : {"Zm9v\nYmFy", "Zm 9v", "Zm-_", "Zm\xC3\xA9"}) {
    try {
      Utils::base64DecodeBytes(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const dataflow_exception& e) {
      EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set");
    }
  }
}

TEST(Base64Test, DecodeAsTextStopsAtZeroByte) {
  // The explicit length keeps the zero byte in the input. The text form of the decoder ends there,
  // so binary data needs base64DecodeBytes.
  const std::string raw("ab\0cd", 5);
  EXPECT_EQ(Utils::base64Decode(Utils::base64Encode(raw.data(), raw.size())), "ab");
  EXPECT_THROW(Utils::base64Decode("a b"), dataflow_exception);
}

TEST(SplitByCharTest, Pieces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Utils::splitByChar("a,,b", ','), (V{"a", "b"}));
  // A leading separator gives one empty piece, while empty pieces in the middle or at the end
  // vanish. Empty input still yields one empty piece, not an empty list.
  EXPECT_EQ(Utils::splitByChar(",a,b,,", ','), (V{"", "a", "b"}));
  EXPECT_EQ(Utils::splitByChar("", ','), (V{""}));
  EXPECT_EQ(Utils::splitByChar("abc", ','), (V{"abc"}));
}

TEST(ToLowerTest, AsciiOnly) {
  EXPECT_EQ(Utils::toLower("AbC-\xC3\x89"), "abc-\xC3\x89");
}

}  // namespace text_helpers_test

namespace text_helpers_test {

TEST(Sha256HexTest, PublishedVectors) {
  EXPECT_EQ(tb::web::QRV::sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(tb::web::QRV::sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // At 56 bytes the message leaves no room for padding and length in one 64-byte block, so a
  // second block is hashed.
  EXPECT_EQ(tb::web::QRV::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace text_helpers_test
