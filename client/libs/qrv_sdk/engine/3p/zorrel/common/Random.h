// Random texts and bytes for ids and nonces that need no cryptographic
// strength. Every thread has its own generator state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/StrRef.h"

namespace Utils {

// "0qw1ert2yuio3pasdf4ghjk5lzxcv6bnm7QWERTYU8IOPA9SDFGHJKLMNBVCXZ".
extern const char idAlphabet[];
extern const StrRef idAlphabetRef;

// A 15-bit linear congruential generator (as the classic C library rand()),
// seeded with the start offset in ms XOR the wall-clock start seconds XOR the
// object's address. Not shared between threads.
class RandomGenerator {
 public:
  RandomGenerator();
  // rand() XOR (rand() << 16): bits 15 and 31 are always 0.
  uint32_t random32();
  void randomText(std::string& out, size_t count, const char* alphabet = idAlphabet,
                  size_t alphabetLength = 62);
  // The calling thread's generator.
  static RandomGenerator& forThread();

 private:
  int rand15();
  uint32_t m_state;
};

// Each byte is the low 8 bits of one random32() of the thread's generator.
void fillRandomBytes(void* buffer, size_t count);

}  // namespace Utils
