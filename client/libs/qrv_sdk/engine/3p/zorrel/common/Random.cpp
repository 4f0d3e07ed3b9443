#include "common/Random.h"

#include "common/Clock.h"

namespace Utils {

const char idAlphabet[] = "0qw1ert2yuio3pasdf4ghjk5lzxcv6bnm7QWERTYU8IOPA9SDFGHJKLMNBVCXZ";
const StrRef idAlphabetRef(idAlphabet, 62);

RandomGenerator::RandomGenerator()
    : m_state(static_cast<uint32_t>(startOffsetMs()) ^ static_cast<uint32_t>(startWallClockSec()) ^
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))) {}

int RandomGenerator::rand15() {
  m_state = m_state * 214013u + 2531011u;
  return static_cast<int>((m_state >> 16) & 0x7FFF);
}

uint32_t RandomGenerator::random32() {
  const uint32_t low = static_cast<uint32_t>(rand15());
  return low ^ (static_cast<uint32_t>(rand15()) << 16);
}

void RandomGenerator::randomText(std::string& out, size_t count, const char* alphabet,
                                 size_t alphabetLength) {
  out.reserve(out.size() + count);
  for (size_t i = 0; i < count; ++i) out.push_back(alphabet[random32() % alphabetLength]);
}

RandomGenerator& RandomGenerator::forThread() {
  thread_local RandomGenerator generator;
  return generator;
}

void fillRandomBytes(void* buffer, size_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  RandomGenerator& generator = RandomGenerator::forThread();
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(generator.random32());
}

}  // namespace Utils
