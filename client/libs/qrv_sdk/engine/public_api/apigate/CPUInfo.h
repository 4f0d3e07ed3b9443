// The processor's identification, read once from cpuid during static
// initialisation. The SDK start names the processor from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CPUInfo {
 public:
  struct Leaf {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  };

  CPUInfo();

  // The process-wide record, filled before main.
  static const CPUInfo& get();

  uint32_t maxStandardLeaf = 0;
  uint32_t maxExtendedLeaf = 0;
  std::vector<Leaf> standardLeaves;
  std::vector<Leaf> extendedLeaves;
  std::string vendor;  // 12 characters: leaf 0 EBX, EDX, ECX
  bool isIntel = false;
  bool isAMD = false;
  uint32_t features1Ecx = 0, features1Edx = 0;
  uint32_t features7Ebx = 0, features7Ecx = 0;
  uint32_t extFeaturesEcx = 0, extFeaturesEdx = 0;
  std::string brand;  // empty when the processor names none
};
