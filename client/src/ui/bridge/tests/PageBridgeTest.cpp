#include "ui/bridge/PageBridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "ui/engine/Binding.h"
#include "ui/engine/EngineSettings.h"
#include "ui/engine/Events.h"
#include "ui/engine/Image.h"

namespace uie::bridge {
namespace {

class Probe : public sciter::om::asset<Probe> {
 public:
  static int alive;
  Probe() { ++alive; }

  int32_t add(int32_t a, int32_t b) { return a + b; }
  Value echo(Value v) { return v; }
  int32_t fail(const std::string& why) { throw std::runtime_error(why); }
  Probe* child() { return new Probe; }
  void postTwo() {
    fireEvent(makeCustomEvent("first-change", Value(1)), true);
    fireEvent(makeCustomEvent("second-change", Value("two")), true);
  }
  int32_t counter() const { return counter_; }
  void setCounter(int32_t v) { counter_ = v; }
  std::string name() const { return "probe"; }

  const Passport* asset_get_passport() const override {
    static const Passport p = PassportBuilder<Probe>("Probe")
                                  .method<&Probe::add>("add")
                                  .method<&Probe::echo>("echo")
                                  .method<&Probe::fail>("fail")
                                  .method<&Probe::child>("child")
                                  .method<&Probe::postTwo>("postTwo")
                                  .property<&Probe::counter, &Probe::setCounter>("counter")
                                  .property<&Probe::name>("name")
                                  .build();
    return &p;
  }

 protected:
  ~Probe() override { --alive; }

 private:
  int32_t counter_ = 0;
};
int Probe::alive = 0;

// A page that runs in the same thread: scripts are recorded, and answered
// when the loop "turns" (waitUntil) unless the page is stuck.
class FakePage : public IPageTransport {
 public:
  void evaluate(const std::string& script, std::function<void(bool)> done) override {
    scripts.push_back(script);
    pending.push_back(std::move(done));
  }
  void scheduleFlush() override { ++flushesScheduled; }
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds) override {
    ++waits;
    if (!stuck) answerAll();
    return done();
  }
  void answerAll() {
    while (!pending.empty()) {
      auto cb = std::move(pending.front());
      pending.pop_front();
      if (cb) cb(true);
    }
  }

  std::vector<std::string> scripts;
  std::deque<std::function<void(bool)>> pending;
  int flushesScheduled = 0;
  int waits = 0;
  bool stuck = false;
};

// Forwards the engine's UI events to one bridge, as a window does.
class BridgeReceiver : public EventReceiver {
 public:
  explicit BridgeReceiver(PageBridge& b) : bridge(b) { addEventReceiver(this); }
  ~BridgeReceiver() { removeEventReceiver(this); }
  bool onCustomEvent(const BehaviorEvent& e) override {
    bridge.deliver(e, isSendingEvent());
    return true;
  }
  PageBridge& bridge;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Probe::alive = 0;
    root = new Probe;
    setGlobalAsset(root);
    setPoster(fifo.poster());
  }
  void TearDown() override {
    setGlobalAsset(nullptr);
    setPoster(nullptr);
  }

  // The handle of the root object as the page receives it.
  int32_t rootHandle() {
    PageBridge::Reply r = bridge.handle(R"({"op":"root"})");
    EXPECT_TRUE(r.ok) << r.text;
    return *parseJson(r.text)->getOr("h").intReading();
  }
  PageBridge::Reply op(const std::string& json) { return bridge.handle(json); }

  TaskFifo fifo;
  FakePage page;
  PageBridge bridge{page};
  Probe* root = nullptr;
};

TEST_F(PageBridgeTest, RootCarriesPassportAndMembersWorkThroughIt) {
  PageBridge::Reply r = op(R"({"op":"root"})");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text,
            R"({"$qrv":"object","h":1,"class":"Probe","methods":["add","echo","fail","child","postTwo"],)"
            R"("properties":["counter","name"]})");

  EXPECT_EQ(op(R"({"op":"call","h":1,"name":"add","args":[2,40]})").text, "42");
  EXPECT_EQ(op(R"({"op":"get","h":1,"name":"name"})").text, "\"probe\"");
  PageBridge::Reply set = op(R"({"op":"set","h":1,"name":"counter","args":[7]})");
  EXPECT_TRUE(set.ok) << set.text;
  EXPECT_EQ(op(R"({"op":"get","h":1,"name":"counter"})").text, "7");
  // The same object keeps its handle.
  EXPECT_EQ(rootHandle(), 1);
  EXPECT_EQ(bridge.handleCount(), 1u);
}

