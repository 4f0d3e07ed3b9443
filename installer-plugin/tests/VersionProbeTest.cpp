// Loads the built plug-in the way the installer does and reads its answer.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using Installer::PluginHost;
using Installer::StackNode;

// dlsym needs this exact text; the plug-in exports it unmangled through extern "C" and with
// default visibility.
constexpr const char* kExport = "IsWindowsVersionCompatible";

// Frees whatever a test leaves on its stack.
struct Stack {
  StackNode* top = nullptr;
  // Also runs when a failed ASSERT returns early or an exception leaves the test.
  ~Stack() { Installer::clearStack(&top); }
};

struct HostRun {
  // The exit code, or -1 when the command did not exit normally.
  int status;
  std::string out;
};

HostRun runHost(const std::string& library) {
  // popen gives this line to a shell. The single quotes keep blanks in a path together, so the
  // paths themselves must not contain a single quote.
  std::string command = std::string("'") + QRV_VERPROBE_HOST_PATH + "' '" + library + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(VersionProbe, HostPrintsTheAnswer) {
  struct Case {
    const char* label;
    const char* library;
    const char* out;
  };
  // Both rows expect exit code 0: an answer of "0" is still a successful run of the host.
  const Case cases[] = {
      {"this machine is new enough", QRV_VERPROBE_PATH, "1\n"},
      {"least version above this machine", QRV_VERPROBE_MIN_ABOVE_PATH, "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostRun run = runHost(c.library);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(VersionProbe, PushesOnTopOfWhatTheStackHolds) {
  PluginHost host(QRV_VERPROBE_PATH);
  Stack stack;
  ASSERT_TRUE(Installer::pushString(&stack.top, 1024, u"below"));
  host.call(kExport, 1024, &stack.top);
  // Getting "1" before "below" shows that the plug-in linked its node above the existing one and
  // left that one intact.
  EXPECT_EQ(Installer::popString(&stack.top, 1024), u"1");
  EXPECT_EQ(Installer::popString(&stack.top, 1024), u"below");
  EXPECT_EQ(stack.top, nullptr);
}

TEST(VersionProbe, StringSizeOfOneGivesAnEmptyAnswer) {
  PluginHost host(QRV_VERPROBE_PATH);
  Stack stack;
  host.call(kExport, 1, &stack.top);
  // One unit holds just the zero, so the push succeeds with "1" cut away. The answer is an empty
  // string, not a missing one.
  EXPECT_EQ(Installer::popString(&stack.top, 1), u"");
  EXPECT_EQ(stack.top, nullptr);
}

TEST(VersionProbe, NoStackOrNoRoomPushesNothing) {
  PluginHost host(QRV_VERPROBE_PATH);
  host.call(kExport, 1024, nullptr);
  Stack stack;
  // Here there is a stack, but size 0 has no room even for the zero, so the push is refused.
  host.call(kExport, 0, &stack.top);
  EXPECT_EQ(stack.top, nullptr);
  // The values remembered from those calls do not spoil the next one.
  host.call(kExport, 1024, &stack.top);
  EXPECT_EQ(Installer::popString(&stack.top, 1024), u"1");
}

TEST(VersionProbe, HostReportsMissingLibraryAndExport) {
  EXPECT_THROW(PluginHost("/nonexistent/libverprobe.so"), std::runtime_error);
  PluginHost host(QRV_VERPROBE_PATH);
  Stack stack;
  EXPECT_THROW(host.call("NoSuchExport", 1024, &stack.top), std::runtime_error);
  // The lookup throws before any plug-in code runs, so the stack is untouched.
  EXPECT_EQ(stack.top, nullptr);
  HostRun run = runHost("/nonexistent/libverprobe.so");
  EXPECT_EQ(run.status, 1);
  // The host writes its reason to standard error, which popen does not capture, so the output
  // stays empty and the exit code carries the failure.
  EXPECT_EQ(run.out, "");
}

}  // namespace
