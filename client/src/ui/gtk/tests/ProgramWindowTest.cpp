// The program with real windows: Quorvane started under Xvfb with the test
// control channel, driven through it as an outside test would: its main
// window, its page bridge, its boxes, its page fetches and its language.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <set>
#include <sstream>

#include "ProgramDriver.h"
#include "qrv_test/FaultLines.h"
#include "ui/bridge/PageBridge.h"
#include "ui/gtk/XdoTool.h"
#include "ScriptedServer.h"
#include "WebProcesses.h"
#include "ui/engine/Image.h"
#include "ui/engine/Value.h"

// Last: its macros (None, True, False) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace program_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

// The program alone, without the local service.
class ProgramWindows : public ProgramDriver {};

TEST_F(ProgramWindows, MainWindowPageReachesTheProgramThroughTheBridge) {
  start();
  // The main window opens on its page from the archive.
  std::optional<uie::Value> ready;
  for (int i = 0; i < 600 && !(ready && ready->toUtf8() == "complete"); ++i) {
    std::this_thread::sleep_for(100ms);
    ready = eval("return document.readyState;");
  }
  ASSERT_TRUE(ready && ready->toUtf8() == "complete") << control(R"({"cmd":"windows"})");
  const std::string windows = control(R"({"cmd":"windows"})");
  EXPECT_NE(windows.find(R"("id":"main","url":"this://app/MainWindow.html")"), std::string::npos) << windows;

  // The page's modules start under its policy: the root view shows the
  // screen the program is on, the caption is the program's name, and no
  // script error was raised.
  std::optional<uie::Value> started = eval(
      "const root = document.documentElement;"
      "for (let i = 0; i < 300 && root.dataset.ready !== 'true'; ++i)"
      "  await new Promise((r) => setTimeout(r, 100));"
      "return [root.dataset.ready ?? '', root.dataset.screen ?? '', root.dataset.windowKind ?? '',"
      "        root.dataset.windowSize ?? '', document.title,"
      "        document.querySelectorAll('#view > main.screen').length,"
      "        document.querySelectorAll('.ueh-alert').length,"
      "        (await document.fonts.load('600 16px \"Open Sans\"')).length];");
  ASSERT_TRUE(started) << lastReply_;
  EXPECT_EQ(started->at(0).toUtf8(), "true") << lastReply_;
  EXPECT_EQ(started->at(1).toUtf8(), "home");
  EXPECT_EQ(started->at(2).toUtf8(), "main");
  EXPECT_EQ(started->at(3).toUtf8(), "normal");
  EXPECT_EQ(started->at(4).toUtf8(), "Quorvane");
  EXPECT_EQ(started->at(5).intReading(), 1);
  EXPECT_EQ(started->at(6).intReading(), 0);
  EXPECT_EQ(started->at(7).intReading(), 1);  // the font came from the archive

  // The page's scripts run in the script engine's interpreter: a page
  // process that had its compilers would have reserved their writable and
  // executable code region when its first script ran.
  const std::vector<std::string> web = qrv_test::webProcessesOf(std::to_string(pid_));
  ASSERT_FALSE(web.empty());
  for (const std::string& pid : web) {
    std::istringstream maps(qrv_test::procText(pid, "maps"));
    for (std::string line; std::getline(maps, line);) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode >> path;
      EXPECT_FALSE(path.empty() && perms.find('x') != std::string::npos) << pid << ": " << line;
    }
  }

  // A page call resolves with what the native side returns ...
  std::optional<uie::Value> name = eval("return await ScriptOM.appName;");
  ASSERT_TRUE(name) << lastReply_;
  EXPECT_EQ(name->toUtf8(), "Quorvane");
  // ... and a native script error rejects with its message: a page names
  // files only by what the user chose in a dialog.
  std::optional<uie::Value> failure = eval(
      "try { await ScriptOM.getFileSize('/etc/shadow'); return 'resolved'; }"
      " catch (e) { return e.message; }");
  ASSERT_TRUE(failure) << lastReply_;
  EXPECT_EQ(failure->toUtf8(), "not a file the user chose");

  // A native "screen-change" reaches the page's listener.
  ASSERT_TRUE(eval("window.changes = 0; host.on('screen-change', () => { changes += 1; }); return 0;"));
  EXPECT_EQ(control(R"({"cmd":"post-event","name":"screen-change"})"), R"({"ok":true,"result":null})");
  std::optional<uie::Value> changes;
  for (int i = 0; i < 100 && !(changes && changes->intReading() == 1); ++i) {
    std::this_thread::sleep_for(50ms);
    changes = eval("return changes;");
  }
  EXPECT_TRUE(changes && changes->intReading() == 1);

  // The window shows what the page draws with the program's data.
  ASSERT_TRUE(eval(
      "document.body.style.cssText = 'margin:0;background:#fff;font:48px sans-serif';"
      "document.body.innerHTML = host.html`<h1 style=\"background:#235;color:#fc0;margin:0;padding:40px\"></h1>`;"
      "document.querySelector('h1').textContent = await ScriptOM.appName;"
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return 0;"));
  const std::string png = (root_ / "main.png").string();
  EXPECT_EQ(control(R"({"cmd":"snapshot","window":"main","path":)" + uie::bridge::jsonQuote(png) + "}"),
            R"({"ok":true,"result":null})");
  const std::vector<uint8_t> bytes = fileBytes(png);
  std::shared_ptr<uie::Image> image = uie::Image::decode(bytes);
  ASSERT_TRUE(image);
  std::set<uint32_t> colours;
  const auto& px = image->pixels();
  for (size_t i = 0; i + 3 < px.size(); i += 4)
    colours.insert(uint32_t(px[i]) | uint32_t(px[i + 1]) << 8 | uint32_t(px[i + 2]) << 16);
  EXPECT_GT(colours.size(), 1u);

  EXPECT_EQ(stop(), 0);
}

// Without a tray nothing could bring a closed main window back: closing it
// with no meeting running ends the program through the application's close,
// and the next start is the primary with its window.
TEST_F(ProgramWindows, ClosingTheMainWindowEndsTheProgramAndTheNextStartShowsIt) {
  start();
  ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");
  const unsigned long main = windowHandle("main");
  ASSERT_NE(main, 0u) << control(R"({"cmd":"windows"})");
  ASSERT_TRUE(askToClose(main));
  const std::optional<int> status = ended(60s);
  ASSERT_TRUE(status) << "the program runs on without a window";
  EXPECT_EQ(*status, 0);
  const std::string first = log();
  const size_t closed = first.find("[exit] main window closed by the user");
  const size_t exiting = first.find("[exit] Application close. Exiting");
  ASSERT_NE(closed, std::string::npos) << first;
  EXPECT_LT(closed, exiting);
  EXPECT_NE(first.find("[exit] quitMessageLoop"), std::string::npos);
  // Its web process ending with its window is no fault. Without the local
  // service the usage events' worker finds no collector; that is all it says.
  EXPECT_EQ(qrv_test::unexpectedFaultLines(first, {&qrv_test::kNoServiceFaults, &qrv_test::kNoMeetingSessionFaults}), "");
  EXPECT_EQ(pageScriptFailure(first), "") << first;

  start();
  ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");
  EXPECT_EQ(log().find("[MessageQueue] The message has been sent"), std::string::npos);
  EXPECT_EQ(stop(), 0);

  // WebKit keeps its data and cache in the program's own folders only.
  EXPECT_TRUE(fs::is_directory(root_ / "data" / "QRV" / "web"));
  EXPECT_EQ(fs::status(root_ / "data" / "QRV" / "web").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(root_ / ".cache" / "QRV").permissions(), fs::perms::owner_all);
  for (const fs::path& base : {root_ / "data", root_ / ".cache"})
    for (const auto& entry : fs::directory_iterator(base)) EXPECT_EQ(entry.path().filename(), "QRV") << entry.path();
}

// The main window never gets smaller than its screens need: the window
// manager is told the smallest size before the window shows, at its first
// size.
TEST_F(ProgramWindows, TheMainWindowTellsTheWindowManagerItsSmallestSize) {
  start();
  ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");
  const unsigned long main = windowHandle("main");
  ASSERT_NE(main, 0u);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  XSizeHints hints{};
  long supplied = 0;
  const Status read = XGetWMNormalHints(display, main, &hints, &supplied);
  XCloseDisplay(display);
  ASSERT_NE(read, 0);
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 800);
  EXPECT_EQ(hints.min_height, 600);
  std::optional<uie::Value> size = eval("return [innerWidth, innerHeight];");
  ASSERT_TRUE(size) << lastReply_;
  EXPECT_EQ(size->at(0).intReading(), 1024);
  EXPECT_EQ(size->at(1).intReading(), 768);
  EXPECT_EQ(stop(), 0);
}

TEST_F(ProgramWindows, NativeScreensAndBoxesReachThePageAndItsAnswerComesBack) {
  start();
  ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");
  std::optional<uie::Value> ready = eval(
      "const root = document.documentElement;"
      "for (let i = 0; i < 300 && root.dataset.ready !== 'true'; ++i)"
      "  await new Promise((r) => setTimeout(r, 100));"
      "return [root.dataset.screen, root.dataset.sidebar];");
  ASSERT_TRUE(ready) << lastReply_;
  EXPECT_EQ(ready->at(0).toUtf8(), "home");
  EXPECT_EQ(ready->at(1).toUtf8(), "shown");

  // The page waits for the view its state names.
  auto waitFor = [this](const std::string& condition) {
    return eval("for (let i = 0; i < 200; ++i) {"
                "  if (" + condition + ") return true;"
                "  await new Promise((r) => setTimeout(r, 50));"
                "}"
                "return false;");
  };

  // Signed out there are no messages.
  ASSERT_NO_FATAL_FAILURE(expectNoMessagesScreen());

  // A native screen change switches the view and the sidebar's mark.
  EXPECT_EQ(control(R"({"cmd":"native","name":"goToScreen","args":["contacts"]})"), R"({"ok":true,"result":null})");
  // The mark follows once the screen's first draw is under way.
  std::optional<uie::Value> switched = waitFor(
      "document.documentElement.dataset.screen === 'contacts' &&"
      "document.querySelector('#sidebar [aria-current=\"page\"]')?.dataset.screen === 'contacts'");
  ASSERT_TRUE(switched && switched->boolValue()) << lastReply_;
  std::optional<uie::Value> marked = eval(
      "return [document.querySelectorAll('#view > main.screen[data-screen=\"contacts\"]').length,"
      "        document.querySelector('#sidebar [aria-current=\"page\"]')?.dataset.screen ?? ''];");
  ASSERT_TRUE(marked) << lastReply_;
  EXPECT_EQ(marked->at(0).intReading(), 1);
  EXPECT_EQ(marked->at(1).toUtf8(), "contacts");
  EXPECT_EQ(control(R"({"cmd":"native","name":"screenState"})"), R"({"ok":true,"result":["contacts","home"]})");

  // A box posted natively: its text is shown as text (markdown's bold only).
  EXPECT_EQ(control(R"({"cmd":"native","name":"showModalBox","args":["Leave Call",)"
                    R"("You are **already** in a call.\n<b>Leave</b> it and join the new one?","yes_no"]})"),
            R"({"ok":true,"result":null})");
  std::optional<uie::Value> open = waitFor("document.querySelector('#modal-layer:not([hidden]) .modal-dialog')");
  ASSERT_TRUE(open && open->boolValue()) << lastReply_;
  std::optional<uie::Value> box = eval(
      "const d = document.querySelector('.modal-dialog');"
      "const yes = d.querySelector('button[data-answer=\"yes\"]');"
      "const r = yes.getBoundingClientRect();"
      "return [d.querySelector('.modal-title').textContent,"
      "        [...d.querySelectorAll('button')].map((b) => b.dataset.answer + ':' + b.textContent).join(','),"
      "        d.querySelectorAll('.modal-message strong').length, d.querySelectorAll('.modal-message b').length,"
      "        d.querySelector('.modal-message').textContent, document.activeElement === yes,"
      "        document.getElementById('app').inert, Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  ASSERT_TRUE(box) << lastReply_;
  EXPECT_EQ(box->at(0).toUtf8(), "Leave Call");
  EXPECT_EQ(box->at(1).toUtf8(), "yes:Yes,no:No");
  EXPECT_EQ(box->at(2).intReading(), 1);
  EXPECT_EQ(box->at(3).intReading(), 0);
  EXPECT_EQ(box->at(4).toUtf8(), "You are already in a call.<b>Leave</b> it and join the new one?");
  EXPECT_TRUE(box->at(5).boolValue());  // Enter answers "yes" from the start
  EXPECT_TRUE(box->at(6).boolValue());  // the page behind cannot be reached
  EXPECT_EQ(control(R"({"cmd":"snapshot","window":"main","path":)" +
                    uie::bridge::jsonQuote(keptSnapshot("screen-box-1024.png")) + "}"),
            R"({"ok":true,"result":null})");

  // A real click on "yes" reaches the box's native callback.
  XUser user;
  ASSERT_TRUE(user);
  const unsigned long main = windowHandle("main");
  ASSERT_NE(main, 0u);
  user.click(main, box->at(7).intReading().value_or(0), box->at(8).intReading().value_or(0));
  EXPECT_EQ(control(R"({"cmd":"wait-event","name":"qrv-control-box-answer","timeout":20000})"),
            R"({"ok":true,"result":"yes"})");
  std::optional<uie::Value> closed = waitFor("document.getElementById('modal-layer').hidden");
  EXPECT_TRUE(closed && closed->boolValue()) << lastReply_;

  // The keys: Tab moves to "no" and Enter presses it; Escape closes a box
  // with "cancel".
  const std::string again =
      R"({"cmd":"native","name":"showModalBox","args":["","Proceed?","yes_cancel"]})";
  ASSERT_EQ(control(again), R"({"ok":true,"result":null})");
  open = waitFor("document.activeElement?.dataset?.answer === 'yes'");
  ASSERT_TRUE(open && open->boolValue()) << lastReply_;
  std::optional<uie::Value> title = eval("return document.querySelector('.modal-title').textContent;");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->toUtf8(), "Confirm");
  user.key(XK_Tab);
  std::optional<uie::Value> moved = waitFor("document.activeElement?.dataset?.answer === 'cancel'");
  EXPECT_TRUE(moved && moved->boolValue()) << lastReply_;
  user.key(XK_Return);
  EXPECT_EQ(control(R"({"cmd":"wait-event","name":"qrv-control-box-answer","timeout":20000})"),
            R"({"ok":true,"result":"cancel"})");

  ASSERT_EQ(control(R"({"cmd":"native","name":"showModalBox","args":["Restart","Restart now?","restart_application"]})"),
            R"({"ok":true,"result":null})");
  open = waitFor("document.activeElement?.dataset?.answer === 'restart_application'");
  ASSERT_TRUE(open && open->boolValue()) << lastReply_;
  user.key(XK_Escape);
  EXPECT_EQ(control(R"({"cmd":"wait-event","name":"qrv-control-box-answer","timeout":20000})"),
            R"({"ok":true,"result":"cancel"})");

  // At the window's smallest size a long box still fits: it scrolls its text.
  user.resize(main, 800, 600);
  std::optional<uie::Value> small = waitFor("innerWidth === 800 && innerHeight === 600");
  ASSERT_TRUE(small && small->boolValue()) << lastReply_;
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "A line of a long message from the service, number " + std::to_string(i) + ".\\n";
  ASSERT_EQ(control(R"({"cmd":"native","name":"showModalBox","args":["A long message",")" + longText +
                    R"(","yes_no"]})"),
            R"({"ok":true,"result":null})");
  open = waitFor("document.activeElement?.dataset?.answer === 'yes'");
  ASSERT_TRUE(open && open->boolValue()) << lastReply_;
  std::optional<uie::Value> fits = eval(
      "const d = document.querySelector('.modal-dialog').getBoundingClientRect();"
      "const m = document.querySelector('.modal-message');"
      "const b = [...document.querySelectorAll('.modal-buttons button')].map((x) => x.getBoundingClientRect());"
      "return [d.top >= 0 && d.left >= 0 && d.bottom <= innerHeight && d.right <= innerWidth,"
      "        b.every((r) => r.top >= d.top && r.bottom <= d.bottom && r.right <= d.right),"
      "        m.scrollHeight > m.clientHeight];");
  ASSERT_TRUE(fits) << lastReply_;
  EXPECT_TRUE(fits->at(0).boolValue());
  EXPECT_TRUE(fits->at(1).boolValue());
  EXPECT_TRUE(fits->at(2).boolValue());
  EXPECT_EQ(control(R"({"cmd":"snapshot","window":"main","path":)" +
                    uie::bridge::jsonQuote(keptSnapshot("screen-box-800x600.png")) + "}"),
            R"({"ok":true,"result":null})");

  EXPECT_EQ(control(R"({"cmd":"native","name":"nothing"})"), R"({"ok":false,"error":"unknown native command nothing"})");
  EXPECT_EQ(pageScriptFailure(log()), "");
  EXPECT_EQ(stop(), 0);
}

