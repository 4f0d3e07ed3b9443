// RT text from the gateway through a session's RT filter: line cutting,
// tokens with quoted runs, a plug-in that consumes some lines and throws on
// others.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/QuietLog.h"
#include "voip/src/RTFilter.h"

namespace fuzz_rt_filter {

class Plugin : public gn::RTFilter::IPlugin {
 public:
  bool processLine(const gn::RTFilter::Tokens& tokens) override {
    if (tokens.empty()) return false;
    if (tokens[0] == "THROW") throw std::runtime_error("refused");
    return tokens.size() > 2 && tokens[0].size() > 3 && tokens[0].compare(0, 4, "P2P-") == 0;
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  gn::RTFilter filter;
  auto* plugin = new Plugin;
  filter.addPlugin(plugin);
  std::string text(reinterpret_cast<const char*>(data), size);
  const bool kept = filter.filter(text);
  // What is kept is whole lines ended by "\n", and a fresh filter keeps it
  // as it is (the media plug-ins remember the peer, so the same filter may
  // take a candidate line it refused before the peer's info came).
  if (kept != !text.empty() || (kept && text.back() != '\n')) __builtin_trap();
  std::string again = text;
  gn::RTFilter fresh;
  auto* second = new Plugin;
  fresh.addPlugin(second);
  second->release();  // the chain keeps it
  fresh.filter(again);
  if (again != text) __builtin_trap();
  filter.removePlugin(plugin);
  plugin->release();
  return 0;
}

}  // namespace fuzz_rt_filter
