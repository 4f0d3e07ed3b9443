#include "ui/gtk/GtkFrontEnd.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include <cstdlib>
#include <memory>

#include "common/Logger.h"
#include "ui/bridge/PageStateFile.h"
#include "ui/gtk/ControlChannel.h"
#include "ui/gtk/GtkPage.h"
#include "ui/gtk/PagePowers.h"
#include "ui/gtk/PageSandbox.h"
#include "ui/gtk/WebContext.h"
#include "ui/headless/HeadlessWindow.h"

#ifdef QRV_UBSAN_OPTIONS
// Sanitizer builds: the suppressions of what the system's web engine trips
// over in code of ours that it shares (cmake/ubsan.supp), the same whether
// the program runs under CTest or is started by hand.
extern "C" const char* __ubsan_default_options() { return QRV_UBSAN_OPTIONS; }
#endif

namespace uie::gtk {
namespace {

constexpr const char* kAppName = "Quorvane";
constexpr const char* kControlVariable = "QRV_UI_CONTROL";

// The window back end: the window object's view of its GtkPage.
class GtkWindowBackend final : public WindowBackend {
 public:
  GtkWindowBackend(sciter::window& owner, uint32_t flags) : page_(GtkPage::create(owner, flags)) {
    // The window's own powers: its dialogs, its user's gestures, one call
    // at a time. The bridge holds the only reference.
    page_->pageBridge().setHostObject(
        new PagePowers(bridge::PageStateFile::defaultPath(kAppName), page_));
  }
  ~GtkWindowBackend() override { page_->close(); }

  NativeHandle handle() const override { return page_->handle(); }
  bool load(const std::string& url) override { return page_->load(url); }
  Element* root() const override { return page_->root(); }
  WindowState state() const override { return page_->state(); }
  void setState(WindowState state, int) override { page_->setState(state); }
  void destroy(int) override { page_->close(); }
  void activate(bool bringToFront) override { page_->activate(bringToFront); }
  void raise() override { page_->raise(); }
  bool isActive() const override { return page_->isActive(); }
  bool deliver(const BehaviorEvent& event) override { return page_->deliver(event); }

 private:
  std::shared_ptr<GtkPage> page_;
};

struct FrontEndState {
  bool gtk = false;
  std::unique_ptr<ControlChannel> control;
};

FrontEndState& state() {
  static FrontEndState s;
  return s;
}

}  // namespace

bool hasDisplay() {
  static int known = -1;
  if (known >= 0) return known == 1;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    known = 0;
    return false;
  }
  // Before GTK's accessibility bridge and the web engine look for their bus.
  preparePageSandbox();
  // Window handles are X11 window ids.
  gdk_set_allowed_backends("x11");
  known = gtk_init_check(nullptr, nullptr) ? 1 : 0;
  return known == 1;
}

void closeDialogs() {
  if (state().gtk) PagePowers::closeDialogs();
}

FrontEnd startFrontEnd() {
  FrontEndState& s = state();
  if (!hasDisplay()) {
    headless::installHeadlessBackend();
    LOG_INF("[om] no display: the UI runs headless");
    return FrontEnd::Headless;
  }
  if (!s.gtk) {
    s.gtk = true;
    // This process runs no page script: its script engine only converts the
    // pages' messages and answers. Its compilers would only generate their
    // entry code and reserve their memory (a few megabytes resident) at the
    // first message. The page processes choose for themselves.
    jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
    webContext();
  }
  setWindowBackend([](sciter::window& owner, uint32_t flags) -> std::unique_ptr<WindowBackend> {
    return std::make_unique<GtkWindowBackend>(owner, flags);
  });
  if (const char* path = std::getenv(kControlVariable); path && *path && !s.control) {
    s.control = std::make_unique<ControlChannel>();
    std::string error;
    if (!s.control->start(path, &error)) {
      // A second start with the running program's environment finds the
      // channel taken, as it should: that is no fault.
      if (error.find(" is in use by another program") != std::string::npos)
        LOG_WRN("[om] test control channel not started: %s", error.c_str());
      else
        LOG_FLT("[om] test control channel not started: %s", error.c_str());
      s.control.reset();
    } else {
      LOG_WRN("[om] test control channel on %s", path);
    }
  }
  return FrontEnd::Gtk;
}

void stopFrontEnd() { state().control.reset(); }

namespace {
std::function<void(const std::string&)>& windowClosedByUserHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}
std::function<bool(const std::string&)>& closeRequestHandler() {
  static std::function<bool(const std::string&)> handler;
  return handler;
}
}  // namespace

void setCloseRequestHandler(std::function<bool(const std::string& url)> handler) {
  closeRequestHandler() = std::move(handler);
}

bool mayCloseOnUserRequest(const std::string& url) {
  const auto& handler = closeRequestHandler();
  return !handler || handler(url);
}

void setWindowClosedByUserHandler(std::function<void(const std::string& url)> handler) {
  windowClosedByUserHandler() = std::move(handler);
}

void notifyWindowClosedByUser(const std::string& url) {
  if (const auto& handler = windowClosedByUserHandler()) handler(url);
}

}  // namespace uie::gtk
