// The far side's SDES key lines as the SDP answer hands them over: every
// line is read, the set is written back and read again, and negotiated
// against a local set.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/QuietLog.h"
#include "voip/src/CryptoSuites.h"
#include "voip/vie/VoIPException.h"

namespace fuzz_sdes_crypto {

std::vector<std::string> splitLines(const std::string& text, const char* dropPrefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (dropPrefix && line.rfind(dropPrefix, 0) == 0) line.erase(0, 2);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const gn::CryptoSuites remote(splitLines(text, nullptr));
  for (const auto& e : remote.entries())
    if (e.suite < 1 || e.suite > 4) {
      std::fprintf(stderr, "suite %d read\n", e.suite);
      std::abort();
    }
  // Written back, every entry gives one line again; key entries read back
  // equal (certificate entries are only ever read, their text differs).
  const gn::CryptoSuites again(splitLines(remote.toSDP(), "a="));
  if (again.entries().size() != remote.entries().size()) {
    std::fprintf(stderr, "%zu entries read back as %zu\n", remote.entries().size(), again.entries().size());
    std::abort();
  }
  for (size_t i = 0; i < remote.entries().size(); ++i)
    if (remote.entries()[i].suite <= 2 && !(remote.entries()[i] == again.entries()[i])) {
      std::fprintf(stderr, "entry %zu changed\n", i);
      std::abort();
    }
  const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";
  gn::CryptoSuites local(std::vector<std::string>{"crypto:2 AES_CM_128_HMAC_SHA1_80 inline:" + key,
                                                  "crypto:3 AES_CM_128_HMAC_SHA1_32 inline:" + key});
  try {
    local.negotiate(remote);
  } catch (const gn::VoIPException&) {
  }
  return 0;
}

}  // namespace fuzz_sdes_crypto
