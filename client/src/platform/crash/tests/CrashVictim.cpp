// A program that starts the crash reporter and then crashes on purpose.
// Arguments: handler, data folder, upload URL, token, log file name.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/crash/CrashReporter.h"

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  CrashReporter::Config config;
  config.handler = argv[1];
  config.dataFolder = argv[2];
  config.uploadUrl = argv[3];
  config.annotations = {{"token", argv[4]},
                        {"app_name", "Quorvane"},
                        {"app_version", "1.2.3"},
                        {"upload_log_file_name", argv[5]},
                        {"installation_id", "0f5e2c1a-7d2b-4c33-9a52-1b7c1e0d9f41"}};
  if (!CrashReporter::start(config)) return 3;
  // A page that may not be touched: a real fault, which the sanitizers'
  // checks let through to the signal handler.
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 4;
  std::fprintf(stderr, "victim: crashing at 0x%016jx\n", static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(page)));
  *static_cast<volatile int*>(page) = 1;
  return 0;
}
