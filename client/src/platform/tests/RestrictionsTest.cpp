/*
 * Runs RestrictionsWin over a table of invented processors and process widths and compares both
 * the verdict and the warning of each. A second test reads the real processor's record and checks
 * that it is filled and shared.
 */
#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "platform/virtualbackground/Restrictions.h"

using VirtualBackground::Platform::ProcessorInfo;
using VirtualBackground::Platform::RestrictionsWin;

TEST(EffectsRestrictions, OnlyA64BitProcessOnASupportedProcessorPasses) {
  // The bit that hasAvx() tests. The row with kAvx | 1 shows that other bits do not disturb it.
  constexpr uint32_t kAvx = 1u << 28;
  struct Case {
    const char* name;
    ProcessorInfo info;
    bool wide;
    bool supported;
    const char* line;  // the WRN line expected, or null for none
  } cases[] = {
      {"AMD with AVX", {"AuthenticAMD", "AMD Ryzen 7", kAvx}, true, true, nullptr},
      {"Intel with AVX", {"GenuineIntel", "Intel(R) Core(TM) i7", kAvx | 1}, true, true, nullptr},
      {"Intel without AVX", {"GenuineIntel", "Intel(R) Pentium", 0}, true, false,
       "[effects] no support for AVX cpu instructions"},
      {"emulated Intel without AVX", {"GenuineIntel", "VirtualApple @ 2.50GHz", 0}, true, true, nullptr},
      {"other vendor", {"CentaurHauls", "VIA", kAvx}, true, false, "[effects] not supported cpu vendor CentaurHauls"},
      {"AMD presented as VirtualApple still needs AVX", {"AuthenticAMD", "VirtualApple", 0}, true, false,
       "[effects] no support for AVX cpu instructions"},
      {"32-bit process", {"GenuineIntel", "Intel", kAvx}, false, false, nullptr},
      {"32-bit process, other vendor: the processor is not looked at", {"Other", "", 0}, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so a warning from one row cannot satisfy the next.
    qrv_test::ScopedCapture log(Log::WRN);
    RestrictionsWin restrictions(c.info, c.wide);
    EXPECT_EQ(restrictions.check(), c.supported);
    if (c.line) {
      EXPECT_TRUE(log->contains(c.line));
    } else {
      // Holds for the refused 32-bit rows too: they fail before the processor is examined, so
      // nothing is logged.
      EXPECT_TRUE(log->messages().empty());
    }
  }
}

TEST(EffectsRestrictions, ThisMachinesProcessorIsRead) {
  const ProcessorInfo& info = ProcessorInfo::current();
#if defined(__x86_64__)
  // CPUID gives the vendor in three registers of four bytes each, hence 12 characters.
  EXPECT_EQ(info.vendor.size(), 12u);
  EXPECT_NE(info.leaf1Ecx, 0u);
#endif
  // Comparing addresses shows that both calls return the same object, not equal copies.
  EXPECT_EQ(&info, &ProcessorInfo::current());
}
