/*
 * Watches the keyboard through XInput2 raw events on a thread of its own and turns key
 * combinations into commands on the UI thread. install starts, keeps or stops that watch. The
 * thread tracks held modifiers, translates each key to the numeric code used by shortcuts and
 * posts it to onKey, which finds the shortcut and, one turn of the loop later, runs its command or
 * beeps. The watch thread has its own X connection, closed only after the thread is joined; the
 * bell uses another.
 */
#include "shortcuts/NativeShortcutsLinux.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "application/MessageWindow.h"
#include "common/Logger.h"

namespace Shortcuts {

// Maps a keysym to the key code that shortcuts are stored with, or 0 if it has none. Contiguous
// keysym runs are computed by offset, so XK_c gives 'A' + 2 = 67 and XK_F5 gives 112 + 4 = 116;
// the rest come from the table. Keypad keys appear under both their digit and navigation keysyms,
// so XK_KP_1 and XK_KP_End both give 97.
uint32_t keyCodeOfKeysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<uint32_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<uint32_t>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<uint32_t>('0' + (keysym - XK_0));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<uint32_t>(96 + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<uint32_t>(112 + (keysym - XK_F1));
  static const std::map<unsigned long, uint32_t> kKeys = {
      {XK_BackSpace, 8},    {XK_Tab, 9},           {XK_Return, 13},      {XK_Escape, 27},     {XK_space, 32},
      {XK_Prior, 33},       {XK_Next, 34},         {XK_End, 35},         {XK_Home, 36},       {XK_Left, 37},
      {XK_Up, 38},          {XK_Right, 39},        {XK_Down, 40},        {XK_Insert, 45},     {XK_Delete, 46},
      {XK_Shift_L, 16},     {XK_Shift_R, 16},      {XK_Control_L, 17},   {XK_Control_R, 17},  {XK_Alt_L, 18},
      {XK_Alt_R, 18},       {XK_Super_L, 91},      {XK_Super_R, 92},     {XK_KP_Insert, 96},  {XK_KP_End, 97},
      {XK_KP_Down, 98},     {XK_KP_Next, 99},      {XK_KP_Left, 100},    {XK_KP_Begin, 101},  {XK_KP_Right, 102},
      {XK_KP_Home, 103},    {XK_KP_Up, 104},       {XK_KP_Prior, 105},   {XK_KP_Multiply, 106}, {XK_KP_Add, 107},
      {XK_KP_Separator, 108}, {XK_KP_Subtract, 109}, {XK_KP_Decimal, 110}, {XK_KP_Delete, 110}, {XK_KP_Divide, 111},
      {XK_semicolon, 186},  {XK_equal, 187},       {XK_comma, 188},      {XK_minus, 189},     {XK_period, 190},
      {XK_slash, 191},      {XK_grave, 192},       {XK_bracketleft, 219}, {XK_backslash, 220}, {XK_bracketright, 221},
      {XK_apostrophe, 222},
  };
  auto it = kKeys.find(keysym);
  return it == kKeys.end() ? 0 : it->second;
}

// Returns the modifier bit for a keysym, the same for left and right keys, or 0 for an ordinary
// key. watch relies on that 0 to tell the two kinds apart.
uint32_t modifierOfKeysym(unsigned long keysym) {
  switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R: return kShift;
    case XK_Control_L:
    case XK_Control_R: return kCtrl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return kAlt;
    case XK_Super_L:
    case XK_Super_R: return kWin;
    default: return 0;
  }
}

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// Whether the window with the input focus, or one of its ancestors, is one
// of this process's windows.
bool focusIsOurs(Display* display) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // With True the atom is only looked up, not created; None means no window can carry the
  // property.
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return false;
  // Toolkits may focus an inner window that lacks the property, so the search climbs parent by
  // parent until just below the root. A focus of None or PointerRoot names no real window and ends
  // it at once.
  for (Window w = focus; w != 0 && w != PointerRoot;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      // Xlib hands back format 32 items as longs, even where a long has 64 bits, hence the
      // unsigned long read.
      const bool ours = format == 32 && count == 1 && *reinterpret_cast<unsigned long*>(data) ==
                                                          static_cast<unsigned long>(::getpid());
      XFree(data);
      if (ours) return true;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  return false;
}

}  // namespace

NativeShortcutsLinux::NativeShortcutsLinux(ShortcutCommands& delegate) : delegate_(delegate) {}

NativeShortcutsLinux::~NativeShortcutsLinux() {
  stopWatch();
  if (bellDisplay_) XCloseDisplay(dpy(bellDisplay_));
}

void NativeShortcutsLinux::install(bool lowLevel, const std::set<uint32_t>& commands) {
  // Stored before any return: onKey's posted step consults this set, so a changed set takes effect
  // without restarting a running watch.
  enabled_ = commands;
  if (commands.empty()) {
    stopWatch();
    return;
  }
  if (running_ && lowLevel_ == lowLevel) return;
  stopWatch();
  std::string error;
  if (!startWatch(lowLevel, error)) LOG_FLT("[shortcuts] Failed to setup hook. GLE=%s", error.c_str());
}

