// A deliberately faulty reader: it trusts a length byte in its input. The
// replay tests feed it inputs that do and do not trigger the fault, to prove
// that a crashing input in a corpus fails the test build.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  body.shrink_to_fit();
  // The fault: the declared length is not checked against what was read.
  size_t declared = data[0];
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < declared; ++i)
    sum = static_cast<uint8_t>(sum + body.data()[i]);
  return 0;
}
