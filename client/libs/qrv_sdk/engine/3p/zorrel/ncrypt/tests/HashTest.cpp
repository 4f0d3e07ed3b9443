#include "ncrypt/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "TestHex.h"
#include "ncrypt/HMAC.h"

namespace hash_test {
using namespace NCrypt;

std::unique_ptr<EVPHash> make(const std::string& name) {
  if (name == "MD4") return std::make_unique<MD4Hash>();
  if (name == "MD5") return std::make_unique<MD5Hash>();
  if (name == "SHA1") return std::make_unique<SHA1Hash>();
  return std::make_unique<SHA256Hash>();
}

std::string digest(EVPHash& h, const std::string& data) {
  h.update(data.data(), data.size());
  uint8_t out[32];
  h.getValue(out);
  return toHex(out, h.digestSize());
}

struct Vector {
  const char* hash;
  std::string input;
  const char* expected;
};

const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits80 = std::string("1234567890") + "1234567890" + "1234567890" +
                              "1234567890" + "1234567890" + "1234567890" + "1234567890" +
                              "1234567890";
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// RFC 1320, RFC 1321 and FIPS 180 examples.
const Vector kVectors[] = {
    {"MD4", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"MD4", "a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"MD4", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"MD4", "message digest", "d9130a8164549fe818874806e1c7014b"},
    {"MD4", "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"MD4", kAlnum, "043f8582f241db351ce627e153e7f0e4"},
    {"MD4", kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"MD5", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"MD5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"MD5", kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"MD5", kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
    {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA1", kTwoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"SHA1", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA256", kTwoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"SHA256", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Hash, PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(std::string(v.hash) + " of " + v.input.substr(0, 20));
    auto h = make(v.hash);
    EXPECT_EQ(digest(*h, v.input), v.expected);
  }
}

TEST(Hash, PiecewiseFeedAndResetGiveTheSameDigest) {
  for (const char* name : {"MD4", "MD5", "SHA1", "SHA256"}) {
    SCOPED_TRACE(name);
    auto whole = make(name);
    std::string expected = digest(*whole, kDigits80);

    auto h = make(name);
    h->update("garbage", 7);
    h->reset();
    for (size_t i = 0; i < kDigits80.size(); i += 7)
      h->update(kDigits80.data() + i, std::min<size_t>(7, kDigits80.size() - i));
    uint8_t out[32];
    h->getValue(out);
    EXPECT_EQ(toHex(out, h->digestSize()), expected);

    // The same object serves a second message after reset.
    h->reset();
    EXPECT_EQ(digest(*h, kDigits80), expected);
  }
}

// A digest whose algorithm cannot be had, as when the crypto library lacks it.
class UnavailableHash : public EVPHash {
 public:
  UnavailableHash() : EVPHash(0, 20) {}
};

TEST(Hash, FinalGivesTheSameDigestAgainWithoutReset) {
  const Vector vectors[] = {
      {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.hash);
    auto h = make(v.hash);
    h->update(v.input.data(), v.input.size());
    uint8_t first[32] = {}, second[32] = {};
    ASSERT_TRUE(h->final(first));
    ASSERT_TRUE(h->final(second));
    EXPECT_EQ(toHex(first, h->digestSize()), v.expected);
    EXPECT_EQ(toHex(second, h->digestSize()), v.expected);
    // After reset, a second message alone.
    h->reset();
    h->update(kTwoBlocks.data(), kTwoBlocks.size());
    ASSERT_TRUE(h->final(first));
    EXPECT_EQ(toHex(first, h->digestSize()), digest(*make(v.hash), kTwoBlocks));
  }
}

TEST(Hash, FinalOnAContextThatFailedLeavesTheBufferAlone) {
  UnavailableHash h;
  h.update("abc", 3);
  uint8_t out[20];
  std::memset(out, 0xA5, sizeof out);
  EXPECT_FALSE(h.final(out));
  for (uint8_t b : out) EXPECT_EQ(b, 0xA5);
  h.reset();
  EXPECT_FALSE(h.final(out));
}

struct HmacVector {
  const char* label;
  std::string key;
  std::string data;
  const char* expected;
};

std::string hmacSHA256(const std::string& key, const std::string& data) {
  SHA256Hash sha;
  NCrypt::HMAC hmac(sha, SHA256Hash::kDigestSize, SHA256Hash::kBlockSize);
  hmac.start(key.data(), key.size());
  hmac.update(data.data(), data.size());
  uint8_t out[32];
  hmac.finish(out);
  return toHex(out, sizeof out);
}

TEST(HMAC, RFC4231SHA256) {
  std::string key4;
  for (int i = 1; i <= 25; ++i)
    key4.push_back(static_cast<char>(i));
  const HmacVector vectors[] = {
      {"1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", key4, std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"6 key longer than a block", std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7 key and data longer than a block", std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.label);
    EXPECT_EQ(hmacSHA256(v.key, v.data), v.expected);
  }
}

TEST(HMAC, MD5AsNTLMUsesItAndRestart) {
  MD5Hash md5;
  NCrypt::HMAC hmac(md5, MD5Hash::kDigestSize, MD5Hash::kBlockSize);
  uint8_t out[16];
  // RFC 2104's first example; run twice to show start() begins afresh.
  for (int round = 0; round < 2; ++round) {
    hmac.start(std::string(16, '\x0b').data(), 16);
    hmac.update("Hi There", 8);
    hmac.finish(out);
    EXPECT_EQ(toHex(out, 16), "9294727a3638bb1c13f48ef8158bfc9d");
  }
}

}  // namespace hash_test
