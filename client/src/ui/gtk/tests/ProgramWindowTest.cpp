// The program with real windows: Quorvane started under Xvfb with the test
// control channel, driven through it as an outside test would.
#include <signal.h>
#include <spawn.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "PulseDaemon.h"
#include "ScriptedServer.h"
#include "WebProcesses.h"
#include "localservice/LocalService.h"
#include "ui/bridge/PageBridge.h"
#include "ui/gtk/ControlClient.h"
#include "ui/gtk/XdoTool.h"
#include "ui/engine/Image.h"
#include "ui/engine/Value.h"

// Last: its macros (None, True, False) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts `program` with these arguments (the program's own name first) and
// environment; -1 when it cannot be started.
pid_t spawnProgram(const std::string& program, std::vector<std::string> args,
                   std::vector<std::string> env) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

class ProgramWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program starts the voice engine, which wants a sound server: a
    // private one with one speaker and its microphone.
    if (soundServer()) {
      pulse_ = std::make_unique<qrv_test::PulseDaemon>(soundDevices(), 0);
      ASSERT_EQ(pulse_->error(), "");
    }
    char pattern[] = "/tmp/qrv-ui-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    socket_ = (root_ / "control.sock").string();
    // What GTK and WebKit keep until the process ends is theirs, not ours.
    const fs::path suppressions = root_ / "lsan.supp";
    std::ofstream(suppressions) << "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libwebkit2gtk-4.1.so\n"
                                   "leak:libjavascriptcoregtk-4.1.so\nleak:libfontconfig.so\n"
                                   "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
                                   "leak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n"
                                   "leak:libsoup-3.0.so\nleak:libX11.so\nleak:libatk\nleak:libdbus-1.so\n"
                                   "leak:libgdk_pixbuf\nleak:libepoxy\n";
    env_ = {"HOME=" + root_.string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(), "QRV_UI_CONTROL=" + socket_,
            "LSAN_OPTIONS=suppressions=" + suppressions.string()};
    if (!soundServer()) {
      // No sound server at all: none at the address given, and none started
      // on demand.
      const fs::path config = root_ / "pulse-client.conf";
      std::ofstream(config) << "autospawn = no\n";
      env_.push_back("PULSE_SERVER=unix:" + (root_ / "no-sound-server").string());
      env_.push_back("PULSE_CLIENTCONFIG=" + config.string());
    }
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0) &&
          entry.rfind("LSAN_OPTIONS=", 0) && (soundServer() || entry.rfind("PULSE_", 0)))
        env_.push_back(entry);
    }
  }

  // Whether the program finds a sound server; without one it has no
  // microphone and no speaker.
  virtual bool soundServer() const { return true; }
  // The sound server's sinks, each with its microphone; the first is the
  // default.
  virtual std::vector<qrv_test::PulseDaemon::Sink> soundDevices() const { return {{"speaker", "Speaker"}}; }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // The program's web processes may still write below its home folder for a
    // moment after the program itself is gone.
    std::error_code error;
    for (int attempt = 0; attempt < 50; ++attempt) {
      fs::remove_all(root_, error);
      if (!error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(error) << root_ << ": " << error.message();
    pulse_.reset();
  }

  void start() {
    pid_ = spawnProgram(program_, {program_}, env_);
    ASSERT_GT(pid_, 0);
  }

  // Another start of the program with these arguments, as a user or a link
  // would run it; its exit status.
  int runAgain(std::vector<std::string> args) {
    args.insert(args.begin(), program_);
    const pid_t pid = spawnProgram(program_, std::move(args), env_);
    if (pid <= 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs the program from a folder of the test's, whose "locale" holds the
  // test catalogues as well as the English one: the program looks for its
  // catalogues beside itself.
  void installWithTestCatalogues() {
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin / "locale");
    std::error_code ec;
    fs::create_hard_link(QRV_PROGRAM, bin / "Quorvane", ec);
    if (ec) fs::copy_file(QRV_PROGRAM, bin / "Quorvane");
    for (const auto& entry : fs::directory_iterator(fs::path(QRV_PROGRAM).parent_path() / "locale"))
      fs::copy_file(entry.path(), bin / "locale" / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(QRV_TEST_CATALOGS))
      fs::copy_file(entry.path(), bin / "locale" / entry.path().filename(), fs::copy_options::overwrite_existing);
    program_ = (bin / "Quorvane").string();
  }

  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // One request over the control socket; empty when the program does not
  // listen (yet).
  std::string control(const std::string& request) { return uie::gtk::controlRequest(socket_, request); }

  std::optional<uie::Value> eval(const std::string& body) {
    const std::string r = control(R"({"cmd":"eval","window":"main","script":)" +
                                  uie::bridge::jsonQuote(body) + "}");
    lastReply_ = r;
    std::optional<uie::Value> v = uie::parseJson(r);
    if (!v || !v->getOr("ok").boolValue()) return std::nullopt;
    return v->getOr("result");
  }

  // Waits until the main window's page has loaded.
  bool mainPageComplete() {
    std::optional<uie::Value> ready;
    for (int i = 0; i < 600 && !(ready && ready->toUtf8() == "complete"); ++i) {
      std::this_thread::sleep_for(100ms);
      ready = eval("return document.readyState;");
    }
    return ready && ready->toUtf8() == "complete";
  }

  // The X11 window id of the window with that id, 0 when it is not open.
  unsigned long windowHandle(const std::string& id) {
    std::optional<uie::Value> list = uie::parseJson(control(R"({"cmd":"windows"})"));
    if (!list) return 0;
    const uie::Value windows = list->getOr("result");
    for (size_t i = 0; i < windows.length(); ++i) {
      const uie::Value& w = windows.at(i);
      if (w.getOr("id").toUtf8() == id) return static_cast<unsigned long>(w.getOr("handle").floatReading().value_or(0));
    }
    return 0;
  }

  // What the window manager sends when the user clicks a window's close
  // button.
  static bool askToClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
  }

  std::string log() const {
    std::ifstream in(root_ / ".qrv" / "QRV.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The exit status once the program has ended by itself, or nothing.
  std::optional<int> ended(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  fs::path root_;
  std::string program_ = QRV_PROGRAM;
  std::string socket_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
  std::string lastReply_;
  std::unique_ptr<qrv_test::PulseDaemon> pulse_;
};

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
  std::ifstream in(png, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  // Its web process ending with its window is no fault.
  EXPECT_EQ(first.find("[FLT]"), std::string::npos) << first;
  EXPECT_EQ(first.find("page script failed"), std::string::npos) << first;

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

// What the user does to a box: a real click on a button and real keys,
// through XTest (GTK ignores events sent to a window).
class XUser {
 public:
  XUser() : display_(XOpenDisplay(nullptr)) {}
  ~XUser() {
    if (display_) XCloseDisplay(display_);
  }
  explicit operator bool() const { return display_ != nullptr; }

  // Clicks at (x, y) of the window's client area.
  void click(unsigned long window, int x, int y) {
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }
  void key(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }
  void resize(unsigned long window, unsigned width, unsigned height) {
    XResizeWindow(display_, window, width, height);
    XFlush(display_);
  }

 private:
  Display* display_;
};

// Snapshots stay beside the test for whoever looks at the pages.
std::string keptSnapshot(const std::string& name) { return (fs::current_path() / name).string(); }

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

  // A native screen change switches the view and the sidebar's mark.
  EXPECT_EQ(control(R"({"cmd":"native","name":"goToScreen","args":["messages"]})"), R"({"ok":true,"result":null})");
  std::optional<uie::Value> switched = waitFor("document.documentElement.dataset.screen === 'messages'");
  ASSERT_TRUE(switched && switched->boolValue()) << lastReply_;
  std::optional<uie::Value> marked = eval(
      "return [document.querySelectorAll('#view > main.screen[data-screen=\"messages\"]').length,"
      "        document.querySelector('#sidebar [aria-current=\"page\"]')?.dataset.screen ?? ''];");
  ASSERT_TRUE(marked) << lastReply_;
  EXPECT_EQ(marked->at(0).intReading(), 1);
  EXPECT_EQ(marked->at(1).toUtf8(), "messages");
  EXPECT_EQ(control(R"({"cmd":"native","name":"screenState"})"), R"({"ok":true,"result":["messages","home"]})");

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
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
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

// Real key events through xdotool: what a user types into the window that
// has the focus.
using uie::gtk::xdotool;

// The sign-in of a new user in the real main window, against the local
// service, by keys; a restart is signed in from the stored tokens, and the
// sign-out returns to the signed-out home page. At each state the page is
// snapshotted and checked: not blank, the error next to its field, nothing
// wider than the window at its smallest size.
class SignInWindow : public ProgramWindows {
 protected:
  void SetUp() override {
    ProgramWindows::SetUp();
    ASSERT_NO_THROW(service.start());
    env_.push_back("QRV_SERVICE_URLS=" + service.urlsFile().string());
  }
  void TearDown() override {
    ProgramWindows::TearDown();
    if (service.running()) {
      EXPECT_EQ(service.stop(), 0);
    }
  }

  // Polls the condition in the page every 50 ms, for at most steps polls.
  std::optional<uie::Value> waitFor(const std::string& condition, int steps = 400) {
    return eval("for (let i = 0; i < " + std::to_string(steps) + "; ++i) {"
                "  if (" + condition + ") return true;"
                "  await new Promise((r) => setTimeout(r, 50));"
                "}"
                "return false;");
  }
  bool waitForTrue(const std::string& condition) {
    std::optional<uie::Value> v = waitFor(condition);
    return v && v->boolValue();
  }

  // Starts the program and waits for the home screen's page.
  void open(const std::string& page) {
    start();
    ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === '" + page + "'")) << lastReply_;
    window = windowHandle("main");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "800", "600"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 800 && innerHeight === 600")) << lastReply_;
  }

  std::string focused() {
    std::optional<uie::Value> id = eval("return document.activeElement?.id || document.activeElement?.dataset?.sso || "
                                        "document.activeElement?.dataset?.action || '';");
    return id ? id->toUtf8() : std::string("?");
  }

  void key(const std::string& name) { ASSERT_TRUE(xdotool({"key", "--clearmodifiers", name})); }
  void type(const std::string& text) { ASSERT_TRUE(xdotool({"type", "--delay", "20", "--", text})); }

  // Clicks the middle of the element the selector names, as a user would.
  // Clicks the middle of the element once it has stood still for a frame with
  // nothing over it (a closing menu, a moving layout), or after a second of
  // frames in any case: a click sent while the page still moves lands beside
  // its element on a busy machine.
  void clickOn(const std::string& selector) {
    std::optional<uie::Value> at = eval(
        "const find = () => document.querySelector('" + selector + "');"
        "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
        "const hits = (el, top) => top !== null && (el.contains(top) || top.contains(el) ||"
        "  [...(el.labels ?? [])].some((l) => l.contains(top)));"
        "let at = null, last = '';"
        "for (let i = 0; i < 60; ++i) {"
        // A list may draw its rows anew meanwhile: the element is looked up each frame.
        "  const el = find();"
        "  if (el !== null) {"
        "    const r = el.getBoundingClientRect();"
        "    at = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"
        "    if (at.join() === last && hits(el, document.elementFromPoint(at[0], at[1]))) break;"
        "    last = at.join();"
        "  }"
        "  await frame();"
        "}"
        "return at;");
    ASSERT_TRUE(at && !at->isNull()) << selector << " is not on the page: " << lastReply_;
    XUser user;
    ASSERT_TRUE(user);
    user.click(window, at->at(0).intReading().value_or(0), at->at(1).intReading().value_or(0));
  }

  // The snapshot of this state, kept beside the test, and the checks every
  // state passes.
  void snapshot(const std::string& name) {
    const std::string path = keptSnapshot(name + ".png");
    // The faces loaded and two frames, so that the last change is drawn with its text.
    ASSERT_TRUE(eval("await document.fonts.ready;"
                     "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 0;"));
    ASSERT_EQ(control(R"({"cmd":"snapshot","window":"main","path":)" + uie::bridge::jsonQuote(path) + "}"),
              R"({"ok":true,"result":null})") << name;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::shared_ptr<uie::Image> image = uie::Image::decode(bytes);
    ASSERT_TRUE(image) << name;
    std::set<uint32_t> colours;
    const auto& px = image->pixels();
    for (size_t i = 0; i + 3 < px.size(); i += 4)
      colours.insert(uint32_t(px[i]) | uint32_t(px[i + 1]) << 8 | uint32_t(px[i + 2]) << 16);
    EXPECT_GT(colours.size(), 16u) << name << ": a blank window";
    // Nothing reaches past the window, nothing scrolls.
    std::optional<uie::Value> fits = eval(
        "const out = [...document.querySelectorAll('body *')].filter((e) => {"
        "  const r = e.getBoundingClientRect();"
        "  return r.width > 0 && (r.left < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5);"
        "}).map((e) => e.tagName + '#' + e.id + '.' + e.className);"
        "const v = document.getElementById('view');"
        "return [out.join(' '), v.scrollHeight <= v.clientHeight && v.scrollWidth <= v.clientWidth,"
        "        document.scrollingElement.scrollWidth <= innerWidth];");
    ASSERT_TRUE(fits) << lastReply_;
    EXPECT_EQ(fits->at(0).toUtf8(), "") << name << ": outside the window";
    EXPECT_TRUE(fits->at(1).boolValue()) << name << ": the view scrolls";
    EXPECT_TRUE(fits->at(2).boolValue()) << name << ": the page scrolls";
  }

  // An error line's text, whether it is shown inside the window right under
  // the element named, and tied to the field.
  void expectErrorUnder(const std::string& errorId, const std::string& anchorSelector, const std::string& text) {
    std::optional<uie::Value> e = eval(
        "const line = document.getElementById('" + errorId + "');"
        "const anchor = document.querySelector('" + anchorSelector + "');"
        "const a = anchor.getBoundingClientRect(), r = line.getBoundingClientRect();"
        "return [line.textContent, !line.hidden && r.height > 0, r.left >= 0 && r.right <= innerWidth &&"
        "        r.top >= 0 && r.bottom <= innerHeight, r.top >= a.bottom - 0.5 && r.top - a.bottom <= 16 &&"
        "        Math.abs(r.left - a.left) <= 16];");
    ASSERT_TRUE(e) << lastReply_;
    EXPECT_EQ(e->at(0).toUtf8(), text) << errorId;
    EXPECT_TRUE(e->at(1).boolValue()) << errorId << " is hidden";
    EXPECT_TRUE(e->at(2).boolValue()) << errorId << " is outside the window";
    EXPECT_TRUE(e->at(3).boolValue()) << errorId << " is not next to " << anchorSelector;
  }

  std::string preferencesBytes() const {
    std::ifstream in(root_ / "data" / "QRV" / "QRV.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  Testing::LocalService service;
  unsigned long window = 0;
};

TEST_F(SignInWindow, ANewUserSignsInWithKeysSignsOutAndIsSignedInAgainAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  snapshot("home-signed-out-800x600");

  // The sign-in page opens on its first empty field; Escape goes back.
  clickOn("[data-action=\"login\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'login' &&"
                          "document.activeElement?.id === 'login-email'")) << lastReply_;
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home'")) << lastReply_;
  clickOn("[data-action=\"login\"]");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << lastReply_;

  // The Tab order as designed.
  std::vector<std::string> order{focused()};
  for (int i = 0; i < 7; ++i) {
    key("Tab");
    const std::string before = order.back();
    ASSERT_TRUE(waitForTrue("(document.activeElement?.id || document.activeElement?.dataset?.sso ||"
                            " document.activeElement?.dataset?.action || '') !== '" + before + "'")) << lastReply_;
    order.push_back(focused());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"login-email", "login-password", "login-persist", "forgot",
                                             "login-submit", "google", "facebook", "apple"}));
  // Every control shows a visible focus ring.
  std::optional<uie::Value> ring = eval("const s = getComputedStyle(document.activeElement);"
                                        "return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2;");
  ASSERT_TRUE(ring) << lastReply_;
  EXPECT_TRUE(ring->boolValue());

  // Enter on the empty form: the e-mail's error under the e-mail field, the
  // focus on it.
  clickOn("#login-email");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('login-email-error').hidden")) << lastReply_;
  expectErrorUnder("login-email-error", "#login-email", "Please enter an email.");
  std::optional<uie::Value> tied = eval(
      "const i = document.getElementById('login-email');"
      "return [i.getAttribute('aria-invalid'), i.getAttribute('aria-describedby'), document.activeElement === i];");
  ASSERT_TRUE(tied) << lastReply_;
  EXPECT_EQ(tied->at(0).toUtf8(), "true");
  EXPECT_EQ(tied->at(1).toUtf8(), "login-email-error");
  EXPECT_TRUE(tied->at(2).boolValue());
  snapshot("login-empty-email-800x600");

  // The demo e-mail with a wrong password: the summary above the button.
  type(Testing::LocalService::kDemoEmail);
  key("Tab");
  type("wrong-password");
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('login-summary').hidden && "
                          "document.documentElement.dataset.homeBusy === 'false'")) << lastReply_;
  std::optional<uie::Value> summary = eval(
      "const s = document.getElementById('login-summary').getBoundingClientRect();"
      "const b = document.getElementById('login-submit').getBoundingClientRect();"
      "return [document.getElementById('login-summary').textContent, s.bottom <= b.top && b.top - s.bottom <= 16,"
      "        s.top >= 0 && s.bottom <= innerHeight, document.getElementById('login-email-error').hidden,"
      "        document.activeElement?.id];");
  ASSERT_TRUE(summary) << lastReply_;
  EXPECT_EQ(summary->at(0).toUtf8(), "Invalid email or password.");
  EXPECT_TRUE(summary->at(1).boolValue()) << "the summary is not right above the button";
  EXPECT_TRUE(summary->at(2).boolValue());
  EXPECT_TRUE(summary->at(3).boolValue());
  EXPECT_EQ(summary->at(4).toUtf8(), "login-password");
  snapshot("login-wrong-password-800x600");

  // The demo password (typed over the selected wrong one): the home page
  // with the account's name.
  type(Testing::LocalService::kDemoPassword);
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                          "document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  std::optional<uie::Value> email = eval("return document.getElementById('account-email').textContent;");
  ASSERT_TRUE(email);
  EXPECT_EQ(email->toUtf8(), Testing::LocalService::kDemoEmail);
  snapshot("home-signed-in-800x600");
  EXPECT_EQ(stop(), 0);

  // The next start is signed in from the stored tokens, which the file holds
  // only protected.
  const std::string file = preferencesBytes();
  EXPECT_NE(file.find("1001"), std::string::npos) << "the subscription id is stored";
  for (const char* secret : {"at-", "rt-", "ws-demo-token", "demo-password"}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret << " in the clear in QRV.json";
  }
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_TRUE(waitForTrue("document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  snapshot("home-restarted-signed-in-800x600");

  // Sign-out: back to the signed-out home page.
  clickOn("[data-action=\"logout\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('[data-action=\"login\"]') !== null")) << lastReply_;
  snapshot("home-signed-out-again-800x600");

  // The join form: opened on its first empty field; Enter with no meeting id
  // shows the error under that field.
  clickOn("[data-action=\"join\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'join_meeting' &&"
                          "document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForTrue("!document.getElementById('join-meeting-id-error').hidden")) << lastReply_;
  expectErrorUnder("join-meeting-id-error", "#join-meeting-id", "Missing online meeting ID or Unidial");
  snapshot("join-errors-800x600");

  // The first size of the window reads as well.
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "1024", "768"}));
  ASSERT_TRUE(waitForTrue("innerWidth === 1024 && innerHeight === 768")) << lastReply_;
  snapshot("join-errors-1024x768");
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home'")) << lastReply_;
  clickOn("[data-action=\"host\"]");  // signed out: the sign-in offers to host
  ASSERT_TRUE(waitForTrue("document.getElementById('login-submit')?.textContent === 'Sign in and host'")) << lastReply_;
  snapshot("login-host-1024x768");

  // The wait for a single sign-on in the browser stands alone; Escape
  // cancels it.
  ASSERT_EQ(control(R"({"cmd":"native","name":"homePage","args":["sso_wait"]})"), R"({"ok":true,"result":null})");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'sso_wait' &&"
                          "document.documentElement.dataset.sidebar === 'hidden'")) << lastReply_;
  snapshot("sso-wait-1024x768");
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                          "document.documentElement.dataset.sidebar === 'shown'")) << lastReply_;
  EXPECT_EQ(stop(), 0);

  // The log of the whole run holds no password and no token.
  const std::string text = log();
  for (const char* secret : {"demo-password", "wrong-password", "at-", "rt-", "ws-demo-token"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the log";
  }
  EXPECT_EQ(text.find("page script failed"), std::string::npos) << text;
}

