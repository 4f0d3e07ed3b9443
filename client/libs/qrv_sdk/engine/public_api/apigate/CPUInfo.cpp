/*
 * Reads the processor's CPUID leaves into one constant record, which CPUInfo::get() returns by
 * reference. The constructor stores the standard leaves, then the extended ones, and takes vendor,
 * feature words and brand from them. Without x86 the reads are compiled out.
 */
#include "apigate/CPUInfo.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QRV_HAVE_CPUID 1
#endif

namespace {

CPUInfo::Leaf query(uint32_t leaf) {
  CPUInfo::Leaf r;
#ifdef QRV_HAVE_CPUID
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
#endif
  return r;
}

const CPUInfo g_cpuInfo;

}  // namespace

CPUInfo::CPUInfo() {
#ifdef QRV_HAVE_CPUID
  Leaf l0 = query(0);
  maxStandardLeaf = l0.eax;
  for (uint32_t i = 0; i <= maxStandardLeaf; ++i) standardLeaves.push_back(i == 0 ? l0 : query(i));
  // The vendor text comes in the order EBX, EDX, ECX, four bytes each and without a closing zero,
  // hence the explicit length 12.
  char name[12];
  std::memcpy(name, &l0.ebx, 4);
  std::memcpy(name + 4, &l0.edx, 4);
  std::memcpy(name + 8, &l0.ecx, 4);
  vendor.assign(name, 12);
  isIntel = vendor == "GenuineIntel";
  isAMD = vendor == "AuthenticAMD";
  if (maxStandardLeaf >= 1) {
    features1Ecx = standardLeaves[1].ecx;
    features1Edx = standardLeaves[1].edx;
  }
  if (maxStandardLeaf >= 7) {
    features7Ebx = standardLeaves[7].ebx;
    features7Ecx = standardLeaves[7].ecx;
  }
  maxExtendedLeaf = query(0x80000000u).eax;
  // Guard against a garbage answer before sizing the table from it.
  if (maxExtendedLeaf >= 0x80000000u && maxExtendedLeaf <= 0x800000FFu)
    for (uint32_t i = 0x80000000u; i <= maxExtendedLeaf; ++i) extendedLeaves.push_back(query(i));
  if (maxExtendedLeaf > 0x80000000u && extendedLeaves.size() > 1) {
    extFeaturesEcx = extendedLeaves[1].ecx;
    extFeaturesEdx = extendedLeaves[1].edx;
  }
  if (maxExtendedLeaf > 0x80000003u && extendedLeaves.size() > 4) {
    // Leaves 0x80000002 to 0x80000004 sit at indexes 2 to 4 and give 16 bytes each: 48 in all, and
    // the 49th stays zero to end the string.
    char text[49] = {};
    for (int i = 0; i < 3; ++i) std::memcpy(text + 16 * i, &extendedLeaves[2 + i], 16);
    brand = text;  // up to the first zero byte
  }
#endif
}

const CPUInfo& CPUInfo::get() { return g_cpuInfo; }
