// A page's request to the bridge of its window: JSON text that any script in
// the page can send. Nothing it holds may crash the client or leave the
// handle table inconsistent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/QuietLog.h"
#include "ui/bridge/PageBridge.h"
#include "ui/engine/Binding.h"
#include "ui/engine/EngineSettings.h"

namespace fuzz_page_bridge {

class Root : public sciter::om::asset<Root> {
 public:
  uie::Value echo(uie::Value v) { return v; }
  Root* child() { return new Root; }
  int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) + b); }
  std::string name() const { return "root"; }
  const uie::Passport* asset_get_passport() const override {
    static const uie::Passport p = uie::PassportBuilder<Root>("Root")
                                       .method<&Root::echo>("echo")
                                       .method<&Root::child>("child")
                                       .method<&Root::add>("add")
                                       .property<&Root::name>("name")
                                       .build();
    return &p;
  }
};

// Scripts for the page go nowhere; waits end at once.
class NoPage : public uie::bridge::IPageTransport {
 public:
  void evaluate(const std::string&, std::function<void(bool)>) override {}
  void scheduleFlush() override {}
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds) override { return done(); }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  static Root* root = [] {
    auto* r = new Root;
    uie::setGlobalAsset(r);
    return r;
  }();
  (void)root;
  NoPage page;
  uie::bridge::PageBridge bridge(page);
  // The root first, so that handle 1 exists; then the input, as one request
  // and as the requests of its lines.
  bridge.handle(R"({"op":"root"})");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bridge.handle(text);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    bridge.handle(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return 0;
}

}  // namespace fuzz_page_bridge