// A meeting the service does not know, by its address and by digits (tried
// as a dial-in number, then as a meeting id): the join form says so above
// its button, keeps what was typed and selects the id to be typed again.
TEST_F(SignInWindow, AMeetingThatIsNotThereIsSaidOnTheFormWithWhatWasTyped) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  clickOn("[data-action=\"join\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'join_meeting' &&"
                          "document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
  bool first = true;
  for (const std::string id : {"meet.quorvane.test/nobody.here", "2-811-999"}) {
    SCOPED_TRACE(id);
    type(id);  // over the selected id of the round before
    if (first) {
      key("Tab");
      type("Guest Tester");
      first = false;
    }
    ASSERT_TRUE(waitForTrue("document.getElementById('join-meeting-id').value === '" + id + "' &&"
                            "document.getElementById('join-name').value === 'Guest Tester'")) << lastReply_;
    // The line of the round before goes, so that only this round's answer
    // shows it again.
    ASSERT_TRUE(eval("const line = document.getElementById('join-summary');"
                     "line.textContent = ''; line.hidden = true; return 0;")) << lastReply_;
    key("Return");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homeBusy === 'false' &&"
                            "!document.getElementById('join-summary').hidden")) << lastReply_ << log();
    std::optional<uie::Value> shown = eval(
        "const s = document.getElementById('join-summary').getBoundingClientRect();"
        "const b = document.getElementById('join-submit').getBoundingClientRect();"
        "const input = document.getElementById('join-meeting-id');"
        "return [document.getElementById('join-summary').textContent, document.documentElement.dataset.homePage,"
        "        document.documentElement.dataset.screen, input.value, document.getElementById('join-name').value,"
        "        document.documentElement.dataset.modal ?? '', document.activeElement === input,"
        "        input.selectionStart === 0 && input.selectionEnd === input.value.length,"
        "        s.bottom <= b.top && b.top - s.bottom <= 16];");
    ASSERT_TRUE(shown) << lastReply_;
    EXPECT_EQ(shown->at(0).toUtf8(), "Invalid online meeting ID or Unidial");
    EXPECT_EQ(shown->at(1).toUtf8(), "join_meeting");
    EXPECT_EQ(shown->at(2).toUtf8(), "home");
    EXPECT_EQ(shown->at(3).toUtf8(), id);
    EXPECT_EQ(shown->at(4).toUtf8(), "Guest Tester");
    EXPECT_EQ(shown->at(5).toUtf8(), "") << "a box instead of the form's own line";
    EXPECT_TRUE(shown->at(6).boolValue()) << "the id does not have the focus";
    EXPECT_TRUE(shown->at(7).boolValue()) << "the id is not selected";
    EXPECT_TRUE(shown->at(8).boolValue()) << "the line is not right above the button";
  }
  snapshot("join-not-found-800x600");
  EXPECT_EQ(stop(), 0);
  const std::string text = log();
  EXPECT_EQ(text.find("Everything is OK"), std::string::npos);
  EXPECT_EQ(text.find("page script failed"), std::string::npos) << text;
}

