#include "ui/gtk/GtkPage.h"

#include "ui/gtk/PageSandbox.h"
#include "ui/gtk/VideoOverlay.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Logger.h"
#include "common/UTF8.h"
#include "ui/bridge/WebTarget.h"
#include "ui/engine/Archive.h"
#include "ui/engine/Behavior.h"
#include "ui/engine/Events.h"
#include "ui/engine/Utf.h"
#include "ui/gtk/GtkFrontEnd.h"
#include "ui/gtk/WebContext.h"
#include "ui/headless/HeadlessWindow.h"

namespace uie::gtk {
namespace {

constexpr const char* kHandlerName = "qrv";
constexpr const char* kPageKey = "qrv-page";
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;
// How long a native close waits for the page's unload handlers.
constexpr std::chrono::milliseconds kUnloadLimit{1000};

std::vector<std::weak_ptr<GtkPage>>& registry() {
  static std::vector<std::weak_ptr<GtkPage>> pages;
  return pages;
}

// A callback's way back to its page: dropped once the page is gone.
struct PageRef {
  std::weak_ptr<GtkPage> page;
};

template <class F>
struct Pending {
  std::weak_ptr<GtkPage> page;
  F done;
};

// A failure of a page's web process or of a script in it, logged at level
// unless its window is closing or gone by then: a web process that ends
// with the program (a terminal's signal reaches the whole process group) or
// with its view is no fault. The look is taken once pending events have
// run, so the program's own close on that signal comes first.
void reportUnlessClosing(std::weak_ptr<GtkPage> page, uint32_t level, std::string message) {
  struct Report {
    std::weak_ptr<GtkPage> page;
    uint32_t level;
    std::string message;
  };
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        const auto* r = static_cast<Report*>(data);
        const auto page = r->page.lock();
        if (page && !page->isClosing()) Log::printf(r->level, __FILE__, __LINE__, "%s", r->message.c_str());
        else LOG_EVT("%s while its window closed", r->message.c_str());
        return G_SOURCE_REMOVE;
      },
      new Report{std::move(page), level, std::move(message)}, [](gpointer data) { delete static_cast<Report*>(data); });
}

// The first integer of an attribute such as "800", "800px" or "800dip".
int dimension(const std::string& text) {
  return std::atoi(text.c_str());
}

std::string attr(const std::vector<std::pair<std::string, std::string>>& attrs,
                 std::string_view name) {
  for (const auto& [k, v] : attrs)
    if (k == name) return v;
  return std::string();
}

void detachTree(Element* e) {
  for (const auto& c : e->children()) detachTree(c.get());
  e->detachAll();
}

// The script every page gets before its own: the page side of the bridge,
// carried in the archive beside the pages.
WebKitUserScript* bridgeScript() {
  Archive* archive = appArchive();
  const std::span<const uint8_t> bytes = archive ? archive->read("om.js") : std::span<const uint8_t>();
  if (bytes.empty()) {
    LOG_FLT("[om] the archive holds no om.js: pages get no native bridge");
    return nullptr;
  }
  const std::string source(bytes.begin(), bytes.end());
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

std::string jscValueToJson(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return "null";
  char* json = jsc_value_to_json(value, 0);
  std::string out = json ? json : "null";
  g_free(json);
  return out;
}

}  // namespace

std::shared_ptr<GtkPage> GtkPage::create(sciter::window& owner, uint32_t flags) {
  std::shared_ptr<GtkPage> page(new GtkPage(owner, flags));
  page->build();
  registry().push_back(page);
  return page;
}

GtkPage::GtkPage(sciter::window& owner, uint32_t flags) : owner_(&owner), flags_(flags) {}

GtkPage::~GtkPage() {
  owner_ = nullptr;  // too late for the page's unload handlers
  close();
  auto& r = registry();
  r.erase(std::remove_if(r.begin(), r.end(), [](const auto& w) { return w.expired(); }), r.end());
}

GtkPage* GtkPage::fromView(WebKitWebView* view) {
  return view ? static_cast<GtkPage*>(g_object_get_data(G_OBJECT(view), kPageKey)) : nullptr;
}

