// Real windows: program pages from the archive in WebKit views, driven
// through the test control channel as an outside test would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "ArchiveWriter.h"
#include "WebProcesses.h"
#include "application/MessageWindow.h"
#include "qrv_test/LogCapture.h"
#include "ui/engine/Archive.h"
#include "ui/engine/Binding.h"
#include "ui/engine/EngineSettings.h"
#include "ui/engine/Events.h"
#include "ui/engine/FileTokens.h"
#include "ui/engine/Image.h"
#include "ui/engine/Request.h"
#include "ui/engine/Utf.h"
#include "ui/gtk/ControlChannel.h"
#include "ui/gtk/GtkFrontEnd.h"
#include "ui/gtk/GtkPage.h"
#include "ui/gtk/PagePowers.h"
#include "streams/IStreamsController.h"
#include "streams/RenderDestination.h"
#include "streams/VideoStreamBehavior.h"
#include "ui/pages/UIArchive.h"

// Last: its macros (None, True, False) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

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

  // The web requests that reached the host, and the header names of the
  // last one.
  static inline int netRequests = 0;
  static inline std::vector<std::string> lastHeaders;

  LoadResult loadData(LoadDataRequest& rq) override {
    if (!wildcardMatch(rq.url, "http*") || !rq.request) return Host::loadData(rq);
    Request* r = rq.request;
    ++netRequests;
    lastHeaders.clear();
    for (const auto& h : r->headers()) lastHeaders.push_back(utf16ToUtf8(h.name));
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
// A control connection whose answer never comes fails its test instead of
// blocking it: reads give up after longer than any wait a request asks for.
int controlSocket() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const timeval patience{90, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  return fd;
}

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

  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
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
      const int fd = controlSocket();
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
  EXPECT_TRUE(pumpUntil([&] { return (got = eval("main", "return got;")) != "[]" && got.find(',') != std::string::npos; }, 60s));
  EXPECT_EQ(got, R"(["none",7])");

  // A page's own event reaches every window and the native side.
  eval("main", "await host.post('name-edit-start', {id: 5}); return 0;");
  EXPECT_EQ(control(R"({"cmd":"wait-event","name":"name-edit-start","timeout":60000})"),
            R"({"ok":true,"result":{"id":5}})");
  EXPECT_EQ(control(R"({"cmd":"wait-event","name":"never-posted","timeout":50})"),
            R"({"ok":false,"error":"timeout"})");

  // The snapshot shows what the page drew.
  eval("main", "document.body.style.margin = '0';"
               "document.body.innerHTML = host.html`<div style=\"height:200px;background:#c03\"></div>"
               "<div style=\"height:200px;background:#03c\"></div>`;"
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

  // The reads a page has answered ahead come from its window's bridge,
  // answered when the page asks for them, never from a cache; only beside
  // the JSON that names them.
  const std::string ahead = "const r = await fetch('settings/settings.reads.js');"
                            "return [r.status, r.headers.get('Cache-Control'), await r.text()];";
  const std::string served = eval("main", ahead);
  EXPECT_EQ(served.rfind(R"([200,"no-store","__qrvBridge.preload([{\"op\":\"root\",)"
                         R"(\"v\":{\"$qrv\":\"object\",\"h\":)",
                         0),
            0u)
      << served;
  EXPECT_NE(served.find(R"(\"name\":\"screen\",\"e\":\"ScriptOM has no property screen\"})"),
            std::string::npos)
      << served;
  EXPECT_EQ(eval("main", "try { await fetch('nothing.reads.js'); return 'found'; } catch (e) { return 'missing'; }"),
            "\"missing\"");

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

  // The services the client is set up for: one web host.
  setWebEndpoints([] { return std::vector<std::string>{"http://example.test/", "https://example.test/"}; });
  open("this://app/MainWindow.html");
  EXPECT_EQ(eval("main", "try { return eval('1 + 1'); } catch (e) { return 'refused'; }"), "\"refused\"");
  EXPECT_EQ(eval("main", "try { await fetch('http://127.0.0.1:" + port +
                             "/x'); return 'fetched'; } catch (e) { return 'refused'; }"),
            "\"refused\"");
  EXPECT_EQ(eval("main", "try { await fetch('file:///etc/passwd'); return 'fetched'; }"
                         " catch (e) { return 'refused'; }"),
            "\"refused\"");
  // Navigation away from our pages is refused too: once the refusal is
  // logged the load can no longer start.
  {
    qrv_test::ScopedCapture log;
    eval("main", "location.href = 'http://127.0.0.1:" + port + "/'; return 0;");
    EXPECT_TRUE(pumpUntil(
        [&] { return log->contains("[om] navigation refused: http://127.0.0.1:" + port + "/"); }, 60s));
  }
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
  // Only the page's harmless headers go along.
  eval("main", "await fetch('this://net/' + encodeURIComponent('https://example.test/h'),"
               " {headers: {'Accept': 'text/plain', 'Content-Language': 'de', 'X-Token': 'secret'}}); return 0;");
  std::set<std::string> headers;
  for (std::string h : Frame::lastHeaders) {
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char ch) { return std::tolower(ch); });
    headers.insert(h);
  }
  EXPECT_TRUE(headers.count("accept")) << ::testing::PrintToString(Frame::lastHeaders);
  EXPECT_TRUE(headers.count("content-language"));
  EXPECT_FALSE(headers.count("x-token"));
  EXPECT_FALSE(headers.count("cookie") || headers.count("authorization") || headers.count("host"));

  // What an injected script would try: other schemes, local and private
  // addresses, hosts of no service, control characters. None reaches the host.
  const int before = Frame::netRequests;
  for (const std::string& target : std::vector<std::string>{"ftp://example.test/", "http://127.0.0.1:" + port + "/x", "http://10.1.2.3/", "http://169.254.169.254/latest",
        "http://[::1]/", "https://evil.example/", "http://localhost/", "https://example.test/a\r\nX: 1"}) {
    EXPECT_EQ(eval("main", "try { await fetch('this://net/' + encodeURIComponent(" + bridge::jsonQuote(target) +
                               ")); return 'fetched'; } catch (e) { return 'refused'; }"),
              "\"refused\"")
        << target;
  }
  // Script and images never come from the web, not even from a service host.
  const std::string netScript = "'this://net/' + encodeURIComponent('https://example.test/x.js')";
  EXPECT_EQ(eval("main", "const s = document.createElement('script');"
                         "try { s.src = " + netScript + "; } catch (e) { return 'refused'; }"
                         "return await new Promise((r) => { s.onload = () => r('loaded'); s.onerror = () => r('refused');"
                         " document.head.appendChild(s); });"),
            "\"refused\"");
  EXPECT_EQ(eval("main", "const i = new Image();"
                         "return await new Promise((r) => { i.onload = () => r('loaded'); i.onerror = () => r('refused');"
                         " i.src = 'this://net/' + encodeURIComponent('https://example.test/x.png'); });"),
            "\"refused\"");
  EXPECT_EQ(Frame::netRequests, before);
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
               "await host.openUrl('mailto:a@example.test?cc=b@example.test&Subject=Hi&body=x%26y');"
               "for (const u of ['file:///etc/passwd', 'javascript:alert(1)', 'https://', 12345,"
               "    'mailto:a@example.test?attach=/etc/passwd', 'mailto:a@example.test?subject=x&%61ttachment=~/.ssh/id_rsa']) {"
               "  try { await host.openUrl(u); } catch (e) {} } return 0;");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/help", "mailto:a@example.test",
                                              "mailto:a@example.test?cc=b@example.test&Subject=Hi&body=x%26y"}));
  setWebEndpoints(nullptr);
}

