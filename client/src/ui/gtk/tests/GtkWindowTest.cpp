// Real windows: program pages from the archive in WebKit views, driven
// through the test control channel as an outside test would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "ArchiveWriter.h"
#include "application/MessageWindow.h"
#include "ui/engine/Archive.h"
#include "ui/engine/Binding.h"
#include "ui/engine/EngineSettings.h"
#include "ui/engine/Image.h"
#include "ui/engine/Request.h"
#include "ui/gtk/ControlChannel.h"
#include "ui/gtk/GtkFrontEnd.h"
#include "ui/gtk/GtkPage.h"
#include "ui/gtk/PagePowers.h"
#include "ui/pages/UIArchive.h"

namespace uie::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Probe : public sciter::om::asset<Probe> {
 public:
  static int alive;
  static int touched;
  Probe() { ++alive; }

  int32_t add(int32_t a, int32_t b) { return a + b; }
  int32_t fail(const std::string& why) { throw std::runtime_error(why); }
  Probe* child() { return new Probe; }
  void touch() { ++touched; }
  std::string name() const { return "probe"; }

  const Passport* asset_get_passport() const override {
    static const Passport p = PassportBuilder<Probe>("ScriptOM")
                                  .method<&Probe::add>("add")
                                  .method<&Probe::fail>("fail")
                                  .method<&Probe::child>("child")
                                  .method<&Probe::touch>("touch")
                                  .property<&Probe::name>("name")
                                  .build();
    return &p;
  }

 protected:
  ~Probe() override { --alive; }
};
int Probe::alive = 0;
int Probe::touched = 0;

// A program window whose host answers the pages' web requests itself, later,
// the way the client's HTTP loader does.
class Frame : public sciter::window {
 public:
  explicit Frame(uint32_t flags = kWindowTitleBar | kWindowControls) : window(flags) {}

  LoadResult loadData(LoadDataRequest& rq) override {
    if (!wildcardMatch(rq.url, "http*") || !rq.request) return Host::loadData(rq);
    Request* r = rq.request;
    r->addRef();
    Application::runOnUIThread([r] {
      const std::vector<uint8_t> body = r->data();
      const std::string text = "net:" + std::to_string(r->type()) + ":" + r->url() + ":" +
                               std::string(body.begin(), body.end());
      r->setReceivedDataType("text/plain");
      r->succeeded(200, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      r->release();
    });
    return LoadResult::Myself;
  }

 protected:
  ~Frame() override = default;
};

using FrameRef = AssetHolder<Frame>;

// Runs the UI loop until pred() holds or the limit passes.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class GtkWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("qrv-gtk-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // Nothing of WebKit, GTK or the page powers goes into the real HOME.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
      setenv(name, dir_.c_str(), 1);
    socket_ = (dir_ / "control.sock").string();
    setenv("QRV_UI_CONTROL", socket_.c_str(), 1);
    messages_ = new Application::MessageWindow;
    setPoster([](std::function<void()> f) { Application::runOnUIThread(std::move(f)); });
    ASSERT_TRUE(openAppArchive(Controllers::uiArchiveData()));
    ASSERT_EQ(startFrontEnd(), FrontEnd::Gtk);
  }

  void SetUp() override {
    Probe::alive = 0;
    Probe::touched = 0;
    root_ = new Probe;
    setGlobalAsset(root_);
  }

  void TearDown() override {
    for (auto& w : windows_)
      if (w->isOpen()) w->setState(WindowState::Closed);
    windows_.clear();
    pumpUntil([] { return GtkPage::all().empty(); }, 5s);
    setGlobalAsset(nullptr);
  }

  FrameRef open(const std::string& url) {
    FrameRef w(new Frame);
    EXPECT_TRUE(w->load(url));
    w->setState(WindowState::Shown);
    windows_.push_back(w);
    EXPECT_TRUE(pumpUntil([&] {
      auto p = ControlChannel::findWindow(url);
      return p && p->isLoaded();
    })) << url;
    return w;
  }

  // One request over the control socket, answered while the loop runs.
  std::string control(const std::string& request) {
    std::string reply;
    std::atomic<bool> done{false};
    std::thread client([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string line = request + "\n";
        (void)!::write(fd, line.data(), line.size());
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
      }
      ::close(fd);
      done = true;
    });
    pumpUntil([&] { return done.load(); }, 60s);
    client.join();
    return reply;
  }

  // The result of a function body run in a window, as JSON text; fails the
  // test on an error answer.
  std::string eval(const std::string& window, const std::string& body) {
    const std::string r = control(R"({"cmd":"eval","window":)" + bridge::jsonQuote(window) +
                                  R"(,"script":)" + bridge::jsonQuote(body) + "}");
    std::optional<Value> v = parseJson(r);
    EXPECT_TRUE(v && v->getOr("ok").boolValue()) << r;
    return v ? toJson(v->getOr("result")) : std::string();
  }

  static inline fs::path dir_;
  static inline std::string socket_;
  static inline Application::MessageWindow* messages_ = nullptr;
  Probe* root_ = nullptr;
  std::vector<FrameRef> windows_;
};