// Hosting one's own meeting when the service names no meeting server that
// can be reached (its equipment's address lacks the scheme): the box says so
// plainly instead of reporting an internal server error, and the user stays
// on the home page, signed in.
TEST_F(SignInWindow, HostingWithoutAMeetingServerAddressSaysSoPlainly) {
  // A service of the test's own, whose default equipment has that address.
  ASSERT_EQ(service.stop(), 0);
  const fs::path fixtures = root_ / "fixtures";
  fs::copy(QRV_LOCALSERVICE_FIXTURES, fixtures, fs::copy_options::recursive);
  std::string accounts;
  {
    std::ifstream in(fixtures / "accounts.json");
    accounts.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string equipment = R"("default": {"id": "eq-1", "sbc_url": ")";
  const size_t at = accounts.find(equipment);
  ASSERT_NE(at, std::string::npos);
  const size_t value = at + equipment.size();
  accounts.replace(value, accounts.find('"', value) - value, "sip.quorvane.test");
  std::ofstream(fixtures / "accounts.json", std::ios::trunc) << accounts;
  Testing::LocalServiceOptions options;
  options.extraArgs = {"--fixtures", fixtures.string()};
  Testing::LocalService own(options);
  ASSERT_NO_THROW(own.start());
  std::erase_if(env_, [](const std::string& e) { return e.rfind("QRV_SERVICE_URLS=", 0) == 0; });
  env_.push_back("QRV_SERVICE_URLS=" + own.urlsFile().string());

  ASSERT_NO_FATAL_FAILURE(open("home"));
  clickOn("[data-action=\"login\"]");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << lastReply_;
  type(Testing::LocalService::kDemoEmail);
  key("Tab");
  type(Testing::LocalService::kDemoPassword);
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                          "document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) .modal-dialog') !== null"))
      << lastReply_ << log();
  std::optional<uie::Value> box = eval(
      "const d = document.querySelector('.modal-dialog');"
      "return [d.querySelector('.modal-title').textContent, d.querySelector('.modal-message').textContent,"
      "        document.documentElement.dataset.screen];");
  ASSERT_TRUE(box) << lastReply_;
  EXPECT_EQ(box->at(0).toUtf8(), "Quorvane");
  EXPECT_EQ(box->at(1).toUtf8(),
            "This meeting cannot start: the service gave no address of a meeting server to connect to. Please "
            "contact Customer Support.");
  EXPECT_EQ(box->at(2).toUtf8(), "home");
  snapshot("host-no-meeting-server-800x600");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden &&"
                          "document.documentElement.dataset.homePage === 'home' &&"
                          "document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  EXPECT_EQ(stop(), 0);
  const std::string text = log();
  EXPECT_NE(text.find("[meeting] No meeting server to connect to: 'sip.quorvane.test' is not a web socket address"),
            std::string::npos);
  EXPECT_EQ(text.find("internal server error"), std::string::npos);
  EXPECT_EQ(text.find("Malformed URL"), std::string::npos);
  EXPECT_EQ(own.stop(), 0);
}

// The meeting screen's layout in the real window, at the window's smallest
// size and at 1280 by 800: each state the screen draws (the lobby's audio
// choice, two attendees, muted with the panel open, the leave question) is
// put in place from the page's own markup module over the real style
// sheets, snapshotted and checked: not blank, nothing past the window, no
// toolbar or panel element past its bar or panel, long names ellipsised.
class MeetingScreenLayout : public SignInWindow {
 protected:
  // Draws one state of the screen; the flags pick the state.
  void draw(bool muted, bool panel, const char* overlay) {
    const std::string js = std::string(R"JS(
      const m = await import('this://app/meeting/meeting.js');
      const t = (s) => s;
      const muted = )JS") + (muted ? "true" : "false") + ", panel = " + (panel ? "true" : "false") +
                           ", overlay = '" + overlay + R"JS(';
      const people = [
        {id: '42', name: 'Dana Demo', self: true, muted, host: true, permissions: {mute: true, drop: true}},
        {id: '43', name: 'Second Tester with a name far too long for any row', self: false, muted: false,
         host: false, permissions: {mute: true, drop: true}},
      ];
      document.documentElement.dataset.meetingPanel = panel ? 'open' : 'closed';
      document.getElementById('meeting-stage').innerHTML = m.stageMarkup(host, t, people);
      const side = document.getElementById('meeting-panel');
      side.hidden = !panel;
      side.innerHTML = m.panelMarkup(host, t, people);
      const layer = document.getElementById('meeting-overlay');
      layer.hidden = overlay === '';
      layer.innerHTML = overlay === 'lobby'
          ? m.lobbyMarkup(host, t, {shown: true, panelId: 'choose-audio-option', audioOption: 'voip'})
          : overlay === 'leave' ? m.leaveConfirmMarkup(host, t) : host.html``;
      document.getElementById('meeting-toolbar').innerHTML =
          m.toolbarMarkup(host, t, {audio: {audioCallStarted: true, muted}, count: 2, panelOpen: panel});
      return 0;)JS";
    ASSERT_TRUE(eval(js)) << lastReply_;
  }

  void check(const std::string& name) {
    snapshot(name);
    std::optional<uie::Value> inside = eval(
        "const out = [];"
        "for (const box of document.querySelectorAll('#meeting-toolbar, #meeting-panel:not([hidden])')) {"
        "  const b = box.getBoundingClientRect();"
        "  for (const e of box.querySelectorAll('*')) {"
        "    const r = e.getBoundingClientRect();"
        "    if (r.width > 0 && (r.left < b.left - 0.5 || r.right > b.right + 0.5 ||"
        "        r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5)) out.push(e.tagName + '.' + e.className);"
        "  }"
        "}"
        "for (const e of document.querySelectorAll('.row-name, .tile-name, .tool-label')) {"
        "  if (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).textOverflow !== 'ellipsis')"
        "    out.push('cut ' + e.className);"
        "}"
        "return out.join(' ');");
    ASSERT_TRUE(inside) << lastReply_;
    EXPECT_EQ(inside->toUtf8(), "") << name << ": an element leaves its bar or panel";
  }
};

TEST_F(MeetingScreenLayout, EveryStateFitsFromTheSmallestWindowUp) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_EQ(control(R"({"cmd":"native","name":"goToScreen","args":["meeting"]})"), R"({"ok":true,"result":null})");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "document.documentElement.dataset.meetingState === 'none' &&"
                          "document.getElementById('tool-leave') !== null")) << lastReply_;
  check("meeting-joining-800x600");
  for (const char* size : {"800x600", "1280x800"}) {
    SCOPED_TRACE(size);
    const std::string s = size;
    const std::string w = s.substr(0, s.find('x')), h = s.substr(s.find('x') + 1);
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), w, h}));
    ASSERT_TRUE(waitForTrue("innerWidth === " + w + " && innerHeight === " + h)) << lastReply_;
    draw(false, false, "lobby");
    check("meeting-lobby-" + s);
    draw(false, false, "");
    check("meeting-two-attendees-" + s);
    draw(true, true, "");
    check("meeting-muted-panel-" + s);
    draw(true, true, "leave");
    check("meeting-leave-question-" + s);
  }
  // The toolbar's buttons keep their places whatever their labels say.
  std::optional<uie::Value> places = eval(
      "const at = () => [...document.querySelectorAll('.tool-button')].map((b) => b.getBoundingClientRect().left).join();"
      "const m = await import('this://app/meeting/meeting.js');"
      "const bar = document.getElementById('meeting-toolbar');"
      "const draw = (audio) => { bar.innerHTML = m.toolbarMarkup(host, (s) => s, {audio, count: 12}); return at(); };"
      "return [draw({audioCallStarted: true, muted: false}), draw({audioCallStarted: true, muted: true}),"
      "        draw({audioCallInProgress: true}), draw(undefined)];");
  ASSERT_TRUE(places) << lastReply_;
  for (size_t i = 1; i < places->length(); ++i) EXPECT_EQ(places->at(i).toUtf8(), places->at(0).toUtf8()) << i;
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
}

// One program in a meeting of the local service, joined from the home
// screen as a guest: what the window says and does around the meeting's
// audio and the window's close.
class MeetingWindow : public MeetingScreenLayout {
 protected:
  static constexpr const char* kMeeting = "meet.quorvane.test/hana.host";

  // Joins from the home page and waits for the lobby's audio choice on the
  // card that stays once the session has joined.
  void joinFromHome() {
    clickOn("[data-action=\"join\"]");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
    type(kMeeting);
    key("Tab");
    type("Guest Tester");
    ASSERT_TRUE(waitForTrue("document.getElementById('join-meeting-id').value === '" + std::string(kMeeting) +
                            "' && document.getElementById('join-name').value === 'Guest Tester'")) << lastReply_;
    key("Return");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                            "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  }

  // What has the focus: the audio option's value, a box's answer or an id.
  std::string focusedControl() {
    std::optional<uie::Value> v = eval("const e = document.activeElement;"
                                       "return e?.name === 'audio-option' ? 'option:' + e.value :"
                                       "  e?.dataset?.answer ? 'answer:' + e.dataset.answer : (e?.id || e?.tagName || '');");
    return v ? v->toUtf8() : "?";
  }
  // Whether the focused control (or the element that shows its focus) has a
  // ring of at least 2 px.
  bool focusRingShown(const std::string& ringSelector) {
    std::optional<uie::Value> v = eval("const s = getComputedStyle(document.querySelector('" + ringSelector + "'));"
                                       "return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2;");
    return v && v->boolValue();
  }
};

// The mouse picks computer audio after a look at the phone option: the card
// is drawn again with the choice, the focus stays on the chosen option with
// its ring, and Enter joins with computer audio (not without audio).
TEST_F(MeetingWindow, ComputerAudioPickedWithTheMouseKeepsTheFocusAndEnterJoinsWithIt) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  for (const char* option : {"pstn", "voip"}) {
    SCOPED_TRACE(option);
    clickOn(".audio-option:has(input[value=\"" + std::string(option) + "\"])");
    ASSERT_TRUE(waitForTrue("document.querySelector('.audio-option.selected input')?.value === '" +
                            std::string(option) + "'")) << lastReply_;
    EXPECT_EQ(focusedControl(), "option:" + std::string(option));
  }
  EXPECT_TRUE(focusRingShown(".audio-option.selected"));
  check("meeting-audio-choice-focus-800x600");
  key("Return");
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
}

// Without a tray icon nothing could bring a hidden window back: closing the
// main window during a meeting asks whether to leave, starting on Cancel,
// which keeps the meeting and the window. Leaving then ends the meeting and
// the program. The program runs as a user starts it by hand, without the
// tests' sanitizer options: its own defaults must carry it through.
TEST_F(MeetingWindow, ClosingTheWindowInAMeetingAsksFirstAndCancelKeepsTheMeeting) {
  std::erase_if(env_, [](const std::string& e) { return e.rfind("UBSAN_OPTIONS=", 0) == 0; });
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();

  const std::string question =
      "document.querySelector('#modal-layer:not([hidden]) .modal-dialog') !== null";
  ASSERT_TRUE(askToClose(window));
  ASSERT_TRUE(waitForTrue(question)) << lastReply_ << log();
  std::optional<uie::Value> box = eval(
      "const d = document.querySelector('.modal-dialog');"
      "return [d.querySelector('.modal-title').textContent, d.querySelector('.modal-message').textContent,"
      "        [...d.querySelectorAll('button')].map((b) => b.dataset.answer).join(',')];");
  ASSERT_TRUE(box) << lastReply_;
  EXPECT_EQ(box->at(0).toUtf8(), "Leave meeting");
  EXPECT_EQ(box->at(1).toUtf8(), "Do you want to leave the meeting and close the application?");
  EXPECT_EQ(box->at(2).toUtf8(), "yes,cancel");
  EXPECT_EQ(focusedControl(), "answer:cancel");
  EXPECT_TRUE(focusRingShown(".modal-dialog button[data-answer=\"cancel\"]"));
  check("meeting-close-question-800x600");

  // Enter answers Cancel: the box goes, the meeting and the window stay.
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('modal-layer').hidden")) << lastReply_;
  std::this_thread::sleep_for(1s);  // a close or a leave under way would show by now
  EXPECT_FALSE(ended(0s));
  EXPECT_NE(windowHandle("main"), 0u);
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_;
  EXPECT_EQ(log().find("[exit] Application close"), std::string::npos);

  // Asked again and answered yes: the meeting ends, then the program.
  ASSERT_TRUE(askToClose(window));
  ASSERT_TRUE(waitForTrue(question)) << lastReply_;
  clickOn(".modal-dialog button[data-answer=\"yes\"]");
  const std::optional<int> status = ended(60s);
  ASSERT_TRUE(status) << "the program runs on after leaving\n" << log();
  EXPECT_EQ(*status, 0);
  const std::string text = log();
  const size_t left = text.find("[meeting] Meeting left. Reason=1, flags=0x8");
  ASSERT_NE(left, std::string::npos) << text;
  EXPECT_LT(left, text.find("[exit] Application close. Exiting"));
  EXPECT_EQ(text.find("page script failed"), std::string::npos);
}

