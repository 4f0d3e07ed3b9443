// Tests that need a display: without one, the test binary runs itself again
// under xvfb-run (listing tests needs no display). Every program the tests
// start on that display finds the session bus of the test program's own:
// with none, D-Bus would start one tied to the display (where dbus-x11 is
// installed, as on a desktop), in the runtime folder of whichever program
// asked first, and hand it to every later program on the display after that
// folder had gone. Memory that GTK, WebKit and their libraries keep for the
// life of the process is not ours to report.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qrv_test/SessionBus.h"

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
    // The server's number, from this process's id onwards past those in use:
    // xvfb-run's own search (-a) starts at the same number for every test
    // started at once, and two that found it free at the same moment shared
    // one server, the second with a key the server did not know.
    int number = 100 + static_cast<int>(::getpid() % 20000);
    struct stat taken {};
    while (::stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &taken) == 0 ||
           ::stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &taken) == 0)
      ++number;
    std::string server = std::to_string(number);
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-n"), server.data(),
                               const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  qrv_test::SessionBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  return RUN_ALL_TESTS();
}
