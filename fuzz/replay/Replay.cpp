// Replays inputs through a fuzz target's entry point, so that the test build
// (with its sanitizers) runs every corpus file the way the fuzzer would.
//
// Usage: <target> <file or folder>...
// or, in the program that holds every target (QRV_FUZZ_REPLAY_TABLE):
//        qrv_fuzz_replays <target name> <file or folder>... [-- <target name> <file or folder>...]...
// Folders are read recursively, files in name order. Any sanitizer report
// ends the process with a failure; a run that finds no input at all fails
// too, since an empty corpus tests nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifdef QRV_FUZZ_REPLAY_TABLE
#include <cstring>

#include "registry/AppRegistry.h"
#include "replay/Targets.h"
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional, as with libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
#endif

namespace {

namespace fs = std::filesystem;

bool collect(const fs::path& path, std::vector<fs::path>& files) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec))
        found.push_back(it->path());
    }
    if (ec) {
      std::fprintf(stderr, "replay: cannot read folder %s: %s\n", path.c_str(), ec.message().c_str());
      return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
  }
  if (fs::is_regular_file(path, ec)) {
    files.push_back(path);
    return true;
  }
  std::fprintf(stderr, "replay: no such file or folder: %s\n", path.c_str());
  return false;
}

// Runs every input of the folders and files named by argv[1..argc) through
// one target, after its initialisation (which sees argc and argv as its own
// program would).
int replay(int (*initialize)(int*, char***), int (*testOneInput)(const uint8_t*, size_t), int argc, char** argv) {
  if (initialize)
    initialize(&argc, &argv);
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (!collect(argv[i], files))
      return 2;
  }
  if (files.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot open %s\n", file.c_str());
      return 2;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Named before the run, so that a crash report follows the input's name.
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
    // A copy of exactly the input's size, so that reading past it is caught.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    testOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  }
  std::fprintf(stderr, "replay: %zu inputs passed\n", files.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef QRV_FUZZ_REPLAY_TABLE
  // One or more groups, "--" between them: a target's name, then its inputs.
  // A group of targets shares one process start, which in the sanitized
  // build costs more than replaying most corpora.
  if (argc < 2) {
    std::fprintf(stderr, "replay: no fuzz target named (none given)\n");
    return 2;
  }
  // The fuzz programs link no application, and the test build's shared
  // library holds one: without its maker here, a target whose records reach
  // the controller registry ends at the registry as its fuzz program would.
  Application::App::setMaker(nullptr);
  for (int first = 1; first < argc;) {
    int end = first;
    while (end < argc && std::strcmp(argv[end], "--") != 0)
      ++end;
    const Fuzz::ReplayTarget* target = Fuzz::kReplayTargets;
    while (target->name && (first == end || std::strcmp(target->name, argv[first]) != 0))
      ++target;
    if (!target->name) {
      std::fprintf(stderr, "replay: no fuzz target named %s\n", first == end ? "(none given)" : argv[first]);
      return 2;
    }
    std::fprintf(stderr, "replay: target %s\n", target->name);
    // The target sees its inputs as its own program would: the name is not one.
    std::vector<char*> own{argv[0]};
    own.insert(own.end(), argv + first + 1, argv + end);
    own.push_back(nullptr);
    if (int failed = replay(target->initialize, target->testOneInput, static_cast<int>(own.size()) - 1, own.data()))
      return failed;
    first = end + 1;
  }
  return 0;
#else
  return replay(LLVMFuzzerInitialize, LLVMFuzzerTestOneInput, argc, argv);
#endif
}
