// verprobe_host: stands in for the installer. Loads a version-check plug-in,
// calls its export with an empty stack and prints the answer it pushed.
//   verprobe_host <plug-in library>
#include "PluginHost.h"

#include <cstdio>
#include <exception>

namespace {

// The installer's usual string size.
constexpr int kStringSize = 1024;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <plug-in library>\n", argv[0]);
    return 2;
  }
  Installer::StackNode* top = nullptr;
  try {
    Installer::PluginHost host(argv[1]);
    host.call("IsWindowsVersionCompatible", kStringSize, &top);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "verprobe_host: %s\n", e.what());
    Installer::clearStack(&top);
    return 1;
  }
  std::optional<std::u16string> answer = Installer::popString(&top, kStringSize);
  Installer::clearStack(&top);
  if (!answer) {
    std::fprintf(stderr, "verprobe_host: the plug-in pushed nothing\n");
    return 1;
  }
  std::printf("%s\n", Installer::toUtf8(*answer).c_str());
  return 0;
}
