/*
 * Turns the director's mouse, wheel and key messages into XTest events and reads raw input events
 * from the same X connection to notice local use. Injecting methods put their fake requests
 * between beginInjection and endInjection, which lets handleEvent ignore what they cause.
 * openDisplay has to succeed first; while display_ is null the input methods return without doing
 * anything. Mouse positions are relative to the monitor picked by setSharedMonitor and are shifted
 * to desktop coordinates. Clipboard text takes a separate path through GTK, with
 * lastClipboardText_ as the copy that getClipboardContent hands out.
 */
#include "platform/director/DirectorControllerX11.h"


#include <chrono>
#include <utility>

#include "application/TBService.h"
#include "capture/ScreenCapture.h"
#include "common/Logger.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meetingclient/MeetingFeatures.h"
#include "platform/director/RemoteKeys.h"

// Xlib's macros (None, Status, ...) clash with names of the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>

namespace Director {

namespace {

// Steady time, so a change of the system clock cannot distort the gap between two events.
uint64_t monotonicMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// UTF-16 units of UTF-8 text: one per character, two above the first plane.
size_t utf16Length(const std::string& text) {
  // Continuation bytes are skipped, and a four-byte lead counts twice for its surrogate pair. One
  // ASCII letter, one three-byte character and one four-byte character are 8 bytes but 1 + 1 + 2 =
  // 4 units.
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;
    if ((c & 0xF8) == 0xF0) ++units;
  }
  return units;
}

// X numbers the buttons 1 left, 2 middle, 3 right, so 1 and 3 change places. Any value other than
// 1 or 2 becomes the left button.
unsigned xButton(int button) {
  if (button == 1) return 3;  // right
  if (button == 2) return 2;  // middle
  return 1;
}

}  // namespace

DirectorControllerX11::DirectorControllerX11(std::string display) : displayName_(std::move(display)) {}

DirectorControllerX11::~DirectorControllerX11() {
  // The watch goes first: its callback holds a raw pointer to this object and polls the connection
  // closed on the next line.
  if (watchId_) g_source_remove(watchId_);
  if (display_) XCloseDisplay(display_);
}

void DirectorControllerX11::init(std::shared_ptr<Meeting::ScreenSharingController> sharing,
                                 std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees) {
  DirectorController::init(std::move(sharing), std::move(attendees));
  // A repeated init keeps the connection it has. A failed open is not reported to the caller;
  // display_ simply stays null.
  if (!display_) openDisplay();
  // GTK's settings are asked for only when GDK has a display. Without one, or with a value of 0,
  // doubleClickMs_ keeps its default of 400.
  if (GtkSettings* settings = gdk_display_get_default() ? gtk_settings_get_default() : nullptr) {
    gint ms = 0;
    g_object_get(settings, "gtk-double-click-time", &ms, nullptr);
    if (ms > 0) doubleClickMs_ = static_cast<uint32_t>(ms);
  }
}

// The X connection stays open for a later init; the destructor closes it.
void DirectorControllerX11::deinit() { DirectorController::deinit(); }

// A missing XTest makes the open fail, because nothing could be injected. A missing XInput
// extension only sets xiOpcode_ to -1, which turns setInputHooks into a no-op while injection
// still works.
bool DirectorControllerX11::openDisplay() {
  display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
  if (!display_) {
    LOG_WRN("[DirectorController] no X display: remote control cannot inject input");
    return false;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    LOG_WRN("[DirectorController] the X server has no XTest: remote control cannot inject input");
    XCloseDisplay(display_);
    display_ = nullptr;
    return false;
  }
  if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) xiOpcode_ = -1;
  // Raw events on the root need XInput 2.1 or later.
  int xiMajor = 2, xiMinor = 2;
  // XInput 2 expects a client to announce its version before it selects events, so this has to
  // precede setInputHooks.
  if (xiOpcode_ >= 0 && XIQueryVersion(display_, &xiMajor, &xiMinor) != Success) xiOpcode_ = -1;
  // The injecting connection is not held up by other clients' grabs.
  XTestGrabControl(display_, True);
  readMonitors();
  // The highest keycode without keysyms lends itself to characters the
  // keymap lacks.
  int minKey = 0, maxKey = 0, perKey = 0;
  XDisplayKeycodes(display_, &minKey, &maxKey);
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKey), maxKey - minKey + 1, &perKey);
  if (map) {
    // The table is flat, with perKey keysyms per keycode: with minKey 8 and perKey 7, keycode 10
    // starts at index 14. X keycodes begin at 8, so 0 can stand for "no spare key found".
    for (int k = maxKey; k >= minKey && !spareKeycode_; --k) {
      bool empty = true;
      for (int i = 0; i < perKey; ++i) empty = empty && map[(k - minKey) * perKey + i] == NoSymbol;
      if (empty) spareKeycode_ = static_cast<unsigned>(k);
    }
    XFree(map);
  }
  return true;
}