std::vector<std::shared_ptr<GtkPage>> GtkPage::all() {
  std::vector<std::shared_ptr<GtkPage>> out;
  for (const auto& w : registry())
    if (auto p = w.lock(); p && !p->closed_) out.push_back(std::move(p));
  return out;
}

void GtkPage::build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_default_size(GTK_WINDOW(window_), kDefaultWidth, kDefaultHeight);
  if (flags_ & kWindowTool) {
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
  }
  if (!(flags_ & kWindowTitleBar)) gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);

  // Native video goes into this overlay, over placeholders the pages keep.
  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));

  // One content manager per window: script messages then tell which page
  // sent them. A view made with a related view would take that view's
  // manager (and bridge) instead, so views are never made that way.
  content_ = webkit_user_content_manager_new();
  if (WebKitUserScript* script = bridgeScript()) {
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName,
                                                                          nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::qrv",
                   G_CALLBACK(onScriptMessage), this);

  reportPageSandbox();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext(),
                                       "user-content-manager", content_, "settings",
                                       pageSettings(), nullptr));
  g_object_ref_sink(view_);
  g_object_set_data(G_OBJECT(view_), kPageKey, this);
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));

  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "close", G_CALLBACK(onViewClose), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(onTitle), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
  // Seen before the view handles them: the user's own presses only (a
  // page's script makes no GDK events).
  watchDisplayEvents();
  g_signal_connect(window_, "key-press-event", G_CALLBACK(onUserInput), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(onUserInput), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(onPointerMoved), this);
  g_signal_connect(view_, "query-tooltip", G_CALLBACK(onQueryTooltip), this);

}

void GtkPage::ensureRealized() {
  if (xid_ || !window_) return;
  gtk_widget_realize(window_);
  if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk && GDK_IS_X11_WINDOW(gdk))
    xid_ = static_cast<NativeHandle>(gdk_x11_window_get_xid(gdk));
}

void GtkPage::close() {
  if (closed_ || closing_) return;
  closing_ = true;
  // A window closed by the native side or the user lets its page run its
  // unload handlers first; one the page closed has run them already.
  if (!unloadRan_ && loaded_ && owner_) bridge_.runUnload(kUnloadLimit);
  if (watchedShape_) gdk_window_remove_filter(watchedShape_, &GtkPage::onXEvent, this);
  watchedShape_ = nullptr;
  unbindAllVideo();
  if (pageShape_) cairo_region_destroy(pageShape_);
  pageShape_ = nullptr;
  closed_ = true;
  owner_ = nullptr;
  if (flushSource_) g_source_remove(flushSource_);
  flushSource_ = 0;
  detachRoot();
  bridge_.reset();
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, kHandlerName);
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_set_data(G_OBJECT(view_), kPageKey, nullptr);
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  if (view_) g_object_unref(view_);
  if (content_) g_object_unref(content_);
  if (window_) g_object_unref(window_);
  view_ = nullptr;
  content_ = nullptr;
  window_ = nullptr;
  overlay_ = nullptr;
}

std::string GtkPage::url() const {
  if (view_) {
    if (const char* u = webkit_web_view_get_uri(view_); u && *u) return u;
  }
  return url_;
}

std::string GtkPage::windowId() const {
  return root_ ? root_->attribute("window-id").value_or("") : std::string();
}

// ---- the page and its root ---------------------------------------------------