TEST_F(ProgramWindows, PageFetchesGoThroughTheProgramsLoader) {
  qrv_test::ScriptedServer server({
      [](qrv_test::Peer& peer) {
        peer.readRequest();
        peer.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n\r\nhello");
        peer.waitClosed();
      },
      [](qrv_test::Peer& peer) {
        peer.readRequest();
        peer.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        peer.waitClosed();
      },
  });
  // The loopback server is the web API's endpoint, so pages may reach it.
  const fs::path urls = root_ / "services.json";
  std::ofstream(urls) << R"({"web_api": ")" << server.base() << R"(/"})";
  env_.push_back("QRV_SERVICE_URLS=" + urls.string());
  start();
  std::optional<uie::Value> ready;
  for (int i = 0; i < 600 && !(ready && ready->toUtf8() == "complete"); ++i) {
    std::this_thread::sleep_for(100ms);
    ready = eval("return document.readyState;");
  }
  ASSERT_TRUE(ready && ready->toUtf8() == "complete") << control(R"({"cmd":"windows"})");

  const std::string fetch = "const r = await fetch('this://net/' + encodeURIComponent('" + server.base() +
                            "/data?x=1')); return r.status + ':' + (await r.text());";
  std::optional<uie::Value> body = eval(fetch);
  ASSERT_TRUE(body) << lastReply_;
  EXPECT_EQ(body->toUtf8(), "200:hello");
  std::optional<uie::Value> missing = eval(fetch);
  ASSERT_TRUE(missing) << lastReply_;
  EXPECT_EQ(missing->toUtf8(), "404:");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].rfind("GET /data?x=1 HTTP/1.1\r\n", 0), 0u) << server.requests()[0];
  EXPECT_EQ(stop(), 0);
}

