#include "platform/virtualbackground/Restrictions.h"

#include <cstring>

#include "common/Logger.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace VirtualBackground::Platform {

const ProcessorInfo& ProcessorInfo::current() {
  static const ProcessorInfo info = [] {
    ProcessorInfo p;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
      char vendor[13] = {};
      std::memcpy(vendor, &b, 4);
      std::memcpy(vendor + 4, &d, 4);
      std::memcpy(vendor + 8, &c, 4);
      p.vendor = vendor;
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) p.leaf1Ecx = c;
    if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000004) {
      char brand[49] = {};
      for (unsigned leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002 + leaf, &a, &b, &c, &d);
        unsigned regs[4] = {a, b, c, d};
        std::memcpy(brand + leaf * 16, regs, 16);
      }
      p.brand = brand;
    }
#endif
    return p;
  }();
  return info;
}

bool RestrictionsWin::isSupported() { return wide_ && checkProcessor(); }

bool RestrictionsWin::checkProcessor() const {
  if (info_.vendor != "GenuineIntel" && info_.vendor != "AuthenticAMD") {
    LOG_WRN("[effects] not supported cpu vendor %s", info_.vendor.c_str());
    return false;
  }
  if (info_.vendor.find("GenuineIntel") != std::string::npos && info_.brand.find("VirtualApple") != std::string::npos)
    return true;
  if (info_.hasAvx()) return true;
  LOG_WRN("[effects] no support for AVX cpu instructions");
  return false;
}

}  // namespace VirtualBackground::Platform
