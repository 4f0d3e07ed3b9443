// A small X11 program for the capture tests: opens the windows its arguments
// describe, prints their ids (one hexadecimal id a line, then "READY") and
// keeps them until its standard input closes.
//
// Each argument is one window: fields separated by ';', such as
// "title=Main;type=dialog;transient=0;colour=ff0000;x=10;y=20;w=300;h=200".
// type: normal, dialog, utility, toolbar, menu, splash, desktop, dock or none
// (no type property); transient: the index of an earlier window of this
// program; override=1: an unmanaged window (as menus are); cursor: a cursor
// font glyph number for the window. The argument "nopid" leaves _NET_WM_PID
// out for every window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, std::string> fields(const std::string& spec) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(';', start);
    if (end == std::string::npos) end = spec.size();
    const std::string field = spec.substr(start, end - start);
    const size_t eq = field.find('=');
    if (eq != std::string::npos) out[field.substr(0, eq)] = field.substr(eq + 1);
    start = end + 1;
  }
  return out;
}

int number(const std::map<std::string, std::string>& f, const char* key, int fallback) {
  auto it = f.find(key);
  return it == f.end() ? fallback : std::atoi(it->second.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  bool setPid = true;
  std::vector<std::string> specs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "nopid") == 0)
      setPid = false;
    else
      specs.emplace_back(argv[i]);
  }
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom netPid = XInternAtom(d, "_NET_WM_PID", False);
  const Atom netType = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  std::vector<Window> windows;
  for (const std::string& spec : specs) {
    const auto f = fields(spec);
    const unsigned long colour = std::strtoul(f.count("colour") ? f.at("colour").c_str() : "808080", nullptr, 16);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    attributes.override_redirect = number(f, "override", 0) ? True : False;
    attributes.event_mask = StructureNotifyMask;
    const int x = number(f, "x", 0), y = number(f, "y", 0);
    const unsigned w = static_cast<unsigned>(number(f, "w", 200)), h = static_cast<unsigned>(number(f, "h", 150));
    const Window win = XCreateWindow(d, root, x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    const std::string title = f.count("title") ? f.at("title") : "";
    XStoreName(d, win, title.c_str());
    XChangeProperty(d, win, netName, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    if (setPid) {
      const long pid = getpid();
      XChangeProperty(d, win, netPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    const std::string type = f.count("type") ? f.at("type") : "normal";
    if (type != "none") {
      std::string name = "_NET_WM_WINDOW_TYPE_";
      for (char c : type) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const long typeAtom = static_cast<long>(XInternAtom(d, name.c_str(), False));
      XChangeProperty(d, win, netType, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&typeAtom), 1);
    }
    if (f.count("transient")) {
      const size_t parent = static_cast<size_t>(number(f, "transient", 0));
      if (parent < windows.size()) XSetTransientForHint(d, win, windows[parent]);
    }
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize | PSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(w);
    hints.height = static_cast<int>(h);
    XSetWMNormalHints(d, win, &hints);
    if (f.count("cursor")) {
      const Cursor cursor = XCreateFontCursor(d, static_cast<unsigned>(number(f, "cursor", 68)));
      XDefineCursor(d, win, cursor);
    }
    XMapWindow(d, win);
    windows.push_back(win);
  }
  XSync(d, False);
  for (Window w : windows) std::printf("%lx\n", w);
  std::printf("READY\n");
  std::fflush(stdout);
  // Until the test closes our input; the windows stay as they are.
  char c;
  while (read(0, &c, 1) > 0) {
  }
  XCloseDisplay(d);
  return 0;
}