// A link started while Quorvane runs hands its shared configuration to the
// running program; its locale switches the language there: the translations
// the pages read change, and the main window opens again in that language.
TEST_F(ProgramWindows, ASharedConfigurationSwitchesTheLanguageOfTheRunningProgram) {
  qrv_test::ScriptedServer server({
      [](qrv_test::Peer& peer) {
        peer.readRequest();
        const std::string body = R"({"shared_config":{"locale":"de","no_conference":"true"}})";
        peer.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
        peer.waitClosed();
      },
  });
  const fs::path urls = root_ / "services.json";
  std::ofstream(urls) << R"({"web_api": ")" << server.base() << R"(/"})";
  env_.push_back("QRV_SERVICE_URLS=" + urls.string());
  installWithTestCatalogues();
  start();
  ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");

  // The heading of the screen the main window shows, once the page is ready.
  const std::string heading =
      "const root = document.documentElement;"
      "for (let i = 0; i < 300 && root.dataset.ready !== 'true'; ++i)"
      "  await new Promise((r) => setTimeout(r, 100));"
      "const h = document.querySelector('#view .screen-title');"
      "const i18n = await ScriptOM.i18n;"
      "return [h ? h.textContent : '', await i18n.gettext('Home'), await i18n.lang];";
  std::optional<uie::Value> before = eval(heading);
  ASSERT_TRUE(before) << lastReply_;
  EXPECT_EQ(before->at(0).toUtf8(), "Home");
  EXPECT_EQ(before->at(1).toUtf8(), "Home");
  EXPECT_EQ(before->at(2).toUtf8(), "en");
  ASSERT_TRUE(eval("window.beforeSwitch = true; return 0;"));

  // The second start forwards its command line and ends.
  EXPECT_EQ(runAgain({"--shared_token", "tok-de"}), 0);

  // The main window is opened again: a new page, in German.
  std::optional<uie::Value> after;
  for (int i = 0; i < 300 && !(after && after->at(0).toUtf8() == "Startseite"); ++i) {
    std::this_thread::sleep_for(100ms);
    if (auto fresh = eval("return window.beforeSwitch === undefined;"); fresh && fresh->boolValue())
      after = eval(heading);
  }
  ASSERT_TRUE(after) << lastReply_;
  EXPECT_EQ(after->at(0).toUtf8(), "Startseite");
  EXPECT_EQ(after->at(1).toUtf8(), "Startseite");
  EXPECT_EQ(after->at(2).toUtf8(), "de");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /api/v4/shared_configs/tok-de", 0), 0u) << server.requests()[0];

  const std::string png = (fs::path(QRV_SNAPSHOT_DIR) / "main-window-de.png").string();
  EXPECT_EQ(control(R"({"cmd":"snapshot","window":"main","path":)" + uie::bridge::jsonQuote(png) + "}"),
            R"({"ok":true,"result":null})");
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(log().find("[loc] Failed to load translation file"), std::string::npos);
}