TEST_F(GtkWindowTest, PagesReachScriptObjectsAndReceiveEvents) {
  FrameRef main = open("this://app/MainWindow.html");

  // The window list names the page by its window-id, with its X11 window.
  const std::string list = control(R"({"cmd":"windows"})");
  EXPECT_NE(list.find(R"("id":"main","url":"this://app/MainWindow.html","handle":)" +
                      std::to_string(main->handle()) + R"(,"state":1,"loaded":true)"),
            std::string::npos)
      << list;
  EXPECT_NE(main->handle(), 0u);

  EXPECT_EQ(eval("main", "return await ScriptOM.add(2, 40);"), "42");
  EXPECT_EQ(eval("main", "return await ScriptOM.name;"), "\"probe\"");
  EXPECT_EQ(eval("main", "const c = await ScriptOM.child(); return [c.$class, await c.add(1, 2)];"),
            R"(["ScriptOM",3])");
  EXPECT_EQ(eval("main",
                 "try { await ScriptOM.fail('no conference'); return 'resolved'; }"
                 " catch (e) { return [e instanceof Error, e.message]; }"),
            R"([true,"no conference"])");

  // A native event reaches the page's listener, in posting order.
  eval("main", "window.got = []; host.on('screen-change', (d) => got.push(d === undefined ? 'none' : d));"
               " host.on('room-change', (d) => got.push(d)); return 0;");
  EXPECT_EQ(control(R"({"cmd":"post-event","name":"screen-change"})"), R"({"ok":true,"result":null})");
  EXPECT_EQ(control(R"({"cmd":"post-event","name":"room-change","data":7})"), R"({"ok":true,"result":null})");
  std::string got;
  EXPECT_TRUE(pumpUntil([&] { return (got = eval("main", "return got;")) != "[]" && got.find(',') != std::string::npos; }, 10s));
  EXPECT_EQ(got, R"(["none",7])");

  // A page's own event reaches every window and the native side.
  eval("main", "await host.post('name-edit-start', {id: 5}); return 0;");
  EXPECT_EQ(control(R"({"cmd":"wait-event","name":"name-edit-start","timeout":10000})"),
            R"({"ok":true,"result":{"id":5}})");
  EXPECT_EQ(control(R"({"cmd":"wait-event","name":"never-posted","timeout":50})"),
            R"({"ok":false,"error":"timeout"})");

  // The snapshot shows what the page drew.
  eval("main", "document.body.style.margin = '0';"
               "document.body.innerHTML = '<div style=\"height:200px;background:#c03\"></div>"
               "<div style=\"height:200px;background:#03c\"></div>';"
               "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
               "return 0;");
  const std::string png = (dir_ / "main.png").string();
  EXPECT_EQ(control(R"({"cmd":"snapshot","window":"main","path":)" + bridge::jsonQuote(png) + "}"),
            R"({"ok":true,"result":null})");
  std::ifstream in(png, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::shared_ptr<Image> image = Image::decode(bytes);
  ASSERT_TRUE(image);
  std::set<uint32_t> colours;
  const auto& px = image->pixels();
  for (size_t i = 0; i + 3 < px.size(); i += 4)
    colours.insert(uint32_t(px[i]) | uint32_t(px[i + 1]) << 8 | uint32_t(px[i + 2]) << 16);
  EXPECT_GT(colours.size(), 1u);

  EXPECT_EQ(control(R"({"cmd":"eval","window":"nowhere","script":"return 1"})"),
            R"({"ok":false,"error":"no such window"})");
  EXPECT_NE(control("not json").find(R"("ok":false)"), std::string::npos);
}

TEST_F(GtkWindowTest, PagesAreConfinedToOurPagesAndTheClientLoader) {
  // A loopback server that counts who reaches it directly.
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  open("this://app/MainWindow.html");
  EXPECT_EQ(eval("main", "try { return eval('1 + 1'); } catch (e) { return 'refused'; }"), "\"refused\"");
  EXPECT_EQ(eval("main", "try { await fetch('http://127.0.0.1:" + port +
                             "/x'); return 'fetched'; } catch (e) { return 'refused'; }"),
            "\"refused\"");
  EXPECT_EQ(eval("main", "try { await fetch('file:///etc/passwd'); return 'fetched'; }"
                         " catch (e) { return 'refused'; }"),
            "\"refused\"");
  // Navigation away from our pages is refused too.
  eval("main", "location.href = 'http://127.0.0.1:" + port + "/'; return 0;");
  pumpUntil([] { return false; }, 300ms);
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(server, &fds);
  timeval none{};
  EXPECT_EQ(::select(server + 1, &fds, nullptr, nullptr, &none), 0) << "a page reached the web directly";
  ::close(server);

  // Web loads go through the window's host as the engine's requests.
  EXPECT_EQ(eval("main",
                 "const r = await fetch('this://net/' + encodeURIComponent('http://example.test/a?b=1'));"
                 "return [r.status, await r.text()];"),
            R"([200,"net:1:http://example.test/a?b=1:"])");
  EXPECT_EQ(eval("main",
                 "const r = await fetch('this://net/' + encodeURIComponent('https://example.test/p'),"
                 " {method: 'POST', body: 'abc'});"
                 "return await r.text();"),
            R"("net:2:https://example.test/p:abc")");
  EXPECT_EQ(eval("main", "try { await fetch('this://net/' + encodeURIComponent('ftp://x/')); return 'ok'; }"
                         " catch (e) { return 'refused'; }"),
            "\"refused\"");
  EXPECT_EQ(eval("main", "try { await fetch('this://app/no-such-item.js'); return 'found'; }"
                         " catch (e) { return 'missing'; }"),
            "\"missing\"");

  // The powers pages do have: their state file and the browser.
  EXPECT_EQ(eval("main", "await host.writeState('{\"tab\":2}'); return await host.readState();"),
            R"("{\"tab\":2}")");
  std::ifstream state(dir_ / "QRV" / "Quorvane state.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>()),
            R"({"tab":2})");
  EXPECT_EQ(eval("main", "try { await host.writeState('{'); return 'written'; } catch (e) { return e.message; }")
                .substr(0, 18),
            "\"state is not JSON");
  std::vector<std::string> opened;
  PagePowers::setUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  eval("main", "await host.openUrl('https://example.test/help'); await host.openUrl('mailto:a@example.test');"
               "for (const u of ['file:///etc/passwd', 'javascript:alert(1)', 'https://']) {"
               "  try { await host.openUrl(u); } catch (e) {} } return 0;");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/help", "mailto:a@example.test"}));
}

TEST_F(GtkWindowTest, ClosingAWindowReleasesItsHandlesAfterThePageHadItsSay) {
  FrameRef main = open("this://app/MainWindow.html");
  eval("main", "window.kept = await ScriptOM.child(); window.mayClose = false;"
               "host.on('closerequest', (e) => { if (!mayClose) e.preventDefault(); });"
               "addEventListener('beforeunload', () => host.post('main-unloading', 1)); return 0;");
  EXPECT_EQ(Probe::alive, 2);  // the root and the page's child

  // The user's close request: the page cancels it.
  auto page = ControlChannel::findWindow("main");
  gtk_window_close(GTK_WINDOW(page->window()));
  pumpUntil([] { return false; }, 500ms);
  EXPECT_TRUE(main->isOpen());
  // Now it lets the window go: its unload handler runs, then the window and
  // every handle of the page go.
  eval("main", "mayClose = true; return 0;");
  gtk_window_close(GTK_WINDOW(page->window()));
  EXPECT_EQ(control(R"({"cmd":"wait-event","name":"main-unloading","timeout":10000})"),
            R"({"ok":true,"result":1})");
  EXPECT_TRUE(pumpUntil([&] { return !main->isOpen(); }, 10s));
  EXPECT_EQ(Probe::alive, 1);
  page.reset();

  // A window the native side closes runs the page's unload handlers too.
  FrameRef proxy = open("this://app/ProxyWindow.html");
  eval("main-proxy", "window.kept = await ScriptOM.child();"
                     "addEventListener('beforeunload', () => ScriptOM.touch()); return 0;");
  EXPECT_EQ(Probe::alive, 2);
  proxy->setState(WindowState::Closed);
  EXPECT_EQ(Probe::touched, 1);
  EXPECT_EQ(Probe::alive, 1);

  // window.open gives the page's window its own GtkWindow, with the
  // window's page root; window.close takes it away.
  open("this://app/MainWindow.html");
  eval("main", "window.open('this://app/ProxyWindow.html', '_blank', 'width=300,height=200'); return 0;");
  ASSERT_TRUE(pumpUntil([] {
    auto p = ControlChannel::findWindow("main-proxy");
    return p && p->isLoaded();
  }));
  auto opened = ControlChannel::findWindow("main-proxy");
  EXPECT_NE(opened->window(), ControlChannel::findWindow("main")->window());
  EXPECT_EQ(eval("main-proxy", "return await ScriptOM.add(1, 1);"), "2");
  opened.reset();
  eval("main-proxy", "window.close(); return 0;");
  EXPECT_TRUE(pumpUntil([] { return !ControlChannel::findWindow("main-proxy"); }, 10s));

  // A page that goes away by reloading gives up its handles as well.
  eval("main", "window.kept = await ScriptOM.child(); return 0;");
  EXPECT_EQ(Probe::alive, 2);
  eval("main", "setTimeout(() => location.reload(), 0); return 0;");
  EXPECT_TRUE(pumpUntil([] { return Probe::alive == 1; }, 10s));
}

TEST_F(GtkWindowTest, SentEventHasReachedEveryPageWhenItReturns) {
  open("this://app/MainWindow.html");
  open("this://app/ProxyWindow.html");
  for (const char* w : {"main", "main-proxy"})
    eval(w, "await ScriptOM.name; host.on('meeting-end', () => { ScriptOM.touch(); }); return 0;");
  fireEvent(makeCustomEvent("meeting-end", Value()), false);
  // Both pages ran their handlers, and their calls arrived, before the send
  // returned.
  EXPECT_EQ(Probe::touched, 2);
}

TEST_F(GtkWindowTest, WindowTakesGeometryCaptionAndKindFromItsPage) {
  // The program's pages plus one that states every geometry attribute.
  std::string error;
  std::optional<std::vector<pack::Entry>> entries = pack::collectDirectory(QRV_UI_SOURCE_DIR, &error);
  ASSERT_TRUE(entries) << error;
  const std::string page =
      "<!DOCTYPE html>\n<html window-id=\"sized\" window-width=\"640\" window-height=\"360\""
      " window-min-width=\"320\" window-min-height=\"200\" window-resizable=\"false\""
      " window-caption=\"From the root\"><head><title>From the page</title></head><body></body></html>";
  entries->push_back({"test/sized.html", std::vector<uint8_t>(page.begin(), page.end())});
  // Kept for the process: windows of this test may outlive it.
  static std::optional<std::vector<uint8_t>> block;
  block = pack::buildArchive(std::move(*entries), &error);
  ASSERT_TRUE(block) << error;
  ASSERT_TRUE(openAppArchive(*block));

  FrameRef sized(new Frame(kWindowTitleBar | kWindowControls | kWindowTool));
  windows_.push_back(sized);
  ASSERT_TRUE(sized->load("this://app/test/sized.html"));
  auto p = ControlChannel::findWindow("sized");
  ASSERT_TRUE(p);
  GtkWindow* w = GTK_WINDOW(p->window());
  // Before the page runs: size, limits and caption from its root.
  int width = 0, height = 0;
  gtk_window_get_default_size(w, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 360);
  EXPECT_FALSE(gtk_window_get_resizable(w));
  EXPECT_STREQ(gtk_window_get_title(w), "From the root");
  EXPECT_EQ(gtk_window_get_type_hint(w), GDK_WINDOW_TYPE_HINT_UTILITY);
  EXPECT_TRUE(gtk_window_get_decorated(w));
  EXPECT_NE(sized->handle(), 0u);  // known before the window is shown
  // Once the page has loaded, its title is the caption.
  sized->setState(WindowState::Shown);
  EXPECT_TRUE(pumpUntil([&] { return std::string(gtk_window_get_title(w)) == "From the page"; }, 10s));
  EXPECT_TRUE(gtk_widget_get_visible(p->window()));

  // The states a window is asked for are the states it reports, also where no
  // window manager confirms them.
  for (WindowState st : {WindowState::Maximized, WindowState::FullScreen, WindowState::Shown,
                         WindowState::Hidden}) {
    sized->setState(st);
    EXPECT_EQ(sized->state(), st);
  }
  EXPECT_FALSE(gtk_widget_get_visible(p->window()));
  sized->setState(WindowState::Shown);
  EXPECT_TRUE(gtk_widget_get_visible(p->window()));

  // A page with a transparent frame gets a window without decorations.
  FrameRef call = open("this://app/phone/incoming-call-window/incoming-call-window.html");
  auto callPage = ControlChannel::findWindow("phone/incoming-call-window/incoming-call-window.html");
  ASSERT_TRUE(callPage);
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(callPage->window())));
  ASSERT_TRUE(openAppArchive(Controllers::uiArchiveData()));
}

}  // namespace
}  // namespace uie::gtk
