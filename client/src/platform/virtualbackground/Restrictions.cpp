/*
 * Copies the processor's record once and judges it by vendor, then emulation, then AVX, logging a
 * warning for each refusal of a processor.
 */
#include "platform/virtualbackground/Restrictions.h"

#include "bgsep/common/CpuInfo.h"
#include "common/Logger.h"

namespace VirtualBackground::Platform {

const ProcessorInfo& ProcessorInfo::current() {
  // A view of the process-wide record: CPUID is read once per process.
  static const ProcessorInfo info = [] {
    const CpuInfo& cpu = CpuInfo::get();
    ProcessorInfo p;
    p.vendor = cpu.vendor;
    p.brand = cpu.brand;
    p.leaf1Ecx = cpu.leaf1Ecx;
    return p;
  }();
  return info;
}

// The width comes first: a 32-bit process is refused without a processor warning.
bool RestrictionsWin::isSupported() { return wide_ && checkProcessor(); }

bool RestrictionsWin::checkProcessor() const {
  if (info_.vendor != "GenuineIntel" && info_.vendor != "AuthenticAMD") {
    LOG_WRN("[effects] not supported cpu vendor %s", info_.vendor.c_str());
    return false;
  }
  // Must precede the AVX test, since this emulated processor passes even with the bit clear. An
  // AMD vendor with the same brand goes on to that test.
  if (info_.vendor.find("GenuineIntel") != std::string::npos && info_.brand.find("VirtualApple") != std::string::npos)
    return true;
  if (info_.hasAvx()) return true;
  LOG_WRN("[effects] no support for AVX cpu instructions");
  return false;
}

}  // namespace VirtualBackground::Platform
