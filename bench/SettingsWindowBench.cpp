// How soon the settings window shows its tab bar, beside a bare WebKitGTK
// window loading the same page, in the same run (under Xvfb when no display
// is set).
//
// Ours: the client runs against the local service and signs in on its home
// screen as the demo account (softphone and team chat on), so that every tab
// shows, Meeting settings and Security among them, each with the account's
// values. Each round a real click (XTest) on the home screen's Settings tile
// opens the window on its Audio tab, and the time runs until an XShm grab of
// the window titled "Settings" finds the selected tab's accent underline,
// the tab bar drawn. The other tabs (General and Video first) open through
// the screen object's showSettings from the main page, the call sent over
// the program's control channel, and are timed the same way. Escape closes
// the window between rounds.
//
// The yardstick: a process of the bench's own with a warm WebKitGTK window
// (an empty page, WebKit set up as the program sets it up) opens on a line
// from the bench a second window of the settings window's size, title,
// owner and modality, loading the settings page as our window drew it for
// that tab: its markup copied out of our window once, the script left out,
// the style sheets and fonts from the folder the build packs the pages
// from; the same page with its state inlined. The same grab times it.
//
// --rounds N (20 by default) openings per tab and side, the sides taking
// turns; --tabs a,b (tab ids) times only those tabs, in that order. The
// figures are the medians and their ratio (goal: at most 1.0); beside them
// the same until the tab itself shows (the top of its first group, which the
// bare page draws with its tab bar), and on either side where the time goes
// by the page's navigation and paint timing.
// What the client, the local service and the bare side print goes to
// settings_window_bench-client.txt, -service.txt and -bare.txt in the
// temporary folder.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ProcessHarness.h"
#include "ProgramControl.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace qrv_bench;

constexpr const char* kBareSettingsArgument = "--bare-settings";
constexpr const char* kTitle = "Settings";
// The local service's demo account: its softphone and team chat give it
// every tab.
constexpr const char* kDemoEmail = "demo@quorvane.test";
constexpr const char* kDemoPassword = "demo-password";
constexpr double kGoal = 1.0;
// The selected tab's underline: the page's accent colour (#1d5fd1).
constexpr int kAccent[3] = {0x1d, 0x5f, 0xd1};
// The settings window's size, as its page asks for it.
constexpr int kWidth = 760;
constexpr int kHeight = 560;

// ---- The bare side ----

// Where the time goes on either side, from the page's navigation and paint
// timing, each from the opening: the page's navigation starts (the window
// and its web view made), its markup has come, its DOMContentLoaded has run
// (its style sheets loaded and, for ours, its modules run), it was first
// drawn with text, and its load event has run. (The program's own scheme's
// loads have no resource timing.)
constexpr const char* kPhases[] = {"navigation", "markup", "content", "painted", "load"};
constexpr size_t kPhaseCount = sizeof kPhases / sizeof kPhases[0];
// The page's figures in kPhases' order, from its time origin (-1 for one it
// does not have), after its time origin itself (wall clock); once the page
// has loaded.
constexpr const char* kPhaseScript =
    "if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r));"
    "await new Promise((r) => setTimeout(r));"
    "const n = performance.getEntriesByType('navigation')[0];"
    "if (!n) return '';"
    "const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');"
    "return [performance.timeOrigin, 0, n.responseEnd, n.domContentLoadedEventEnd, paint ? paint.startTime : -1,"
    "  n.loadEventEnd].join(' ');";

struct BareState {
  GtkWidget* owner = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitSettings* settings = nullptr;
};