void GtkPage::preparePage(const std::string& url) {
  if (url == preparedUrl_ && root_) return;
  detachRoot();
  preparedUrl_ = url;
  rootAttrs_.clear();
  if (owner_) {
    LoadDataRequest ld;
    ld.url = url;
    if (owner_->loadData(ld) == LoadResult::Ok && ld.hasData) {
      const std::string_view html(reinterpret_cast<const char*>(ld.data.data()), ld.data.size());
      rootAttrs_ = headless::parseRootAttributes(html);
    }
  }
  root_ = Element::create("html");
  for (const auto& [name, value] : rootAttrs_) root_->setAttribute(name, value);
  // The platform finds the window it flags for attention by this role.
  if (window_ && windowIdFromAttrs() == "main") gtk_window_set_role(GTK_WINDOW(window_), "main");
  // The frame may need another visual: realize only once it is known.
  applyRootGeometry();
  ensureRealized();
  // A clear window without a compositing manager shows nothing until the
  // first picture of its page cuts it: uncut it would be black over what
  // lies beneath.
  if (needsShape() && !pageShape_) {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_shape_combine_region(window_, none);
    cairo_region_destroy(none);
  }
  root_->setNativeWindow(xid_);
  if (!owner_) return;
  if (auto style = root_->attribute("style")) {
    for (const std::string& name : headless::styleBehaviorNames(*style))
      if (sciter::event_handler* h = owner_->attachBehavior(root_.get(), name))
        root_->attachBehavior(h);
  }
}

void GtkPage::detachRoot() {
  if (!root_) return;
  const std::shared_ptr<Element> old = std::move(root_);
  detachTree(old.get());
}

void GtkPage::applyRootGeometry() {
  if (!window_) return;
  GtkWindow* w = GTK_WINDOW(window_);
  const int width = dimension(attr(rootAttrs_, "window-width"));
  const int height = dimension(attr(rootAttrs_, "window-height"));
  if (width > 0 && height > 0) {
    if (shownOnce_) gtk_window_resize(w, width, height);
    else gtk_window_set_default_size(w, width, height);
  }
  const int minWidth = dimension(attr(rootAttrs_, "window-min-width"));
  const int minHeight = dimension(attr(rootAttrs_, "window-min-height"));
  if (minWidth > 0 || minHeight > 0) {
    GdkGeometry g{};
    g.min_width = std::max(minWidth, 1);
    g.min_height = std::max(minHeight, 1);
    gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  const std::string resizable = attr(rootAttrs_, "window-resizable");
  if (!resizable.empty()) gtk_window_set_resizable(w, resizable != "false" && resizable != "no");
  const std::string frame = attr(rootAttrs_, "window-frame");
  if (frame == "none" || frame == "transparent") gtk_window_set_decorated(w, FALSE);
  if (frame == "transparent" && !gtk_widget_get_realized(window_)) {
    // The page draws the window's shape: its background shows through.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
      gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  // A window that must be seen at once (an incoming call) stays above the
  // program's other windows, a meeting's full-screen one among them.
  const std::string topmost = attr(rootAttrs_, "window-topmost");
  gtk_window_set_keep_above(w, topmost == "true" || topmost == "yes");
  const std::string caption = Utils::neutralizeText(attr(rootAttrs_, "window-caption"));
  if (!caption.empty()) gtk_window_set_title(w, caption.c_str());
  // A dialog names the window it belongs to: it stays above that window,
  // centred on it, and with "window-modal" takes its input while shown.
  const std::string owner = attr(rootAttrs_, "window-owner");
  if (!owner.empty()) {
    for (const auto& other : all()) {
      if (other.get() == this || !other->window_ || other->windowIdFromAttrs() != owner) continue;
      gtk_window_set_transient_for(w, GTK_WINDOW(other->window_));
      gtk_window_set_position(w, GTK_WIN_POS_CENTER_ON_PARENT);
      gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DIALOG);
      break;
    }
    const std::string modal = attr(rootAttrs_, "window-modal");
    gtk_window_set_modal(w, modal == "true" || modal == "yes");
  }
}

std::string GtkPage::windowIdFromAttrs() const { return attr(rootAttrs_, "window-id"); }

bool GtkPage::clearFrame() const { return attr(rootAttrs_, "window-frame") == "transparent"; }

bool GtkPage::load(const std::string& url) {
  if (closed_ || !view_) return false;
  // Only our own pages are shown; their loading decides whether the URL
  // exists at all.
  LoadDataRequest probe;
  probe.url = url;
  if (!owner_ || owner_->loadData(probe) != LoadResult::Ok || !probe.hasData) {
    LOG_WRN("[om] window cannot load %s", url.c_str());
    return false;
  }
  url_ = url;
  loaded_ = false;
  preparePage(url);
  webkit_web_view_load_uri(view_, url.c_str());
  return true;
}

// ---- window mechanics --------------------------------------------------------

WindowState GtkPage::state() const { return closed_ ? WindowState::Closed : state_; }

void GtkPage::setState(WindowState state) {
  if (closed_) return;
  GtkWindow* w = GTK_WINDOW(window_);
  if (state == WindowState::Hidden) {
    gtk_widget_hide(window_);
    state_ = state;
    return;
  }
  if (!gtk_widget_get_visible(window_)) {
    ensureRealized();
    gtk_widget_show_all(window_);
    shownOnce_ = true;
  }
  switch (state) {
    case WindowState::Shown:
      // Without a window manager nothing reports these back: undo what was
      // asked before.
      if (state_ == WindowState::FullScreen) gtk_window_unfullscreen(w);
      if (state_ == WindowState::Maximized) gtk_window_unmaximize(w);
      if (state_ == WindowState::Minimized) gtk_window_deiconify(w);
      break;
    case WindowState::Maximized:
      if (state_ == WindowState::FullScreen) gtk_window_unfullscreen(w);
      gtk_window_maximize(w);
      break;
    case WindowState::FullScreen: gtk_window_fullscreen(w); break;
    case WindowState::Minimized: gtk_window_iconify(w); break;
    default: break;
  }
  state_ = state;
}

void GtkPage::activate(bool bringToFront) {
  if (closed_) return;
  if (bringToFront) gtk_window_present(GTK_WINDOW(window_));
  else gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkPage::raise() {
  if (closed_ || !window_) return;
  // A restack request, which the window manager carries out where it may
  // refuse to hand the keyboard over (the user works in another program).
  if (GdkWindow* w = gtk_widget_get_window(window_)) gdk_window_raise(w);
}

bool GtkPage::isActive() const {
  return !closed_ && window_ && gtk_window_is_active(GTK_WINDOW(window_));
}

gboolean GtkPage::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  const GdkWindowState s = event->new_window_state;
  if (s & GDK_WINDOW_STATE_WITHDRAWN) return FALSE;
  if (s & GDK_WINDOW_STATE_FULLSCREEN) page->state_ = WindowState::FullScreen;
  else if (s & GDK_WINDOW_STATE_ICONIFIED) page->state_ = WindowState::Minimized;
  else if (s & GDK_WINDOW_STATE_MAXIMIZED) page->state_ = WindowState::Maximized;
  else page->state_ = WindowState::Shown;
  return FALSE;
}

// The user asks to close: the program, then the page ("closerequest") may
// refuse; otherwise the page runs "beforeunload" and the window closes.
gboolean GtkPage::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkPage*>(self)->requestClose();
  return TRUE;
}