// Links the running program is handed: one with words or options it does
// not know opens the main window as one without any would, and one it
// refuses changes nothing on the screen: no box, no other screen.
class ProgramRefusals : public ProgramDriver {
 protected:
  bool logHolds(const std::string& text, size_t count = 1) {
    for (int i = 0; i < 400; ++i, std::this_thread::sleep_for(50ms)) {
      const std::string all = log();
      size_t found = 0;
      for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
      if (found >= count) return true;
    }
    return false;
  }
  // The screen controller's own state: whether a box is up, whether the
  // main window is shown, and its screen.
  std::string screenState() {
    std::optional<uie::Value> state =
        eval("const s = await (await ScriptOM.screen).getState();"
             "return [String(s.modalBox !== undefined), String(s.mainWindowShown), s.currentScreen].join(' ');");
    return state ? state->toUtf8() : lastReply_;
  }
};

TEST_F(ProgramRefusals, AnUnknownLinkOpensTheMainWindowAndARefusedOneChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.ready === 'true'")) << pageState();
  const std::string executed = std::string("[command line] execute: ");
  size_t runs = 1;
  for (const std::string& link :
       {"quorvane://join?confno=" + std::string(10000, '7'), std::string("quorvane://--bogus")}) {
    SCOPED_TRACE(link.substr(0, 40));
    EXPECT_EQ(runAgain({link}), 0);
    ASSERT_TRUE(logHolds(executed, ++runs)) << log();
    EXPECT_EQ(screenState(), "false true home");
  }
  EXPECT_EQ(log().find("[command line] Refused: "), std::string::npos) << log();

  // A link with control characters is refused by the start itself, which
  // says why on its error output and exits 1: the running program is handed
  // nothing.
  EXPECT_EQ(runAgain({"quorvane://--join%20%1b%5b31m123"}), 1);
  std::this_thread::sleep_for(500ms);
  {
    const std::string all = log();
    size_t found = 0;
    for (size_t at = all.find(executed); at != std::string::npos; at = all.find(executed, at + 1)) ++found;
    EXPECT_EQ(found, runs) << all;
  }
  EXPECT_EQ(screenState(), "false true home");
  EXPECT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden])') === null")) << pageState();
  for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1280, 800}}) {
    ASSERT_NO_FATAL_FAILURE(resizeTo(width, height));
    snapshot("refused-link-" + std::to_string(width) + "x" + std::to_string(height));
  }
  EXPECT_EQ(stop(), 0);
}

