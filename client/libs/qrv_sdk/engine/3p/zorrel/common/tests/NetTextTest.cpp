/*
 * Checks the helpers that turn hex digits and IPv4 and IPv6 addresses into bytes, numbers or text,
 * and the one that joins paths. Most tests walk a table of inputs and expected results. IPv4
 * addresses are numbers with the first part in the top byte, while IPv6 addresses are 16 bytes
 * with the high byte of each group first.
 */
#include "common/NetText.h"

#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"

TEST(NetText, Hex2Bin) {
  qrv_test::ScopedCapture capture;
  uint8_t out[8] = {};
  // The pair "0a" gives one byte. The odd "F" is not written, only reported in the log.
  EXPECT_EQ(Utils::hex2bin("0aF", 3, out), 1u);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_TRUE(capture->contains("hex2bin remain 1 chars"));
  EXPECT_EQ(Utils::hex2binText("DEadbe01", out), 4u);
  EXPECT_EQ(out[0], 0xDE);
  EXPECT_EQ(out[1], 0xAD);
  EXPECT_EQ(out[2], 0xBE);
  EXPECT_EQ(out[3], 0x01);
}

TEST(NetText, IPv4Text) {
  // Missing parts count as 0, and reading stops at the colon of a port.
  const std::pair<const char*, uint32_t> cases[] = {
      {"1.2.3.4", 0x01020304}, {"1.2.3", 0x01020300}, {"", 0},
      {"255.255.255.255", 0xFFFFFFFF}, {"10.0.0.1:80", 0x0A000001}};
  for (auto [text, address] : cases) {
    EXPECT_EQ(Utils::str2ip(text), address) << text;
  }
  // The length 7 covers "192.168", so the other two parts stay 0.
  EXPECT_EQ(Utils::str2ipSlice("192.168.1.1", 7), 0xC0A80000u);  // "192.168" only
  char buf[16];
  EXPECT_STREQ(Utils::ip2str(buf, sizeof buf, 0xC0A80001), "192.168.0.1");
}

TEST(NetText, IPv6Text) {
  struct Case {
    uint16_t groups[8];
    const char* text;
  };
  // The longest run of zero groups becomes "::". A single zero is written out, and a run that
  // reaches the end gets a final 0, as in "1::0".
  const Case cases[] = {
      {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::0"},
      {{1, 0, 1, 0, 1, 0, 1, 0}, "1:0:1:0:1:0:1:0"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::0"},
      {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},  // the longer run wins
      {{1, 0, 0, 2, 0, 0, 3, 4}, "1::2:0:0:3:4"},  // equal runs: the first wins
      {{0xffff, 0xabcd, 0x12, 0, 0, 0, 0, 0}, "ffff:abcd:12::0"},
  };
  for (const Case& c : cases) {
    uint8_t bytes[16];
    for (int i = 0; i < 8; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(c.groups[i] >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(c.groups[i]);
    }
    char buf[Utils::kIp6StrSize];
    testing::internal::CaptureStdout();
    EXPECT_STREQ(Utils::ip6str(buf, bytes), c.text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing on standard output
  }
}

TEST(NetText, AppendPath) {
  struct Case {
    const char* base;
    const char* segment;
    const char* expected;
  };
  // Exactly one slash joins the two. An empty segment changes nothing, but an empty base still
  // gets the slash.
  const Case cases[] = {
      {"a", "", "a"},     {"a/", "b", "a/b"},    {"a/", "/b", "a/b"},
      {"a", "/b", "a/b"}, {"a", "b", "a/b"},     {"", "b", "/b"},
  };
  for (const Case& c : cases) {
    std::string path = c.base;
    Utils::appendPath(path, c.segment);
    EXPECT_EQ(path, c.expected) << c.base << " + " << c.segment;
  }
}
