// Starting a child process that ends with the test, however the test ends:
// an abort, a sanitizer's report, a fault or SIGKILL runs no destructor that
// would stop it. Before its program runs, the child asks for SIGTERM once its
// parent is gone (the parent is the thread that starts it: the tests start
// their programs from the main thread), and gives up when the parent went
// before it asked. Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace qrv_test {

// Starts program (looked up in PATH when it has no slash) with args as its
// arguments (args[0] its name) and exactly env. `prepare` runs in the child before the program, and may only make calls
// that are safe after a fork (open, dup2, close); false from it fails the
// start. The process id, or -1 when the program could not be started (as
// posix_spawn answers).
template <class Prepare>
pid_t spawnTied(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                Prepare prepare) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Closed by a successful exec; a failed start writes its errno first.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(status[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (prepare()) ::execvpe(program.c_str(), argv.data(), envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(status[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(status[1]);
  int error = 0;
  ssize_t n;
  while ((n = ::read(status[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (pid < 0) return -1;
  if (n > 0) {
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// The same for args[0], with the child's standard error in a file
// (truncated first); an empty path leaves it as it is.
inline pid_t spawnTied(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& errors = {}) {
  if (args.empty()) return -1;
  return spawnTied(args[0], args, env, [&] {
    if (errors.empty()) return true;
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || ::dup2(file, STDERR_FILENO) < 0) return false;
    if (file > STDERR_FILENO) ::close(file);
    return true;
  });
}

// This process's environment, to hand a child unchanged.
inline std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace qrv_test
