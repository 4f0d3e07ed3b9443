// Both Base64 decoders: the web services' (standard alphabet, boost-based)
// and the crypto library's (standard and URL-safe), which reads NTLM
// challenges and stored secrets. Whatever they accept must encode back to
// the same bytes, and the crypto decoder must stay inside its output bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/Base64.h"
#include "common/Exception.h"
#include "ncrypt/Base64.h"
#include "support/QuietLog.h"

namespace fuzz_base64 {

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: [%s]\n", what, text.c_str());
  std::abort();
}

void webDecoder(const std::string& text) {
  std::vector<uint8_t> bytes;
  try {
    bytes = Utils::base64DecodeBytes(text);
  } catch (const std::exception&) {
    return;
  }
  // The text form ends at the first zero byte.
  std::string asText;
  try {
    asText = Utils::base64Decode(text);
  } catch (const std::exception&) {
    fail("the text form refused what the byte form took", text);
  }
  const size_t zero = std::find(bytes.begin(), bytes.end(), 0) - bytes.begin();
  if (asText != std::string(bytes.begin(), bytes.begin() + zero))
    fail("the text form differs from the bytes", text);
}

void cryptoDecoder(const std::string& text) {
  // A guard byte past the documented bound catches a decoder that writes
  // beyond it even where the allocator would not.
  const size_t bound = NCrypt::Base64::decodedSize(text.size());
  std::vector<uint8_t> out(bound + 1, 0xA5);
  size_t n = 0;
  try {
    n = NCrypt::Base64::decode(text.data(), text.size(), out.data());
  } catch (const Exception&) {
    return;
  }
  if (n > bound || out[bound] != 0xA5)
    fail("the decoder wrote past its bound", text);

  // Encoding the result and decoding it again gives the same bytes.
  std::string encoded(NCrypt::Base64::encodedSize(n), '\0');
  encoded.resize(NCrypt::Base64::encode(out.data(), n, encoded.data(), true));
  std::vector<uint8_t> again(NCrypt::Base64::decodedSize(encoded.size()));
  size_t m = 0;
  try {
    m = NCrypt::Base64::decode(encoded.data(), encoded.size(), again.data());
  } catch (const Exception&) {
    fail("the encoder's output does not decode", encoded);
  }
  if (m != n || std::memcmp(again.data(), out.data(), n) != 0)
    fail("decode, encode, decode changed the bytes", text);
  // Unpadded output decodes the same.
  encoded.resize(NCrypt::Base64::encode(out.data(), n, encoded.data(), false));
  try {
    m = NCrypt::Base64::decode(encoded.data(), encoded.size(), again.data());
  } catch (const Exception&) {
    fail("unpadded output does not decode", encoded);
  }
  if (m != n || std::memcmp(again.data(), out.data(), n) != 0)
    fail("unpadded output decodes differently", text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  webDecoder(text);
  cryptoDecoder(text);
  return 0;
}

}  // namespace fuzz_base64
