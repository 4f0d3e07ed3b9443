// The stream number a page element names in its "src" (or "data-src"): the
// text read by the ucc-video-stream behaviour when it is attached, and the
// registration it makes at the render streams with that number.
#include <cstddef>
#include <cstdint>
#include <string>

#include "streams/IStreamsController.h"
#include "streams/VideoStreamBehavior.h"
#include "ui/engine/Element.h"

namespace fuzz_video_src {

Streams::video_ucc_factory factory;

class NullRegistry : public Streams::IStreamsController {
 public:
  void registerStream(int32_t, Streams::RenderDestination*) override {}
  void unregisterStream(int32_t, Streams::RenderDestination*) override {}
  void startPeerStreams() override {}
  void stopAllStreams() override {}
  std::shared_ptr<Streams::Stream> getStream(int32_t) override { return {}; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullRegistry registry;
  Streams::setRegistry(&registry);
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)Streams::streamNumberOf(text.c_str());
  auto element = uie::Element::create("video");
  element->setAttribute(size % 2 ? "src" : "data-src", text);
  uie::attachBehaviorByName(element.get(), "ucc-video-stream");
  element->detachAll();
  return 0;
}

}  // namespace fuzz_video_src