// Without a sound server the program has no microphone and no speaker: the
// lobby's audio choice says so under computer audio, and once in the meeting
// with computer audio the line above the stage and the audio button say it.
class MeetingWithoutSound : public MeetingWindow {
 protected:
  bool soundServer() const override { return false; }
};

TEST_F(MeetingWithoutSound, TheLobbyAndTheMeetingSayThatNoMicrophoneOrSpeakerIsThere) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  std::optional<uie::Value> option = eval(
      "const d = document.querySelector('.audio-option input[value=\"voip\"]').closest('label')"
      "  .querySelector('.option-detail');"
      "return [d.textContent, d.classList.contains('warning')];");
  ASSERT_TRUE(option) << lastReply_;
  EXPECT_EQ(option->at(0).toUtf8(), "No microphone or speaker found");
  EXPECT_TRUE(option->at(1).boolValue());
  check("meeting-no-devices-lobby-800x600");

  // Computer audio starts all the same (the far side hears silence).
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio !== 'none' &&"
                          "!document.getElementById('meeting-notice').hidden")) << lastReply_ << log();
  std::optional<uie::Value> shown = eval(
      "const n = document.getElementById('meeting-notice').getBoundingClientRect();"
      "const stage = document.getElementById('meeting-stage').getBoundingClientRect();"
      "const audio = document.getElementById('tool-audio');"
      "return [document.getElementById('meeting-notice').textContent, n.bottom <= stage.top + 0.5 && n.height > 0,"
      "        audio.textContent, audio.disabled, document.documentElement.dataset.meetingDevices];");
  ASSERT_TRUE(shown) << lastReply_;
  EXPECT_EQ(shown->at(0).toUtf8(), "No microphone or speaker found. You can neither talk nor listen.");
  EXPECT_TRUE(shown->at(1).boolValue()) << "the notice is not above the stage";
  EXPECT_EQ(shown->at(2).toUtf8(), "No microphone");
  EXPECT_TRUE(shown->at(3).boolValue()) << "a mute button with nothing to mute";
  EXPECT_EQ(shown->at(4).toUtf8(), "no-microphone no-speaker");
  check("meeting-no-devices-800x600");
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
}

// A tone played into one sink while another's monitor is recorded: the
// recording's strength at the tone's frequency and at the other test tone's,
// found by frequency (Goertzel), so that levels the voice engine changes do
// not matter. The first second is left out: the sound takes a while to cross
// the meeting.
struct ToneHeard {
  double atTone = 0;
  double atOther = 0;
};

double goertzel(const std::vector<int16_t>& samples, double hz, int rate) {
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (int16_t x : samples) {
    const double s = x + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double n = samples.empty() ? 1 : static_cast<double>(samples.size());
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

ToneHeard playAndListen(const std::string& sink, double hz, const std::string& monitor, double otherHz) {
  constexpr int kRate = 48000;
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  ToneHeard heard;
  int error = 0;
  pa_simple* recorder =
      pa_simple_new(nullptr, "tone test", PA_STREAM_RECORD, monitor.c_str(), "ear", &spec, nullptr, nullptr, &error);
  if (!recorder) {
    ADD_FAILURE() << "recording " << monitor << ": " << pa_strerror(error);
    return heard;
  }
  std::thread player([&] {
    int e = 0;
    pa_simple* out =
        pa_simple_new(nullptr, "tone test", PA_STREAM_PLAYBACK, sink.c_str(), "mouth", &spec, nullptr, nullptr, &e);
    if (!out) {
      ADD_FAILURE() << "playing into " << sink << ": " << pa_strerror(e);
      return;
    }
    std::vector<int16_t> chunk(kRate / 50);
    for (int64_t n = 0, i = 0; i < 150; ++i) {  // 3 s
      for (int16_t& x : chunk) x = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(n++) / kRate));
      pa_simple_write(out, chunk.data(), chunk.size() * sizeof(int16_t), &e);
    }
    pa_simple_drain(out, &e);
    pa_simple_free(out);
  });
  std::vector<int16_t> all(static_cast<size_t>(kRate) * 5 / 2);
  const bool read = pa_simple_read(recorder, all.data(), all.size() * sizeof(int16_t), &error) == 0;
  player.join();
  pa_simple_free(recorder);
  if (!read) {
    ADD_FAILURE() << "reading " << monitor << ": " << pa_strerror(error);
    return heard;
  }
  const std::vector<int16_t> tail(all.begin() + kRate, all.end());
  heard.atTone = goertzel(tail, hz, kRate);
  heard.atOther = goertzel(tail, otherHz, kRate);
  return heard;
}

// A tone that must come through: played again, up to four times, while the
// path is still starting (a participant who just joined, or just unmuted,
// on a busy machine), so the check waits on the sound itself.
ToneHeard listenUntilHeard(const std::string& sink, double hz, const std::string& monitor, double otherHz) {
  ToneHeard heard;
  for (int attempt = 0; attempt < 4; ++attempt) {
    heard = playAndListen(sink, hz, monitor, otherHz);
    if (heard.atTone > 100 * heard.atOther && heard.atTone > 1000.0) break;
  }
  return heard;
}

// The milestone of a meeting, end to end: in the real window the demo user
// signs in, joins the fixture meeting from the home screen and picks
// computer audio; a second, headless instance joins from its command line.
// Each instance has its own microphone and speaker on one private sound
// server; tones go through the local service's gateway, conference bridge and
// media bridge. Mute both ways, then the leave from the toolbar.
class MeetingWithTwoClients : public MeetingScreenLayout {
 protected:
  std::vector<qrv_test::PulseDaemon::Sink> soundDevices() const override {
    return {{"a_in", "Mouth_A"}, {"a_out", "Ear_A"}, {"b_in", "Mouth_B"}, {"b_out", "Ear_B"}};
  }

  void TearDown() override {
    if (second_ > 0) {
      ::kill(second_, SIGKILL);
      ::waitpid(second_, nullptr, 0);
    }
    MeetingScreenLayout::TearDown();
  }

  // The preferences an instance starts with: its own pair of devices (by
  // the names the program lists them with), no level changes by the voice
  // engine.
  static void writeAudioPreferences(const fs::path& dataHome, const std::string& who) {
    fs::create_directories(dataHome / "QRV");
    std::ofstream(dataHome / "QRV" / "QRV.json")
        << "{\"audio\": {\"mic\": \"Mouth_" << who << "-Mic\", \"speakers\": \"Ear_" << who
        << "\", \"krisp_enabled\": false, \"auto_adjust_level\": false}}\n";
  }

  void startSecond(const std::string& meeting) {
    secondHome_ = root_ / "second";
    fs::create_directories(secondHome_ / "run");
    fs::permissions(secondHome_ / "run", fs::perms::owner_all);
    writeAudioPreferences(secondHome_ / "data", "B");
    std::vector<std::string> env{"HOME=" + secondHome_.string(), "XDG_RUNTIME_DIR=" + (secondHome_ / "run").string(),
                                 "XDG_DATA_HOME=" + (secondHome_ / "data").string(), "QRV_MULTIPLE_INSTANCES=1"};
    for (const std::string& e : env_)
      if (e.rfind("HOME=", 0) && e.rfind("XDG_", 0) && e.rfind("QRV_UI_CONTROL=", 0) && e.rfind("DISPLAY=", 0))
        env.push_back(e);
    std::vector<std::string> args{QRV_PROGRAM, "--join", meeting, "-n", "Second Tester", "--media"};
    args.insert(args.end(), secondMedia_.begin(), secondMedia_.end());
    second_ = spawnProgram(QRV_PROGRAM, std::move(args), std::move(env));
    ASSERT_GT(second_, 0);
  }

