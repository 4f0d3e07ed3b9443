/*
 * Converts between bytes and Base64 text through 24-bit groups of three bytes or four characters.
 * The caller provides the output buffer, which encodedSize and decodedSize tell how to size.
 * Decoding uses a table built at compile time from the encoding alphabet, which keeps the two
 * directions in step.
 */
#include "ncrypt/Base64.h"

#include "common/Exception.h"

namespace NCrypt {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for both alphabets, 0xFF for everything else.
struct DecodeTable {
  uint8_t v[256];
  constexpr DecodeTable() : v() {
    // 0xFF lies outside 0..63, so it can mark the characters of neither alphabet.
    for (auto& x : v)
      x = 0xFF;
    for (int i = 0; i < 64; ++i)
      v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    v[static_cast<uint8_t>('-')] = 62;
    v[static_cast<uint8_t>('_')] = 63;
  }
};
constexpr DecodeTable kDecode;

}  // namespace

size_t Base64::encode(const void* data, size_t count, char* out, bool pad) {
  const auto* in = static_cast<const uint8_t*>(data);
  char* o = out;
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    uint32_t g = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    *o++ = kAlphabet[g >> 18];
    *o++ = kAlphabet[(g >> 12) & 63];
    *o++ = kAlphabet[(g >> 6) & 63];
    *o++ = kAlphabet[g & 63];
  }
  size_t rest = count - i;
  if (rest) {
    // One byte gives two characters and two give three, with the missing low bits zero: "M" is 19
    // and 16, so "TQ", or "TQ==" with pad.
    uint32_t g = uint32_t(in[i]) << 16;
    if (rest == 2)
      g |= uint32_t(in[i + 1]) << 8;
    *o++ = kAlphabet[g >> 18];
    *o++ = kAlphabet[(g >> 12) & 63];
    if (rest == 2)
      *o++ = kAlphabet[(g >> 6) & 63];
    else if (pad)
      *o++ = '=';
    if (pad)
      *o++ = '=';
  }
  return static_cast<size_t>(o - out);
}

size_t Base64::decode(const char* text, size_t count, uint8_t* out) {
  while (count && text[count - 1] == '=')
    --count;
  uint8_t* o = out;
  uint32_t group = 0;
  size_t inGroup = 0;
  for (size_t i = 0; i < count; ++i) {
    // The cast keeps the index in 0..255 where char is signed.
    uint8_t v = kDecode.v[static_cast<uint8_t>(text[i])];
    if (v == 0xFF)
      Exception::raisef("BASE64 bad char 0x%02X at %zu", static_cast<uint8_t>(text[i]), i);
    group = (group << 6) | v;
    if (++inGroup == 4) {
      *o++ = static_cast<uint8_t>(group >> 16);
      *o++ = static_cast<uint8_t>(group >> 8);
      *o++ = static_cast<uint8_t>(group);
      group = 0;
      inGroup = 0;
    }
  }
  switch (inGroup) {
    // Six bits cannot make up a byte; raise throws, so control does not fall into the next case.
    case 1:
      Exception::raise("BASE64 sequence end unexpectedly");
    // Twelve bits hold one byte and four spare bits, which are dropped: "TQ" is 1232, and 1232 >>
    // 4 is 77, 'M'.
    case 2:
      *o++ = static_cast<uint8_t>(group >> 4);
      break;
    // Eighteen bits hold two bytes and two spare bits.
    case 3:
      *o++ = static_cast<uint8_t>(group >> 10);
      *o++ = static_cast<uint8_t>(group >> 2);
      break;
  }
  return static_cast<size_t>(o - out);
}

}  // namespace NCrypt
