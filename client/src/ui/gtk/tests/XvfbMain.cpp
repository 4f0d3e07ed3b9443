// Tests that need a display: without one, the test binary runs itself again
// under xvfb-run (listing tests needs no display). Memory that GTK, WebKit and
// their libraries keep for the life of the process is not ours to report.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libsoup-3.0.so\n"
         "leak:libX11.so\n"
         "leak:libatk\n"
         "leak:libgdk_pixbuf\n"
         "leak:libepoxy\n"
         "leak:libdbus-1.so\n";
}

// Those blocks are matched by library alone, so the leak check at exit needs
// no symbolizer, whose start (reading and sorting the symbols and line
// tables of the program and its libraries) cost a third of a second at each
// exit. Sanitizer reports name frames by module and offset then
// (`addr2line -Cfie <program> <offset>...` names them).
extern "C" const char* __lsan_default_options() { return "symbolize=0"; }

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