void DirectorControllerX11::readMonitors() {
  monitors_.clear();
  primaryNumber_ = 1;
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
  for (int i = 0; i < count; ++i) {
    Monitor m;
    // Numbers follow the position in monitors_, so number - 1 is the index; selectedMonitor and
    // setSharedMonitor rely on this.
    m.number = static_cast<int32_t>(monitors_.size()) + 1;
    m.left = info[i].x;
    m.top = info[i].y;
    m.width = info[i].width;
    m.height = info[i].height;
    m.primary = info[i].primary != 0;
    if (m.primary) primaryNumber_ = m.number;
    monitors_.push_back(m);
  }
  if (info) XRRFreeMonitors(info);
  // When RandR lists no monitor, the whole screen serves as a single primary one.
  if (monitors_.empty()) {
    Screen* screen = DefaultScreenOfDisplay(display_);
    monitors_.push_back({1, 0, 0, WidthOfScreen(screen), HeightOfScreen(screen), true});
  }
}

DirectorControllerX11::Monitor DirectorControllerX11::selectedMonitor() const {
  for (const auto& m : monitors_)
    if (m.number == selectedNumber_) return m;
  // Reached when selectedNumber_ is -1 or matches nothing. primaryNumber_ is at least 1, so the
  // subtraction cannot wrap; with no monitors at all the result is a Monitor of zeros.
  size_t primary = static_cast<size_t>(primaryNumber_ - 1);
  return primary < monitors_.size() ? monitors_[primary] : Monitor{};
}

void DirectorControllerX11::setSharedMonitor(int32_t index) {
  if (!display_) return;
  // The index counts from 0, monitor numbers from 1.
  int32_t number = index + 1;
  auto before = monitors_;
  readMonitors();
  bool changed = before.size() != monitors_.size();
  // The !changed test also guards the indexing: lists of different length are never compared
  // element by element.
  for (size_t i = 0; !changed && i < before.size(); ++i)
    changed = before[i].left != monitors_[i].left || before[i].top != monitors_[i].top ||
              before[i].width != monitors_[i].width || before[i].height != monitors_[i].height ||
              before[i].primary != monitors_[i].primary;
  // After a layout change the old number may mean another monitor, so the selection is dropped and
  // made again below.
  if (changed) selectedNumber_ = -1;
  if (selectedNumber_ == number && !changed) return;
  // With two monitors, index 2 becomes number 3, which is out of range and selects the primary.
  if (number < 1 || static_cast<size_t>(number) > monitors_.size()) number = primaryNumber_;
  selectedNumber_ = number;
}

bool DirectorControllerX11::pointShared(int32_t x, int32_t y) {
  auto capture = TBService::instance().screenCapture();
  // Without a capture nothing counts as shared, so presses and wheel clicks are dropped.
  return capture && capture->isPointShared(x, y);
}

bool DirectorControllerX11::foregroundShared() {
  auto capture = TBService::instance().screenCapture();
  return capture && capture->isForegroundWindowShared();
}

void DirectorControllerX11::beginInjection() { injecting_ = true; }