// "open <file>" opens the settings-sized window on the file, "timing"
// prints its page's figures (kPhaseScript) once it has loaded, "close"
// closes it; the warm owner window stays all along.
gboolean bareCommand(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* state = static_cast<BareState*>(data);
  std::string command;
  if (!readBenchCommand(channel, command))
    return FALSE;
  if (command.rfind("open ", 0) == 0 && !state->window) {
    state->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(state->window), kTitle);
    gtk_window_set_default_size(GTK_WINDOW(state->window), kWidth, kHeight);
    gtk_window_set_transient_for(GTK_WINDOW(state->window), GTK_WINDOW(state->owner));
    gtk_window_set_modal(GTK_WINDOW(state->window), TRUE);
    GtkWidget* view = webkit_web_view_new_with_settings(state->settings);
    state->view = WEBKIT_WEB_VIEW(view);
    gtk_container_add(GTK_CONTAINER(state->window), view);
    const std::string uri = "file://" + command.substr(5);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_widget_show_all(state->window);
  } else if (command == "timing" && state->view) {
    webkit_web_view_call_async_javascript_function(
        state->view, kPhaseScript, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          char* text = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
          std::printf("timing %s\n", text ? text : "");
          std::fflush(stdout);
          g_free(text);
          if (value)
            g_object_unref(value);
          if (error)
            g_error_free(error);
        },
        nullptr);
  } else if (command == "close" && state->window) {
    gtk_widget_destroy(state->window);
    state->window = nullptr;
    state->view = nullptr;
  }
  return TRUE;
}

int bareSettingsSide() {
  BareState state;
  state.settings = bareWebKit();
  // Small, at the screen's centre, below the client's main window's tiles:
  // the tile the bench clicks stays uncovered, and the settings window,
  // placed over its owner, fits on the screen (a grab of a window partly
  // off the screen fails).
  state.owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(state.owner), 160, 120);
  GdkRectangle area{0, 0, 1280, 1024};
  if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default()))
    gdk_monitor_get_geometry(monitor, &area);
  gtk_window_move(GTK_WINDOW(state.owner), area.x + area.width / 2 - 80, area.y + area.height / 2 - 60);
  GtkWidget* view = webkit_web_view_new_with_settings(state.settings);
  gtk_container_add(GTK_CONTAINER(state.owner), view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       std::printf("loaded %lld\n", static_cast<long long>(wallMs()));
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body></body></html>",
                            nullptr);
  gtk_widget_show_all(state.owner);
  GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), bareCommand, &state);
  g_signal_connect(state.owner, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}

// ---- The screen ----