void GtkPage::requestClose() {
  if (closed_) return;
  // The program may keep the window (the main window during a meeting, which
  // it asks the user about first).
  if (!mayCloseOnUserRequest(url())) return;
  if (!loaded_) {
    closeFromPage();
    return;
  }
  runScript("return __qrvBridge.closeRequest();", [weak = weak_from_this()](bool ok, std::string text) {
    auto page = weak.lock();
    if (!page || page->closed_) return;
    if (ok && text == "true") return;  // cancelled by the page
    // Not the view's own try-close: it gives the page only a few tens of
    // milliseconds before closing anyway, and what the page's unload
    // handlers sent would then be lost. Ours waits for the handlers.
    page->closeFromPage(/*unloadRan=*/false);
  });
}

void GtkPage::onViewClose(WebKitWebView*, gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  // The main window closes when the user asks (and its page agrees) or when
  // the program closes it; its page's window.close() is refused.
  if (page->windowId() == "main") {
    LOG_WRN("[om] the main window's page may not close it");
    return;
  }
  page->closeFromPage();
}

bool GtkPage::hadUserInput(std::chrono::milliseconds within) const {
  return lastUserInput_ != 0 && g_get_monotonic_time() - lastUserInput_ <= within.count() * 1000;
}

namespace {

// The event the display is handing on while GTK handles it; null at other
// times. A key the view leaves unhandled is handed to the window again by
// the view itself, from outside the display's dispatch: the same key, not a
// second one.
GdkEvent* displayEvent = nullptr;

void dispatchDisplayEvent(GdkEvent* event, gpointer) {
  GdkEvent* outer = displayEvent;
  displayEvent = event;
  gtk_main_do_event(event);
  displayEvent = outer;
}

}  // namespace

