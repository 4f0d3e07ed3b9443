// Remote control on an X11 desktop: the director's pointer, wheel and keys
// are injected with XTest onto the shared monitor, local use is watched with
// XInput2 raw events on the root window (so that the presenter takes control
// back by simply using mouse or keyboard), and clipboard text is exchanged
// through GTK's clipboard.
//
// One X connection, used on the UI thread only, both injects and watches:
// raw events read before the XSync that follows an injection are this
// client's own (`injecting`), every later one is local use.
//
// Thread: UI thread, except getClipboardContent and setClipboardContent
// (the SDK's thread), which meet the UI thread only at lastClipboardText
// under clipboardLock; setClipboardContent posts the clipboard write to the
// UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "meeting/screensharing/DirectorController.h"

// Xlib's display, kept out of this header.
struct _XDisplay;

namespace Director {

class DirectorControllerX11 : public DirectorController {
 public:
  struct Monitor {
    int32_t number = 0;  // from 1, in the server's order
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool primary = false;
  };

  // display: the X display's name; empty: $DISPLAY.
  explicit DirectorControllerX11(std::string display = {});
  ~DirectorControllerX11() override;

  void init(std::shared_ptr<Meeting::ScreenSharingController> sharing,
            std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees) override;
  void deinit() override;

  // Opens the X connection and reads the monitors; false without a display
  // or without XTest. init calls it; tests call it alone.
  bool openDisplay();
  // Reads the events that arrived on the connection (the GLib watch calls it).
  void processPendingEvents();

  void setSharedMonitor(int32_t index) override;
  void setInputHooks(bool on) override;
  void releaseHeldInput() override;
  void onLocalClipboardChanged() override;
  void getClipboardContent(int& format, std::vector<uint8_t>& text, std::vector<uint8_t>& data) override;
  void setClipboardContent(int format, const std::vector<uint8_t>& text, const std::vector<uint8_t>& data) override;

  void onDirectorKeyboardData(const std::string& characters, int keyCode, bool keyDown, bool autoRepeat,
                              unsigned modifiers) override;
  void onDirectorMouseData(int kind, int button, int clicks, int x, int y, unsigned modifiers) override;
  void onDirectorScrollWheelData(int high, int direction, unsigned modifiers) override;

  const std::vector<Monitor>& monitors() const { return monitors_; }
  Monitor selectedMonitor() const;
  // Texts of this many UTF-16 units and more are not exchanged.
  static constexpr size_t kClipboardLimit = 16384;

 protected:
  // The capture's answers: whether a desktop point, and the window with the
  // keyboard focus, belong to the shared items.
  virtual bool pointShared(int32_t x, int32_t y);
  virtual bool foregroundShared();
  // Local use while the hooks are on.
  virtual void onLocalInput() { onLocalActivity(); }
  // The desktop's clipboard text, and setting it (UI thread).
  virtual std::string readClipboardText();
  virtual void writeClipboardText(const std::string& text);
  // Work for the UI thread.
  virtual void postToUi(std::function<void()> work);

 private:
  void readMonitors();
  // Fake requests between begin and end; end syncs and reads the events
  // they caused as this client's own.
  void beginInjection();
  void endInjection();
  void fakeButton(unsigned button, bool down);
  void fakeKeysym(uint32_t keysym, bool down);
  unsigned keycodeFor(uint32_t keysym);
  void handleEvent(void* event);

  std::string displayName_;
  _XDisplay* display_ = nullptr;
  int xiOpcode_ = -1;
  unsigned watchId_ = 0;
  bool hooksOn_ = false;
  bool injecting_ = false;
  uint64_t lastHookEventMs_ = 0;
  uint32_t doubleClickMs_ = 400;
  std::vector<Monitor> monitors_;
  int32_t primaryNumber_ = 1;
  int32_t selectedNumber_ = -1;
  // The effective DPI of the shared monitor: coordinates arrive at 96.
  uint32_t monitorDpi_ = 96;
  // A keycode without keysyms, borrowed for characters the keymap lacks.
  unsigned spareKeycode_ = 0;

  std::mutex clipboardLock_;
  std::string lastClipboardText_;  // guarded by clipboardLock_
};

}  // namespace Director