class ScreenWatch {
 public:
  // A window may go between a look and the next request on it: its errors
  // are ignored, not fatal.
  ScreenWatch() : m_display(XOpenDisplay(nullptr)) { XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; }); }
  ~ScreenWatch() {
    releaseImage();
    if (m_display)
      XCloseDisplay(m_display);
  }
  bool usable() {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    int event = 0, error = 0;
    return m_display && XShmQueryVersion(m_display, &major, &minor, &pixmaps) &&
           XTestQueryExtension(m_display, &event, &error, &major, &minor);
  }

  void click(::Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(m_display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
  }

  // The viewable top-level window titled kTitle (WM_NAME or _NET_WM_NAME),
  // or 0.
  ::Window settingsWindow() {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
      return 0;
    for (unsigned i = count; i-- > 0 && !found;)
      found = titled(children[i], 0);
    if (children)
      XFree(children);
    return found;
  }

  // What a grab of the window's top shows: the tab bar, a run of the accent
  // colour at least 16 pixels long (the selected tab's underline); the tab,
  // a run of white at least 64 pixels long below the tab bar (the top of
  // the tab's first group, on the panel's grey; short enough for the part
  // left of the bare side's owner window, which may cover the rest).
  struct Look {
    bool tabBar = false;
    bool tab = false;
  };
  Look look(::Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
      return {};
    const int width = std::min(attributes.width, 2048);
    const int height = std::min(attributes.height, 160);
    if (width < 16 || height < 4)
      return {};
    if (!m_image || m_image->width < width || m_image->height < height || m_depth != attributes.depth) {
      releaseImage();
      m_depth = attributes.depth;
      m_image = XShmCreateImage(m_display, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr, &m_shm,
                                unsigned(width), unsigned(height));
      if (!m_image)
        return {};
      m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(m_image->height), IPC_CREAT | 0600);
      m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
      m_shm.readOnly = False;
      XShmAttach(m_display, &m_shm);
      shmctl(m_shm.shmid, IPC_RMID, nullptr);
    }
    if (!XShmGetImage(m_display, window, m_image, 0, 0, AllPlanes))
      return {};
    Look seen;
    int barBottom = -1;
    for (int y = 0; y < height; ++y) {
      int accent = 0, white = 0;
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(m_image, x, y);
        const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
        if (std::abs(r - kAccent[0]) <= 8 && std::abs(g - kAccent[1]) <= 8 && std::abs(b - kAccent[2]) <= 8) {
          if (++accent >= 16 && !seen.tabBar) {
            seen.tabBar = true;
            barBottom = y;
          }
        } else {
          accent = 0;
        }
        // Well below the underline: the tab bar's own white ends with it.
        if (barBottom >= 0 && y > barBottom + 8 && r == 0xff && g == 0xff && b == 0xff) {
          if (++white >= 64)
            seen.tab = true;
        } else {
          white = 0;
        }
      }
      if (seen.tab)
        break;
    }
    return seen;
  }

  // Waits (polling every millisecond) for the settings window's tab bar and
  // then for its tab; the times they were seen in ms since `since`, or -1
  // for a tab bar not seen in 30 s or a tab not seen 5 s after it.
  std::pair<double, double> waitForTabBar(Clock::time_point since) {
    auto end = since + std::chrono::seconds(30);
    double bar = -1;
    while (Clock::now() < end) {
      const Look seen = [&] {
        const ::Window w = settingsWindow();
        return w ? look(w) : Look{};
      }();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
      if (seen.tabBar && bar < 0) {
        bar = ms;
        end = std::min(end, Clock::now() + std::chrono::seconds(5));
      }
      if (seen.tab)
        return {bar >= 0 ? bar : ms, ms};
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {bar, -1};
  }

  bool waitForNoSettingsWindow() {
    return waitFor([&] { return settingsWindow() == 0; }, std::chrono::seconds(30), std::chrono::milliseconds(5));
  }

 private:
  ::Window titled(::Window window, int depth) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
      return 0;
    const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long length = 0, after = 0;
    unsigned char* name = nullptr;
    if (XGetWindowProperty(m_display, window, netName, 0, 64, False, utf8, &type, &format, &length, &after, &name) ==
            Success &&
        name) {
      const bool match = std::string(reinterpret_cast<char*>(name), length) == kTitle;
      XFree(name);
      if (match)
        return window;
    }
    if (depth >= 2)
      return 0;
    // Under the window manager the client window sits in a frame.
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i)
        found = titled(children[i], depth + 1);
      if (children)
        XFree(children);
    }
    return found;
  }

  void releaseImage() {
    if (!m_image)
      return;
    XShmDetach(m_display, &m_shm);
    XDestroyImage(m_image);
    shmdt(m_shm.shmaddr);
    m_image = nullptr;
  }

  Display* m_display;
  XImage* m_image = nullptr;
  XShmSegmentInfo m_shm{};
  int m_depth = 0;
};

// ---- Sides ----

// The bare side; started once its warm window has loaded (its first line,
// "loaded ...").
struct Bare : PipedSelf {
  bool start(const std::vector<std::string>& env, const fs::path& output) {
    return PipedSelf::start({kBareSettingsArgument}, env, output) && next().rfind("loaded", 0) == 0;
  }
};

// The settings page as our window shows it, without its scripts, with a
// base in the folder the build packs the pages from (the fonts beside them)
// so that its style sheets and fonts load from there.
std::string inlinedPage(const std::string& markup) {
  std::string html = markup;
  for (size_t at; (at = html.find("<script")) != std::string::npos;) {
    const size_t end = html.find("</script>", at);
    if (end == std::string::npos)
      break;
    html.erase(at, end + 9 - at);
  }
  const std::string base = std::string("<base href=\"file://") + QRV_UI_PAGES + "/settings/\">";
  if (const size_t head = html.find("<head>"); head != std::string::npos)
    html.insert(head + 6, base);
  return "<!DOCTYPE html>" + html;
}

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct TabResult {
  std::string tab;
  std::vector<double> ours;
  std::vector<double> bare;
  // Until the tab itself shows (its first group).
  std::vector<double> oursTab;
  std::vector<double> bareTab;
  std::vector<double> phases[kPhaseCount];
  std::vector<double> barePhases[kPhaseCount];
};

