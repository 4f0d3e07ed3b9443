// A monitor's EDID block as the X server hands it over: the display name read
// from it stays within the block and holds printable ASCII only, since it
// lands in monitor labels and log lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "capture/MonitorsListX11.h"

namespace fuzz_edid_name {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = MonitorsListX11::edidDisplayName(data, size);
  if (name.size() > 13) std::abort();
  for (char c : name)
    if (c < 0x20 || c > 0x7E) std::abort();
  const std::string chosen = MonitorsListX11::monitorName(name, "eDP-1", "monitor");
  if (chosen.empty()) std::abort();
  return 0;
}

}  // namespace fuzz_edid_name