  // Signs in as the demo user on the home screen, joins the meeting from
  // there as "Dana Demo" and waits for the lobby's audio choice on the card
  // that stays once the session has joined; snapshot names the home's
  // snapshot, none when empty.
  void signInAndJoin(const std::string& meeting, const std::string& snapshotName) {
    ASSERT_NO_FATAL_FAILURE(signInAsDemo());
    if (!snapshotName.empty()) snapshot(snapshotName);
    ASSERT_NO_FATAL_FAILURE(sendJoinForm(meeting));
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                            "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  }

  std::string secondLog() const {
    std::ifstream in(secondHome_ / ".qrv" / "QRV.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // The log's lines at the fault level, one per line.
  static std::string faultLines(const std::string& log) {
    std::istringstream lines(log);
    std::string out;
    for (std::string line; std::getline(lines, line);)
      // The names of unfinished jobs come with their FLT count at exit.
      if (line.find("] [FLT] [") != std::string::npos || line.find("Incomplete task: ") != std::string::npos)
        out += line + "\n";
    return out;
  }
  bool waitForSecondLog(const std::string& text, size_t times) const {
    for (int i = 0; i < 600; ++i) {
      if (count(secondLog(), text) >= times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // How many NOTIFY-MUTE lines B has logged for that session with that
  // muted flag ("RT_MESSAGE: NOTIFY-MUTE, <self policy>, <policy>, <Q&A
  // policy>, <muted>, <session id>, ").
  size_t mutesSeenBySecond(int sid, bool muted) const {
    const std::string prefix = "RT_MESSAGE: NOTIFY-MUTE, ";
    const std::string tail = std::string(muted ? "True" : "False") + ", " + std::to_string(sid) + ",";
    std::istringstream lines(secondLog());
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      std::string tokens = line.substr(at + prefix.size());
      // Skip the three policies.
      for (int i = 0; i < 3 && tokens.find(", ") != std::string::npos; ++i) tokens = tokens.substr(tokens.find(", ") + 2);
      if (tokens.rfind(tail, 0) == 0) ++n;
    }
    return n;
  }
  bool waitForMutesSeenBySecond(int sid, bool muted, size_t times) const {
    for (int i = 0; i < 600; ++i) {
      if (mutesSeenBySecond(sid, muted) >= times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The bridge's legs of the one conference, by name: {session id, muted, ended}.
  struct Leg {
    int sid = 0;
    bool muted = false;
    bool ended = false;
  };
  std::optional<Leg> leg(const std::string& name) {
    std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/conference/state"));
    if (!state) return std::nullopt;
    const uie::Value conferences = state->getOr("conferences");
    for (size_t c = 0; c < conferences.length(); ++c) {
      const uie::Value legs = conferences.at(c).getOr("legs");
      for (size_t i = 0; i < legs.length(); ++i) {
        const uie::Value& l = legs.at(i);
        if (l.getOr("name").toUtf8() == name)
          return Leg{static_cast<int>(l.getOr("sid").intReading().value_or(0)), l.getOr("muted").boolValue(),
                     l.getOr("ended").boolValue()};
      }
    }
    return std::nullopt;
  }

  // Whether a row of the attendee panel shows that attendee muted.
  std::string rowMuted(const std::string& name) {
    std::optional<uie::Value> v = eval(
        "const row = [...document.querySelectorAll('#meeting-panel .attendee-row')]"
        "  .find((r) => r.querySelector('.row-name')?.textContent === " + uie::bridge::jsonQuote(name) + ");"
        "return row ? String(row.querySelector('.row-state')?.classList.contains('muted')) : 'no row';");
    return v ? v->toUtf8() : "?";
  }

  // Signs in as the demo user by keys on the home screen.
  void signInAsDemo() {
    clickOn("[data-action=\"login\"]");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << lastReply_;
    type(Testing::LocalService::kDemoEmail);
    key("Tab");
    type(Testing::LocalService::kDemoPassword);
    key("Return");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                            "document.getElementById('account-name')?.textContent === 'Dana Demo'")) << lastReply_;
  }
  // Fills in the home screen's join form by keys and sends it.
  void sendJoinForm(const std::string& meeting) {
    clickOn("[data-action=\"join\"]");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
    type(meeting);
    ASSERT_TRUE(waitForTrue("document.getElementById('join-meeting-id').value === '" + meeting + "'")) << lastReply_;
    clickOn("#join-name");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'join-name'")) << lastReply_;
    type("Dana Demo");
    ASSERT_TRUE(waitForTrue("document.getElementById('join-name').value === 'Dana Demo'")) << lastReply_;
    key("Return");
  }

  pid_t second_ = -1;
  fs::path secondHome_;
  // What B starts on joining.
  std::vector<std::string> secondMedia_{"audio"};
};

TEST_F(MeetingWithTwoClients, JoinHearMuteAndLeave) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));

  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  snapshot("meeting-live-home-800x600");
  ASSERT_TRUE(eval("window.meetingEnds = 0; host.on('meeting-end', () => { meetingEnds += 1; }); return 0;"));

  // Join from the home screen; the lobby asks how to connect audio.
  ASSERT_NO_FATAL_FAILURE(sendJoinForm(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "(document.documentElement.dataset.meetingLobby ?? '') !== '' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  // The card is drawn again when the session has joined; the choice is made
  // on the card that stays.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_;
  check("meeting-live-lobby-800x600");
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();

  // The second one joins headless; A's panel lists both.
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  clickOn("#tool-participants");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                          "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_;
  std::optional<uie::Value> names = eval(
      "return [...document.querySelectorAll('#meeting-panel .attendee-row .row-name')].map((e) => e.textContent)"
      "  .sort().join('|');");
  ASSERT_TRUE(names) << lastReply_;
  EXPECT_EQ(names->toUtf8(), "Dana Demo|Second Tester");
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();
  check("meeting-live-two-attendees-800x600");

  // Each hears the other, by frequency.
  const ToneHeard atA = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
  EXPECT_GT(atA.atTone, 100 * atA.atOther) << "B's 1 kHz tone is not on A's speaker";
  EXPECT_GT(atA.atTone, 1000.0);
  const ToneHeard atB = listenUntilHeard("a_in", 700, "b_out.monitor", 1000);
  EXPECT_GT(atB.atTone, 100 * atB.atOther) << "A's 700 Hz tone is not on B's speaker";
  EXPECT_GT(atB.atTone, 1000.0);

  // A mutes: A's toolbar and row, NOTIFY-MUTE for A in B's log, and A's tone
  // leaves B's speaker; unmuting restores all three.
  const std::optional<Leg> a = leg("Dana Demo");
  ASSERT_TRUE(a);
  const size_t unmutesBefore = mutesSeenBySecond(a->sid, false);
  clickOn("#tool-audio");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'muted' &&"
                          "document.getElementById('tool-audio').getAttribute('aria-pressed') === 'true'"))
      << lastReply_;
  ASSERT_TRUE(waitForTrue("(() => { const r = [...document.querySelectorAll('#meeting-panel .attendee-row')]"
                          "  .find((e) => e.querySelector('.row-name')?.textContent === 'Dana Demo');"
                          "  return r?.querySelector('.row-state')?.classList.contains('muted'); })()")) << lastReply_;
  EXPECT_TRUE(waitForMutesSeenBySecond(a->sid, true, 1)) << "no NOTIFY-MUTE for A in B's log";
  check("meeting-live-muted-800x600");
  const ToneHeard mutedAtB = playAndListen("a_in", 700, "b_out.monitor", 1000);
  EXPECT_LT(mutedAtB.atTone, atB.atTone / 100) << "A's tone still reaches B while A is muted";

  clickOn("#tool-audio");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_;
  EXPECT_EQ(rowMuted("Dana Demo"), "false");
  EXPECT_TRUE(waitForMutesSeenBySecond(a->sid, false, unmutesBefore + 1))
      << "no NOTIFY-MUTE lifting A's mute in B's log";
  const ToneHeard unmutedAtB = listenUntilHeard("a_in", 700, "b_out.monitor", 1000);
  EXPECT_GT(unmutedAtB.atTone, 100 * unmutedAtB.atOther) << "A's tone does not come back after unmuting";

  // B muted by the bridge's moderator route shows muted in A's panel.
  const std::optional<Leg> b = leg("Second Tester");
  ASSERT_TRUE(b);
  service.admin("POST", "/_admin/conference/mute",
                 "{\"sid\": " + std::to_string(b->sid) + ", \"muted\": true}");
  ASSERT_TRUE(waitForTrue("(() => { const r = [...document.querySelectorAll('#meeting-panel .attendee-row')]"
                          "  .find((e) => e.querySelector('.row-name')?.textContent === 'Second Tester');"
                          "  return r?.querySelector('.row-state')?.classList.contains('muted'); })()")) << lastReply_;
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "1280", "800"}));
  ASSERT_TRUE(waitForTrue("innerWidth === 1280 && innerHeight === 800")) << lastReply_;
  check("meeting-live-second-muted-1280x800");

  // Leave from A's toolbar and answer yes: one teardown, one "meeting-end",
  // one ended leg at the bridge, NOTIFY-DROP for A in B's log.
  clickOn("#tool-leave");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLeave === 'asking' &&"
                          "document.getElementById('leave-confirm') !== null")) << lastReply_;
  clickOn("#leave-confirm");
  ASSERT_TRUE(waitForTrue("window.meetingEnds >= 1 && document.documentElement.dataset.screen !== 'meeting'"))
      << lastReply_;
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-DROP, " + std::to_string(a->sid) + ",", 1)) << secondLog();
  std::optional<Leg> left;
  for (int i = 0; i < 200 && !(left && left->ended); ++i) {
    std::this_thread::sleep_for(50ms);
    left = leg("Dana Demo");
  }
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->ended);
  const std::optional<Leg> stays = leg("Second Tester");
  ASSERT_TRUE(stays);
  EXPECT_FALSE(stays->ended);
  std::this_thread::sleep_for(1s);  // a late second end would be counted below
  std::optional<uie::Value> ends = eval("return meetingEnds;");
  ASSERT_TRUE(ends);
  EXPECT_EQ(ends->intReading(), 1);
  EXPECT_EQ(count(log(), "[meeting] Session ended. gotEndSession=0"), 1u);

  EXPECT_EQ(stop(), 0);
  ::kill(second_, SIGTERM);
  int status = 0;
  ::waitpid(second_, &status, 0);
  second_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
  // Nothing failed in the whole meeting, its end and both exits: neither
  // program logged a fault.
  EXPECT_EQ(faultLines(log()), "");
  EXPECT_EQ(faultLines(secondLog()), "");
}


// Meetings one after another in one run of the program, as a user has them.
// A (the demo user, in the window) hosts its own meeting, joins the fixture
// meeting, leaves and joins it again, then joins the lobby meeting and is
// closed while in it. In each meeting a headless instance B is there first,
// and A and B hear each other. Every session ends once in A's log, and the
// local service's conferences keep no leg of a program that left, was
// closed or was killed (after the gateway's session time-out).
class MeetingsInOneRun : public MeetingWithTwoClients {
 protected:
  void SetUp() override {
    MeetingWithTwoClients::SetUp();
    if (HasFatalFailure()) return;
    // A killed program's leg ends this long after its connection broke.
    ASSERT_EQ(service.admin("POST", "/_admin/sipgw/settings", R"({"session_timeout": 2})"),
              "{}");
  }

  // B: a headless instance of its own, joined from its command line.
  void startGuest(const std::string& meeting) {
    ASSERT_LE(second_, 0) << "the last guest still runs";
    startSecond(meeting);
  }
  void endGuest(int signal) {
    ::kill(second_, signal);
    int status = 0;
    ::waitpid(second_, &status, 0);
    second_ = -1;
    if (signal == SIGTERM) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // The next guest starts from nothing. Moved aside, not deleted: a helper
    // process of the last one may still write there.
    std::error_code ec;
    fs::rename(secondHome_, root_ / ("second-" + std::to_string(++guestsEnded_)), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  int guestsEnded_ = 0;

  // The legs present (not ended) in the local service's conferences.
  struct PresentLeg {
    std::string name;
    std::string conference;
    int sid = 0;
  };
  std::optional<std::vector<PresentLeg>> presentLegList() {
    std::optional<uie::Value> state =
        uie::parseJson(service.admin("GET", "/_admin/conference/state"));
    if (!state) return std::nullopt;
    std::vector<PresentLeg> out;
    const uie::Value conferences = state->getOr("conferences");
    for (size_t c = 0; c < conferences.length(); ++c) {
      const uie::Value legs = conferences.at(c).getOr("legs");
      for (size_t i = 0; i < legs.length(); ++i)
        if (!legs.at(i).getOr("ended").boolValue())
          out.push_back({legs.at(i).getOr("name").toUtf8(), conferences.at(c).getOr("key").toUtf8(),
                         static_cast<int>(legs.at(i).getOr("sid").intReading().value_or(0))});
    }
    return out;
  }
  // As "name@conference", sorted.
  std::vector<std::string> presentLegs() {
    std::optional<std::vector<PresentLeg>> legs = presentLegList();
    if (!legs) return {"?"};
    std::vector<std::string> out;
    for (const PresentLeg& l : *legs) out.push_back(l.name + "@" + l.conference);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The session id of the named present leg of that conference; 0 without one.
  int presentSid(const std::string& name, const std::string& conference) {
    for (const PresentLeg& l : presentLegList().value_or(std::vector<PresentLeg>{}))
      if (l.name == name && l.conference == conference) return l.sid;
    return 0;
  }
  bool presentLegsBecome(const std::vector<std::string>& want, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (presentLegs() != want) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  // A's lobby card: computer audio, then in the meeting with the microphone on.
  void chooseComputerAudio() {
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                            "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
    clickOn("#lobby-primary");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                            "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();
  }

  // The join form from the home screen (after a join the screen comes back
  // to it), filled in by keys and sent.
  void joinFromHome(const std::string& meeting) {
    if (!waitForTrue("document.documentElement.dataset.screen === 'home'")) {
      snapshot("meetings-in-one-run-not-home");
      std::optional<uie::Value> d = eval("return JSON.stringify(document.documentElement.dataset);");
      FAIL() << (d ? d->toUtf8() : lastReply_);
    }
    std::optional<uie::Value> page = eval("return document.documentElement.dataset.homePage;");
    ASSERT_TRUE(page) << lastReply_;
    if (page->toUtf8() != "join_meeting") clickOn("[data-action=\"join\"]");
    if (!waitForTrue("document.documentElement.dataset.homePage === 'join_meeting' &&"
                     "document.getElementById('join-meeting-id') !== null")) {
      snapshot("meetings-in-one-run-no-join-form");
      std::optional<uie::Value> d = eval("return JSON.stringify(document.documentElement.dataset) + ' ' +"
                                         "String(document.querySelector('[data-action=\"join\"]')?.outerHTML);");
      FAIL() << "was " << page->toUtf8() << ", now " << (d ? d->toUtf8() : lastReply_);
    }
    for (const auto& [field, text] : {std::pair<std::string, std::string>{"join-meeting-id", meeting},
                                      {"join-name", "Dana Demo"}}) {
      clickOn("#" + field);
      ASSERT_TRUE(waitForTrue("document.activeElement?.id === '" + field + "'")) << lastReply_;
      key("ctrl+a");
      type(text);
      ASSERT_TRUE(waitForTrue("document.getElementById('" + field + "').value === '" + text + "'")) << lastReply_;
    }
    key("Return");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  }

  // Both ways, by frequency.
  void hearEachOther(const std::string& when) {
    SCOPED_TRACE(when);
    const ToneHeard atA = listenUntilHeard("b_in", 1000, "a_out.monitor", 700);
    EXPECT_GT(atA.atTone, 100 * atA.atOther) << "B's 1 kHz tone is not on A's speaker";
    EXPECT_GT(atA.atTone, 1000.0);
    const ToneHeard atB = listenUntilHeard("a_in", 700, "b_out.monitor", 1000);
    EXPECT_GT(atB.atTone, 100 * atB.atOther) << "A's 700 Hz tone is not on B's speaker";
    EXPECT_GT(atB.atTone, 1000.0);
  }

  // The leave from A's toolbar, answered yes; a host alone in a meeting
  // with audio is asked once more, by the program.
  void leaveFromToolbar(bool asksAgain = false) {
    ASSERT_TRUE(eval("window.meetingEnds = 0; host.on('meeting-end', () => { meetingEnds += 1; }); return 0;"));
    clickOn("#tool-leave");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLeave === 'asking' &&"
                            "document.getElementById('leave-confirm') !== null")) << lastReply_;
    clickOn("#leave-confirm");
    if (asksAgain) {
      ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]')"))
          << lastReply_;
      clickOn("#modal-layer button[data-answer=\"yes\"]");
    }
    ASSERT_TRUE(waitForTrue("window.meetingEnds >= 1 && document.documentElement.dataset.screen !== 'meeting'"))
        << lastReply_ << log();
  }

  size_t sessionsEnded() { return count(log(), "[meeting] Session ended."); }
};

TEST_F(MeetingsInOneRun, HostJoinLeaveJoinAgainAndTheLobbyThenCloseLeaveNoLegBehind) {
  const std::string own = "meet.quorvane.test/dana.demo", ownKey = "12125550143_4471290";
  const std::string hana = "meet.quorvane.test/hana.host", hanaKey = "12125550166_6693124";
  const std::string lou = "meet.quorvane.test/lou.lobby", louKey = "12125550167_7714530";
  const std::string b = "Second Tester";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());

