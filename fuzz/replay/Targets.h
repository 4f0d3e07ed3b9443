// The fuzz targets of the test build's replay program: each target's entry
// points under names of its own, listed by target name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Fuzz {

struct ReplayTarget {
  const char* name;
  int (*testOneInput)(const uint8_t* data, size_t size);
  int (*initialize)(int* argc, char*** argv);  // null when the target has none
};

// Ends with an entry whose name is null.
extern const ReplayTarget kReplayTargets[];

}  // namespace Fuzz