// Members are set only after every step that can report an error has succeeded. On failure the
// connection is closed, running_ stays false and error holds the reason.
bool NativeShortcutsLinux::startWatch(bool lowLevel, std::string& error) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    error = "no X display";
    return false;
  }
  int opcode = 0, event = 0, xerror = 0;
  int major = 2, minor = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &xerror) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    XCloseDisplay(display);
    error = "XInput2 is not available";
    return false;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  // Masters only: each key then comes once, its slave named as the source.
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  // Raw events are delivered only for selections on a root window.
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XFlush(display);
  // The pipe lets stopWatch wake a thread that is blocked in poll.
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    XCloseDisplay(display);
    return false;
  }
  // Must precede the thread's start, since watch reads display_ first.
  display_ = display;
  lowLevel_ = lowLevel;
  running_ = true;
  thread_ = std::thread(&NativeShortcutsLinux::watch, this, lowLevel);
  return true;
}

// Does nothing when no watch runs, so install and the destructor may call it freely. The byte ends
// the thread's poll, and the join must come before the pipe and display are closed because the
// thread uses both until it returns.
void NativeShortcutsLinux::stopWatch() {
  if (!running_) return;
  running_ = false;
  const char end = 0;
  (void)!::write(wake_[1], &end, 1);
  if (thread_.joinable()) thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  XCloseDisplay(dpy(display_));
  display_ = nullptr;
}

void NativeShortcutsLinux::watch(bool lowLevel) {
  Display* display = dpy(display_);
  int opcode = 0, event = 0, xerror = 0;
  // The server assigns the opcode at run time; events are matched against it below.
  XQueryExtension(display, "XInputExtension", &opcode, &event, &xerror);
  // The devices whose events are injected (XTest's slaves).
  std::set<int> injected;
  int count = 0;
  if (XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count)) {
    for (int i = 0; i < count; ++i)
      if (devices[i].name && std::strstr(devices[i].name, "XTEST")) injected.insert(devices[i].deviceid);
    XIFreeDeviceInfo(devices);
  }
  // A weak pointer keeps the thread from owning the object, so the destructor, which joins the
  // thread, isn't run by the thread itself.
  std::weak_ptr<NativeShortcutsLinux> weak = weak_from_this();
  // Modifier keys held, by key code, from the same ordered stream of events.
  std::map<int, uint32_t> held;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    // Xlib may already have read events into its own queue, where poll can't see them, so the
    // queue is emptied before each wait.
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.xcookie.type != GenericEvent || e.xcookie.extension != opcode) continue;
      if (!XGetEventData(display, &e.xcookie)) continue;
      const int type = e.xcookie.evtype;
      const auto* raw = static_cast<XIRawEvent*>(e.xcookie.data);
      const bool fromInjector = injected.count(raw->sourceid) != 0;
      const int keycode = raw->detail;
      // The device and key code were copied out above because raw points into the data released
      // here.
      XFreeEventData(display, &e.xcookie);
      if (fromInjector) continue;
      // Group 0, level 0 ignores Shift and the active layout group: Shift with the 1 key still
      // gives XK_1, so key code 49.
      const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
      if (const uint32_t modifier = modifierOfKeysym(keysym)) {
        // Keyed by key code so that with both Shift keys down, releasing one leaves the other's
        // bit in place.
        if (type == XI_RawKeyPress) held[keycode] = modifier;
        else held.erase(keycode);
        continue;
      }
      // A low-level watch acts on the press, the other on the release. In the latter, Ctrl down, K
      // down, K up reports 75 with kCtrl as K comes up, provided Ctrl is still held.
      if (type != (lowLevel ? XI_RawKeyPress : XI_RawKeyRelease)) continue;
      uint32_t modifiers = 0;
      for (const auto& [code, bit] : held) modifiers |= bit;
      if (modifiers == 0) continue;  // nothing without a modifier leaves the watch
      const uint32_t key = keyCodeOfKeysym(keysym);
      if (key == 0) continue;
      // Checked last, as it needs several round trips to the X server.
      if (!lowLevel && !focusIsOurs(display)) continue;
      Application::runOnUIThread([weak, key, modifiers] {
        if (auto self = weak.lock()) self->onKey(key, modifiers);
      });
    }
    // Cleared because a poll interrupted by a signal may not write them; the loop then carries on
    // instead of acting on old values.
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
  }
}

void NativeShortcutsLinux::onKey(uint32_t key, uint32_t modifiers) {
  std::shared_ptr<Shortcut> shortcut = delegate_.findShortcut(key, modifiers, true);
  if (!shortcut) return;
  // On a later turn of the loop, not inside the key's delivery.
  std::weak_ptr<NativeShortcutsLinux> weak = weak_from_this();
  // Only the number is kept, so whether the command may run is decided when the posted step
  // executes. A known shortcut that is not in the installed set, or arrives while busy, beeps
  // unless silenced.
  const uint32_t command = shortcut->command;
  Application::runOnUIThread([weak, command] {
    auto self = weak.lock();
    if (!self) return;
    if (self->enabled_.count(command) && !self->delegate_.isBusy()) {
      LOG_EVT("[shortcuts] Global shortcut");
      self->delegate_.executeCommand(command);
      return;
    }
    if (self->silent_) return;
    LOG_EVT("[shortcuts] Beep");
    self->beep();
  });
}

// Opens the bell's connection on first use and keeps it for the destructor to close. If opening
// fails there is no sound, and the next beep tries again.
void NativeShortcutsLinux::beep() {
  if (!bellDisplay_) bellDisplay_ = XOpenDisplay(nullptr);
  if (!bellDisplay_) return;
  XBell(dpy(bellDisplay_), 0);
  // XBell only queues the request; without the flush it could sit in the buffer unsent.
  XFlush(dpy(bellDisplay_));
}

}  // namespace Shortcuts