void DirectorControllerX11::endInjection() {
  // Once the server answers the sync it has made the raw events of every
  // fake request before it; they are read here, as this client's own.
  XSync(display_, False);
  processPendingEvents();
  // Cleared after the events are read; clearing it earlier would make handleEvent take the
  // injected input for local use. Real input read in the same interval is ignored along with it.
  injecting_ = false;
}

void DirectorControllerX11::fakeButton(unsigned button, bool down) {
  // CurrentTime is 0, which XTest takes as no delay. The request may sit in Xlib's buffer until
  // the XSync in endInjection.
  XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
}

// Returns a keycode that gives the keysym without Shift, remapping the spare key if necessary.
// Without a spare key it returns whatever XKeysymToKeycode found, which is 0 for a keysym the
// keymap lacks; fakeKeysym drops that.
unsigned DirectorControllerX11::keycodeFor(uint32_t keysym) {
  KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code && XkbKeycodeToKeysym(display_, code, 0, 0) == keysym) return code;
  if (!spareKeycode_) return code;
  // Not on a key of its own at the first level: the spare key carries it.
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, static_cast<int>(spareKeycode_), 2, syms, 1);
  XSync(display_, False);
  return spareKeycode_;
}

void DirectorControllerX11::fakeKeysym(uint32_t keysym, bool down) {
  if (keysym == 0) return;
  unsigned code = keycodeFor(keysym);
  if (!code) return;
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
}

void DirectorControllerX11::onDirectorMouseData(int kind, int button, int clicks, int x, int y, unsigned) {
  if (state != dependant || !display_) return;
  const Monitor sel = selectedMonitor();
  // The product is formed in 64 bits so that a large coordinate cannot overflow. At 96 DPI, x 960
  // on a monitor whose left edge is 1920 lands at 2880.
  const int px = static_cast<int>(static_cast<int64_t>(x) * monitorDpi_ / 96) + sel.left;
  const int py = static_cast<int>(static_cast<int64_t>(y) * monitorDpi_ / 96) + sel.top;
  const unsigned b = xButton(button);
  beginInjection();
  // The pointer moves before any button event, since a button acts where the pointer is. Screen -1
  // means the one the pointer is on.
  XTestFakeMotionEvent(display_, -1, px, py, CurrentTime);
  if (kind == 1) {
    // A press outside the shared windows is dropped. Only a press asks: the
    // capture answers between its pictures, which a move must not wait for.
    if (pointShared(px, py)) {
      fakeButton(b, true);
      // A double click is sent as press, release, press. The button then stays down until a
      // message of kind 2 releases it.
      if (clicks == 2) {
        fakeButton(b, false);
        fakeButton(b, true);
      }
    }
  } else if (kind == 2) {
    // Always released, so that no button stays down.
    fakeButton(b, false);
  }
  endInjection();
}

void DirectorControllerX11::onDirectorScrollWheelData(int, int direction, unsigned) {
  if (state != dependant || !display_) return;
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // The position sharing is judged by is the pointer's current one, in root coordinates.
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  if (!pointShared(rx, ry)) return;
  // One click: X has no half notch.
  const unsigned b = direction > 0 ? 4 : 5;
  beginInjection();
  fakeButton(b, true);
  fakeButton(b, false);
  endInjection();
}

