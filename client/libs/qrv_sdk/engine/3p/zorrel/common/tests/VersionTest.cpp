/*
 * Covers small shared building blocks: version parsing, the list of library versions, exception
 * texts and names, reference counting and the uptime clock. The tests are independent of each
 * other. The reference counting test watches deletion from outside, through a counter that the
 * counted object increments in its destructor.
 */
#include "common/Version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <stdexcept>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/RefObj.h"

TEST(Version, ParsesTextAndPackedValues) {
  // Blanks and a sign may precede a number, and leftovers after the third one are ignored, be it a
  // letter or a dot. A fourth number is an error, as the next table shows.
  const std::pair<const char*, Utils::Version> good[] = {
      {"1.2.3", {1, 2, 3}}, {"1.2.3x", {1, 2, 3}}, {"1.2.3.", {1, 2, 3}}, {" 4.-5.+6", {4, -5, 6}}};
  for (const auto& [text, v] : good) EXPECT_EQ(Utils::Version(std::string(text)), v) << text;
  // The two messages differ by cause: an empty part before a dot is malformed, while too few or
  // too many numbers, none included, is a wrong format.
  const std::pair<const char*, const char*> bad[] = {
      {"1..3", "Version string is malformed"}, {".1.2", "Version string is malformed"},
      {"1.2", "Wrong format of version string"}, {"1.2.3.4", "Wrong format of version string"},
      {"", "Wrong format of version string"}};
  for (const auto& [text, error] : bad) {
    try {
      Utils::Version v{std::string(text)};
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), error) << text;
    }
  }
  // The packed form holds the first number in the top byte, the second in the next one and the
  // third in the low bits.
  EXPECT_EQ(Utils::Version(0x01020003u), Utils::Version(1, 2, 3));
  EXPECT_TRUE(Utils::Version(1, 2, 3) != Utils::Version(1, 2, 4));
}

TEST(AppVersion, FirstRegistrationOfALibraryStays) {
  Utils::AppVersion app("Quorvane", 1, 0, 0);
  Utils::registerLibCommonVersion(app);
  // "Lib common" is already registered as 1.50.0, so this call must neither overwrite it nor add a
  // second entry.
  app.setLibraryVersion("Lib common", Utils::Version(9, 9, 9));
  app.setLibraryVersion("Lib dp", Utils::Version(0, 99, 102));
  ASSERT_EQ(app.libraries().size(), 2u);
  EXPECT_EQ(app.libraries()[0].first, "Lib common");
  EXPECT_EQ(app.libraries()[0].second, Utils::Version(1, 50, 0));
  EXPECT_EQ(app.libraries()[1].first, "Lib dp");
}

TEST(Exception, CarriesFormattedTextAndClassName) {
  try {
    Exception::raisef("Requested vector element %u but size is %u", 1u, 1u);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Requested vector element 1 but size is 1");
    EXPECT_STREQ(e.name(), "Exception");
    std::ostringstream out;
    // The text has 40 characters, so a width of 44 puts four spaces in front: printing has to
    // honour the stream's width.
    out.width(44);
    out << static_cast<const Printable&>(e);
    EXPECT_EQ(out.str(), "    Requested vector element 1 but size is 1");
  }
  try {
    throw MemoryException(10, 20);
  } catch (const Exception& e) {  // an Exception handler takes it too
    EXPECT_STREQ(e.name(), "MemoryException");
    EXPECT_STREQ(e.what(), "Cannot reallocate memmory from 10 to 20 bytes)");
  }
  EXPECT_STREQ(MemoryException(7).what(), "Cannot allocate memmory (7 bytes)");
}

namespace version_test {
struct Counted : RefObj {
  explicit Counted(int& deaths) : deaths(deaths) {}
  ~Counted() override { ++deaths; }
  // A reference to the test's own counter, which must outlive the last Ptr.
  int& deaths;
};

TEST(RefObj, LastReferenceDeletesOnce) {
  int deaths = 0;
  // adopt takes over the reference the new object is born with. If it added one, the count after
  // the copy below would be 3 and the object would never be deleted.
  RefObj::Ptr a = RefObj::Ptr::adopt(new Counted(deaths));
  RefObj::Ptr b = a;
  EXPECT_EQ(a.get()->refCount(), 2);
  a.reset();
  EXPECT_EQ(deaths, 0);
  b.reset();
  EXPECT_EQ(deaths, 1);
  b.reset();  // already empty
  EXPECT_EQ(deaths, 1);
}

TEST(Clock, UptimeIsMonotonicMilliseconds) {
  const int64_t ms = Utils::getUptimeMs();
  const int64_t ns = Utils::getUptimeNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Only a lower bound is checked, because a busy machine may sleep longer than asked.
  EXPECT_GE(Utils::getUptimeMs() - ms, 30);
  EXPECT_GE(Utils::getUptimeNs() - ns, 30000000);
  // The older name reads the same millisecond clock, not seconds.
  const int64_t before = Utils::getUptimeMs();
  const int64_t older = Utils::getUptimeSec();
  const int64_t after = Utils::getUptimeMs();
  EXPECT_GE(older, before);
  EXPECT_LE(older, after);
}

}  // namespace version_test