// The program under a window manager, its main window covered by another
// program's window that the user clicked last.
class ProgramRaise : public ProgramDriver {
 protected:
  void SetUp() override {
    ProgramDriver::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(wm_.start(), "");
  }
  WindowManager wm_;
};

// A telephone number handed to the running program brings its main window
// to the front.
TEST_F(ProgramRaise, ATelephoneLinkBringsTheMainWindowToTheFront) {
  start();
  ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");
  const unsigned long main = windowHandle("main");
  ASSERT_NE(main, 0u);
  std::optional<uie::Value> size = eval("return [innerWidth, innerHeight];");
  ASSERT_TRUE(size) << lastReply_;
  const int x = size->at(0).intReading().value_or(0) / 2, y = size->at(1).intReading().value_or(0) / 2;

  XUser user;
  ASSERT_TRUE(user);
  // The user clicked in the program once (an empty corner of its window) ...
  user.click(main, size->at(0).intReading().value_or(0) - 10, size->at(1).intReading().value_or(0) - 10);

  // ... and works in another program since, whose window covers it (its
  // last user time later than the program's).
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  const ::Window root = DefaultRootWindow(display);
  XWindowAttributes screen{};
  XGetWindowAttributes(display, root, &screen);
  const ::Window other = XCreateSimpleWindow(display, root, 0, 0, screen.width, screen.height, 0, 0, 0x336699);
  XStoreName(display, other, "Another program");
  XSelectInput(display, other, ButtonPressMask);
  XMapRaised(display, other);
  XFlush(display);
  bool covered = false;
  for (int i = 0; i < 200 && !covered; ++i) {
    std::this_thread::sleep_for(50ms);
    covered = !user.showsAt(main, x, y);
  }
  ASSERT_TRUE(covered) << "the other window does not cover the main window";
  user.click(other, 20, 20, 100ms);
  XEvent press{};
  bool pressed = false;
  for (int i = 0; i < 100 && !pressed; ++i) {
    pressed = XCheckWindowEvent(display, other, ButtonPressMask, &press);
    if (!pressed) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(pressed) << "the click on the other window did not arrive";
  const unsigned long when = press.xbutton.time;
  XChangeProperty(display, other, XInternAtom(display, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&when), 1);
  XFlush(display);

  EXPECT_EQ(runAgain({"tel:5551234"}), 0);
  bool shown = false;
  for (int i = 0; i < 400 && !shown; ++i) {
    std::this_thread::sleep_for(50ms);
    shown = user.showsAt(main, x, y);
  }
  EXPECT_TRUE(shown) << log();
  EXPECT_NE(log().find("[command line] handleTelNumber: 5551234"), std::string::npos);
  XDestroyWindow(display, other);
  XCloseDisplay(display);
  EXPECT_EQ(stop(), 0);
}

// The program and the local service: a stop asked for while the program
// holds work (command lines waiting behind a box, a file dialog open) ends
// it all the same.
class ProgramStops : public ProgramDriver {
 protected:
  bool usesLocalService() const override { return true; }
  // SIGTERM, then the program's exit status once it has ended (none after
  // a minute); how long it took is printed.
  std::optional<int> stopBySigterm() {
    const auto asked = std::chrono::steady_clock::now();
    ::kill(pid_, SIGTERM);
    const std::optional<int> status = ended(60s);
    if (status)
      std::printf("[stop] the program ended %.2f s after SIGTERM\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    return status;
  }
  static constexpr const char* kMeeting = "meet.quorvane.test/hana.host";

  bool waitForLog(const std::string& text) {
    for (int i = 0; i < 400; ++i, std::this_thread::sleep_for(50ms))
      if (log().find(text) != std::string::npos) return true;
    return false;
  }
};

// Three joins wait behind a box; the box's OK lets the first join, whose
// meeting the service is slow to find, and SIGTERM then ends that join and
// the program instead of running the next waiting join.
TEST_F(ProgramStops, SigtermEndsTheProgramWithCommandLinesWaitingBehindABox) {
  start();
  ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");
  window = windowHandle("main");
  ASSERT_NE(window, 0u);
  ASSERT_EQ(control(R"({"cmd":"native","name":"showModalBox","args":["Notice","Read this first.","ok"]})"),
            R"({"ok":true,"result":null})");
  ASSERT_TRUE(waitForTrue("document.activeElement?.dataset?.answer === 'ok'")) << pageState();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runAgain({"--join", kMeeting, "-n", "Waiting Tester", "--media", "audio"}), 0);
    ASSERT_TRUE(waitForLog("[command line] a forwarded command line waits until the box is closed (" +
                           std::to_string(i) + " waiting)"))
        << log();
  }
  const auto slow = service.admin("POST", "/_admin/faults",
                                  R"({"path": "/api/v4/meeting_url/meet.quorvane.test/hana.host/subscription",)"
                                  R"( "fault": "delay", "delay_ms": 5000})");
  ASSERT_TRUE(slow.ok()) << slow.body;
  clickOn("button[data-answer=\"ok\"]");
  ASSERT_TRUE(waitForLog("[meeting] join")) << log();

  const std::optional<int> status = stopBySigterm();
  ASSERT_TRUE(status) << "the program runs on after SIGTERM\n" << log();
  EXPECT_EQ(*status, 0);
  const std::string text = log();
  const size_t dropped = text.find("[command line] The program is closing: 2 waiting command lines dropped");
  const size_t exiting = text.find("[exit] Application close. Exiting");
  ASSERT_NE(dropped, std::string::npos) << text;
  ASSERT_NE(exiting, std::string::npos) << text;
  EXPECT_LT(dropped, exiting);
  // No join ran once the stop was asked for.
  EXPECT_EQ(text.find("[home] submitJoinForm: ", dropped), std::string::npos) << text;
}