// Adds the figures kPhaseScript gave, as ms from the opening at wall0.
void addPhases(const std::string& figures, double wall0, std::vector<double> (&phases)[kPhaseCount]) {
  const char* at = figures.c_str();
  char* end = nullptr;
  const double origin = std::strtod(at, &end);
  for (size_t i = 0; i < kPhaseCount && end != at; ++i) {
    at = end;
    const double value = std::strtod(at, &end);
    if (end != at && value >= 0)
      phases[i].push_back(origin - wall0 + value);
  }
}

// The tab ids of a comma-separated list, in its order.
std::vector<std::string> tabList(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at <= text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    if (comma > at)
      out.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

double realMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kBareSettingsArgument) == 0)
    return bareSettingsSide();
  int rounds = 20;
  std::vector<std::string> chosen;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--tabs") == 0)
      chosen = tabList(argv[i + 1]);
  }
  ensureDisplay(argc, argv);

  // A window manager, as on a desktop: it frames and places the windows,
  // and gives the clicked window the pointer's events as a desktop does.
  BenchHome wmHome("qrv-settings-wm");
  const pid_t wm = spawn({"/usr/bin/openbox", "--sm-disable", "--startup",
                          "touch " + (wmHome.root() / "ready").string()},
                         wmHome.env, -1, childOutputFile("settings_window_bench-wm.txt"));
  if (wm <= 0 || !waitFor([&] { return fs::exists(wmHome.root() / "ready"); }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "openbox did not start\n");
    stop(wm);
    return 1;
  }
  ScreenWatch screen;
  if (!screen.usable()) {
    std::fprintf(stderr, "the display has no XShm or XTest\n");
    stop(wm);
    return 1;
  }
  BenchHome home("qrv-settings-bench");
  const fs::path clientOutput = childOutputFile("settings_window_bench-client.txt");
  const fs::path serviceOutput = childOutputFile("settings_window_bench-service.txt");
  const fs::path bareOutput = childOutputFile("settings_window_bench-bare.txt");
  std::printf("The client's output goes to %s, the local service's to %s, the bare side's to %s\n",
              clientOutput.c_str(), serviceOutput.c_str(), bareOutput.c_str());
  if (!home.startService(QRV_SOURCE_DIR, serviceOutput)) {
    stop(wm);
    return 1;
  }
  const fs::path socket = home.root() / "control.sock";
  std::vector<std::string> env = home.env;
  env.push_back("QRV_UI_CONTROL=" + socket.string());
  const pid_t client = spawn({QRV_PROGRAM}, env, -1, clientOutput);
  Bare bare;
  int status = 1;
  do {
    Control control;
    if (client <= 0 || !waitFor(
                           [&] {
                             return readFile(home.programLog()).find("[command line] main window has been opened") !=
                                    std::string::npos;
                           },
                           std::chrono::seconds(120)) ||
        !control.connect(socket)) {
      std::fprintf(stderr, "the client's main window did not open (its output: %s)\n", clientOutput.c_str());
      break;
    }
    // Signed in as the demo account, back on the home screen.
    const auto signedIn = signInOnHome(control, kDemoEmail, kDemoPassword);
    if (!signedIn || *signedIn != "in") {
      std::fprintf(stderr, "the client did not sign in (%s; output: %s)\n", signedIn ? signedIn->c_str() : "no answer",
                   clientOutput.c_str());
      break;
    }
    // The home screen's Settings tile, once it is drawn and still: its centre.
    const auto at = stringResult(control.call(evalRequest(
        "main",
        "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
        "const end = performance.now() + 60000; let last = '';"
        "while (performance.now() < end) {"
        "  const el = document.querySelector('[data-action=\"settings\"]');"
        "  if (el) { const r = el.getBoundingClientRect();"
        "    const at = Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2);"
        "    if (at === last && r.width > 0) return at; last = at; }"
        "  await frame(); }"
        "return '';")));
    const std::string windows = control.call("{\"cmd\":\"windows\"}");
    const size_t mainAt = windows.find("\"id\":\"main\"");
    const size_t handleAt = mainAt == std::string::npos ? mainAt : windows.find("\"handle\":", mainAt);
    int x = 0, y = 0;
    if (!at || std::sscanf(at->c_str(), "%d %d", &x, &y) != 2 || handleAt == std::string::npos) {
      std::fprintf(stderr, "the home screen's Settings tile was not found (%s)\n", windows.c_str());
      break;
    }
    const ::Window mainWindow = ::Window(std::strtoull(windows.c_str() + handleAt + 9, nullptr, 10));
    if (!bare.start(home.env, bareOutput)) {
      std::fprintf(stderr, "the bare side did not start (its output: %s)\n", bareOutput.c_str());
      break;
    }

    // Every tab the signed-in account sees, General and Video first; Audio
    // by the click (the home tile opens it), the rest through the screen
    // object.
    std::vector<std::string> tabs = {"general",  "video",    "audio",    "profile",  "phone",
                                     "meeting_settings", "security", "advanced", "messages", "updates"};
    if (!chosen.empty())
      tabs = chosen;
    std::vector<TabResult> results;
    bool failed = false;
    for (const std::string& tabName : tabs) {
      const char* tab = tabName.c_str();
      TabResult result;
      result.tab = tab;
      // In the temporary folder, like the children's output, for a look
      // after the run.
      const fs::path page = fs::temp_directory_path() / (std::string("settings_window_bench-") + tab + ".html");
      std::error_code ec;
      fs::remove(page, ec);
      auto ours = [&]() -> bool {
        const auto t0 = Clock::now();
        const double wall0 = realMs();
        if (std::strcmp(tab, "audio") == 0)
          screen.click(mainWindow, x, y);
        else
          control.send(evalRequest("main", std::string("qrvPage.backend.screen.showSettings('") + tab +
                                               "', 'bench'); return true;"));
        const auto [ms, tabMs] = screen.waitForTabBar(t0);
        control.drain();
        if (ms < 0) {
          std::fprintf(stderr, "our settings window did not show its tab bar (%s; X window %#lx; %s)\n", tab,
                       screen.settingsWindow(), control.call("{\"cmd\":\"windows\"}").c_str());
          return false;
        }
        // Each opening must have drawn its tab; the first one's page is kept
        // for the bare side. The tab bar may show before the page's load has
        // finished, and the channel runs scripts only in loaded pages.
        waitFor(
            [&] {
              return control.call(evalRequest("settings", "return 1;")).find("\"ok\":true") != std::string::npos;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(20));
        const auto shown = stringResult(control.call(evalRequest(
            "settings",
            "const end = performance.now() + 10000;"
            "while (document.documentElement.dataset.settingsDrawn !== '" + std::string(tab) +
                "' && performance.now() < end) await new Promise((r) => setTimeout(r, 10));"
                "return document.documentElement.dataset.settingsDrawn === '" + tab +
                "' ? document.documentElement.outerHTML : '';")));
        if (!shown || shown->empty()) {
          std::fprintf(stderr, "our settings window did not open on %s (%s)\n", tab,
                       control
                           .call(evalRequest("settings", "return document.documentElement.dataset.settingsDrawn;"))
                           .c_str());
          return false;
        }
        if (!fs::exists(page))
          std::ofstream(page, std::ios::binary) << inlinedPage(*shown);
        if (const auto timing = stringResult(control.call(evalRequest("settings", kPhaseScript))))
          addPhases(*timing, wall0, result.phases);
        control.call(evalRequest("settings",
                                 "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
                                 "return true;"));
        // Gone from the screen and from the program's windows, before the
        // next opening asks for a new one.
        if (!screen.waitForNoSettingsWindow() ||
            !waitFor(
                [&] {
                  return control.call("{\"cmd\":\"windows\"}").find("\"id\":\"settings\"") == std::string::npos;
                },
                std::chrono::seconds(30), std::chrono::milliseconds(20))) {
          std::fprintf(stderr, "our settings window did not close (%s)\n", tab);
          return false;
        }
        result.ours.push_back(ms);
        if (tabMs >= 0)
          result.oursTab.push_back(tabMs);
        return true;
      };
      auto yardstick = [&]() -> bool {
        if (!fs::exists(page))
          return true;  // taken after ours has drawn the page once
        const auto t0 = Clock::now();
        const double wall0 = realMs();
        bare.command("open " + page.string());
        const auto [ms, tabMs] = screen.waitForTabBar(t0);
        if (ms >= 0) {
          bare.command("timing");
          const std::string line = bare.next();
          if (line.rfind("timing ", 0) == 0)
            addPhases(line.substr(7), wall0, result.barePhases);
        }
        bare.command("close");
        if (ms < 0) {
          std::fprintf(stderr, "the bare window did not show the tab bar (%s)\n", tab);
          return false;
        }
        if (!screen.waitForNoSettingsWindow())
          return false;
        result.bare.push_back(ms);
        if (tabMs >= 0)
          result.bareTab.push_back(tabMs);
        return true;
      };
      // One untimed opening of each side first (ours writes the page).
      if (!ours() || !yardstick()) {
        failed = true;
        break;
      }
      result.ours.clear();
      result.bare.clear();
      result.oursTab.clear();
      result.bareTab.clear();
      for (auto& phase : result.phases)
        phase.clear();
      for (auto& phase : result.barePhases)
        phase.clear();
      for (int round = 0; round < rounds && !failed; ++round) {
        const bool oursFirst = round % 2 == 0;
        failed = !(oursFirst ? ours() && yardstick() : yardstick() && ours());
        // What follows a closing (the pages' collections) settles first.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (failed)
        break;
      std::printf("%-16s ours %7.1f ms   bare %7.1f ms   %.2fx\n", tab, median(result.ours), median(result.bare),
                  median(result.bare) > 0 ? median(result.ours) / median(result.bare) : 0.0);
      std::fflush(stdout);
      results.push_back(result);
    }
    if (failed)
      break;
    std::printf("\nOpening the settings window until its tab bar shows, median of %d, beside a bare WebKitGTK "
                "window loading the same page with its state inlined:\n",
                rounds);
    std::printf("  %-16s %12s %12s %8s\n", "tab", "ours ms", "bare ms", "ratio");
    for (const auto& r : results) {
      const double ratio = median(r.bare) > 0 ? median(r.ours) / median(r.bare) : 0.0;
      std::printf("  %-16s %12.1f %12.1f %7.2fx   goal at most %.1fx: %s%s\n", r.tab.c_str(), median(r.ours),
                  median(r.bare), ratio, kGoal, ratio <= kGoal ? "met" : "not met",
                  r.tab == "audio" ? "   (by a real click on the home screen)" : "");
    }
    std::printf("\nUntil the tab itself shows (the top of its first group), medians:\n");
    std::printf("  %-16s %12s %12s %8s\n", "tab", "ours ms", "bare ms", "ratio");
    for (const auto& r : results) {
      const double ratio = median(r.bareTab) > 0 ? median(r.oursTab) / median(r.bareTab) : 0.0;
      std::printf("  %-16s %12.1f %12.1f %7.2fx   (%zu and %zu openings seen)\n", r.tab.c_str(), median(r.oursTab),
                  median(r.bareTab), ratio, r.oursTab.size(), r.bareTab.size());
    }
    std::printf("\nWhere the time goes, from the opening, medians (ms; - where the page has no such entry), "
                "until the tab bar shows last:\n  %-16s", "tab");
    for (const char* phase : kPhases)
      std::printf(" %10s", phase);
    std::printf(" %10s\n", "tab bar");
    for (const auto& r : results) {
      for (const bool ourSide : {true, false}) {
        std::printf("  %-16s", (r.tab + (ourSide ? " ours" : " bare")).c_str());
        for (const auto& phase : ourSide ? r.phases : r.barePhases) {
          if (phase.empty())
            std::printf(" %10s", "-");
          else
            std::printf(" %10.1f", median(phase));
        }
        std::printf(" %10.1f\n", median(ourSide ? r.ours : r.bare));
      }
    }
    status = 0;
  } while (false);
  stop(client);
  stop(wm);
  return status;
}