void GtkPage::watchDisplayEvents() {
  // GTK's own handler of the display's events, wrapped (once per process).
  static const bool installed = [] {
    gdk_event_handler_set(&dispatchDisplayEvent, nullptr, nullptr);
    return true;
  }();
  (void)installed;
}

bool GtkPage::fromDisplay(const GdkEvent* event) {
  // GTK may hand a handler a copy of the event (rewritten for a grab):
  // compared by what the copy keeps.
  const GdkEvent* d = displayEvent;
  if (!d || d->type != event->type || gdk_event_get_time(d) != gdk_event_get_time(event)) return false;
  if (event->type == GDK_KEY_PRESS) return d->key.hardware_keycode == event->key.hardware_keycode;
  if (event->type == GDK_BUTTON_PRESS) return d->button.button == event->button.button;
  return true;
}

gboolean GtkPage::onUserInput(GtkWidget*, GdkEvent* event, gpointer self) {
  // Synthetic events (sent by other X clients) are no user's gesture.
  if (event->any.send_event) return FALSE;
  auto* page = static_cast<GtkPage*>(self);
  page->lastUserInput_ = g_get_monotonic_time();
  if (event->type == GDK_KEY_PRESS && fromDisplay(event)) page->keyPresses_ += 1;
  if (event->type == GDK_BUTTON_PRESS) {
    if (fromDisplay(event)) page->keysAtPress_ = page->keyPresses_;
    page->tipsHeld_ = true;
    page->heldX_ = event->button.x_root;
    page->heldY_ = event->button.y_root;
  }
  return FALSE;
}

gboolean GtkPage::onPointerMoved(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  // A hand's tremor during the click is no move.
  constexpr double kMove = 3;
  const bool moved = std::abs(event->x_root - page->heldX_) > kMove || std::abs(event->y_root - page->heldY_) > kMove;
  if (moved) page->tipsHeld_ = false;
  return FALSE;
}

gboolean GtkPage::onQueryTooltip(GtkWidget* widget, gint, gint, gboolean keyboard, GtkTooltip*, gpointer self) {
  if (keyboard || !static_cast<GtkPage*>(self)->tipsHeld_) return FALSE;
  // Ahead of the view's own answer, which would show its tooltip.
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

void GtkPage::closeFromPage(bool unloadRan) {
  if (closed_) return;
  auto keep = shared_from_this();
  unloadRan_ = unloadRan;
  const std::string closedUrl = url();
  // The window object drops its back end (and us with it, after this call).
  if (owner_) owner_->setState(WindowState::Closed);
  else close();
  notifyWindowClosedByUser(closedUrl);
}

gboolean GtkPage::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // "beforeunload" never holds a window open: pages cancel a close through
  // "closerequest".
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
  }
  // alert, confirm and prompt show nothing (a page's text in a dialog of
  // ours could pass for the program's): alert returns, confirm is false,
  // prompt is null.
  return TRUE;
}

void GtkPage::onTitle(GObject*, GParamSpec*, gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  const char* title = webkit_web_view_get_title(page->view_);
  // A page's title may carry a name: the window manager shows it without
  // controls or direction characters, as pages show names.
  const std::string shown = title ? Utils::neutralizeText(title) : std::string();
  if (!shown.empty()) gtk_window_set_title(GTK_WINDOW(page->window_), shown.c_str());
}

void GtkPage::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED             ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                        : "was ended";
  const std::string message = "[om] web process of " + page->url() + " ended (reason " +
                              std::to_string(static_cast<int>(reason)) + ": " + why + ")";
  reportUnlessClosing(page->weak_from_this(), Log::FLT, message);
  // Its proxies and its video places are gone with it.
  page->unbindAllVideo();
  page->bridge_.reset();
  page->loaded_ = false;
  page->committed_ = false;
  if (!page->isClosing()) page->showStoppedNotice();
}

