// verprobe: the installer's plug-in that tells whether this system is new
// enough for the client. The client needs getrandom(), so Linux 3.17.
#include "KernelVersion.h"
#include "PluginStack.h"

#include <sys/utsname.h>

#ifndef QRV_VERPROBE_MIN_MAJOR
#define QRV_VERPROBE_MIN_MAJOR 3
#endif
#ifndef QRV_VERPROBE_MIN_MINOR
#define QRV_VERPROBE_MIN_MINOR 17
#endif

namespace {

// Remembered from the latest call, as the installer's plug-in interface
// expects. Unsynchronised: the installer calls its plug-ins from one thread.
// The variables block is kept but never read.
int g_stringSize = 0;
Installer::StackNode** g_stackTop = nullptr;
char16_t* g_variables = nullptr;

bool systemIsCompatible() {
  struct utsname name {};
  if (::uname(&name) != 0) return false;
  return Installer::kernelReleaseAtLeast(name.release, QRV_VERPROBE_MIN_MAJOR,
                                         QRV_VERPROBE_MIN_MINOR);
}

}  // namespace

// Pushes "1" when the system is new enough, otherwise "0". Nothing is pushed
// without a stack or when memory runs out; the installer then pops nothing.
extern "C" __attribute__((visibility("default"))) void IsWindowsVersionCompatible(
    void* /*parentWindow*/, int stringSize, char16_t* variables,
    Installer::StackNode** stackTop, void* /*extra*/) noexcept {
  g_stringSize = stringSize;
  g_stackTop = stackTop;
  g_variables = variables;

  const char16_t answer[] = {systemIsCompatible() ? u'1' : u'0', u'\0'};
  Installer::pushString(g_stackTop, g_stringSize, answer);
}
