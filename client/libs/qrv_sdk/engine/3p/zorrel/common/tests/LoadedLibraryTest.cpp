// Opening a library by its soname and looking up its functions, all or
// nothing.
#include "common/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace loaded_library_test {

TEST(LoadedLibrary, FillsEverySlotOrNone) {
  using Version = const char* (*)();
  Version version = nullptr;
  void* crc = nullptr;
  EXPECT_EQ(Utils::openLibrary("libz.so.1", {{"zlibVersion", reinterpret_cast<void**>(&version)}, {"crc32", &crc}}),
            "");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_NE(crc, nullptr);

  // The first missing function is named; the slots found before it are
  // cleared again.
  version = nullptr;
  crc = nullptr;
  void* absent = nullptr;
  EXPECT_EQ(Utils::openLibrary("libz.so.1", {{"zlibVersion", reinterpret_cast<void**>(&version)},
                                             {"qrv_no_such_function", &absent}, {"crc32", &crc}}),
            "libz.so.1 has no qrv_no_such_function");
  EXPECT_EQ(version, nullptr);
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(crc, nullptr);

  void* any = nullptr;
  const std::string missing = Utils::openLibrary("libqrv-no-such-library.so.7", {{"f", &any}});
  EXPECT_NE(missing.find("libqrv-no-such-library.so.7"), std::string::npos) << missing;
  EXPECT_EQ(any, nullptr);
}

}  // namespace loaded_library_test