void DirectorControllerX11::onDirectorKeyboardData(const std::string& characters, int keyCode, bool keyDown,
                                                   bool autoRepeat, unsigned modifiers) {
  if (state != dependant || !display_) return;
  if (!foregroundShared()) return;
  const KeyPlan plan = planKey(characters, static_cast<uint32_t>(keyCode), modifiers);
  LOG_DBG("\n KEYBOARD shouldUseCharacters=%d characters=%s keyCode=%d keyDown=%d AR=%d modifiers=%u "
          "shouldUseModifiers=%d winKeyCode=%u winModifiers=%u",
          plan.useCharacters ? 1 : 0, characters.c_str(), keyCode, keyDown ? 1 : 0, autoRepeat ? 1 : 0, modifiers,
          plan.useModifier ? 1 : 0, plan.virtualKey, plan.modifierKey);
  beginInjection();
  if (keyDown) {
    // The modifier goes down before the key and, in the release branch, comes up after it, so the
    // key is never seen without it.
    if (plan.useModifier) fakeKeysym(plan.modifierKeysym, true);
    if (plan.useCharacters) {
      // A character on the second level of its key is typed with Shift.
      KeyCode code = XKeysymToKeycode(display_, plan.keysym);
      // For "A" on a US layout the first level holds "a" and the second "A", so shifted is true.
      // The key is then faked directly, because fakeKeysym would move the character to the spare
      // key.
      bool shifted = code && XkbKeycodeToKeysym(display_, code, 0, 0) != plan.keysym &&
                     XkbKeycodeToKeysym(display_, code, 0, 1) == plan.keysym;
      if (shifted) fakeKeysym(XK_Shift_L, true);
      if (shifted)
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
      else
        fakeKeysym(plan.keysym, true);
      // Shift is let go at once, leaving just the character's key down until its release arrives.
      if (shifted) fakeKeysym(XK_Shift_L, false);
    } else {
      fakeKeysym(plan.keysym, true);
    }
  } else {
    if (plan.useCharacters) {
      KeyCode code = XKeysymToKeycode(display_, plan.keysym);
      // A second-level character was pressed on its real keycode and must be released there; going
      // through fakeKeysym would release the spare key and leave the real one down.
      if (code && XkbKeycodeToKeysym(display_, code, 0, 1) == plan.keysym)
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
      else
        fakeKeysym(plan.keysym, false);
    } else {
      fakeKeysym(plan.keysym, false);
    }
    if (plan.useModifier) fakeKeysym(plan.modifierKeysym, false);
  }
  endInjection();
}

void DirectorControllerX11::releaseHeldInput() {
  if (!display_) return;
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  beginInjection();
  for (KeySym sym : {XK_Control_L, XK_Control_R, XK_Shift_L, XK_Shift_R, XK_Alt_L, XK_Alt_R}) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    // The key map holds one bit per keycode: keycode 37 is bit 5 of byte 4. Keys that are already
    // up get no release event.
    if (code && (keys[code / 8] & (1 << (code % 8)))) XTestFakeKeyEvent(display_, code, False, CurrentTime);
  }
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  for (auto [bit, button] : {std::pair{Button1Mask, 1u}, std::pair{Button3Mask, 3u}, std::pair{Button2Mask, 2u}})
    if (mask & bit) fakeButton(button, false);
  endInjection();
}

void DirectorControllerX11::setInputHooks(bool on) {
  if (!display_ || xiOpcode_ < 0) return;
  // Reset even when the hooks already have the wanted state.
  injecting_ = false;
  if (on == hooksOn_) return;
  hooksOn_ = on;
  // With 0 here the first event's gap is the whole clock reading, normally far above the
  // double-click time, so a lone pointer event does not count as use.
  lastHookEventMs_ = 0;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) {
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
  }
  // When switching off, the mask is all zeros, which deselects the events on the server.
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
  // No reply is awaited here, so the request has to be pushed out of Xlib's buffer.
  XFlush(display_);
  if (on && !watchId_) {
    // The lambda captures nothing so that it converts to a C callback; the object travels as user
    // data.
    watchId_ = g_unix_fd_add(
        ConnectionNumber(display_), G_IO_IN,
        [](int, GIOCondition, gpointer self) -> gboolean {
          static_cast<DirectorControllerX11*>(self)->processPendingEvents();
          return G_SOURCE_CONTINUE;
        },
        this);
  } else if (!on && watchId_) {
    g_source_remove(watchId_);
    watchId_ = 0;
  }
}

void DirectorControllerX11::processPendingEvents() {
  if (!display_) return;
  // Drained until empty, because the GLib watch wakes on new socket data and not for events
  // already in Xlib's queue.
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    handleEvent(&event);
  }
}

