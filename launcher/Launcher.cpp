#include "Launcher.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

extern char** environ;

namespace Launcher {

std::string programDirectory() {
  // readlink does not say whether it truncated, so grow until the answer fits.
  std::vector<char> buffer(1024);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      // Only '/' separates: a backslash is an ordinary character in a name.
      size_t slash = path.rfind('/');
      if (slash == std::string::npos) {
        errno = ENOENT;
        return {};
      }
      path.erase(slash);
      // The launcher in the root folder: keep "/" rather than answer empty.
      return path.empty() ? std::string("/") : path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string joinArguments(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

namespace {

int reportResult(int error) {
  if (error != 0)
    std::printf("GLE=%d\n", error);
  else
    std::printf("OK\n");
  std::fflush(stdout);
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = programDirectory();
  // Without our own folder there is no safe client path: a guess such as
  // "/Quorvane" or the working folder could start some other program.
  if (directory.empty()) {
    int error = errno != 0 ? errno : ENOENT;
    std::printf("Executing: %s with: {%s}\n", kClientProgram,
                joinArguments(argc, argv).c_str());
    return reportResult(error);
  }
  std::string target = directory;
  if (target.back() != '/') target += '/';
  target += kClientProgram;

  std::printf("Executing: %s with: {%s}\n", target.c_str(),
              joinArguments(argc, argv).c_str());
  // The client inherits standard output; flush so our line comes first.
  std::fflush(stdout);

  // Each argument is handed over as its own argv entry, so blanks and quotes
  // inside an argument reach the client unchanged.
  std::vector<char*> clientArgv;
  clientArgv.reserve(static_cast<size_t>(argc) + 1);
  clientArgv.push_back(target.data());
  for (int i = 1; i < argc; ++i) clientArgv.push_back(argv[i]);
  clientArgv.push_back(nullptr);

  // posix_spawn reports a failed exec (missing file, no execute permission)
  // as its result. The child is not waited for: once we exit it is adopted.
  pid_t child = 0;
  int error = ::posix_spawn(&child, target.c_str(), nullptr, nullptr,
                            clientArgv.data(), environ);
  return reportResult(error);
}

}  // namespace Launcher
