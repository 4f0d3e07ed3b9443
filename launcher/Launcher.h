// QuorvaneLauncher: starts the client program that sits in the launcher's own
// folder with the launcher's arguments, reports the start on standard output
// and ends at once, without waiting for the client. Single-threaded; keeps no
// state, files or settings.
#pragma once

#include <string>

namespace Launcher {

// The file name of the client program beside the launcher.
inline constexpr const char* kClientProgram = "Quorvane";

// The folder of the running executable (from /proc/self/exe, so a symbolic
// link or a start through PATH still finds the real folder), without a
// trailing separator. Empty when the path cannot be read; errno then tells why.
std::string programDirectory();

// The arguments from argv[1] on, joined with one blank and no quoting. Only
// for the console line: the client receives each argument on its own.
std::string joinArguments(int argc, char** argv);

// The entry point. Answers 0 when the client was started, otherwise the
// errno of the failed start.
int main(int argc, char** argv);

}  // namespace Launcher
