#include "bgsep/common/CpuInfo.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QRV_HAVE_CPUID 1
#endif

namespace {

constexpr uint32_t kExtended = 0x80000000u;
// Leaf tables are sized from the processor's answer: more than this many
// leaves is a bogus answer, not a processor.
constexpr uint32_t kMaxLeaves = 0x100;

CpuInfo::Leaf hardware(uint32_t leaf) {
  CpuInfo::Leaf r;
#ifdef QRV_HAVE_CPUID
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
#endif
  return r;
}

}  // namespace

CpuInfo::CpuInfo() : CpuInfo(Query(hardware)) {}

CpuInfo::CpuInfo(const Query& query) {
  const Leaf first = query(0);
  maxLeaf = first.eax;
  if (maxLeaf < kMaxLeaves)
    for (uint32_t i = 0; i <= maxLeaf; ++i) leaves.push_back(i == 0 ? first : query(i));
  char name[12];
  std::memcpy(name, &first.ebx, 4);
  std::memcpy(name + 4, &first.edx, 4);
  std::memcpy(name + 8, &first.ecx, 4);
  vendor.assign(name, 12);
  isIntel = vendor == "GenuineIntel";
  isAMD = vendor == "AuthenticAMD";
  if (maxLeaf > 0 && leaves.size() > 1) {
    leaf1Ecx = leaves[1].ecx;
    leaf1Edx = leaves[1].edx;
  }
  if (maxLeaf > 6 && leaves.size() > 7) {
    leaf7Ebx = leaves[7].ebx;
    leaf7Ecx = leaves[7].ecx;
  }
  const Leaf top = query(kExtended);
  maxExtendedLeaf = top.eax;
  if (maxExtendedLeaf >= kExtended && maxExtendedLeaf - kExtended < kMaxLeaves)
    for (uint32_t i = kExtended; i <= maxExtendedLeaf; ++i) extendedLeaves.push_back(i == kExtended ? top : query(i));
  if (maxExtendedLeaf > kExtended && extendedLeaves.size() > 1) {
    ext1Ecx = extendedLeaves[1].ecx;
    ext1Edx = extendedLeaves[1].edx;
  }
  if (maxExtendedLeaf > kExtended + 3 && extendedLeaves.size() > 4) {
    char text[49] = {};
    for (size_t i = 0; i < 3; ++i) std::memcpy(text + 16 * i, &extendedLeaves[2 + i], 16);
    brand = text;  // up to the first zero byte
  }
}

// Made on first use, so that a reader in another file's static initialiser
// finds it filled; the object below makes that use happen before main.
const CpuInfo& CpuInfo::get() {
  static const CpuInfo info;
  return info;
}

namespace {
[[maybe_unused]] const CpuInfo& g_filledAtStart = CpuInfo::get();
}  // namespace
