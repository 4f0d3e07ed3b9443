/*
 * Drives windows on the headless back end with the embedded pages and checks loading, lifetimes,
 * event delivery, behaviours, page requests and script access. Frame plays the host: it keeps web
 * requests, records window-level events and counts its live instances. The fixture puts the back
 * end, task queue and archive in place for a test and takes them away afterwards. Posted events
 * wait in the queue until it is drained, so a test chooses when they arrive. The attribute parser
 * is tested on its own, without a window.
 */
#include "ui/headless/HeadlessWindow.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ui/engine/Archive.h"
#include "ui/engine/Binding.h"
#include "ui/engine/EngineSettings.h"
#include "ui/pages/UIArchive.h"

namespace uie::headless {
namespace {

// A program window as the UI host makes them: pages' web requests are kept
// by the host, everything else takes the standard loading.
class Frame : public sciter::window {
 public:
  // Raised by the constructor and lowered by the destructor, so it returns to 0 only when the last
  // reference on every frame has been released.
  static int alive;
  explicit Frame(uint32_t flags = kWindowTitleBar | kWindowControls) : window(flags) { ++alive; }

  LoadResult loadData(LoadDataRequest& rq) override {
    // "http*" covers https as well. A load that carries no request object has nothing to keep and
    // takes the standard path.
    if (wildcardMatch(rq.url, "http*") && rq.request) {
      // The pointer outlives this call, so it needs a reference of its own; the destructor gives
      // it back.
      rq.request->addRef();
      kept.push_back(rq.request);
      return LoadResult::Myself;
    }
    return Host::loadData(rq);
  }

  bool handleEvent(Element*, BehaviorEvent& e) override {
    windowEvents.push_back(e.cmd);
    return false;
  }

  HeadlessWindow* page() const { return headlessOf(*this); }

  std::vector<Request*> kept;
  std::vector<uint32_t> windowEvents;

 protected:
  // Protected, so a frame cannot live on the stack or be deleted directly; it goes when its last
  // reference is released.
  ~Frame() override {
    for (Request* r : kept) r->release();
    --alive;
  }
};

int Frame::alive = 0;

// The host's own reference on a window.
using FrameRef = AssetHolder<Frame>;

// The frame has two references here: the one from creation, given back when the state becomes
// Closed, and the returned holder's. A test must close what it opens, or TearDown still counts a
// live frame. The check is EXPECT because ASSERT cannot be used in a function that returns a
// value.
FrameRef open(const std::string& url) {
  FrameRef w(new Frame);
  EXPECT_TRUE(w->load(url)) << url;
  return w;
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessBackend();
    setPoster(fifo.poster());
    // Fatal, because the window tests have no pages to load without the archive.
    ASSERT_TRUE(openAppArchive(Controllers::uiArchiveData()));
  }
  void TearDown() override {
    // Tasks still queued run first, while the archive and back end are there for them.
    fifo.drain();
    setPoster(nullptr);
    closeAppArchive();
    setWindowBackend(nullptr);
    // The test body has returned by now and its holders are gone, so a frame still counted was
    // left open or kept a reference too many.
    EXPECT_EQ(Frame::alive, 0);
  }
  TaskFifo fifo;
};

TEST_F(HeadlessTest, MainWindowLoadsFromTheEmbeddedArchive) {
  FrameRef w = open("this://app/MainWindow.html");
  ASSERT_NE(w->root(), nullptr);
  EXPECT_EQ(w->root()->attribute("window-id"), "main");
  EXPECT_NE(w->page()->pageText().find("<html"), std::string::npos);
  EXPECT_EQ(w->root()->nativeWindow(), w->handle());
  w->setState(WindowState::Closed, 0);
}

TEST_F(HeadlessTest, TheEmbeddedArchiveHoldsEveryPageFileByteForByte) {
  namespace fs = std::filesystem;
  const fs::path root = QRV_UI_STAGING_DIR;  // the pages with the packed fonts
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Binary mode keeps line endings as they are on disk, which a byte-for-byte comparison needs.
    std::ifstream in(e.path(), std::ios::binary);
    const std::string want((std::istreambuf_iterator<char>(in)), {});
    // Archive names are relative to the staging folder and use forward slashes on every platform,
    // hence generic_string.
    const auto got = appArchive()->read(fs::relative(e.path(), root).generic_string());
    EXPECT_EQ(std::string(got.begin(), got.end()), want) << e.path();
  }
  // The loop shows that each file is in the archive; equal counts show that the archive holds
  // nothing besides them.
  EXPECT_EQ(appArchive()->itemCount(), files);
}