// A page's save dialog is open, as for an attachment: SIGTERM closes it
// unanswered and the program ends.
TEST_F(ProgramStops, SigtermEndsTheProgramWithASaveDialogOpen) {
  start();
  ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");
  ASSERT_TRUE(eval("window.saved = 'waiting';"
                   "host.saveFileDialog({name: 'minutes.txt'}).then((f) => { window.saved = String(f); },"
                   " (e) => { window.saved = e.message; });"
                   "return 0;"))
      << lastReply_;
  bool open = false;
  for (int i = 0; i < 300 && !open; ++i) {
    std::this_thread::sleep_for(100ms);
    open = uie::gtk::xdotool({"search", "--name", "Save File"});
  }
  ASSERT_TRUE(open) << "no save dialog";

  const std::optional<int> status = stopBySigterm();
  ASSERT_TRUE(status) << "the program runs on after SIGTERM\n" << log();
  EXPECT_EQ(*status, 0);
  const std::string text = log();
  EXPECT_NE(text.find("[om] The file dialog \"Save File\" is closed unanswered"), std::string::npos) << text;
  EXPECT_NE(text.find("[exit] Application close. Exiting"), std::string::npos) << text;
  EXPECT_NE(text.find("[exit] quitMessageLoop"), std::string::npos) << text;
}

// The driver's own hold on windows that go: a dialog can close between the
// search that found it and the look or click that follows. Its window gone,
// a grab finds no picture and a click does nothing, and the test program
// goes on (an X error used to end it at once, without a word of the test's).
TEST(DriverOnAWindowGone, AGrabFindsNothingAndAClickDoesNothing) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const ::Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, 200, 100, 0, 0, 0xFFFFFF);
  XMapWindow(x, gone);
  XSync(x, False);
  ASSERT_TRUE(ScreenRegion::grab(gone, 0, 0, 200, 100));
  XDestroyWindow(x, gone);
  XSync(x, False);
  EXPECT_FALSE(ScreenRegion::grab(gone, 0, 0, 200, 100));
  XUser user;
  ASSERT_TRUE(user);
  user.click(gone, 20, 20);
  EXPECT_FALSE(user.showsAt(gone, 20, 20));
  XCloseDisplay(x);
}

}  // namespace program_window_test