TEST_F(PageBridgeTest, FailuresRejectWithTheirMessage) {
  rootHandle();
  struct Case {
    const char* label;
    std::string request;
    std::string message;  // the reply's text starts with this
  };
  const Case cases[] = {
      {"script error", R"({"op":"call","h":1,"name":"fail","args":["no meeting"]})", "no meeting"},
      {"unknown method", R"({"op":"call","h":1,"name":"nope"})", "Probe has no method nope"},
      {"unknown property", R"({"op":"get","h":1,"name":"nope"})", "Probe has no property nope"},
      {"read-only property", R"({"op":"set","h":1,"name":"name","args":["x"]})",
       "Probe has no writable property name"},
      {"unknown handle", R"({"op":"call","h":99,"name":"add"})", "unknown object handle"},
      {"handle of another type", R"({"op":"get","h":"1","name":"name"})", "unknown object handle"},
      {"stale object argument", R"({"op":"call","h":1,"name":"echo","args":[{"$qrv":"object","h":5}]})",
       "unknown object handle"},
      {"unknown op", R"({"op":"eval","h":1})", "unknown op eval"},
      {"batch without requests", R"({"op":"batch"})", "requests must be an array"},
      {"batch of a map", R"({"op":"batch","requests":{"op":"root"}})", "requests must be an array"},
      {"unknown root", R"({"op":"root","name":"fs"})", "unknown root fs"},
      {"args not a list", R"({"op":"call","h":1,"name":"add","args":{"a":1}})", "args must be an array"},
      {"not JSON", R"({"op":"call",)", "malformed request"},
      {"not an object", R"([1,2])", "malformed request: not an object"},
      {"bad tag", R"({"op":"call","h":1,"name":"echo","args":[{"$qrv":"file","path":"/etc"}]})",
       "unknown tagged value file"},
      {"bad date", R"({"op":"call","h":1,"name":"echo","args":[{"$qrv":"date","ms":"x"}]})", "bad date"},
      {"empty event name", R"({"op":"post","name":""})", "bad event name"},
      {"program's event", R"({"op":"post","name":"meeting-end"})", "pages cannot post meeting-end"},
      {"fractional handle", R"({"op":"get","h":1.5,"name":"name"})", "unknown object handle"},
      {"fractional object argument",
       R"({"op":"call","h":1,"name":"echo","args":[{"$qrv":"object","h":1.5}]})", "unknown object handle"},
      {"NUL inside", std::string(R"({"op":"get","h":1,"name":"name"})") + '\0' + "x",
       "malformed request: NUL"},
      {"too large", R"({"op":"call","h":1,"name":"echo","args":[")" + std::string(kMaxRequestBytes, 'a') + R"("]})",
       "request too large"},
      {"too many entries", R"({"op":"call","h":1,"name":"echo","args":[[)" + [] {
         std::string items;
         for (size_t i = 0; i <= kMaxRequestEntries; ++i) items += i ? ",0" : "0";
         return items;
       }() + "]]}",
       "malformed request: too many entries"},
  };
  for (const Case& c : cases) {
    PageBridge::Reply r = op(c.request);
    EXPECT_FALSE(r.ok) << c.label;
    EXPECT_EQ(r.text.substr(0, c.message.size()), c.message) << c.label << ": " << r.text;
  }
  // Nothing a page sent disturbed the table.
  EXPECT_EQ(bridge.handleCount(), 1u);
  EXPECT_EQ(op(R"({"op":"call","h":1,"name":"add","args":[1,1]})").text, "2");
}

