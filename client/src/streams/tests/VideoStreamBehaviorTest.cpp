/*
 * Drives the behaviour that ties a video element to a numbered stream and checks what it passes
 * on. Each test attaches the behaviour to a new element, sends it bind requests and calls the
 * handler directly. Registrations then show up in the recording registry, frames in the recording
 * destination, and cursor events in the receiver once the task queue is drained. The fixture
 * installs the registry, poster and receiver as globals, so they have to be taken out again before
 * its members are destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "streams/IStreamsController.h"
#include "streams/VideoStreamBehavior.h"
#include "ui/engine/Element.h"
#include "ui/engine/Events.h"
#include "ui/engine/VideoDestination.h"

namespace {

// The program registers the factory with its other behaviours; the test
// has its own.
Streams::video_ucc_factory factory;

// Keeps both kinds of call in one list, so their order shows as well as their number.
class RecordingRegistry : public Streams::IStreamsController {
 public:
  void registerStream(int32_t n, Streams::RenderDestination* d) override { calls.push_back({"register", n, d}); }
  void unregisterStream(int32_t n, Streams::RenderDestination* d) override { calls.push_back({"unregister", n, d}); }
  void startPeerStreams() override {}
  void stopAllStreams() override {}
  std::shared_ptr<Streams::Stream> getStream(int32_t) override { return {}; }
  struct Call {
    std::string what;
    int32_t number;
    // For comparing only: after a detach the pointer in the last entry may refer to a handler that
    // no longer exists.
    Streams::RenderDestination* destination;
  };
  std::vector<Call> calls;
};

// Notes starts and frames as short strings, so a whole sequence can be compared at once. The
// object is reference counted and is created with new, not held as a plain member.
class RecordingVideoDestination : public sciter::video_destination {
 public:
  bool is_alive() override { return alive; }
  bool start_streaming(int32_t w, int32_t h, int32_t colorSpace, void*) override {
    starts.push_back(std::to_string(w) + "x" + std::to_string(h) + "/" + std::to_string(colorSpace));
    return true;
  }
  bool stop_streaming() override { return true; }
  bool render_frame(const uint8_t*, uint32_t size) override {
    renders.push_back(std::to_string(size));
    return true;
  }
  // The stride goes into the string to show which overload was used: 640x480 with a stride gives
  // "1228800/2560", without one "1228800".
  bool render_frame(const uint8_t*, uint32_t size, int32_t stride) override {
    renders.push_back(std::to_string(size) + "/" + std::to_string(stride));
    return true;
  }
  // Reads the count by adding a reference and dropping it again; the release answers what is left.
  // It is 1 with the fixture alone and 2 once a handler holds the destination too.
  long references() {
    asset_add_ref();
    return asset_release();
  }
  bool alive = true;
  std::vector<std::string> starts;
  std::vector<std::string> renders;
};

class Receiver : public uie::EventReceiver {
 public:
  bool onCustomEvent(const uie::BehaviorEvent& e) override {
    events.push_back(e);
    return true;
  }
  std::vector<uie::BehaviorEvent> events;
};

class VideoStreamBehaviorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Streams::setRegistry(&registry);
    uie::setPoster(fifo.poster());
    uie::addEventReceiver(&receiver);
  }
  void TearDown() override {
    // Comes first because detaching makes the handler unregister, which needs the registry still
    // installed. The element is null if a test never attached one.
    if (element) element->detachAll();
    uie::removeEventReceiver(&receiver);
    uie::setPoster(nullptr);
    Streams::setRegistry(nullptr);
    // Gives back the reference the fixture has held since creation.
    destination->asset_release();
  }
  // An empty optional leaves the attribute out altogether, which is a different case from an empty
  // string. The handler returned is not owned by the caller and is usable only while it stays
  // attached.
  Streams::ucc_video_stream* attach(std::optional<std::string> src, const char* name = "src") {
    element = uie::Element::create("video");
    if (src) element->setAttribute(name, *src);
    auto* handler = uie::attachBehaviorByName(element.get(), "ucc-video-stream");
    return dynamic_cast<Streams::ucc_video_stream*>(handler);
  }
  // Answers whether the behaviour took the request. Call attach first, since the element is both
  // source and target.
  bool bind(sciter::video_destination* d) {
    uie::BehaviorEvent e;
    e.cmd = uie::kVideoBindRequest;
    e.target = element.get();
    e.source = element.get();
    e.videoDestination = d;
    return uie::dispatchBehaviorEvent(element.get(), e);
  }

  RecordingRegistry registry;
  RecordingVideoDestination* destination = new RecordingVideoDestination();
  uie::TaskFifo fifo;
  Receiver receiver;
  std::shared_ptr<uie::Element> element;
};

// Leading blanks are skipped and digits are read up to the first other character, so "12ab" gives
// 12. Text without a leading number gives 0, while a missing or empty attribute, or a value too
// large for 32 bits, gives -1.
TEST_F(VideoStreamBehaviorTest, TheSourceAttributeNamesTheStream) {
  struct Case {
    std::optional<std::string> src;
    const char* attribute;
    int32_t number;
  };
  const Case cases[] = {{" 42", "src", 42},      {"-3", "src", -3},       {"12ab", "src", 12},
                        {std::nullopt, "src", -1}, {"", "src", -1},        {"\t 7 ", "src", 7},
                        {"x1", "src", 0},        {"300", "data-src", 300}, {"99999999999", "src", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src.value_or("(none)"));
    auto* handler = attach(c.src, c.attribute);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->number(), c.number);
    element->detachAll();
  }
}

TEST_F(VideoStreamBehaviorTest, ABindRequestHoldsTheDestinationAndRegistersAtTheStream) {
  qrv_test::ScopedCapture log;
  auto* handler = attach("3");
  // The engine asks whether a provider exists.
  EXPECT_TRUE(bind(nullptr));
  // A request without a destination is answered but registers nothing.
  EXPECT_TRUE(registry.calls.empty());
  EXPECT_FALSE(handler->isAlive());

  EXPECT_TRUE(bind(destination));
  EXPECT_EQ(destination->references(), 2);
  // Binding the same destination again registers again but takes no second reference: the count
  // stays at 2 while the calls go up to two.
  EXPECT_TRUE(bind(destination));
  EXPECT_EQ(destination->references(), 2);
  ASSERT_EQ(registry.calls.size(), 2u);
  for (auto& c : registry.calls) {
    EXPECT_EQ(c.what, "register");
    EXPECT_EQ(c.number, 3);
    EXPECT_EQ(c.destination, handler);
  }
  EXPECT_TRUE(handler->isAlive());
  // Other events are not the behaviour's.
  uie::BehaviorEvent other;
  other.cmd = uie::kCustomEvent;
  EXPECT_FALSE(uie::dispatchBehaviorEvent(element.get(), other));

  element->detachAll();
  element.reset();
  // Two registrations are matched by a single unregistration, so the registry has to treat a
  // repeated registration as one.
  ASSERT_EQ(registry.calls.size(), 3u);
  EXPECT_EQ(registry.calls[2].what, "unregister");
  EXPECT_EQ(registry.calls[2].number, 3);
  // The handler is gone and has let the destination go.
  EXPECT_EQ(destination->references(), 1);
  bool attachedLine = false, detachedLine = false;
  for (auto& m : log->messages()) {
    // The blank after the 3 keeps a number such as 30 from matching.
    attachedLine |= m.rfind("[video] Attached ucc for 3 ", 0) == 0;
    detachedLine |= m.rfind("[video] Detached ucc for 3 ", 0) == 0;
  }
  EXPECT_TRUE(attachedLine);
  EXPECT_TRUE(detachedLine);
}

TEST_F(VideoStreamBehaviorTest, StreamingRestartsOnlyWhenTheSizeChanges) {
  auto* handler = attach("5");
  bind(destination);
  // Large enough for the biggest picture; the smaller frames use just the front of it.
  std::vector<uint8_t> pixels(640 * 480 * 4);
  handler->renderFrame(320, 240, pixels.data(), 320 * 240 * 4);
  handler->renderFrame(320, 240, pixels.data(), 320 * 240 * 4);
  handler->renderFrame(640, 480, pixels.data(), 640 * 480 * 4, 640 * 4);
  // Three frames but two starts, since the second frame repeats 320x240. All three are still
  // rendered.
  EXPECT_EQ(destination->starts, (std::vector<std::string>{"320x240/8", "640x480/8"}));
  EXPECT_EQ(destination->renders, (std::vector<std::string>{"307200", "307200", "1228800/2560"}));
  // A new bind announces the size again.
  bind(destination);
  handler->renderFrame(640, 480, pixels.data(), 640 * 480 * 4);
  EXPECT_EQ(destination->starts.size(), 3u);
}

TEST_F(VideoStreamBehaviorTest, CursorEventsArePostedOnlyWhileAlive) {
  qrv_test::ScopedCapture log;
  auto* handler = attach("300");
  handler->postCursorPosition(1, 2);
  EXPECT_TRUE(log->contains("[streams] Failed to post cursor pos. Not alive."));
  bind(destination);
  // The position goes with the size of the picture it is measured in.
  std::vector<uint8_t> pixels(320 * 240 * 4);
  // Sets the width and height that the position event below carries.
  handler->renderFrame(320, 240, pixels.data(), 320 * 240 * 4);
  handler->postCursorPosition(15, 25);
  handler->postCursorImage({1, 2, 255}, 3, 4);
  EXPECT_TRUE(receiver.events.empty());  // posted, not sent
  // The events wait in the queue until this drain, which delivers them to the receiver.
  fifo.drain();
  ASSERT_EQ(receiver.events.size(), 2u);
  const auto& pos = receiver.events[0];
  EXPECT_EQ(pos.name, u"update-cursor-pos");
  EXPECT_EQ(pos.source, element.get());
  EXPECT_EQ(pos.target, element.get());
  EXPECT_EQ(pos.data.get("x")->intReading(), 15);
  EXPECT_EQ(pos.data.get("y")->intReading(), 25);
  EXPECT_EQ(pos.data.get("width")->intReading(), 320);
  EXPECT_EQ(pos.data.get("height")->intReading(), 240);
  const auto& image = receiver.events[1];
  EXPECT_EQ(image.name, u"update-cursor-image");
  EXPECT_EQ(image.data.get("imageBytes")->length(), 3u);
  // Bytes arrive unsigned: 255 must not turn into -1.
  EXPECT_EQ(image.data.get("imageBytes")->at(2).intReading(), 255);
  EXPECT_EQ(image.data.get("hotSpotY")->intReading(), 4);

  // The destination stays bound, yet its own state is enough to stop both kinds of event, so the
  // count below remains 2.
  destination->alive = false;
  handler->postCursorPosition(1, 2);
  handler->postCursorImage({1}, 0, 0);
  fifo.drain();
  EXPECT_EQ(receiver.events.size(), 2u);
  EXPECT_TRUE(log->contains("[streams] Failed to post cursor image. Not alive."));
}

}  // namespace