  // A hosts its own meeting; B joins it and is closed in it, and A leaves.
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  ASSERT_NO_FATAL_FAILURE(startGuest(own));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  clickOn("#tool-participants");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                          "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_;
  snapshot("meetings-in-one-run-hosted");
  hearEachOther("hosted");
  endGuest(SIGTERM);
  EXPECT_TRUE(presentLegsBecome({"Dana Demo@" + ownKey})) << testing::PrintToString(presentLegs());
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '1'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(leaveFromToolbar(true));
  // Back on the home page the host started from.
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home' &&"
                          "document.documentElement.dataset.homePage === 'home'")) << lastReply_;
  EXPECT_TRUE(presentLegsBecome({})) << testing::PrintToString(presentLegs());
  EXPECT_EQ(sessionsEnded(), 1u);

  // The fixture meeting twice, B there all along; then B is killed.
  ASSERT_NO_FATAL_FAILURE(startGuest(hana));
  ASSERT_TRUE(presentLegsBecome({b + "@" + hanaKey})) << testing::PrintToString(presentLegs());
  for (int round = 1; round <= 2; ++round) {
    const std::string name = "joined-" + std::to_string(round);
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(joinFromHome(hana));
    ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
    // The panel follows this meeting, not one before: B, muted by the bridge
    // in the first round, shows muted when A comes back, and unmuted once
    // the bridge lifts it.
    clickOn("#tool-participants");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                            "document.querySelectorAll('#meeting-panel .attendee-row').length === 2")) << lastReply_;
    const auto rowOfBMuted = [&](bool muted) {
      return waitForTrue("(() => { const r = [...document.querySelectorAll('#meeting-panel .attendee-row')]"
                         "  .find((e) => e.querySelector('.row-name')?.textContent === '" + b + "');"
                         "  return r?.querySelector('.row-state')?.classList.contains('muted') === " +
                         (muted ? "true" : "false") + "; })()");
    };
    const auto bridgeMutesB = [&](bool muted) {
      service.admin("POST", "/_admin/conference/mute",
                     "{\"sid\": " + std::to_string(presentSid(b, hanaKey)) + ", \"conference\": \"" + hanaKey +
                         "\", \"muted\": " + (muted ? "true" : "false") + "}");
    };
    if (round == 1) {
      hearEachOther(name);
      bridgeMutesB(true);
      EXPECT_TRUE(rowOfBMuted(true)) << lastReply_;
    } else {
      EXPECT_TRUE(rowOfBMuted(true)) << lastReply_;
      bridgeMutesB(false);
      EXPECT_TRUE(rowOfBMuted(false)) << lastReply_;
      hearEachOther(name);
    }
    snapshot("meetings-in-one-run-" + name);
    ASSERT_NO_FATAL_FAILURE(leaveFromToolbar());
    // Back on the join form the meeting was joined from.
    EXPECT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home' &&"
                            "document.documentElement.dataset.homePage === 'join_meeting'")) << lastReply_;
    EXPECT_TRUE(presentLegsBecome({b + "@" + hanaKey})) << testing::PrintToString(presentLegs());
    EXPECT_EQ(sessionsEnded(), static_cast<size_t>(1 + round));
  }
  endGuest(SIGKILL);
  EXPECT_TRUE(presentLegsBecome({})) << "a killed program's leg stays after the gateway's time-out: "
                                     << testing::PrintToString(presentLegs());

  // The lobby meeting: B waits in its lobby, then A; both are admitted.
  ASSERT_NO_FATAL_FAILURE(startGuest(lou));
  ASSERT_TRUE(presentLegsBecome({b + "@" + louKey})) << testing::PrintToString(presentLegs());
  ASSERT_NO_FATAL_FAILURE(joinFromHome(lou));
  ASSERT_TRUE(presentLegsBecome({"Dana Demo@" + louKey, b + "@" + louKey})) << testing::PrintToString(presentLegs());
  // Computer audio chosen before the host admits: the lobby waits, then
  // starts the meeting's audio once A is let in.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'waiting'")) << lastReply_ << log();
  // The card's new panel takes the focus: the keyboard can leave at once.
  EXPECT_TRUE(waitForTrue("document.activeElement?.dataset.action === 'lobby-cancel'")) << lastReply_;
  snapshot("meetings-in-one-run-lobby-waiting");
  for (const std::string& who : {b, std::string("Dana Demo")}) {
    const int sid = presentSid(who, louKey);
    ASSERT_NE(sid, 0) << who;
    EXPECT_NE(service.admin("POST", "/_admin/conference/admit",
                             "{\"sid\": " + std::to_string(sid) + ", \"conference\": \"" + louKey + "\"}"),
              "") << who;
  }
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                          "document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_ << log();
  snapshot("meetings-in-one-run-lobby-admitted");
  hearEachOther("lobby meeting");

  // A is closed in the meeting: its session ends once, its leg leaves.
  const int a = presentSid("Dana Demo", louKey);
  ASSERT_NE(a, 0);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(sessionsEnded(), 4u) << log();
  EXPECT_TRUE(presentLegsBecome({b + "@" + louKey})) << testing::PrintToString(presentLegs());
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-DROP, " + std::to_string(a) + ",", 1)) << secondLog();
  endGuest(SIGTERM);
  EXPECT_TRUE(presentLegsBecome({}));
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
}

// A presents a window of the desktop to B: A in the real window under a
// window manager, B headless with its render streams written to files. The
// window, made by the test beside A's, has flat colours and a sharp pattern;
// what reaches B's received-screen stream is compared with it.
class SharingAWindowWithTwoClients : public MeetingWithTwoClients {
 protected:
  static constexpr int kWidth = 240, kHeight = 160;
  // The stream's colour depth: five bits a channel.
  static constexpr uint32_t kDepthMask = 0xF8F8F8;

