// What the processor reports through CPUID, read once per process by a static
// initialiser and only read afterwards (no lock). The SDK start logs the
// processor from it, analytics sends it, and the virtual-background check
// reads its vendor and AVX bit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CpuInfo {
 public:
  struct Leaf {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  };
  // Answers one leaf (subleaf 0).
  using Query = std::function<Leaf(uint32_t leaf)>;

  // Reads the processor this runs on (all zero where there is no CPUID).
  CpuInfo();
  // Reads through `query`; tests describe a processor with it.
  explicit CpuInfo(const Query& query);

  // The process-wide record, filled before main.
  static const CpuInfo& get();

  bool hasAvx() const { return (leaf1Ecx & (1u << 28)) != 0; }

  uint32_t maxLeaf = 0;
  uint32_t maxExtendedLeaf = 0;
  std::string vendor;  // 12 characters: leaf 0 EBX, EDX, ECX
  std::string brand;   // leaves 0x80000002..4 up to the first zero; empty when absent
  bool isIntel = false;
  bool isAMD = false;
  uint32_t leaf1Ecx = 0, leaf1Edx = 0;
  uint32_t leaf7Ebx = 0, leaf7Ecx = 0;
  uint32_t ext1Ecx = 0, ext1Edx = 0;
  std::vector<Leaf> leaves;          // 0..maxLeaf
  std::vector<Leaf> extendedLeaves;  // 0x80000000..maxExtendedLeaf
};
