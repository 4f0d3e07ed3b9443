// Tests that need a display: without one, the test binary runs itself again
// under xvfb-run (listing tests needs no display). Memory that GTK, WebKit and
// their libraries keep for the life of the process is not ours to report.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef QRV_LSAN_SUPPRESSIONS
// The blocks of cmake/lsan.supp are matched by library alone, so the leak
// check at exit needs no symbolizer, whose start (reading and sorting the
// symbols and line tables of the program and its libraries) cost a third of
// a second at each exit. Sanitizer reports name frames by module and offset
// then (`addr2line -Cfie <program> <offset>...` names them).
extern "C" const char* __lsan_default_options() { return "suppressions=" QRV_LSAN_SUPPRESSIONS ":symbolize=0"; }
#endif

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  const char* display = std::getenv("DISPLAY");
  if (!listing && (!display || !*display)) {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                               const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
