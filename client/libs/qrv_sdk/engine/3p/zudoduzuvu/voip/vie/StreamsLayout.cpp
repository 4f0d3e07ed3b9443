/*
 * Appends sessions and searches them linearly, skipping the main stream.
 */
#include "voip/vie/StreamsLayout.h"

#include <cstddef>

namespace gn {
namespace ViE {

void StreamsLayout::append(uint32_t id) {
  streams.push_back(id);
  if (id != 0) empty = false;
}

// Asking for 0 finds the first vacant position.
int32_t StreamsLayout::streamIndexOf(uint32_t id) const {
  for (size_t i = 1; i < streams.size(); ++i)
    if (streams[i] == id) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace ViE
}  // namespace gn
