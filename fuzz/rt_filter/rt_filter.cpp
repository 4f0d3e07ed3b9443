// RT text from the gateway through a session's RT filter: line cutting,
// tokens with quoted runs, a plug-in that consumes some lines and throws on
// others.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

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
  // What is kept is whole lines ended by "\n". A fresh filter run over it
  // keeps some of those lines, unchanged and in their order: the media
  // plug-ins remember the peer, so which lines they take depends on what
  // came before, but no filter alters or invents a line.
  if (kept != !text.empty() || (kept && text.back() != '\n')) __builtin_trap();
  std::string again = text;
  gn::RTFilter fresh;
  auto* second = new Plugin;
  fresh.addPlugin(second);
  second->release();  // the chain keeps it
  fresh.filter(again);
  size_t at = 0;
  for (size_t start = 0; start < again.size();) {
    const size_t end = again.find('\n', start) + 1;
    if (end == 0) __builtin_trap();  // a line without its end
    const std::string_view line(again.data() + start, end - start);
    size_t found = std::string::npos;
    while (at < text.size()) {
      const size_t lineEnd = text.find('\n', at) + 1;
      const bool same = std::string_view(text.data() + at, lineEnd - at) == line;
      at = lineEnd;
      if (same) {
        found = lineEnd;
        break;
      }
    }
    if (found == std::string::npos) __builtin_trap();
    start = end;
  }
  filter.removePlugin(plugin);
  plugin->release();
  return 0;
}

}  // namespace fuzz_rt_filter