// The requests of a batch run in order, each answered as if alone: a
// failure answers its own place and the rest still run.
TEST_F(PageBridgeTest, BatchAnswersEachRequestInItsPlace) {
  rootHandle();
  PageBridge::Reply r = op(R"({"op":"batch","requests":[)"
                           R"({"op":"set","h":1,"name":"counter","args":[5]},)"
                           R"({"op":"get","h":1,"name":"counter"},)"
                           R"({"op":"call","h":1,"name":"fail","args":["no meeting"]},)"
                           R"({"op":"get","h":1,"name":"nope"},)"
                           R"(7,)"
                           R"({"op":"batch","requests":[]},)"
                           R"({"op":"call","h":99,"name":"add"},)"
                           R"({"op":"call","h":1,"name":"child"},)"
                           R"({"op":"call","h":1,"name":"add","args":[2,40]}]})");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"([{"v":{"$qrv":"undefined"}},{"v":5},{"e":"no meeting"},{"e":"Probe has no property nope"},)"
                    R"({"e":"malformed request: not an object"},{"e":"a batch cannot hold a batch"},)"
                    R"({"e":"unknown object handle"},)"
                    R"({"v":{"$qrv":"object","h":2,"class":"Probe","methods":["add","echo","fail","child","postTwo"],)"
                    R"("properties":["counter","name"]}},{"v":42}])");
  EXPECT_EQ(bridge.handleCount(), 2u);
  EXPECT_EQ(op(R"({"op":"batch","requests":[]})").text, "[]");
}

// Each key used to scan the whole object: 40,000 keys froze the UI thread
// for more than a minute (and this test with it). The time for a million
// keys is a benchmark.
TEST_F(PageBridgeTest, ObjectWithManyKeysIsReadInLinearTime) {
  rootHandle();
  std::string map = "{";
  for (int i = 0; i < 40000; ++i) map += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  map += ",\"k7\":-7}";  // a repeated key keeps its place and takes the last value
  PageBridge::Reply r = op(R"({"op":"call","h":1,"name":"echo","args":[)" + map + "]}");
  ASSERT_TRUE(r.ok) << r.text.substr(0, 200);
  std::optional<Value> back = parseJson(r.text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries().size(), 40000u);
  EXPECT_EQ(back->getOr("k7").intReading(), -7);
  EXPECT_EQ(back->entries()[7].first, u"k7");
  EXPECT_EQ(back->getOr("k39999").intReading(), 39999);
}

TEST_F(PageBridgeTest, ValuesKeepTheirKindAcrossTheWire) {
  rootHandle();
  // Each page value goes to native code and comes back unchanged.
  struct Case {
    const char* label;
    const char* json;
  };
  const Case cases[] = {
      {"plain JSON", R"([1,2.5,"a\"b\n",null,true,{"k":[]}])"},
      {"undefined", R"({"$qrv":"undefined"})"},
      {"map entry holding undefined", R"({"a":{"$qrv":"undefined"}})"},
      {"date", R"({"$qrv":"date","ms":1700000000123})"},
      {"not a number", R"({"$qrv":"number","v":"NaN"})"},
      {"infinity", R"({"$qrv":"number","v":"-Infinity"})"},
      {"map using the tag key", R"({"$qrv":"map","v":{"$qrv":"object","h":1}})"},
      {"object", R"({"$qrv":"object","h":1,"class":"Probe","methods":["add","echo","fail","child","postTwo"],"properties":["counter","name"]})"},
      {"non-ASCII text", "\"Gr\xC3\xBC\xC3\x9F""e \xF0\x9F\x98\x80\""},
      {"escapes in keys and texts", R"({"a\"\t\\":"\u0001x\u001f\\\r\"","b":")" "\xC3\xA9" R"(\n"})"},
  };
  for (const Case& c : cases) {
    PageBridge::Reply r = op(std::string(R"({"op":"call","h":1,"name":"echo","args":[)") + c.json + "]}");
    EXPECT_TRUE(r.ok) << c.label << ": " << r.text;
    EXPECT_EQ(r.text, c.json) << c.label;
  }

  // An image travels as PNG and comes back with its pixels.
  std::shared_ptr<Image> image = Image::fromPixels(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
  const std::string wire = bridge.encode(Value::image(image));
  Value back;
  std::string error;
  ASSERT_TRUE(bridge.decode(wire, &back, &error)) << error;
  ASSERT_TRUE(back.imageValue());
  EXPECT_EQ(back.imageValue()->pixels(), image->pixels());
  // A native error inside a result reaches the page as a tagged error.
  Value list = Value::array({Value::errorUtf8("bad")});
  EXPECT_EQ(bridge.encode(list), R"([{"$qrv":"error","message":"bad"}])");
}

