/*
 * Checks the release comparison with a table of versions against 3.17 and a list of texts that
 * have no readable major.minor front.
 */
#include "KernelVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(KernelVersion, ComparesMajorThenMinorAsNumbers) {
  struct Case {
    const char* release;
    bool atLeast317;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", true},
      {"3.17", true},
      {"3.17.0", true},
      {"3.16.99-generic", false},
      {"3.2.0", false},   // 2 < 17 although "2" sorts after "17" as text
      {"3.100.1", true},  // likewise the other way round
      {"4.0.0", true},    // a higher major passes whatever its minor
      {"2.99", false},
      {"10.0-rc1", true},
      {"4.20.0-rc1+", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Installer::kernelReleaseAtLeast(c.release, 3, 17), c.atLeast317) << c.release;
}

TEST(KernelVersion, UnreadableReleaseIsNotEnough) {
  // A minimum of 0.0 accepts whatever parses, so each false comes from the parsing: a sign, a
  // missing dot or number, or a major too large for unsigned.
  for (const char* release : {"", "6", "6.", ".1", "v6.1", "-6.1", "six.one", "6-1",
                              "99999999999999999999.1"})
    EXPECT_FALSE(Installer::kernelReleaseAtLeast(release, 0, 0)) << release;
}

}  // namespace
