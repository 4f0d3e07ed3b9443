#include "common/Random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

TEST(Random, Random32KeepsBits15And31Clear) {
  auto& g = Utils::RandomGenerator::forThread();
  uint32_t seen = 0;
  for (int i = 0; i < 2000; ++i) {
    uint32_t v = g.random32();
    EXPECT_EQ(v & 0x80008000u, 0u);
    seen |= v;
  }
  EXPECT_EQ(seen, 0x7FFF7FFFu);
}

TEST(Random, TextUsesTheAlphabet) {
  std::string out = "id:";
  Utils::RandomGenerator::forThread().randomText(out, 40);
  ASSERT_EQ(out.size(), 43u);
  for (char c : out.substr(3)) EXPECT_NE(std::string(Utils::idAlphabet).find(c), std::string::npos);
  EXPECT_EQ(std::string(Utils::idAlphabet).size(), 62u);
  std::string ab;
  Utils::RandomGenerator::forThread().randomText(ab, 50, "ab", 2);
  EXPECT_EQ(ab.find_first_not_of("ab"), std::string::npos);
}

TEST(Random, EachThreadHasItsOwnStateApartFromTheCLibrary) {
  // Reseeding the C library's generator must not touch ours, and a thread's
  // sequence does not depend on another thread drawing.
  Utils::RandomGenerator a;
  Utils::RandomGenerator copy = a;
  std::srand(1);
  std::vector<uint32_t> first, second;
  for (int i = 0; i < 10; ++i) first.push_back(a.random32());
  std::thread([] {
    for (int i = 0; i < 1000; ++i) Utils::RandomGenerator::forThread().random32();
  }).join();
  std::srand(1);
  for (int i = 0; i < 10; ++i) second.push_back(copy.random32());
  EXPECT_EQ(first, second);

  const Utils::RandomGenerator* mine = &Utils::RandomGenerator::forThread();
  const Utils::RandomGenerator* other = nullptr;
  std::thread([&] { other = &Utils::RandomGenerator::forThread(); }).join();
  EXPECT_NE(mine, other);
}

TEST(Random, FillBytes) {
  uint8_t buf[256] = {};
  Utils::fillRandomBytes(buf, sizeof buf);
  std::set<uint8_t> distinct(buf, buf + sizeof buf);
  EXPECT_GT(distinct.size(), 64u);
}