  void SetUp() override {
    MeetingWithTwoClients::SetUp();
    if (HasFatalFailure()) return;
    x_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(x_);
    // Windows are found and placed the way a desktop does it: with a manager.
    char folder[] = "/tmp/qrv-wm-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    wmFolder_ = folder;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    wm_ = spawnProgram("/usr/bin/openbox",
                       {"openbox", "--sm-disable", "--startup", "touch " + (wmFolder_ / "ready").string()}, env);
    ASSERT_GT(wm_, 0);
    for (int i = 0; i < 200 && !fs::exists(wmFolder_ / "ready"); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(wmFolder_ / "ready")) << "the window manager did not start";
  }
  void TearDown() override {
    // What B received last, for whoever looks at the run.
    std::error_code ec;
    if (!dump_.empty()) fs::copy_file(dump_ / "300.png", keptSnapshot("meeting-share-received.png"),
                                      fs::copy_options::overwrite_existing, ec);
    if (pattern_) XDestroyWindow(x_, pattern_);
    if (x_) XCloseDisplay(x_);
    MeetingWithTwoClients::TearDown();
    if (wm_ > 0) {
      ::kill(wm_, SIGTERM);
      ::waitpid(wm_, nullptr, 0);
    }
    fs::remove_all(wmFolder_, ec);
  }

  // The shared window: left half `left`, right half `right`, and along the
  // bottom a one-pixel checkerboard of black and white.
  void paint(uint32_t left, uint32_t right) {
    left_ = left;
    right_ = right;
    GC gc = XCreateGC(x_, pattern_, 0, nullptr);
    XSetForeground(x_, gc, left);
    XFillRectangle(x_, pattern_, gc, 0, 0, kWidth / 2, kHeight - 16);
    XSetForeground(x_, gc, right);
    XFillRectangle(x_, pattern_, gc, kWidth / 2, 0, kWidth - kWidth / 2, kHeight - 16);
    for (int y = kHeight - 16; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        XSetForeground(x_, gc, ((x + y) & 1) ? 0xFFFFFF : 0x000000);
        XDrawPoint(x_, pattern_, gc, x, y);
      }
    XFreeGC(x_, gc);
    XSync(x_, False);
  }
  void makePattern(const std::string& title) {
    const int screen = DefaultScreen(x_);
    pattern_ = XCreateSimpleWindow(x_, RootWindow(x_, screen), 880, 80, kWidth, kHeight, 0, 0, 0x000000);
    XStoreName(x_, pattern_, title.c_str());
    const Atom netName = XInternAtom(x_, "_NET_WM_NAME", False);
    XChangeProperty(x_, pattern_, netName, XInternAtom(x_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    const long pid = ::getpid();
    XChangeProperty(x_, pattern_, XInternAtom(x_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize | PSize;
    hints.x = 880;
    hints.y = 80;
    hints.width = kWidth;
    hints.height = kHeight;
    XSetWMNormalHints(x_, pattern_, &hints);
    XMapWindow(x_, pattern_);
    XSync(x_, False);
    for (int i = 0; i < 100; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(x_, pattern_, &a) && a.map_state == IsViewable) break;
      std::this_thread::sleep_for(50ms);
    }
  }

  // B started from its command line, its streams written to dump_.
  void startViewer(const std::string& meeting) {
    secondHome_ = root_ / "second";
    dump_ = root_ / "dump";
    fs::create_directories(secondHome_ / "run");
    fs::permissions(secondHome_ / "run", fs::perms::owner_all);
    writeAudioPreferences(secondHome_ / "data", "B");
    std::vector<std::string> env{"HOME=" + secondHome_.string(), "XDG_RUNTIME_DIR=" + (secondHome_ / "run").string(),
                                 "XDG_DATA_HOME=" + (secondHome_ / "data").string(), "QRV_MULTIPLE_INSTANCES=1",
                                 "QRV_STREAM_DUMP=" + dump_.string()};
    for (const std::string& e : env_)
      if (e.rfind("HOME=", 0) && e.rfind("XDG_", 0) && e.rfind("QRV_UI_CONTROL=", 0) && e.rfind("DISPLAY=", 0))
        env.push_back(e);
    second_ = spawnProgram(QRV_PROGRAM, {QRV_PROGRAM, "--join", meeting, "-n", "Second Tester", "--media", "audio"},
                           std::move(env));
    ASSERT_GT(second_, 0);
  }

  // B's latest received-screen picture, read whole (the file is replaced,
  // never written in place); empty while there is none.
  std::shared_ptr<uie::Image> received() {
    std::ifstream in(dump_ / "300.png", std::ios::binary);
    if (!in) return nullptr;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return uie::Image::decode(bytes);
  }
  static uint32_t at(const uie::Image& image, int x, int y) {
    const uint8_t* p = &image.pixels()[(static_cast<size_t>(y) * image.width() + x) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  // The window's client area on the screen.
  bool patternAt(int& x, int& y) {
    ::Window child = 0;
    return XTranslateCoordinates(x_, pattern_, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
  }
  // The picture holds the window at its place on the presenter's screen (or
  // is the window alone): both flat halves at the stream's depth and the
  // checkerboard's contrast; and nothing of the presenter's own meeting
  // window, which is not shared: its dark stage is not in the picture.
  std::string mismatch(const std::shared_ptr<uie::Image>& image, uint32_t left, uint32_t right) {
    if (!image) return "no picture";
    int ox = 0, oy = 0;
    if (image->width() != kWidth || image->height() != kHeight) {
      if (!patternAt(ox, oy)) return "the window is gone";
      if (ox < 0 || oy < 0 || ox + kWidth > int(image->width()) || oy + kHeight > int(image->height()))
        return "size " + std::to_string(image->width()) + "x" + std::to_string(image->height());
    }
    for (const auto& [x, y, want] : {std::tuple{4, 4, left}, std::tuple{kWidth / 2 - 4, kHeight / 2, left},
                                     std::tuple{kWidth / 2 + 4, 4, right}, std::tuple{kWidth - 4, kHeight - 20, right}}) {
      const uint32_t got = at(*image, ox + x, oy + y) & kDepthMask;
      if (got != (want & kDepthMask)) {
        char text[64];
        std::snprintf(text, sizeof text, "(%d,%d) is %06x, not %06x", x, y, got, want & kDepthMask);
        return text;
      }
    }
    int contrast = 0;
    for (int x = 10; x < 30; ++x)
      contrast += std::abs(int(at(*image, ox + x, oy + kHeight - 8) & 0xFF) -
                           int(at(*image, ox + x + 1, oy + kHeight - 8) & 0xFF)) > 128;
    if (contrast < 15) return "the checkerboard is blurred (" + std::to_string(contrast) + " of 20 edges)";
    if (image->width() > kWidth) {
      int mx = 0, my = 0;
      ::Window child = 0;
      XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 400, 300, &mx, &my, &child);
      if (mx >= 0 && my >= 0 && mx < int(image->width()) && my < int(image->height()) &&
          (at(*image, mx, my) & kDepthMask) == (0x0F1720u & kDepthMask))
        return "the presenter's own window is in the picture";
    }
    return "";
  }
  std::string waitForPicture(uint32_t left, uint32_t right) {
    std::string last;
    for (int i = 0; i < 1200; ++i) {
      last = mismatch(received(), left, right);
      if (last.empty()) return "";
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  // The number of colours of the root window's pixels under an element.
  size_t coloursUnder(const std::string& selector) {
    std::optional<uie::Value> r = eval("const r = document.querySelector('" + selector +
                                       "').getBoundingClientRect();"
                                       "return [Math.round(r.left), Math.round(r.top), Math.round(r.width),"
                                       "        Math.round(r.height)];");
    if (!r) return 0;
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(x_, window, DefaultRootWindow(x_), r->at(0).intReading().value_or(0),
                          r->at(1).intReading().value_or(0), &rootX, &rootY, &child);
    const int w = r->at(2).intReading().value_or(0), h = r->at(3).intReading().value_or(0);
    if (w <= 4 || h <= 4) return 0;
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), rootX + 2, rootY + 2, w - 4, h - 4, AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> colours;
    for (int y = 0; y < h - 4; y += 2)
      for (int x = 0; x < w - 4; x += 2) colours.insert(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return colours.size();
  }

  // B's media notices for that session, in order ("audio,screensharing:p", ...).
  std::vector<std::string> mediaSeenBySecond(int sid) const {
    const std::string prefix = "RT_MESSAGE: NOTIFY-SET_MEDIA, " + std::to_string(sid) + ", ";
    std::istringstream lines(secondLog());
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      std::string media = line.substr(at + prefix.size());
      media = media.substr(0, media.find(", "));
      while (!media.empty() && (media.back() == ',' || media.back() == ' ')) media.pop_back();
      out.push_back(media);
    }
    return out;
  }

  void resizeAndCheck(const std::string& name) {
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "1280", "800"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 1280 && innerHeight === 800")) << lastReply_;
    check(name + "-1280x800");
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "800", "600"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 800 && innerHeight === 600")) << lastReply_;
    // The larger window covered part of the shared one, which keeps no
    // pixels of its own: it is drawn again as it was.
    paint(left_, right_);
  }

  uint32_t left_ = 0, right_ = 0;
  Display* x_ = nullptr;
  ::Window pattern_ = 0;
  pid_t wm_ = -1;
  fs::path wmFolder_;
  fs::path dump_;
};

TEST_F(SharingAWindowWithTwoClients, AChosenWindowReachesTheOtherAndFollowsPauseResumeAndStop) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  const std::string title = "Shared <pattern> & co";
  makePattern(title);
  paint(0x3366CC, 0xCC6633);
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAndJoin(meeting, ""));
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(startViewer(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();
  const std::optional<Leg> a = leg("Dana Demo");
  ASSERT_TRUE(a);

  // Share: the selection with the monitor's live thumbnail.
  ASSERT_TRUE(waitForTrue("document.getElementById('tool-share') && !document.getElementById('tool-share').disabled"))
      << lastReply_ << log();
  clickOn("#tool-share");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s === 'start:main' &&"
                          "document.querySelector('.share-thumb[data-src=\"350\"]') !== null")) << lastReply_ << log();
  size_t colours = 0;
  for (int i = 0; i < 200 && colours < 8; ++i) {
    std::this_thread::sleep_for(50ms);
    colours = coloursUnder(".share-thumb[data-src=\"350\"]");
  }
  EXPECT_GE(colours, 8u) << "the monitor's thumbnail is blank" << log();
  check("meeting-share-selection-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-selection"));

  // Choose apps: the window the test made is listed by its title, as text.
  clickOn("#si2s-choose-apps");
  const std::string row = "[...document.querySelectorAll('#si2s-apps .app-row')].find((r) => "
                          "r.querySelector('.app-title')?.textContent === " + uie::bridge::jsonQuote(title) + ")";
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s === 'start:choose_apps' && " + row +
                          " !== undefined")) << lastReply_ << log();
  check("meeting-share-choose-apps-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-choose-apps"));
  ASSERT_TRUE(eval("const row = " + row + "; row.querySelector('input').dataset.qrvTick = '1'; return 0;"))
      << lastReply_;
  clickOn("#si2s-apps input[data-qrv-tick]");
  ASSERT_TRUE(waitForTrue(row + "?.querySelector('input').checked === true && "
                          "document.getElementById('si2s-continue')?.disabled === false")) << lastReply_;
  // Only the ticked window: windows that come later are not shared.
  if (eval("return document.querySelector('input[data-action=\"si2s-auto\"]').checked;")->boolValue()) {
    clickOn("input[data-action=\"si2s-auto\"]");
    // Until the dialog is drawn again from the program's answer (the switch
    // without its checked attribute): a redraw between the press and the
    // release of the next click would take the button from under it.
    ASSERT_TRUE(waitForTrue("document.querySelector('input[data-action=\"si2s-auto\"]')?.checked === false &&"
                            "!document.querySelector('input[data-action=\"si2s-auto\"]').hasAttribute('checked')"))
        << lastReply_;
  }
  clickOn("#si2s-continue");

  // A presents; B hears of it and receives the window's pixels.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'presenting-screen' &&"
                          "document.getElementById('share-pause') !== null")) << lastReply_ << log();
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-BROADCAST-START, " + std::to_string(a->sid) + ",", 1))
      << secondLog();
  EXPECT_EQ(waitForPicture(0x3366CC, 0xCC6633), "") << secondLog();
  paint(0x33CC66, 0xCC6633);
  EXPECT_EQ(waitForPicture(0x33CC66, 0xCC6633), "") << "the picture does not follow the window";
  check("meeting-share-presenting-800x600");

  // Pause: B's picture stays while the window changes.
  const size_t statuses = count(secondLog(), "ScreenSharingController::onSessionStatus: ");
  clickOn("#share-pause");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharingPaused === 'true' &&"
                          "document.getElementById('share-pause')?.dataset.action === 'share-resume'")) << lastReply_;
  EXPECT_TRUE(waitForSecondLog("ScreenSharingController::onSessionStatus: ", statuses + 1)) << secondLog();
  paint(0x9933CC, 0x66CC33);
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(mismatch(received(), 0x33CC66, 0xCC6633), "") << "the picture changed while paused";
  }
  check("meeting-share-paused-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-paused"));

  // Resume: it follows again.
  clickOn("#share-pause");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharingPaused === 'false'")) << lastReply_;
  EXPECT_EQ(waitForPicture(0x9933CC, 0x66CC33), "") << "the picture does not follow after resuming";
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-presenting"));

  // Stop: A's mode is none, B hears A's media without presenting.
  const std::vector<std::string> before = mediaSeenBySecond(a->sid);
  clickOn("#share-stop");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'none' &&"
                          "document.getElementById('tool-share') !== null")) << lastReply_ << log();
  std::vector<std::string> after;
  for (int i = 0; i < 600 && after.size() <= before.size(); ++i) {
    std::this_thread::sleep_for(50ms);
    after = mediaSeenBySecond(a->sid);
  }
  ASSERT_GT(after.size(), before.size()) << secondLog();
  EXPECT_NE(std::find(before.begin(), before.end(), "audio,screensharing:p"), before.end())
      << testing::PrintToString(before);
  EXPECT_EQ(after.back().find("screensharing:p"), std::string::npos) << after.back();
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
}

// A region of the screen as the X server shows it (the native video is
// drawn there, not into the page's snapshot): the pixels of a rectangle of
// a window's client area, as red, green, blue.
struct ScreenRegion {
  int width = 0, height = 0;
  std::vector<std::array<int, 3>> pixels;

  static std::optional<ScreenRegion> grab(unsigned long window, int x, int y, int w, int h) {
    Display* d = XOpenDisplay(nullptr);
    if (!d || w <= 0 || h <= 0) {
      if (d) XCloseDisplay(d);
      return std::nullopt;
    }
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
    XImage* image = XGetImage(d, DefaultRootWindow(d), rootX, rootY, w, h, AllPlanes, ZPixmap);
    std::optional<ScreenRegion> out;
    if (image) {
      out.emplace();
      out->width = w;
      out->height = h;
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          const unsigned long p = XGetPixel(image, c, r);
          out->pixels.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
        }
      XDestroyImage(image);
    }
    XCloseDisplay(d);
    return out;
  }
  size_t colours() const {
    std::set<int> seen;
    for (const auto& p : pixels) seen.insert(p[0] << 16 | p[1] << 8 | p[2]);
    return seen.size();
  }
  // The mean of one channel (0 red, 1 green, 2 blue).
  double mean(int channel) const {
    double sum = 0;
    for (const auto& p : pixels) sum += p[channel];
    return pixels.empty() ? 0 : sum / pixels.size();
  }
  // The share of pixels that differ from another grab of the same region.
  double changedFrom(const ScreenRegion& other) const {
    if (other.pixels.size() != pixels.size() || pixels.empty()) return 1;
    size_t changed = 0;
    for (size_t i = 0; i < pixels.size(); ++i) changed += pixels[i] != other.pixels[i];
    return double(changed) / pixels.size();
  }
};

