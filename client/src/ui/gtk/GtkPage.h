// One program window on screen: a GtkWindow holding a GtkOverlay whose main
// child is the WebKit view of the window's page, the page's bridge and the
// root element that carries the page's native behaviours.
//
// A GtkPage is shared: every GTK and WebKit callback holds it while it runs,
// so native code that closes the window from inside a callback (a script
// call, an event handler) never pulls the page from under that callback.
// The window object (sciter::window) owns it through its back end; close()
// cuts the link and destroys the widgets.
//
// Threading: UI thread only (the GLib default main context).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "ui/bridge/PageBridge.h"
#include "ui/engine/Window.h"
#include "ui/gtk/VideoCut.h"

namespace uie::gtk {

class VideoOverlay;

class GtkPage : public std::enable_shared_from_this<GtkPage>, private bridge::IPageTransport {
 public:
  // Every window gets its own view and user content manager, so its bridge
  // (the script message handler) is its own: a handle of one window means
  // nothing in another, and one window's end leaves the others' bridges.
  static std::shared_ptr<GtkPage> create(sciter::window& owner, uint32_t flags);
  ~GtkPage();

  static GtkPage* fromView(WebKitWebView* view);
  // Every open page, oldest first.
  static std::vector<std::shared_ptr<GtkPage>> all();

  // ---- what the window back end forwards ----
  // The X11 window id; known from the first load or show on.
  NativeHandle handle() const { return xid_; }
  bool load(const std::string& url);
  Element* root() const { return root_.get(); }
  WindowState state() const;
  void setState(WindowState state);
  void close();
  void activate(bool bringToFront);
  // In front of the other windows, without the keyboard.
  void raise();
  // The window is the desktop's active one.
  bool isActive() const;
  bool deliver(const BehaviorEvent& event);

  // ---- for the front end, the control channel and tests ----
  sciter::window* owner() const { return owner_; }
  GtkWidget* window() const { return window_; }
  GtkOverlay* overlay() const { return overlay_; }
  WebKitWebView* view() const { return view_; }
  bool isClosed() const { return closed_; }
  // Closed, or its close under way.
  bool isClosing() const { return closed_ || closing_; }
  // The page's address as last committed (the requested one before that).
  std::string url() const;
  // The "window-id" attribute of the page root; empty when it has none.
  std::string windowId() const;
  // The window id its page declares, known before the page has loaded.
  std::string windowIdFromAttrs() const;
  bridge::PageBridge& pageBridge() { return bridge_; }
  // True once the current document has finished loading.
  bool isLoaded() const { return loaded_; }
  // The page's web process ended (it crashed or was killed): the window says
  // so in a notice of its own, with a button that loads the page again.
  bool pageStopped() const;
  // What the notice's button does.
  void retryStoppedPage();
  // Whether the user pressed a key or a mouse button in this window within
  // the last `within` (what a page needs before it may read the clipboard).
  bool hadUserInput(std::chrono::milliseconds within) const;
  // How many keys the window took before the last mouse button press on
  // its view, counted from its document's start: each press (and each
  // repeat of a held key) once, as the display sent it. The window hands
  // the page its keys and its clicks in queues of their own, so a click can
  // reach the page before keys typed ahead of it: with this the page knows
  // how many keys to wait for.
  uint64_t keysBeforePress() const { return keysAtPress_; }

  // Runs a function body in the page, awaiting a promise it returns. done
  // gets the result as JSON (null for undefined), or the error's message;
  // before the page's document is in the view it is an error.
  void runScript(const std::string& body, std::function<void(bool ok, std::string text)> done);
  // Native video over the page: the page's element id bound to a stream
  // number, its place in the window (its whole box, an empty size hides it;
  // the cuts and the clip as VideoOverlay::place takes them), its removal.
  // A new document, the web process's end and the close unbind all.
  bool bindVideo(int32_t id, int32_t number, const std::vector<std::string>& behaviours = {});
  bool placeVideo(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                  const std::vector<VideoCut>& cuts = {}, const std::optional<VideoCut>& clip = std::nullopt);
  bool unbindVideo(int32_t id);
  void unbindAllVideo();
  size_t videoCount() const { return videos_.size(); }
  // The area of a bound id, or null.
  GtkWidget* videoArea(int32_t id) const;