TEST_F(HeadlessTest, EveryWindowPageCarriesItsWindowId) {
  struct Case {
    const char* url;
    const char* id;  // null: none
  };
  const Case cases[] = {
      {"this://app/MainWindow.html", "main"},
      {"this://app/ProxyWindow.html", "main-proxy"},
      {"this://app/report-issue/report-issue.htm", "report-issue"},
      {"this://app/phone/incoming-call-window/incoming-call-window.html", nullptr},
      {"this://app/meeting/dialpad/dialpad.htm", "inMeetingDialpad"},
      {"this://app/meeting/lobby/lobby.html", nullptr},
  };
  for (const auto& c : cases) {
    FrameRef w = open(c.url);
    ASSERT_NE(w->root(), nullptr) << c.url;
    const auto id = w->root()->attribute("window-id");
    // For a null id the attribute must be absent altogether; an empty value would fail here.
    EXPECT_EQ(id.has_value(), c.id != nullptr) << c.url;
    if (c.id) {
      EXPECT_EQ(*id, c.id) << c.url;
    }
    w->setState(WindowState::Closed, 1);
  }
}

TEST_F(HeadlessTest, AMissingPageFailsToLoad) {
  FrameRef w(new Frame);
  EXPECT_FALSE(w->load("this://app/no-such-page.html"));
  EXPECT_EQ(w->root(), nullptr);
  // The creation reference exists even though no page was loaded, so the window is closed like the
  // others.
  w->setState(WindowState::Closed, 0);
}

TEST_F(HeadlessTest, WindowReferencesAndStates) {
  Frame* raw = new Frame(kWindowTitleBar | kWindowControls | kWindowTool);
  FrameRef w(raw);
  EXPECT_EQ(raw->refCount(), 2);  // creation plus the host's
  EXPECT_EQ(w->page()->flags(), kWindowTitleBar | kWindowControls | kWindowTool);
  w->setState(WindowState::Maximized);
  w->activate(true);
  EXPECT_EQ(w->state(), WindowState::Maximized);
  EXPECT_EQ(w->page()->activations(), 1);
  w->setState(WindowState::Closed, 1);
  EXPECT_FALSE(w->isOpen());
  // The state can still be read after closing because the holder keeps the frame alive.
  EXPECT_EQ(w->state(), WindowState::Closed);
  EXPECT_EQ(raw->refCount(), 1);  // the native window gave its reference back
  EXPECT_EQ(Frame::alive, 1);
  // Drops the last reference, and the frame is destroyed at once.
  w.reset(nullptr);
  EXPECT_EQ(Frame::alive, 0);
}

TEST_F(HeadlessTest, UiEventsReachEveryOpenWindowAfterTheCallOrAtOnceWhenSent) {
  FrameRef a = open("this://app/MainWindow.html");
  FrameRef b = open("this://app/meeting/dialpad/dialpad.htm");
  std::vector<std::string> log;
  for (Frame* f : {a.get(), b.get()}) {
    const std::string tag = f == a.get() ? "a" : "b";
    for (const char* name : {"screen-change", "room-change", "meeting-end"})
      f->page()->onGlobalEvent(name, [&log, tag, name](const Value& data) {
        log.push_back(tag + ":" + name + "=" + data.toUtf8());
      });
  }
  // With true the event is posted and waits for the drain; with false, as for meeting-end below,
  // it is delivered before the call returns.
  fireEvent(makeCustomEvent("screen-change", Value()), true);
  fireEvent(makeCustomEvent("room-change", Value(7)), true);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(fireEvent(makeCustomEvent("meeting-end", Value()), false));
  // The sent event overtakes the two posted before it and reaches the windows in the order they
  // were opened.
  EXPECT_EQ(log, (std::vector<std::string>{"a:meeting-end=", "b:meeting-end="}));
  log.clear();
  b->setState(WindowState::Closed, 1);  // closed before delivery
  fifo.drain();
  // Only a hears the posted events, in posting order: b was open when they were posted but closed
  // by the time they were delivered.
  EXPECT_EQ(log, (std::vector<std::string>{"a:screen-change=", "a:room-change=7"}));
  // The record follows delivery, not firing: meeting-end, screen-change, room-change. Index 2 is
  // therefore room-change with its 7.
  ASSERT_EQ(a->page()->receivedEvents().size(), 3u);
  EXPECT_EQ(a->page()->receivedEvents()[2].data, Value(7));
  EXPECT_EQ(a->windowEvents.back(), kCustomEvent);  // the window-level handler saw it too
  a->setState(WindowState::Closed, 0);
}