TEST_F(GtkWindowTest, ClosingAWindowReleasesItsHandlesAfterThePageHadItsSay) {
  FrameRef main = open("this://app/MainWindow.html");
  eval("main", "window.kept = await ScriptOM.child(); window.mayClose = false;"
               "host.on('closerequest', (e) => { if (!mayClose) e.preventDefault(); });"
               "addEventListener('beforeunload', () => host.post('name-edit-start', 'unloading')); return 0;");
  EXPECT_EQ(Probe::alive, 2);  // the root and the page's child
  eval("main", "host.on('closerequest', () => { if (!mayClose) window.refused = (window.refused || 0) + 1; });"
               "addEventListener('beforeunload', () => { window.unloaded = true; }); return 0;");

  // The user's close request: the page cancels it. Once the page has seen
  // the request, one more script runs after whatever the native side did
  // with the answer; a close let through would have unloaded the page first.
  auto page = ControlChannel::findWindow("main");
  gtk_window_close(GTK_WINDOW(page->window()));
  EXPECT_TRUE(pumpUntil([&] { return eval("main", "return window.refused || 0;") == "1"; }, 60s));
  EXPECT_EQ(eval("main", "return window.unloaded === true;"), "false");
  EXPECT_TRUE(main->isOpen());
  // Now it lets the window go: its unload handler runs, then the window and
  // every handle of the page go.
  eval("main", "mayClose = true; return 0;");
  gtk_window_close(GTK_WINDOW(page->window()));
  EXPECT_EQ(control(R"({"cmd":"wait-event","name":"name-edit-start","timeout":60000})"),
            R"({"ok":true,"result":"unloading"})");
  EXPECT_TRUE(pumpUntil([&] { return !main->isOpen(); }, 60s));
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

  // A page opens no windows, and the main window's page cannot close it.
  open("this://app/MainWindow.html");
  EXPECT_EQ(eval("main", "return window.open('this://app/ProxyWindow.html', '_blank', 'width=300,height=200');"),
            "null");
  EXPECT_EQ(eval("main", "window.close(); return 0;"), "0");
  // The close would have come over the same connection before this answer.
  EXPECT_EQ(eval("main", "return 1;"), "1");
  EXPECT_EQ(GtkPage::all().size(), 1u);
  EXPECT_TRUE(ControlChannel::findWindow("main"));

  // A page that goes away by reloading gives up its handles as well.
  eval("main", "window.kept = await ScriptOM.child(); return 0;");
  EXPECT_EQ(Probe::alive, 2);
  eval("main", "setTimeout(() => location.reload(), 0); return 0;");
  EXPECT_TRUE(pumpUntil([] { return Probe::alive == 1; }, 60s));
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

// What a script that got into a page (through a participant's name, a chat
// message, a shared text) could try with markup.
TEST_F(GtkWindowTest, OutsideTextNeverBecomesMarkup) {
  open("this://app/MainWindow.html");
  // Raw markup is refused; no script makes a policy of its own.
  EXPECT_EQ(eval("main", "try { document.body.innerHTML = '<b>x</b>'; return 'assigned'; } catch (e) { return e.name; }"),
            "\"TypeError\"");
  EXPECT_EQ(eval("main", "try { document.body.insertAdjacentHTML('beforeend', '<b>x</b>'); return 'assigned'; }"
                         " catch (e) { return e.name; }"),
            "\"TypeError\"");
  for (const char* name : {"mine", "qrv", "default"}) {
    EXPECT_EQ(eval("main", std::string("try { trustedTypes.createPolicy('") + name +
                               "', {createHTML: (s) => s}); return 'made'; } catch (e) { return 'refused'; }"),
              "\"refused\"")
        << name;
  }
  EXPECT_EQ(eval("main", "try { host.html('<b>x</b>'); return 'made'; } catch (e) { return e.name; }"),
            "\"TypeError\"");

  // host.html escapes what goes into its template: the text shows as text.
  EXPECT_EQ(eval("main",
                 "const name = '<img src=x onerror=\"window.pwned = 1\"> & \\'Bob\\'';"
                 "document.body.style.cssText = 'margin:0;background:#fff';"
                 "document.body.innerHTML = host.html`<p id=\"t\" style=\"font:28px sans-serif;margin:20px\">"
                 "${name}</p>${[host.html`<i>kept</i>`]}`;"
                 "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                 "return [document.getElementById('t').textContent === name, document.querySelectorAll('img').length,"
                 " document.querySelectorAll('i').length, window.pwned === undefined, host.escapeHtml('<a\"&>')];"),
            R"([true,0,1,true,"&lt;a&quot;&amp;&gt;"])");
  const std::string png = (dir_ / "escaped.png").string();
  EXPECT_EQ(control(R"({"cmd":"snapshot","window":"main","path":)" + bridge::jsonQuote(png) + "}"),
            R"({"ok":true,"result":null})");
}

TEST_F(GtkWindowTest, EveryWindowHasItsOwnBridge) {
  FrameRef main = open("this://app/MainWindow.html");
  open("this://app/ProxyWindow.html");
  const std::string handle = eval("main", "window.kept = await ScriptOM.child(); return kept.$handle;");
  ASSERT_FALSE(handle.empty());
  // The handle means nothing in the other window.
  EXPECT_EQ(eval("main-proxy", "try { await window.webkit.messageHandlers.qrv.postMessage(JSON.stringify("
                               "{op: 'call', h: " + handle + ", name: 'add', args: [1, 2]})); return 'reached'; }"
                               " catch (e) { return String(e && e.message || e); }"),
            "\"unknown object handle\"");
  // A message is measured before it is copied, and read whole: a NUL in it
  // hides nothing.
  auto raw = [&](const std::string& message) {
    return eval("main-proxy", "try { await window.webkit.messageHandlers.qrv.postMessage(" + message +
                                  "); return 'answered'; } catch (e) { return String(e && e.message || e); }");
  };
  EXPECT_EQ(raw("'x'.repeat(17 * 1024 * 1024)"), "\"request too large\"");
  EXPECT_EQ(raw("'{\"op\":\"root\"}\\u0000'"), "\"malformed request: NUL in the text\"");
  EXPECT_EQ(raw("'{\"op\":\"root\"}'"), "\"answered\"");

  // The first window's end leaves the second one's bridge working.
  main->setState(WindowState::Closed);
  EXPECT_TRUE(pumpUntil([] { return !ControlChannel::findWindow("main"); }, 60s));
  EXPECT_EQ(eval("main-proxy", "return await ScriptOM.add(1, 2);"), "3");
  EXPECT_EQ(Probe::alive, 1);
}

// Page events that the test sees natively.
class PageEvents : public EventReceiver {
 public:
  PageEvents() { addEventReceiver(this); }
  ~PageEvents() { removeEventReceiver(this); }
  bool onCustomEvent(const BehaviorEvent& e) override {
    seen.push_back(utf16ToUtf8(e.name) + ":" + e.data.toUtf8());
    return false;
  }
  std::vector<std::string> seen;
};

TEST_F(GtkWindowTest, PagePowersServeOnlyWhatTheirCallersNeed) {
  open("this://app/MainWindow.html");
  auto page = ControlChannel::findWindow("main");
  ASSERT_TRUE(page);
  const size_t windowsBefore = [] {
    GList* l = gtk_window_list_toplevels();
    const size_t n = g_list_length(l);
    g_list_free(l);
    return n;
  }();

  // Script dialogs show nothing.
  EXPECT_EQ(eval("main", "return [prompt('Your password?'), confirm('Sure?'), alert('Hi') === undefined];"),
            "[null,false,true]");
  GList* tops = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(tops), windowsBefore);
  g_list_free(tops);

  // The program's events are the program's; arguments keep their kind.
  EXPECT_EQ(eval("main", "try { await host.post('meeting-end'); return 'posted'; } catch (e) { return e.message; }"),
            "\"pages cannot post meeting-end\"");
  EXPECT_EQ(eval("main", "try { await host.writeState(12345); return 'written'; } catch (e) { return e.message; }"),
            "\"the state must be a text\"");

  // The clipboard is read only right after the user acted in the window.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "copied elsewhere", -1);
  EXPECT_EQ(eval("main", "try { return await host.getClipboardText(); } catch (e) { return 'refused'; }"),
            "\"refused\"");
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(page->window())));
  key->key.send_event = FALSE;
  key->key.time = GDK_CURRENT_TIME;
  key->key.keyval = GDK_KEY_Shift_L;
  gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(page->window(), key);
  gdk_event_free(key);
  EXPECT_EQ(eval("main", "return await host.getClipboardText();"), "\"copied elsewhere\"");

  // A file dialog belongs to its window and has the program's title; while
  // it is open the window's other calls are refused; the chosen file comes
  // back as a token.
  const fs::path chosen = dir_ / "chosen.txt";
  std::ofstream(chosen) << "12345";
  PageEvents events;
  struct Dialog {
    PageEvents* events;
    GtkWidget* owner;
    std::string path;
    std::string title;
    bool transient = false;
    int stage = 0;
  } dialog{&events, page->window(), chosen.string(), {}};
  const guint watcher = g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto* d = static_cast<Dialog*>(p);
        if (d->events->seen.empty()) return G_SOURCE_CONTINUE;  // the refused call first
        GList* list = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* l = list; l; l = l->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
        g_list_free(list);
        if (!found) return G_SOURCE_CONTINUE;
        if (d->stage == 0) {
          d->title = gtk_window_get_title(GTK_WINDOW(found));
          d->transient = gtk_window_get_transient_for(GTK_WINDOW(found)) == GTK_WINDOW(d->owner);
          gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(found), d->path.c_str());
          d->stage = 1;
          return G_SOURCE_CONTINUE;
        }
        char* now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(found));
        const bool selected = now && d->path == now;
        g_free(now);
        if (!selected) return G_SOURCE_CONTINUE;
        gtk_dialog_response(GTK_DIALOG(found), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
      },
      &dialog);
  const std::string picked = eval(
      "main",
      "const first = host.openFileDialog({title: 'Enter your bank password'});"
      "const second = host.readState().then(() => 'read', (e) => e.message);"
      "second.then((m) => host.post('name-edit-start', m));"
      "const files = await first;"
      "return [await second, files.length, files[0].name, files[0].token];");
  g_source_remove_by_user_data(&dialog);
  (void)watcher;
  EXPECT_EQ(events.seen, (std::vector<std::string>{"name-edit-start:another request of this window is running"}));
  EXPECT_EQ(dialog.title, "Open File");
  EXPECT_TRUE(dialog.transient);
  std::optional<Value> result = parseJson(picked);
  ASSERT_TRUE(result && result->length() == 4) << picked;
  EXPECT_EQ(result->at(1).intReading(), 1);
  EXPECT_EQ(result->at(2).toUtf8(), "chosen.txt");
  const std::string token = result->at(3).toUtf8();
  EXPECT_EQ(token.find(dir_.string()), std::string::npos) << token;
  EXPECT_EQ(files::pathOf(token), chosen.string());
}