  // Writes a PNG of the window's visible area.
  void snapshot(const std::string& pngPath, std::function<void(bool ok, std::string error)> done);
  // The same read from the screen: what the display shows in the window's
  // area, native video included.
  void screenSnapshot(const std::string& pngPath, std::function<void(bool ok, std::string error)> done);

 private:
  GtkPage(sciter::window& owner, uint32_t flags);
  void build();
  void preparePage(const std::string& url);
  void applyRootGeometry();
  void ensureRealized();
  void detachRoot();
  void requestClose();
  // Closes the window at the page's or the user's word; the page's unload
  // handlers run first unless they have run already.
  void closeFromPage(bool unloadRan = true);
  // The page root asks for a clear window ("window-frame" transparent).
  bool clearFrame() const;
  // A clear window without a compositing manager is cut to what its page
  // draws, after each load and each change of size.
  bool needsShape() const;
  // attempt: how many pictures of a size other than the window's (or none)
  // came before; after kReshapeAttempts the last one is taken as it is (a
  // busy machine's view can take seconds to draw at its new size).
  void reshape(int attempt = 0);
  static constexpr int kReshapeAttempts = 200;
  static constexpr guint kReshapeDelayMs = 50;
  struct ReshapeRequest {
    std::weak_ptr<GtkPage> page;
    int attempt;
  };
  // The window's cut: what the page draws and what its drawing videos draw.
  void applyShape();
  // The drawing videos of a cut window take the pointer through covers
  // wherever the window is to take it (its input shape, which the
  // platform's window arranger sets): watched on the X server.
  void watchInputShape();
  void updateCovers();
  static GdkFilterReturn onXEvent(GdkXEvent* xevent, GdkEvent*, gpointer self);

  // IPageTransport
  void evaluate(const std::string& script, std::function<void(bool ok)> done) override;
  void scheduleFlush() override;
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override;

  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void onViewClose(WebKitWebView*, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void onTitle(GObject*, GParamSpec*, gpointer self);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean onUserInput(GtkWidget*, GdkEvent* event, gpointer self);
  // Key presses are counted as the display hands them on: the view hands a
  // key it left unhandled to the window once more.
  static void watchDisplayEvents();
  static bool fromDisplay(const GdkEvent* event);
  static gboolean onPointerMoved(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean onQueryTooltip(GtkWidget* widget, gint, gint, gboolean keyboard, GtkTooltip*, gpointer self);
  static gboolean onFlush(gpointer self);
  void showStoppedNotice();

  sciter::window* owner_;
  uint32_t flags_;
  GtkWidget* window_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  NativeHandle xid_ = 0;
  WindowState state_ = WindowState::Hidden;
  bool shownOnce_ = false;
  bool closed_ = false;
  bool closing_ = false;
  bool committed_ = false;  // a document of ours is in the view
  bool unloadRan_ = false;  // the page's unload handlers have run
  gint64 lastUserInput_ = 0;     // monotonic microseconds; 0: never
  uint64_t keyPresses_ = 0;      // since the document's start
  uint64_t keysAtPress_ = 0;     // keyPresses_ at the last button press
  // No tooltip from a press until the pointer moves: the view learns which
  // element is under a pointer that stands still only as it moves, so a
  // tooltip it asks for after a click that took its element away (or
  // changed what the element does) would stay on the screen.
  bool tipsHeld_ = false;
  double heldX_ = 0, heldY_ = 0;  // where the press was, on the screen
  bool loaded_ = false;
  int shapedWidth_ = 0, shapedHeight_ = 0;  // the size the shape was cut for
  cairo_region_t* pageShape_ = nullptr;     // what the page draws, once read
  GdkWindow* watchedShape_ = nullptr;       // the window whose input shape is watched
  int shapeEventBase_ = -1;
  std::string url_;
  std::string preparedUrl_;
  std::vector<std::pair<std::string, std::string>> rootAttrs_;
  std::shared_ptr<Element> root_;
  guint flushSource_ = 0;
  bridge::PageBridge bridge_{*this};
  std::map<int32_t, std::unique_ptr<VideoOverlay>> videos_;
  GtkWidget* stoppedNotice_ = nullptr;  // over the view while its web process is gone
};

}  // namespace uie::gtk