TEST_F(PageBridgeTest, ObjectIsReleasedOnlyAfterThePageHasSeenEverySend) {
  const int32_t r = rootHandle();
  ASSERT_EQ(r, 1);
  PageBridge::Reply c = op(R"({"op":"call","h":1,"name":"child"})");
  ASSERT_TRUE(c.ok) << c.text;
  EXPECT_EQ(Probe::alive, 2);  // the child lives through the page's handle
  const std::string child = std::to_string(*parseJson(c.text)->getOr("h").intReading());
  // The child goes to the page a second time while the page, having seen it
  // once, releases it.
  op(R"({"op":"call","h":1,"name":"echo","args":[{"$qrv":"object","h":)" + child + "}]}");
  EXPECT_TRUE(op(R"({"op":"release","h":)" + child + R"(,"n":1})").ok);
  EXPECT_EQ(Probe::alive, 2);
  EXPECT_EQ(op(R"({"op":"get","h":)" + child + R"(,"name":"name"})").text, "\"probe\"");
  // The page's last proxy goes: the native object with it.
  EXPECT_TRUE(op(R"({"op":"release","h":)" + child + R"(,"n":1})").ok);
  EXPECT_EQ(Probe::alive, 1);
  EXPECT_FALSE(op(R"({"op":"get","h":)" + child + R"(,"name":"name"})").ok);
  // Releasing twice, or what never existed, is harmless.
  EXPECT_TRUE(op(R"({"op":"release","h":)" + child + R"(,"n":1})").ok);
  EXPECT_TRUE(op(R"({"op":"release","h":77})").ok);
  // A new send gets a new handle: a stale one never reaches another object.
  PageBridge::Reply again = op(R"({"op":"call","h":1,"name":"child"})");
  EXPECT_NE(*parseJson(again.text)->getOr("h").intReading(), std::stoi(child));
}

TEST_F(PageBridgeTest, ReadsAnsweredAheadAreTheRequestsThePageWouldSend) {
  const std::string probe = R"("class":"Probe","methods":["add","echo","fail","child","postTwo"],)"
                            R"("properties":["counter","name"]})";
  root->setCounter(3);
  // Paths share their first steps; a path ends at an error or at an answer
  // that is no object; steps of other kinds and paths that are no arrays
  // are passed over.
  const std::string answers = bridge.answerAhead(
      R"([["counter"], ["name", "length"], [["add", 2, 40]], [["child"], "name"], [["child"], ["add", 1, 2]],)"
      R"( ["nope", "x"], [7], "bad", [["echo", "a \"b\""]]])");
  EXPECT_EQ(answers,
            R"([{"op":"root","v":{"$qrv":"object","h":1,)" + probe +
                R"(},{"op":"get","h":1,"name":"counter","v":3},)"
                R"({"op":"get","h":1,"name":"name","v":"probe"},)"
                R"({"op":"call","h":1,"name":"add","args":[2,40],"v":42},)"
                R"({"op":"call","h":1,"name":"child","v":{"$qrv":"object","h":2,)" + probe +
                R"(},{"op":"get","h":2,"name":"name","v":"probe"},)"
                R"({"op":"call","h":2,"name":"add","args":[1,2],"v":3},)"
                R"({"op":"get","h":1,"name":"nope","e":"Probe has no property nope"},)"
                R"({"op":"call","h":1,"name":"echo","args":["a \"b\""],"v":"a \"b\""}])");
  // The child was made once and went to the page once: the page's release
  // after one receipt lets it go; the root stays for the page.
  EXPECT_EQ(Probe::alive, 2);
  EXPECT_EQ(bridge.handleCount(), 2u);
  EXPECT_TRUE(op(R"({"op":"release","h":2,"n":1})").ok);
  EXPECT_EQ(Probe::alive, 1);
  EXPECT_EQ(op(R"({"op":"get","h":1,"name":"counter"})").text, "3");
  // Reads that are no array of paths answer nothing.
  for (const char* malformed : {"", "{}", "[", "\"settings\"", "[1,2"})
    EXPECT_EQ(bridge.answerAhead(malformed), "[]") << malformed;
  // Without a global asset a path stops at the root.
  setGlobalAsset(nullptr);
  EXPECT_EQ(bridge.answerAhead(R"([["counter"]])"), R"([{"op":"root","v":{"$qrv":"undefined"}}])");
}

