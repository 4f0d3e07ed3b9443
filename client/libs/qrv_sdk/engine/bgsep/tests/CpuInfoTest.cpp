// The processor record over described processors, and the process-wide one
// against the views the SDK start and the virtual-background check read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "bgsep/common/CpuInfo.h"

namespace {

using Leaf = CpuInfo::Leaf;

Leaf text4(const char* s) {
  Leaf l;
  std::memcpy(&l.eax, s, 4);
  std::memcpy(&l.ebx, s + 4, 4);
  std::memcpy(&l.ecx, s + 8, 4);
  std::memcpy(&l.edx, s + 12, 4);
  return l;
}

// A processor of `maxLeaf` standard leaves whose leaf n answers n in every
// register but EAX, with the extended leaves `ext` (0x80000000 first).
CpuInfo described(const char* vendor, uint32_t maxLeaf, std::vector<Leaf> ext) {
  std::map<uint32_t, Leaf> table;
  Leaf l0;
  l0.eax = maxLeaf;
  std::memcpy(&l0.ebx, vendor, 4);
  std::memcpy(&l0.edx, vendor + 4, 4);
  std::memcpy(&l0.ecx, vendor + 8, 4);
  table[0] = l0;
  for (uint32_t i = 1; i <= std::min(maxLeaf, 16u); ++i) table[i] = Leaf{0, i, i, i};
  for (uint32_t i = 0; i < ext.size(); ++i) table[0x80000000u + i] = ext[i];
  return CpuInfo([table](uint32_t leaf) {
    auto it = table.find(leaf);
    return it == table.end() ? Leaf{} : it->second;
  });
}

TEST(CpuInfo, ReadsTheLeavesTheProcessorHasAndLeavesTheOthersZero) {
  const char brand[49] = "Quorvane Test Processor @ 3.00GHz";
  struct Case {
    const char* label;
    const char* vendor;
    uint32_t maxLeaf;
    std::vector<Leaf> ext;
    bool intel, amd;
    uint32_t leaf7, ext1;
    std::string brand;
  };
  const std::vector<Leaf> full = {Leaf{0x80000004u}, Leaf{0, 0, 0x21, 0x22}, text4(brand), text4(brand + 16),
                                  text4(brand + 32)};
  const Case cases[] = {
      {"intel, all leaves", "GenuineIntel", 7, full, true, false, 7, 0x21, brand},
      {"amd, leaf 7 missing", "AuthenticAMD", 6, full, false, true, 0, 0x21, brand},
      {"other, no brand", "SomeVendorXY", 1, {Leaf{0x80000001u}, Leaf{0, 0, 0x31, 0x32}}, false, false, 0, 0x31, ""},
      {"no extended leaves", "GenuineIntel", 0, {}, true, false, 0, 0, ""},
      {"bogus leaf count", "GenuineIntel", 0x7FFFFFFF, {Leaf{0xFFFFFFFFu}}, true, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CpuInfo info = described(c.vendor, c.maxLeaf, c.ext);
    EXPECT_EQ(info.vendor, c.vendor);
    EXPECT_EQ(info.isIntel, c.intel);
    EXPECT_EQ(info.isAMD, c.amd);
    EXPECT_EQ(info.maxLeaf, c.maxLeaf);
    EXPECT_EQ(info.leaves.size(), c.maxLeaf < 0x100 ? c.maxLeaf + 1 : 0u);
    EXPECT_EQ(info.leaf1Ecx, c.maxLeaf >= 1 && c.maxLeaf < 0x100 ? 1u : 0u);
    EXPECT_EQ(info.leaf7Ebx, c.leaf7);
    EXPECT_EQ(info.leaf7Ecx, c.leaf7);
    EXPECT_EQ(info.ext1Ecx, c.ext1);
    EXPECT_EQ(info.extendedLeaves.size(), c.ext.size() > 0 && c.ext[0].eax >= 0x80000000u &&
                                                  c.ext[0].eax < 0x80000100u
                                              ? c.ext.size()
                                              : 0u);
    EXPECT_EQ(info.brand, c.brand);
  }
}

TEST(CpuInfo, AvxIsBit28OfLeaf1Ecx) {
  CpuInfo info = described("GenuineIntel", 1, {});
  info.leaf1Ecx = 1u << 28;
  EXPECT_TRUE(info.hasAvx());
  info.leaf1Ecx = ~(1u << 28);
  EXPECT_FALSE(info.hasAvx());
}

}  // namespace
