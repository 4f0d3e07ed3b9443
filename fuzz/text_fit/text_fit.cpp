// Fits arbitrary bytes into a notification's size: the result must be valid
// UTF-8 (fitting it again without a limit changes nothing) and within the
// size that n characters of at most 4 bytes and "..." can take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "application/TextFit.h"

namespace fuzz_text_fit {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t n = 7 + data[0] % 250;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string fitted = Application::copyTruncated(text, n);
  if (fitted.size() > 4 * n + 3) std::abort();
  if (Application::copyTruncated(fitted, fitted.size() + 7) != fitted) std::abort();
  return 0;
}

}  // namespace fuzz_text_fit