// A notice of native widgets, since the page cannot draw without its
// process: what happened, and a button (focused, so that Return takes it)
// that loads the page again in a new process.
void GtkPage::showStoppedNotice() {
  if (!stoppedNotice_) {
    static GtkCssProvider* css = [] {
      GtkCssProvider* p = gtk_css_provider_new();
      gtk_css_provider_load_from_data(p,
                                      ".qrv-page-stopped { background: #f6f7f9; color: #1d2433; }"
                                      ".qrv-page-stopped .title { font-weight: bold; font-size: 120%; }"
                                      ".qrv-page-stopped .detail { color: #4a5263; }",
                                      -1, nullptr);
      return p;
    }();
    GtkWidget* notice = gtk_event_box_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(notice), "qrv-page-stopped");
    gtk_style_context_add_provider(gtk_widget_get_style_context(notice), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(box), 24);
    GtkWidget* title = gtk_label_new("This window stopped working");
    GtkWidget* detail = gtk_label_new("The process that draws it ended unexpectedly.");
    gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
    gtk_label_set_justify(GTK_LABEL(detail), GTK_JUSTIFY_CENTER);
    for (auto [label, cls] : {std::pair{title, "title"}, std::pair{detail, "detail"}}) {
      GtkStyleContext* style = gtk_widget_get_style_context(label);
      gtk_style_context_add_class(style, cls);
      gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    GtkWidget* retry = gtk_button_new_with_label("Try again");
    gtk_widget_set_halign(retry, GTK_ALIGN_CENTER);
    gtk_widget_set_can_default(retry, TRUE);
    g_signal_connect(retry, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<GtkPage*>(self)->retryStoppedPage();
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), detail, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), retry, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(notice), box);
    gtk_overlay_add_overlay(overlay_, notice);
    g_object_set_data(G_OBJECT(notice), "qrv-retry", retry);
    stoppedNotice_ = notice;
  }
  gtk_widget_show_all(stoppedNotice_);
  // Over anything added to the overlay since.
  gtk_overlay_reorder_overlay(overlay_, stoppedNotice_, -1);
  if (auto* retry = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(stoppedNotice_), "qrv-retry"))) {
    gtk_widget_grab_focus(retry);
    gtk_widget_grab_default(retry);
  }
  LOG_INF("[om] %s says its page stopped and offers to try again", windowId().c_str());
}

bool GtkPage::pageStopped() const { return stoppedNotice_ && gtk_widget_get_visible(stoppedNotice_); }

void GtkPage::retryStoppedPage() {
  if (!pageStopped() || isClosing()) return;
  gtk_widget_hide(stoppedNotice_);
  LOG_INF("[om] loading %s again after its web process ended", url().c_str());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  webkit_web_view_reload(view_);
}

// ---- loading and navigation --------------------------------------------------

void GtkPage::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  auto keep = page->shared_from_this();
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: what the old one held goes.
    page->unbindAllVideo();
    if (page->stoppedNotice_) gtk_widget_hide(page->stoppedNotice_);
    page->committed_ = true;
    page->loaded_ = false;
    page->keyPresses_ = page->keysAtPress_ = 0;
    page->bridge_.reset();
    const char* uri = webkit_web_view_get_uri(view);
    if (uri) page->preparePage(uri);
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  page->loaded_ = true;
  page->reshape();
  if (!page->root_ || !page->owner_) return;
  BehaviorEvent done;
  done.cmd = kDocumentComplete;
  done.target = page->root_.get();
  const std::shared_ptr<Element> root = page->root_;
  dispatchBehaviorEvent(root.get(), done);
  if (page->owner_) page->owner_->handleEvent(root.get(), done);
}

gboolean GtkPage::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // Windows show our own pages only; the web is reached through this://net
  // and the browser (the page powers).
  if (uri && (g_str_has_prefix(uri, "this://app/") || std::strcmp(uri, "about:blank") == 0)) {
    webkit_policy_decision_use(decision);
  } else {
    LOG_WRN("[om] navigation refused: %s", uri ? bridge::urlForLog(uri).c_str() : "(none)");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* GtkPage::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  // Pages open no windows of their own: the program opens its windows, each
  // with its own bridge.
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  LOG_WRN("[om] window.open refused: %s", uri ? bridge::urlForLog(uri).c_str() : "(none)");
  return nullptr;
}

