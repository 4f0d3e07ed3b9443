// The end of a fuzz input that broke a reader's promise: the broken check is
// printed and the process aborts, which the fuzzer reports as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace Fuzz
