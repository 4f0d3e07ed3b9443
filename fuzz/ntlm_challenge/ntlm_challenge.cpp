// The NTLM challenge (TYPE2) message a server or proxy sends in its
// WWW-Authenticate or Proxy-Authenticate header, read the way the HTTP
// plug-in reads it: Base64 decoded, parsed, and answered with an
// authenticate (TYPE3) message.
//
// Input: the first byte's low bit allows legacy responses; the rest is the
// message, once as raw bytes and once as the header's Base64 text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "ncrypt/Base64.h"
#include "ncrypt/NTLMClient.h"
#include "support/QuietLog.h"

namespace fuzz_ntlm_challenge {

void answer(const uint8_t* data, size_t size, bool allowLegacy) {
  Auth::NTLMChallenge challenge;
  try {
    challenge = Auth::NTLMClient::parseChallenge(data, size);
  } catch (const Exception&) {
    return;
  }
  if (challenge.targetInfo.size() > size) {
    std::fprintf(stderr, "target information longer than the message\n");
    std::abort();
  }
  Auth::NTLMClient client("user", "password", "host");
  client.setAllowLegacyResponses(allowLegacy);
  const std::array<uint8_t, 8> clientChallenge{1, 2, 3, 4, 5, 6, 7, 8};
  try {
    (void)client.authenticateMessage(challenge, clientChallenge, 0x01D0000000000000ULL);
  } catch (const Exception&) {
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0)
    return 0;
  const bool allowLegacy = data[0] & 1;
  ++data, --size;
  answer(data, size, allowLegacy);

  const char* text = reinterpret_cast<const char*>(data);
  std::vector<uint8_t> decoded(NCrypt::Base64::decodedSize(size));
  try {
    decoded.resize(NCrypt::Base64::decode(text, size, decoded.data()));
  } catch (const Exception&) {
    return 0;
  }
  answer(decoded.data(), decoded.size(), allowLegacy);
  return 0;
}

}  // namespace fuzz_ntlm_challenge