void DirectorControllerX11::handleEvent(void* raw) {
  auto* event = static_cast<XEvent*>(raw);
  // Refreshes Xlib's cached keymap, so that keycodeFor finds a keysym just put on the spare key
  // without remapping it again. This comes before the injecting_ check because the change is
  // usually this client's own.
  if (event->type == MappingNotify) {
    XRefreshKeyboardMapping(&event->xmapping);
    return;
  }
  if (event->type != GenericEvent || event->xcookie.extension != xiOpcode_) return;
  if (!XGetEventData(display_, &event->xcookie)) return;
  const int type = event->xcookie.evtype;
  // The event type is all that is needed, so the data is freed before the early return below.
  XFreeEventData(display_, &event->xcookie);
  if (injecting_ || !hooksOn_) return;
  const uint64_t now = monotonicMs();
  // With 400 ms, pointer events at 10000 and 10150 are 150 apart and count as use; at 10000 and
  // 10900 they do not. A key press updates the time too, but counts on its own.
  const uint64_t since = now - lastHookEventMs_;
  lastHookEventMs_ = now;
  if (type == XI_RawKeyPress) {
    onLocalInput();
    return;
  }
  // A single stray pointer event (a device settling) is not use; two within
  // the double-click time are.
  if ((type == XI_RawMotion || type == XI_RawButtonPress) && since <= doubleClickMs_) onLocalInput();
}

void DirectorControllerX11::onLocalClipboardChanged() {
  auto* feature = Meeting::getScreenSharingFeature();
  if (!feature || !feature->hasPresenter() || feature->isScreenSharingPaused() ||
      feature->getDirectorId() == tb::types::SessionId{0})
    return;
  std::string text = readClipboardText();
  // Text at or over the limit is treated like an empty clipboard: nothing is sent and the last
  // stored text stays.
  if (utf16Length(text) >= kClipboardLimit) text.clear();
  if (text.empty()) return;
  {
    // The lock covers just the comparison and the store. It is released before the send, so a
    // getClipboardContent call made meanwhile can take it.
    std::lock_guard<std::mutex> guard(clipboardLock_);
    if (text == lastClipboardText_) return;
    lastClipboardText_ = text;
  }
  // The presenter sends to the director and the director to the presenter; for anyone else the
  // target stays 0 and nothing is sent.
  tb::types::SessionId target{0};
  if (feature->isPresenter())
    target = feature->getDirectorId();
  else if (feature->isDirector())
    target = feature->getPresenterId();
  if (target != tb::types::SessionId{0}) feature->sendDirectorClipboardContent(target);
}

void DirectorControllerX11::getClipboardContent(int& format, std::vector<uint8_t>& text, std::vector<uint8_t>&) {
  std::lock_guard<std::mutex> guard(clipboardLock_);
  // With no stored text the outputs are left untouched, so the caller's format keeps its value.
  if (lastClipboardText_.empty()) return;
  text.insert(text.end(), lastClipboardText_.begin(), lastClipboardText_.end());
  format = 1;
}

void DirectorControllerX11::setClipboardContent(int format, const std::vector<uint8_t>& bytes,
                                                const std::vector<uint8_t>&) {
  if (state != dependant && state != director) return;
  std::string text(bytes.begin(), bytes.end());
  // Checked with an explicit length, so an embedded zero byte is rejected as well as malformed
  // UTF-8.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    LOG_FLT("Can't set clipboard with type %d", format);
    return;
  }
  if (text.empty()) return;
  // The work may run after the controller is gone. The weak pointer turns it into a no-op then,
  // and text is copied because the caller's bytes may not last that long.
  std::weak_ptr<DirectorController> weak = weak_from_this();
  postToUi([weak, text] {
    auto self = std::static_pointer_cast<DirectorControllerX11>(weak.lock());
    if (self) self->writeClipboardText(text);
  });
}

std::string DirectorControllerX11::readClipboardText() {
  if (!gdk_display_get_default()) return {};
  // Waits for the clipboard's owner while running the main loop, so other UI callbacks can run
  // during this call. The result is null when there is no text.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void DirectorControllerX11::writeClipboardText(const std::string& text) {
  if (!gdk_display_get_default()) return;
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

void DirectorControllerX11::postToUi(std::function<void()> work) {
  // The callable lives on the heap until GLib's destroy callback deletes it, which also happens if
  // the source is removed before it has run.
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}


}  // namespace Director