TEST_F(HeadlessTest, AWindowClosedByItsOwnEventHandlerSurvivesTheDelivery) {
  Frame* raw = new Frame;
  // Loaded through a plain pointer, since a holder would keep the frame alive and the test would
  // prove nothing.
  ASSERT_TRUE(raw->load("this://app/MainWindow.html"));
  // Only the creation reference: closing drops the last one.
  raw->page()->onGlobalEvent("close-me", [raw](const Value&) {
    raw->setState(WindowState::Closed, 1);
  });
  // A second listener of the same name makes the delivery loop go on after the first has closed
  // the window, so the window must outlast its own closing.
  raw->page()->onGlobalEvent("close-me", [](const Value&) {});
  fireEvent(makeCustomEvent("close-me", Value()), false);
  // The frame lasted through the delivery and was freed by the time the call returned.
  EXPECT_EQ(Frame::alive, 0);
}

// Shared by all trackers, as the factory creates them out of the test's reach. The test clears it
// before opening a window.
std::vector<std::string> journal;

class WindowTracker : public sciter::event_handler {
 public:
  // Notes the window id and whether a handle is set, which shows that the element was ready before
  // the behaviour was attached.
  void attached(Element* he) override {
    journal.push_back("attached " + he->root()->attribute("window-id").value_or("-") +
                      (he->nativeWindow() ? " with handle" : " without handle"));
  }
  void detached(Element*) override {
    journal.push_back("detached");
    // Must come last, because this release may delete the tracker.
    asset_release();
  }
  uint32_t subscription() override { return kHandleBehaviorEvent; }
  bool handleEvent(Element*, BehaviorEvent& e) override {
    if (e.cmd == kDocumentComplete) journal.push_back("document complete");
    return false;
  }
  std::string id(int32_t n) { return "tracker " + std::to_string(n); }
  const Passport* asset_get_passport() const override {
    // Static, so the passport is built once and the returned pointer stays valid.
    static const Passport p =
        PassportBuilder<WindowTracker>("nativeTracker").method<&WindowTracker::id>("id").build();
    return &p;
  }
};

class TrackerFactory : public sciter::behavior_factory {
 public:
  // The tracker is created for pages whose root style lists this behaviour name.
  TrackerFactory() : behavior_factory("ui-window") {}
  sciter::event_handler* create(Element*) override { return new WindowTracker; }
};

TEST_F(HeadlessTest, BehavioursNamedByThePageAreAttachedAndToldOfTheDocument) {
  // Must exist before the page is opened, because behaviours are looked up during the load.
  TrackerFactory factory;
  journal.clear();
  FrameRef w = open("this://app/MainWindow.html");
  EXPECT_EQ(w->root()->behaviors().size(), 1u);
  // The lookup goes by the passport's name, "nativeTracker", and not by the "ui-window" that the
  // page's style uses.
  const Value tracker = pageElementProperty(w->root(), "nativeTracker");
  EXPECT_EQ(pageCall(tracker, "id", {Value(3)}), Value("tracker 3"));
  EXPECT_TRUE(pageElementProperty(w->root(), "other").isUndefined());
  FrameRef plain = open("this://app/report-issue/report-issue.htm");  // names none
  EXPECT_TRUE(plain->root()->behaviors().empty());
  w->setState(WindowState::Closed, 0);
  plain->setState(WindowState::Closed, 1);
  // Read after both windows are closed, so that the detaching is in it. The plain page has no
  // behaviour and adds no entries.
  EXPECT_EQ(journal, (std::vector<std::string>{"attached main with handle", "document complete",
                                               "detached"}));
  EXPECT_EQ(w->windowEvents, (std::vector<uint32_t>{kDocumentComplete}));
}