// ---- the bridge --------------------------------------------------------------

gboolean GtkPage::onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  // Native code may close this window while it answers.
  auto keep = page->shared_from_this();
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "bridge messages are JSON text");
    return TRUE;
  }
  // The size first (in UTF-16 units; a unit is at least one byte of UTF-8),
  // so an oversized message is never copied; then the whole text, NULs
  // included, which the bridge refuses.
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const double units = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
  if (length) g_object_unref(length);
  if (units > static_cast<double>(bridge::kMaxRequestBytes)) {
    webkit_script_message_reply_return_error_message(reply, "request too large");
    return TRUE;
  }
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  const bridge::PageBridge::Reply r = page->bridge_.handle(std::string_view(data ? data : "", data ? size : 0));
  if (bytes) g_bytes_unref(bytes);
  if (!r.ok) {
    webkit_script_message_reply_return_error_message(reply, r.text.c_str());
    return TRUE;
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), r.text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

bool GtkPage::deliver(const BehaviorEvent& event) {
  if (closed_) return false;
  auto keep = shared_from_this();
  bridge_.deliver(event, isSendingEvent());
  return false;  // whether a page listens is not known here
}

void GtkPage::evaluate(const std::string& script, std::function<void(bool ok)> done) {
  // Before its first document a view has no bridge to run anything.
  if (closed_ || !view_ || !committed_) {
    // Answer later, as the transport promises, never from inside the call.
    auto* pending = new std::function<void(bool)>(std::move(done));
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
      auto* f = static_cast<std::function<void(bool)>*>(p);
      if (*f) (*f)(false);
      return G_SOURCE_REMOVE;
    }, pending, [](gpointer p) { delete static_cast<std::function<void(bool)>*>(p); });
    return;
  }
  auto* pending = new Pending<std::function<void(bool)>>{weak_from_this(), std::move(done)};
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending<std::function<void(bool)>>> p(
            static_cast<Pending<std::function<void(bool)>>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          reportUnlessClosing(p->page, Log::WRN, std::string("[om] page script failed: ") + error->message);
          g_error_free(error);
        }
        if (value) g_object_unref(value);
        if (p->done) p->done(value != nullptr);
      },
      pending);
}

void GtkPage::scheduleFlush() {
  if (flushSource_ || closed_) return;
  flushSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkPage::onFlush, this, nullptr);
}

gboolean GtkPage::onFlush(gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  page->flushSource_ = 0;
  auto keep = page->shared_from_this();
  page->bridge_.flush();
  return G_SOURCE_REMOVE;
}

bool GtkPage::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // A nested loop: the page answers through the same main context.
  const gint64 deadline = g_get_monotonic_time() + limit.count() * 1000;
  GMainContext* context = g_main_context_default();
  while (!done()) {
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) return false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(left / 1000 + 1));
    g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  return true;
}

// ---- scripts for the control channel (snapshots: GtkPageSnapshot.cpp) --------
// (the cut of a clear window and the native video over the page: GtkPageVideo.cpp)

void GtkPage::runScript(const std::string& body, std::function<void(bool, std::string)> done) {
  if (closed_ || !view_) {
    done(false, "window is closed");
    return;
  }
  // Before that the view holds an empty document, not the page.
  if (!committed_) {
    done(false, "the page is not loaded yet");
    return;
  }
  using Done = std::function<void(bool, std::string)>;
  auto* pending = new Pending<Done>{weak_from_this(), std::move(done)};
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending<Done>> p(static_cast<Pending<Done>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          std::string message = error->message;
          g_error_free(error);
          p->done(false, std::move(message));
          return;
        }
        std::string json = jscValueToJson(value);
        if (value) g_object_unref(value);
        p->done(true, std::move(json));
      },
      pending);
}

}  // namespace uie::gtk