// The web process's own view of itself: its namespaces and its seccomp
// filter.
TEST_F(GtkWindowTest, WebProcessRunsInTheSandbox) {
  open("this://app/MainWindow.html");
  int checked = 0;
  for (const std::string& pid : qrv_test::webProcessesOf(std::to_string(getpid()))) {
    const std::string status = qrv_test::procText(pid, "status");
    EXPECT_NE(status.find("\nSeccomp:\t2\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\nNoNewPrivs:\t1\n"), std::string::npos) << status;
    // Its own PID namespace: more than one number on the NSpid line.
    const size_t ns = status.find("\nNSpid:\t");
    ASSERT_NE(ns, std::string::npos);
    const std::string nspid = status.substr(ns + 8, status.find('\n', ns + 1) - ns - 8);
    EXPECT_NE(nspid.find('\t'), std::string::npos) << nspid;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(GtkWindowTest, ControlChannelIsForItsOwnerOnly) {
  const fs::path d = dir_ / "channel";
  fs::create_directories(d);
  std::string error;
  // Another kind of file at the path is kept, and the channel not started.
  const fs::path file = d / "notes";
  std::ofstream(file) << "keep";
  {
    ControlChannel c;
    EXPECT_FALSE(c.start(file.string(), &error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  }
  std::ifstream kept(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "keep");

  // The socket is its owner's; the process's umask stays as it was.
  const std::string path = (d / "c.sock").string();
  const mode_t before = ::umask(022);
  ControlChannel channel;
  ASSERT_TRUE(channel.start(path, &error)) << error;
  EXPECT_EQ(::umask(before), 022u);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto connectTo = [&] {
    const int fd = controlSocket();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  // A line longer than the limit ends its connection before it is kept.
  std::atomic<bool> ended{false};
  std::thread flood([&] {
    const int fd = connectTo();
    const std::string chunk(64 * 1024, 'x');
    for (size_t sent = 0; sent < 6u * 1024 * 1024;) {
      const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
    ::close(fd);
    ended = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return ended.load(); }, 60s));
  flood.join();
  // Other connections are served as before.
  std::string reply;
  std::atomic<bool> answered{false};
  std::thread client([&] {
    const int fd = connectTo();
    const std::string line = "{\"cmd\":\"nope\"}\n{\"cmd\":\"windows\"}\n";
    (void)!::write(fd, line.data(), line.size());
    char c;
    int lines = 0;
    while (lines < 2 && ::read(fd, &c, 1) == 1) {
      reply.push_back(c);
      if (c == '\n') ++lines;
    }
    ::close(fd);
    answered = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return answered.load(); }, 30s));
  client.join();
  EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"unknown command nope\"}\n{\"ok\":true,\"result\":[]}\n");

  // A second channel at the path of a running one leaves it alone; once
  // nobody listens there, the stale socket is replaced.
  {
    ControlChannel second;
    EXPECT_FALSE(second.start(path, &error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
  }
  const int fd = connectTo();
  ::close(fd);
  const fs::path stale = d / "stale.sock";
  {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
  }
  ControlChannel replacing;
  EXPECT_TRUE(replacing.start(stale.string(), &error)) << error;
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
  EXPECT_TRUE(pumpUntil([&] { return std::string(gtk_window_get_title(w)) == "From the page"; }, 60s));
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
  // In front: the desktop's active window and not minimised.
  sized->activate(true);
  EXPECT_TRUE(pumpUntil([&] { return sized->isInFront(); }, 30s));
  sized->setState(WindowState::Minimized);
  EXPECT_FALSE(sized->isInFront());
  sized->setState(WindowState::Shown);

  // A page without a frame gets a window without decorations.
  FrameRef call = open("this://app/phone/incoming-call-window/incoming-call-window.html");
  auto callPage = ControlChannel::findWindow("phone/incoming-call-window/incoming-call-window.html");
  ASSERT_TRUE(callPage);
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(callPage->window())));
  ASSERT_TRUE(openAppArchive(Controllers::uiArchiveData()));
}


// ---- native video over the page ----------------------------------------------

// Stream 3 of a registry of the test's own, fed a moving pattern from a
// thread: the left part red, the right part green, the border moving 16
// pixels a frame.
class PatternRegistry : public Streams::IStreamsController {
 public:
  static constexpr int32_t kWidth = 320, kHeight = 180;

  void registerStream(int32_t n, Streams::RenderDestination* d) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (n == 3) destinations_.insert(d);
  }
  void unregisterStream(int32_t, Streams::RenderDestination* d) override {
    std::lock_guard<std::mutex> guard(lock_);
    unbound_ += destinations_.erase(d);
  }
  void startPeerStreams() override {}
  void stopAllStreams() override {}
  std::shared_ptr<Streams::Stream> getStream(int32_t) override { return {}; }

  void start() {
    feeder_ = std::thread([this] {
      std::vector<uint8_t> frame(kWidth * kHeight * 4);
      while (running_) {
        const int32_t border = 32 + (frames_ * 16) % (kWidth - 64);
        for (int32_t y = 0; y < kHeight; ++y)
          for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &frame[(y * kWidth + x) * 4];
            const bool red = x < border;
            p[0] = 0;
            p[1] = red ? 0 : 255;
            p[2] = red ? 255 : 0;
            p[3] = 255;
          }
        {
          std::lock_guard<std::mutex> guard(lock_);
          for (auto* d : destinations_)
            if (d->isAlive()) d->renderFrame(kWidth, kHeight, frame.data(), static_cast<uint32_t>(frame.size()));
        }
        ++frames_;
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  void stop() {
    running_ = false;
    if (feeder_.joinable()) feeder_.join();
  }
  size_t bound() {
    std::lock_guard<std::mutex> guard(lock_);
    return destinations_.size();
  }
  int frames() const { return frames_; }
  // Destinations that were bound and then unbound.
  size_t unbound() {
    std::lock_guard<std::mutex> guard(lock_);
    return unbound_;
  }

 private:
  std::mutex lock_;
  size_t unbound_ = 0;
  std::set<Streams::RenderDestination*> destinations_;
  std::thread feeder_;
  std::atomic<bool> running_{true};
  std::atomic<int> frames_{0};
};

Streams::video_ucc_factory videoStreamFactory;

struct Grab {
  GdkPixbuf* pixbuf = nullptr;
  ~Grab() {
    if (pixbuf) g_object_unref(pixbuf);
  }
  // Red, green, blue of a pixel.
  std::array<int, 3> at(int x, int y) const {
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                      x * gdk_pixbuf_get_n_channels(pixbuf);
    return {p[0], p[1], p[2]};
  }
};

struct Box {
  int x, y, w, h;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The share of a box's pixels (2 pixels in from its edges) that are the
// pattern's red or green.
double patternShare(const Grab& g, Box b) {
  int pattern = 0, all = 0;
  for (int y = b.y + 2; y < b.y + b.h - 2; ++y)
    for (int x = b.x + 2; x < b.x + b.w - 2; ++x) {
      auto [r, gr, bl] = g.at(x, y);
      pattern += (r > 200 && gr < 60 && bl < 60) || (gr > 200 && r < 60 && bl < 60);
      ++all;
    }
  return all ? double(pattern) / all : 0;
}

// Pixels that differ between two grabs inside and outside a box.
std::pair<int, int> differences(const Grab& a, const Grab& b, Box box) {
  int inside = 0, outside = 0;
  const int w = std::min(gdk_pixbuf_get_width(a.pixbuf), gdk_pixbuf_get_width(b.pixbuf));
  const int h = std::min(gdk_pixbuf_get_height(a.pixbuf), gdk_pixbuf_get_height(b.pixbuf));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (a.at(x, y) != b.at(x, y)) (box.contains(x, y) ? inside : outside)++;
  return {inside, outside};
}

// A clear window without a compositing manager is cut to what its page
// draws: a frame along its edges. Moved and sized from another connection
// to the display (as the share windows are placed over a shared monitor),
// it is cut along its new edges each time, not along those of the size it
// had.
TEST_F(GtkWindowTest, AClearWindowIsCutAlongItsEdgesAtEachNewSize) {
  std::string error;
  std::optional<std::vector<pack::Entry>> entries = pack::collectDirectory(QRV_UI_SOURCE_DIR, &error);
  ASSERT_TRUE(entries) << error;
  const std::string page = R"(<!DOCTYPE html>
<html window-id="frame" window-frame="transparent" window-width="400" window-height="300"><head><meta charset="utf-8">
<style>html, body { margin: 0; background: transparent; } #edge { position: fixed; inset: 0; box-sizing: border-box;
border: 4px solid #2773a7; }</style></head><body><div id="edge"></div></body></html>)";
  entries->push_back({"test/frame.html", std::vector<uint8_t>(page.begin(), page.end())});
  static std::optional<std::vector<uint8_t>> block;
  block = pack::buildArchive(std::move(*entries), &error);
  ASSERT_TRUE(block) << error;
  ASSERT_TRUE(openAppArchive(*block));
  FrameRef frame = open("this://app/test/frame.html");
  auto p = ControlChannel::findWindow("frame");
  ASSERT_TRUE(p);
  ASSERT_FALSE(gdk_screen_is_composited(gtk_widget_get_screen(p->window()))) << "the test needs no compositing manager";
  const ::Window xid = static_cast<::Window>(frame->handle());
  ASSERT_NE(xid, 0u);

  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  std::string seen;
  // The cut's bounds are the window's, and its middle is cut out.
  const auto cutAlong = [&](int width, int height) {
    int bounding = 0, clip = 0, bx = 0, by = 0, cx = 0, cy = 0;
    unsigned bw = 0, bh = 0, cw = 0, ch = 0;
    XShapeQueryExtents(x, xid, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x, xid, ShapeBounding, &count, &ordering);
    bool middle = false;
    for (int i = 0; i < count; ++i)
      middle = middle || (rects[i].x <= width / 2 && rects[i].x + rects[i].width > width / 2 && rects[i].y <= height / 2 &&
                          rects[i].y + rects[i].height > height / 2);
    if (rects) XFree(rects);
    seen = std::to_string(bw) + "x" + std::to_string(bh) + "+" + std::to_string(bx) + "+" + std::to_string(by) +
           (middle ? " with its middle" : "");
    return bounding && bx == 0 && by == 0 && int(bw) == width && int(bh) == height && !middle;
  };
  EXPECT_TRUE(pumpUntil([&] { return cutAlong(400, 300); })) << seen;
  for (const auto& [width, height] : {std::pair{900, 700}, std::pair{520, 380}, std::pair{1200, 900}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    XMoveResizeWindow(x, xid, 10, 20, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(x, False);
    EXPECT_TRUE(pumpUntil([&] { return cutAlong(width, height); })) << seen;
  }
  XCloseDisplay(x);
}

TEST_F(GtkWindowTest, BoundVideoIsDrawnOverItsElementAndFollowsIt) {
  std::string error;
  std::optional<std::vector<pack::Entry>> entries = pack::collectDirectory(QRV_UI_SOURCE_DIR, &error);
  ASSERT_TRUE(entries) << error;
  const std::string page = R"(<!DOCTYPE html>
<html window-id="video" window-width="400" window-height="300"><head><meta charset="utf-8">
<style>html, body { margin: 0; background: #fff; } #ph { position: absolute; left: 40px; top: 30px;
width: 160px; height: 90px; background: #fff; }</style>
<script type="module" src="video.js"></script></head>
<body><div id="ph" data-src="3" style="behavior: ucc-video-stream video"></div></body></html>)";
  const std::string script =
      "import {createVideoStreams} from '../libs/videostream.js';\n"
      "globalThis.streams = createVideoStreams({host: globalThis.host});\n";
  entries->push_back({"test/video.html", std::vector<uint8_t>(page.begin(), page.end())});
  entries->push_back({"test/video.js", std::vector<uint8_t>(script.begin(), script.end())});
  static std::optional<std::vector<uint8_t>> block;
  block = pack::buildArchive(std::move(*entries), &error);
  ASSERT_TRUE(block) << error;
  ASSERT_TRUE(openAppArchive(*block));

  PatternRegistry registry;
  Streams::setRegistry(&registry);
  open("this://app/test/video.html");
  auto p = ControlChannel::findWindow("video");
  ASSERT_TRUE(p);
  ASSERT_TRUE(pumpUntil([&] { return registry.bound() == 1; }));
  EXPECT_EQ(p->videoCount(), 1u);
  registry.start();

  const fs::path artefacts = fs::path(QRV_ARTEFACT_DIR) / "video-overlay";
  fs::create_directories(artefacts);
  int shots = 0;
  auto grab = [&](const std::string& name) {
    auto g = std::make_unique<Grab>();
    const std::string path = (artefacts / (std::to_string(++shots) + "-" + name + ".png")).string();
    const std::string r = control(R"({"cmd":"snapshot","window":"video","mode":"screen","path":)" +
                                  bridge::jsonQuote(path) + "}");
    EXPECT_NE(r.find("\"ok\":true"), std::string::npos) << r;
    g->pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    EXPECT_NE(g->pixbuf, nullptr) << path;
    return g;
  };
  // Grabs until the condition holds of one (the picture reaches the screen
  // a few frames after a change), 20 s at most.
  auto grabUntil = [&](const std::string& name, const std::function<bool(const Grab&)>& holds) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      auto g = grab(name);
      if (!g->pixbuf || holds(*g) || std::chrono::steady_clock::now() > end) return g;
      const int seen = registry.frames();
      pumpUntil([&] { return registry.frames() >= seen + 2; }, 5s);
    }
  };

  const Box first{40, 30, 160, 90};
  auto one = grabUntil("shown", [&](const Grab& g) { return patternShare(g, first) > 0.95; });
  ASSERT_TRUE(one->pixbuf);
  EXPECT_GT(patternShare(*one, first), 0.95);
  const int seen = registry.frames();
  ASSERT_TRUE(pumpUntil([&] { return registry.frames() >= seen + 3; }));
  auto two = grabUntil("moving", [&](const Grab& g) { return differences(*one, g, first).first > 0; });
  ASSERT_TRUE(two->pixbuf);
  auto [inside, outside] = differences(*one, *two, first);
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(patternShare(*two, first), 0.95);
  EXPECT_EQ(one->at(300, 250), (std::array<int, 3>{255, 255, 255}));

  // The element moves: the picture follows, its old place shows the page.
  eval("video", "document.getElementById('ph').style.left = '200px'; return true;");
  const Box moved{200, 30, 160, 90};
  auto three = grabUntil("moved", [&](const Grab& g) { return patternShare(g, moved) > 0.95; });
  ASSERT_TRUE(three->pixbuf);
  EXPECT_GT(patternShare(*three, moved), 0.95);
  EXPECT_EQ(three->at(60, 50), (std::array<int, 3>{255, 255, 255}));

  // Hidden: the page shows again.
  eval("video", "document.getElementById('ph').style.display = 'none'; return true;");
  auto four = grabUntil("hidden", [&](const Grab& g) { return patternShare(g, moved) < 0.01; });
  ASSERT_TRUE(four->pixbuf);
  EXPECT_LT(patternShare(*four, moved), 0.01);
  EXPECT_EQ(four->at(280, 75), (std::array<int, 3>{255, 255, 255}));

  // Removed: unbound from the stream.
  eval("video", "document.getElementById('ph').remove(); return true;");
  EXPECT_TRUE(pumpUntil([&] { return registry.bound() == 0; }));
  EXPECT_EQ(p->videoCount(), 0u);
  EXPECT_EQ(registry.unbound(), 1u);

  // A new document binds its own element; what the old one bound is gone.
  eval("video", "setTimeout(() => location.reload(), 0); return true;");
  ASSERT_TRUE(pumpUntil([&] { return registry.bound() == 1 && p->videoCount() == 1; }));
  eval("video", "setTimeout(() => location.reload(), 0); return true;");
  ASSERT_TRUE(pumpUntil([&] { return registry.unbound() == 2 && registry.bound() == 1; }));
  EXPECT_EQ(p->videoCount(), 1u);

  // The web process's end takes its video places with it.
  GtkWidget* view = nullptr;
  std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
    if (WEBKIT_IS_WEB_VIEW(w)) view = w;
    else if (GTK_IS_CONTAINER(w))
      gtk_container_foreach(GTK_CONTAINER(w), [](GtkWidget* c, gpointer f) {
        (*static_cast<std::function<void(GtkWidget*)>*>(f))(c); }, &find);
  };
  find(p->window());
  ASSERT_NE(view, nullptr);
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
  EXPECT_TRUE(pumpUntil([&] { return registry.bound() == 0 && p->videoCount() == 0; }));
  EXPECT_EQ(registry.unbound(), 3u);
  registry.stop();
  Streams::setRegistry(nullptr);
}

// The window counts the keys it took before a mouse press so that a page
// can wait for those its click overtook: the count matches what reaches the
// page, whatever the page does with a key. A key the page leaves to the
// default (modifiers, Ctrl+A, Enter) comes back to the window from the view
// a second time and is not counted again; held keys repeat, and each repeat
// is a key of its own.
TEST_F(GtkWindowTest, KeysBeforeAPressAreTheKeysThePageGets) {
  std::string error;
  std::optional<std::vector<pack::Entry>> entries = pack::collectDirectory(QRV_UI_SOURCE_DIR, &error);
  ASSERT_TRUE(entries) << error;
  // Like the phone's number field: digits and Backspace taken by the page,
  // the rest left to the field.
  const std::string page = R"(<!DOCTYPE html>
<html window-id="keys" window-width="400" window-height="300"><head><meta charset="utf-8">
<script type="module" src="keys.js"></script></head>
<body style="margin:0"><input id="field" style="width:300px;margin:20px"></body></html>)";
  const std::string script = R"(globalThis.keys = 0; globalThis.presses = 0; globalThis.held = 0;
addEventListener('keydown', () => { keys += 1; }, true);
addEventListener('keyup', (e) => { if (e.key === '7') held = keys; }, true);
addEventListener('mousedown', () => { presses += 1; }, true);
addEventListener('keydown', (e) => { if (/^[0-9]$/.test(e.key) || e.key === 'Backspace') e.preventDefault(); });
)";
  entries->push_back({"test/keys.js", std::vector<uint8_t>(script.begin(), script.end())});
  entries->push_back({"test/keys.html", std::vector<uint8_t>(page.begin(), page.end())});
  static std::optional<std::vector<uint8_t>> block;
  block = pack::buildArchive(std::move(*entries), &error);
  ASSERT_TRUE(block) << error;
  ASSERT_TRUE(openAppArchive(*block));
  FrameRef frame = open("this://app/test/keys.html");
  const ::Window xid = static_cast<::Window>(frame->handle());
  ASSERT_NE(xid, 0u);

  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  XRaiseWindow(x, xid);
  XSync(x, False);
  const auto number = [&](const std::string& body) {
    return std::atoi(eval("keys", body).c_str());
  };
  const auto press = [&](const std::vector<KeySym>& chord) {
    for (KeySym k : chord) XTestFakeKeyEvent(x, XKeysymToKeycode(x, k), True, CurrentTime);
    for (auto k = std::rbegin(chord); k != std::rend(chord); ++k)
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, *k), False, CurrentTime);
    XFlush(x);
  };
  // The keys go to the window, and in it to the field.
  ASSERT_TRUE(pumpUntil([&] {
    XSetInputFocus(x, xid, RevertToParent, CurrentTime);
    XSync(x, False);
    return eval("keys", "const f = document.getElementById('field'); f.focus();"
                        "return document.hasFocus() && document.activeElement === f;") == "true";
  })) << "the window never had the keys";
  int clicks = 0;
  const auto click = [&] {
    XTestFakeMotionEvent(x, -1, 0, 0, CurrentTime);
    int wx = 0, wy = 0;
    ::Window child = 0;
    XTranslateCoordinates(x, xid, DefaultRootWindow(x), 100, 150, &wx, &wy, &child);
    XTestFakeMotionEvent(x, -1, wx, wy, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    ++clicks;
    EXPECT_TRUE(pumpUntil([&] { return number("return presses;") == clicks; })) << "the click never came";
  };

  struct Round {
    const char* label;
    std::vector<std::vector<KeySym>> keys;
  };
  const Round rounds[] = {
      {"digits and Backspace, taken by the page", {{XK_1}, {XK_2}, {XK_BackSpace}, {XK_3}}},
      {"the field emptied with Ctrl+A", {{XK_Control_L, XK_a}, {XK_BackSpace}, {XK_5}, {XK_5}}},
      {"Shift, Enter and a letter the page leaves", {{XK_Shift_L, XK_plus}, {XK_Return}, {XK_Shift_L}, {XK_b}}},
  };
  int sent = 0;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.label);
    for (const auto& chord : round.keys) {
      press(chord);
      sent += static_cast<int>(chord.size());
    }
    ASSERT_TRUE(pumpUntil([&] { return number("return keys;") == sent; }))
        << "the page has " << number("return keys;") << " of " << sent << " keys";
    // Whatever the view hands back to the window has come back by the time
    // the page has answered.
    click();
    EXPECT_EQ(number("return await host.keysBeforePress();"), sent);
  }

  // A key held down repeats: the window and the page count each repeat.
  XkbSetAutoRepeatRate(x, XkbUseCoreKbd, 100, 20);
  XAutoRepeatOn(x);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_7), True, CurrentTime);
  XFlush(x);
  ASSERT_TRUE(pumpUntil([&] { return number("return keys;") >= sent + 3; })) << "no repeats";
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_7), False, CurrentTime);
  XFlush(x);
  // Its release comes after every repeat.
  ASSERT_TRUE(pumpUntil([&] { return number("return held;") > 0; }));
  click();
  EXPECT_EQ(number("return await host.keysBeforePress();"), number("return held;"));
  XCloseDisplay(x);
}