TEST_F(HeadlessTest, PageRequestsGoThroughTheHost) {
  FrameRef w = open("this://app/MainWindow.html");
  // Answered within the call by the standard loading, with the same bytes the window loaded as its
  // page.
  RequestRef page = w->page()->fetch("this://app/MainWindow.html");
  EXPECT_TRUE(page->ok());
  EXPECT_EQ(page->status(), 200);
  EXPECT_EQ(page->receivedText(), w->page()->pageText());
  RequestRef missing = w->page()->fetch("this://app/missing.js");
  EXPECT_TRUE(missing->answered());
  EXPECT_FALSE(missing->ok());
  RequestRef web = w->page()->fetch("https://example.invalid/api", kRequestPost,
                                    {{u"a", u"1"}}, {{u"Content-Type", u"application/json"}},
                                    {'{', '}'});
  EXPECT_FALSE(web->answered());  // kept by the host
  ASSERT_EQ(w->kept.size(), 1u);
  // The same object that the page holds as web, so what the host answers through this pointer can
  // be read there.
  Request* kept = w->kept[0];
  EXPECT_EQ(kept->type(), uint32_t(kRequestPost));
  EXPECT_EQ(kept->parameters()[0].value, u"1");
  EXPECT_EQ(kept->headers()[0].name, u"Content-Type");
  EXPECT_EQ(kept->data().size(), 2u);
  kept->setReceivedDataType("text/html");
  kept->setReceivedDataEncoding("utf-8");
  const uint8_t body[] = {'o', 'k'};
  kept->succeeded(200, body, sizeof body);
  kept->failed(500);  // a second answer is ignored
  EXPECT_TRUE(web->ok());
  EXPECT_EQ(web->receivedText(), "ok");
  EXPECT_EQ(web->mimeType(), "text/html");
  EXPECT_EQ(web->encoding(), "utf-8");
  w->setState(WindowState::Closed, 0);
}

// Pages see this object as "ScriptOM", the name in its passport; the C++ class name plays no part.
class Root : public sciter::om::asset<Root> {
 public:
  int32_t twice(int32_t v) { return 2 * v; }
  std::string appName() { return "Quorvane"; }
  const Passport* asset_get_passport() const override {
    static const Passport p = PassportBuilder<Root>("ScriptOM")
                                  .method<&Root::twice>("twice")
                                  .property<&Root::appName>("appName")
                                  .build();
    return &p;
  }
};

TEST_F(HeadlessTest, PagesReachTheGlobalAssetByItsName) {
  EXPECT_TRUE(pageGlobal("ScriptOM").isUndefined());
  Root* root = new Root;
  setGlobalAsset(root);
  // Still 1: the global slot took over the reference from creation and added none.
  EXPECT_EQ(root->refCount(), 1);
  const Value om = pageGlobal("ScriptOM");
  ASSERT_TRUE(om.isAsset());
  EXPECT_TRUE(pageGlobal("Other").isUndefined());
  EXPECT_EQ(pageCall(om, "twice", {Value(21)}), Value(42));
  EXPECT_EQ(pageGet(om, "appName"), Value("Quorvane"));
  // The property was registered with a getter alone, so assigning to it is refused.
  EXPECT_FALSE(pageSet(om, "appName", Value("x")));
  // A plain number has no methods to call, and the result is an error value, not undefined.
  EXPECT_TRUE(pageCall(Value(1), "twice").isError());
  setGlobalAsset(nullptr);
  // The slot has released its reference, and the one left belongs to om, which frees the object at
  // the end of the test.
  EXPECT_EQ(root->refCount(), 1);  // only the page's value holds it now
}

TEST(RootAttributes, ParsedFromTheHtmlStartTag) {
  using Attrs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* label;
    const char* html;
    Attrs attrs;
  };
  // Names come out in lower case, and an attribute without a value gets an empty one. The tag
  // inside the comment must be skipped, or x=1 would be found first. After an unterminated quote
  // the attributes already read are kept, so a=1 remains and b is dropped.
  const Case cases[] = {
      {"double quotes", "<html window-id=\"main\">", {{"window-id", "main"}}},
      {"single quotes and bare", "<html a='1' b=2 c>", {{"a", "1"}, {"b", "2"}, {"c", ""}}},
      {"entities", "<html t=\"a&amp;b &lt;&quot;&#39;\">", {{"t", "a&b <\"'"}}},
      {"doctype and comment first", "<!DOCTYPE html><!-- <html x=1> --><HTML Window-Id=main>",
       {{"window-id", "main"}}},
      {"not html", "<htmlx a=1><body b=2>", {}},
      {"no tag", "plain text", {}},
      {"unterminated quote", "<html a=1 b=\"oops>", {{"a", "1"}}},
      {"unterminated comment", "<!-- <html a=1>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRootAttributes(c.html), c.attrs) << c.label;
}

}  // namespace
}  // namespace uie::headless