TEST_F(PageBridgeTest, ClosingOrUnloadingThePageDropsEveryHandle) {
  rootHandle();
  op(R"({"op":"call","h":1,"name":"child"})");
  op(R"({"op":"call","h":1,"name":"child"})");
  EXPECT_EQ(Probe::alive, 3);
  bridge.reset();  // unload
  EXPECT_EQ(bridge.handleCount(), 0u);
  EXPECT_EQ(Probe::alive, 1);  // the root stays: the engine holds it

  {
    FakePage other;
    auto window = std::make_unique<PageBridge>(other);
    window->handle(R"({"op":"root"})");
    window->handle(R"({"op":"call","h":1,"name":"child"})");
    EXPECT_EQ(Probe::alive, 2);
    window.reset();  // window destroyed
  }
  EXPECT_EQ(Probe::alive, 1);
  setGlobalAsset(nullptr);
  EXPECT_EQ(Probe::alive, 0);
  // Without a global asset the page's root is undefined, not an error.
  EXPECT_EQ(op(R"({"op":"root"})").text, R"({"$qrv":"undefined"})");
}

TEST_F(PageBridgeTest, EventsFollowTheReplyInOneOrderedBatch) {
  BridgeReceiver receiver(bridge);
  rootHandle();
  PageBridge::Reply r = op(R"({"op":"call","h":1,"name":"postTwo"})");
  EXPECT_TRUE(r.ok);
  // Posted events wait until the call has returned.
  EXPECT_TRUE(page.scripts.empty());
  EXPECT_EQ(page.flushesScheduled, 0);
  fifo.drain();
  EXPECT_EQ(page.flushesScheduled, 1);  // one batch for both
  EXPECT_TRUE(page.scripts.empty());
  bridge.flush();
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(page.scripts[0], R"(__qrvBridge.events([["first-change",1],["second-change","two"]]);0)");
  bridge.flush();  // nothing queued: nothing sent
  EXPECT_EQ(page.scripts.size(), 1u);

  // A page's own post reaches every window, its own included, with its data.
  EXPECT_TRUE(op(R"({"op":"post","name":"name-edit-start","args":[{"id":5}]})").ok);
  fifo.drain();
  bridge.flush();
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[1], R"(__qrvBridge.events([["name-edit-start",{"id":5}]]);0)");

  // An object in an event's data gets a handle the page can use.
  Probe* attached = new Probe;
  fireEvent(makeCustomEvent("object-change", Value::asset(attached)), true);
  fifo.drain();
  bridge.flush();
  const int32_t h = bridge.handleOf(attached);
  ASSERT_NE(h, 0);
  EXPECT_NE(page.scripts.back().find("\"h\":" + std::to_string(h)), std::string::npos);
}

TEST_F(PageBridgeTest, SentEventWaitsForThePageAfterWhatWasQueued) {
  BridgeReceiver receiver(bridge);
  fireEvent(makeCustomEvent("screen-change", Value()), true);
  fifo.drain();  // queued, not yet flushed
  fireEvent(makeCustomEvent("meeting-end", Value()), false);
  EXPECT_TRUE(page.pending.empty());  // the page answered before fireEvent returned
  EXPECT_EQ(page.waits, 1);
  ASSERT_EQ(page.scripts.size(), 2u);
  EXPECT_EQ(page.scripts[0], R"(__qrvBridge.events([["screen-change",{"$qrv":"undefined"}]]);0)");
  EXPECT_EQ(page.scripts[1], R"(__qrvBridge.syncEvent(["meeting-end",{"$qrv":"undefined"}]);0)");
  // The flush scheduled for the queued event finds nothing left.
  bridge.flush();
  EXPECT_EQ(page.scripts.size(), 2u);

  // A page that does not answer holds the sender only up to the limit; its
  // late answer is harmless.
  page.stuck = true;
  fireEvent(makeCustomEvent("meeting-end", Value()), false);
  EXPECT_EQ(page.waits, 2);
  page.answerAll();
}

}  // namespace
}  // namespace uie::bridge