// A save dialog opens where downloads go: the desktop's downloads folder,
// else the home folder's "Downloads", else the home folder itself.
TEST(PagePowersSaveFolder, DownloadsFirstThenTheHomeFolder) {
  char tmpl[] = "/tmp/qrv-save-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path home = tmpl;
  const fs::path desktop = home / "Desktop downloads";
  fs::create_directories(desktop);
  EXPECT_EQ(PagePowers::saveFolder(desktop.string(), home.string()), desktop.string());
  // The desktop's folder gone (or never named): the home folder.
  EXPECT_EQ(PagePowers::saveFolder((home / "missing").string(), home.string()), home.string());
  EXPECT_EQ(PagePowers::saveFolder("", home.string()), home.string());
  fs::create_directories(home / "Downloads");
  EXPECT_EQ(PagePowers::saveFolder("", home.string()), (home / "Downloads").string());
  // A file of that name is no folder.
  std::ofstream(home / "file") << "x";
  EXPECT_EQ(PagePowers::saveFolder((home / "file").string(), home.string()), (home / "Downloads").string());
  fs::remove_all(home);
}

// A dialog for pictures opens in the desktop's pictures folder, else in the
// home folder.
TEST(PagePowersPictureFolder, ThePicturesFolderElseTheHomeFolder) {
  char tmpl[] = "/tmp/qrv-pictures-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path home = tmpl;
  fs::create_directories(home / "Bilder");
  std::ofstream(home / "file") << "x";
  const struct {
    const char* what;
    std::string pictures;
    std::string expected;
  } cases[] = {
      {"the desktop's folder", (home / "Bilder").string(), (home / "Bilder").string()},
      {"none named", "", home.string()},
      {"the named one gone", (home / "missing").string(), home.string()},
      {"a file of that name", (home / "file").string(), home.string()},
  };
  for (const auto& c : cases) EXPECT_EQ(PagePowers::pictureFolder(c.pictures, home.string()), c.expected) << c.what;
  fs::remove_all(home);
}

}  // namespace
}  // namespace uie::gtk
