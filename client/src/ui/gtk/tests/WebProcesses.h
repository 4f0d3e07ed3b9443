// The WebKit page processes a program started, found through /proc (they
// run a few levels below it, under the sandbox's launcher).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace qrv_test {

// The text of /proc/<pid>/<file>, empty when the process is gone.
inline std::string procText(const std::string& pid, const char* file) {
  std::ifstream in("/proc/" + pid + "/" + file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The pids of the web processes below `root`.
inline std::vector<std::string> webProcessesOf(const std::string& root) {
  std::map<std::string, std::string> parent;
  std::vector<std::string> web;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string status = procText(pid, "status");
    const size_t pp = status.find("\nPPid:\t");
    if (pp == std::string::npos) continue;
    parent[pid] = status.substr(pp + 7, status.find('\n', pp + 1) - pp - 7);
    if (status.rfind("Name:\tWebKitWebProces", 0) == 0) web.push_back(pid);
  }
  std::vector<std::string> below;
  for (const std::string& pid : web) {
    std::string p = pid;
    for (int depth = 0; depth < 8 && p != root && parent.count(p); ++depth) p = parent[p];
    if (p == root) below.push_back(pid);
  }
  return below;
}

}  // namespace qrv_test