// Two participants see each other's camera in the real window. A (the demo
// user, in the window) and B (headless, joined from its command line with
// audio and video) each send their synthetic camera in colours of their own:
// A's red, B's blue. A sees B's moving picture in B's tile, starts and stops
// its own camera with the video button, disables all video from the button's
// menu (B's picture stands still, and moves again once it is switched off)
// and switches views from the view menu; each state is snapshotted.
class MeetingVideoWithTwoClients : public MeetingWithTwoClients {
 protected:
  void SetUp() override {
    MeetingWithTwoClients::SetUp();
    if (HasFatalFailure()) return;
    env_.push_back("QRV_SYNTHETIC_CAMERAS=1");
    env_.push_back("QRV_SYNTHETIC_PATTERN=1");
  }

  // The rectangle of the picture of the attendee's tile in the page, or
  // none while the tile shows no picture.
  std::optional<std::array<int, 4>> pictureOf(const std::string& tileSelector) {
    std::optional<uie::Value> r = eval(
        "const e = document.querySelector('" + tileSelector + " .tile-video');"
        "if (!e) return null; const b = e.getBoundingClientRect();"
        "return [Math.round(b.left), Math.round(b.top), Math.floor(b.width), Math.floor(b.height)];");
    if (!r || !r->isArray() || r->length() != 4) return std::nullopt;
    std::array<int, 4> out{};
    for (size_t i = 0; i < 4; ++i) out[i] = r->at(i).intReading().value_or(0);
    if (out[2] < 16 || out[3] < 16) return std::nullopt;
    return out;
  }
  // Two grabs of the middle of a picture, 400 ms apart.
  std::pair<std::optional<ScreenRegion>, std::optional<ScreenRegion>> twoGrabs(const std::array<int, 4>& rect) {
    const int w = std::min(rect[2] - 8, 160), h = std::min(rect[3] - 8, 90);
    const int x = rect[0] + (rect[2] - w) / 2, y = rect[1] + (rect[3] - h) / 2;
    auto first = ScreenRegion::grab(window, x, y, w, h);
    std::this_thread::sleep_for(400ms);
    return {first, ScreenRegion::grab(window, x, y, w, h)};
  }
  // Waits until the picture in that tile is a moving one of the colour
  // (blue: B's camera, else red: A's); the last grab is kept for the report.
  bool movingPatternIn(const std::string& tileSelector, bool blue, std::string& report) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const auto rect = pictureOf(tileSelector);
      if (rect) {
        auto [a, b] = twoGrabs(*rect);
        if (a && b) {
          const double red = b->mean(0), bl = b->mean(2);
          report = "colours " + std::to_string(b->colours()) + ", red " + std::to_string(red) + ", blue " +
                   std::to_string(bl) + ", changed " + std::to_string(b->changedFrom(*a));
          const bool colour = blue ? bl > red + 40 : red > bl + 40;
          if (b->colours() > 50 && colour && b->changedFrom(*a) > 0.1) return true;
        }
      } else {
        report = "no picture in " + tileSelector;
      }
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }
  // Whether the picture in that tile stands still (or there is none).
  bool stillIn(const std::string& tileSelector, std::string& report) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const auto rect = pictureOf(tileSelector);
      if (!rect) {
        report = "no picture";
        return true;
      }
      auto [a, b] = twoGrabs(*rect);
      if (a && b) {
        report = "changed " + std::to_string(b->changedFrom(*a));
        if (b->changedFrom(*a) < 0.01) return true;
      }
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }
  // The snapshots of one state at both sizes, each checked.
  void snapshotsOf(const std::string& state) {
    for (const char* size : {"800x600", "1280x800"}) {
      const std::string s = size;
      const std::string w = s.substr(0, s.find('x')), h = s.substr(s.find('x') + 1);
      ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), w, h}));
      ASSERT_TRUE(waitForTrue("innerWidth === " + w + " && innerHeight === " + h)) << lastReply_;
      check("meeting-video-" + state + "-" + s);
      // Beside the page's snapshot, the window as the X server shows it, the
      // native pictures over the page.
      const std::string screen = keptSnapshot("meeting-video-" + state + "-" + s + "-screen.png");
      ASSERT_EQ(control(R"({"cmd":"snapshot","window":"main","mode":"screen","path":)" +
                        uie::bridge::jsonQuote(screen) + "}"),
                R"({"ok":true,"result":null})") << screen;
      std::ifstream in(screen, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(uie::Image::decode(bytes)) << screen;
    }
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "800", "600"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 800 && innerHeight === 600")) << lastReply_;
  }
  // Picks an entry of a toolbar menu with real clicks. On a busy machine a
  // click can be lost: the opener is clicked again, up to three times, while
  // its menu has not opened within 5 s.
  void pick(const std::string& opener, const std::string& entry) {
    const std::string shown = "document.querySelector('" + entry + "') !== null";
    for (int attempt = 0; attempt < 3; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(clickOn(opener));
      std::optional<uie::Value> open = waitFor(shown, 100);
      if (open && open->boolValue()) break;
    }
    ASSERT_TRUE(waitForTrue(shown)) << lastReply_;
    clickOn(entry);
    ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingMenu ?? '') === ''")) << lastReply_;
  }
  // The stage's markup, for a failure's report.
  std::string stage() {
    std::optional<uie::Value> v = eval("return document.getElementById('meeting-stage')?.innerHTML ?? '';");
    return v ? v->toUtf8() : "?";
  }
  std::string videoState(const char* key) {
    std::optional<uie::Value> v = eval(std::string("return document.documentElement.dataset.") + key + " ?? '';");
    return v ? v->toUtf8() : "?";
  }
};

TEST_F(MeetingVideoWithTwoClients, SeeEachOthersCameraSwitchViewsAndAvatarsForCamerasOff) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_NO_FATAL_FAILURE(sendJoinForm(meeting));
  // A joins with computer audio.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                          "document.documentElement.dataset.meetingVideo === 'off'")) << lastReply_ << log();
  // A's camera is off and the button says what a press does.
  EXPECT_TRUE(waitForTrue("document.querySelector('#tool-video .tool-label')?.textContent === 'Start video' &&"
                          "document.getElementById('tool-video').title === 'Start video'")) << lastReply_;

  // B joins headless with audio and video, in its own colours.
  std::replace(env_.begin(), env_.end(), std::string("QRV_SYNTHETIC_PATTERN=1"), std::string("QRV_SYNTHETIC_PATTERN=2"));
  secondMedia_ = {"audio", "video"};
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  std::optional<Leg> b;
  for (int i = 0; i < 100 && !b; ++i, std::this_thread::sleep_for(100ms)) b = leg("Second Tester");
  ASSERT_TRUE(b);
  const std::string bTile = ".video-stage .tile[data-attendee=\"" + std::to_string(b->sid) + "\"]";
  const std::string aTile = ".video-stage .tile[data-self=\"true\"]";
  ASSERT_TRUE(waitForTrue("document.querySelector('" + bTile + ".slot-video') !== null")) << lastReply_ << stage();
  std::string report;
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "B's picture in B's tile: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf(videoState("meetingView") == "gallery" ? "gallery" : "as"));

  // The views, from the view menu; the layout object's state follows.
  pick("#tool-view", "#view-menu [data-mode=\"gallery\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'gallery' &&"
                          "document.querySelector('.video-stage[data-mode=\"gallery\"]') !== null")) << lastReply_;
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "gallery: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("gallery"));
  pick("#tool-view", "#view-menu [data-mode=\"as\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'as' &&"
                          "document.querySelector('.video-stage[data-mode=\"as\"]') !== null")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("active-speaker"));
  pick("#tool-view", "#view-menu [data-action=\"toggle-sidebar\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSidebar === 'closed' &&"
                          "document.querySelector('.video-sidebar') === null")) << lastReply_;
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "sidebar closed: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("sidebar-closed"));

  // A's video button: "Stop video" and A's red picture in A's own tile (the
  // preview over the main slot); pressed again, A's tile shows A's avatar.
  clickOn("#tool-video");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingVideo === 'on' &&"
                          "document.querySelector('#tool-video .tool-label')?.textContent === 'Stop video'"))
      << lastReply_ << log();
  ASSERT_TRUE(waitForTrue("document.querySelector('" + aTile + ".slot-video') !== null")) << stage() << log();
  EXPECT_TRUE(movingPatternIn(aTile, false, report)) << "A's picture in A's own tile: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("own-camera-on"));
  // The gallery holds A's own tile too, with A's picture beside B's.
  pick("#tool-view", "#view-menu [data-mode=\"gallery\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'gallery'")) << lastReply_;
  ASSERT_TRUE(waitForTrue("document.querySelector('" + aTile + ".slot-video') !== null")) << stage() << log();
  EXPECT_TRUE(movingPatternIn(aTile, false, report)) << "A's picture in the gallery: " << report;
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "B's picture beside A's in the gallery: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("own-camera-on-gallery"));
  pick("#tool-view", "#view-menu [data-mode=\"as\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'as'")) << lastReply_;
  clickOn("#tool-video");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingVideo === 'off' &&"
                          "document.querySelector('" + aTile + ".slot-avatar .avatar-circle')?.textContent === 'DD'"))
      << stage() << log();
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("camera-off"));

  // "Disable All Video" from the button's menu stops B's moving picture in
  // B's tile until it is switched off.
  pick("#tool-video-menu", "#video-menu [data-action=\"disable-all-video\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('tool-video').disabled")) << lastReply_;
  EXPECT_TRUE(stillIn(bTile, report)) << "B's picture still moves with all video disabled: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("all-video-disabled"));
  // Switched off, receiving starts again in the same call: B's picture
  // moves again (the bridge takes the call's video leg back with its keys).
  pick("#tool-video-menu", "#video-menu [data-action=\"disable-all-video\"]");
  ASSERT_TRUE(waitForTrue("!document.getElementById('tool-video').disabled")) << lastReply_;
  ASSERT_TRUE(waitForTrue("document.querySelector('" + bTile + ".slot-video') !== null")) << stage();
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "B's picture after all video is on again: " << report;
  // With A's camera off, A's tile in the gallery shows A's avatar.
  pick("#tool-view", "#view-menu [data-mode=\"gallery\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'gallery'")) << lastReply_;
  EXPECT_TRUE(waitForTrue("document.querySelector('" + aTile + ".slot-avatar .avatar-circle')?.textContent === 'DD'"))
      << stage();

  // Leave; both programs end cleanly and log no fault, but for three notes of
  // the engine: the synthetic camera's id has no device part, a video
  // transport the bridge stopped serving (all video disabled) misses its pings,
  // and a camera picture of another size than the encoder's, which the send
  // stream logs as it reconfigures (on a busy machine the engine's overuse
  // handling lowers the camera's size and raises it again).
  clickOn("#tool-leave");
  ASSERT_TRUE(waitForTrue("document.getElementById('leave-confirm') !== null")) << lastReply_;
  clickOn("#leave-confirm");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen !== 'meeting'")) << lastReply_;
  EXPECT_EQ(stop(), 0);
  ::kill(second_, SIGTERM);
  int status = 0;
  ::waitpid(second_, &status, 0);
  second_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
  auto faults = [](const std::string& text) {
    std::istringstream lines(faultLines(text));
    std::string out;
    for (std::string line; std::getline(lines, line);)
      if (line.find("stream lost ping on") == std::string::npos &&
          line.find("Found capturing mismatch: ") == std::string::npos)
        out += line + "\n";
    return out;
  };
  EXPECT_EQ(faults(log()), "");
  EXPECT_EQ(faults(secondLog()), "");
}

}  // namespace
