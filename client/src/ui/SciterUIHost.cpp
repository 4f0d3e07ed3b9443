/*
 * Opens, closes and tracks the program's windows and carries changes of the softphone, the meeting
 * and the language to the pages as engine events. Each window has one holder slot; openWindow
 * fills it, closeWindow or dropWindow empties it. The windows share one script root, made when a
 * new window finds none and released once no slot is filled. The constructor sets the engine up
 * before it opens any window, and the destructor takes this down again. Callbacks that may run
 * later carry a weak copy of token_ and give up once it has expired.
 */
#include "ui/SciterUIHost.h"

#include <cstdio>
#include <utility>

#include "application/CommandLineArguments.h"
#include "application/MessageWindow.h"
#include "async/DeferTask.h"
#include "async/WaitForTask.h"
#include "common/Logger.h"
#include "ui/ProgramWindows.h"
#include "ui/SciterConfig.h"
#include "ui/SciterHTTPRequest.h"
#include "ui/UIEvents.h"
#include "capture/DesktopCaptureThread.h"
#include "ui/engine/Archive.h"
#include "ui/engine/Image.h"
#include "ui/engine/EngineSettings.h"
#include "ui/engine/Events.h"
#include "ui/engine/Utf.h"
#include "ui/pages/UIArchive.h"

namespace Controllers {
namespace {

// The engine's own diagnostics: to the process's error output (the stand-in
// for a debugger's output), never to the program's log.
class EngineDebugOutput : public sciter::debug_output {
 public:
  // Builds one whole line and writes it in a single call: severity 1, subsystem 2 and "x" give
  // "warning:css: x". Numbers outside the tables get no prefix, and a null text leaves only the
  // prefixes.
  void output(uint32_t subsystem, uint32_t severity, const char16_t* text,
              size_t length) override {
    static const char* const kSeverity[] = {"info:", "warning:", "error:"};
    static const char* const kSubsystem[] = {"DOM: ", "csss!: ", "css: ", "script: "};
    std::string line;
    if (severity < 3) line += kSeverity[severity];
    if (subsystem < 4) line += kSubsystem[subsystem];
    if (text && text[length] == u'\0') line += uie::utf16ToUtf8(std::u16string_view(text, length));
    line += '\n';
    std::fputs(line.c_str(), stderr);
  }
};

SciterUIHost* g_current = nullptr;

// The pictures with which a screen share paints over windows that are not
// shared; without them the capture paints a mosaic.
void installCapturePatterns() {
  uie::Archive* archive = uie::appArchive();
  if (!archive) return;
  std::string why;
  const auto background = uie::Image::decode(archive->read("ss-patterns/background.jpg"), &why);
  // Skipped when the background failed, so why still tells the background's error.
  const auto text = background ? uie::Image::decode(archive->read("ss-patterns/text.png"), &why) : nullptr;
  if (!background || !text) {
    LOG_WRN("[om] Screen-sharing patterns not usable: %s", why.c_str());
    return;
  }
  // The row length is in bytes, at four bytes a pixel: a picture 64 wide has rows of 256.
  setCapturePattern(background->pixels().data(), static_cast<int32_t>(background->width()),
                    static_cast<int32_t>(background->height()), static_cast<int32_t>(background->width() * 4),
                    text->pixels().data(), static_cast<int32_t>(text->width()), static_cast<int32_t>(text->height()),
                    static_cast<int32_t>(text->width() * 4));
}

}  // namespace

// The host made last, or null once that one is destroyed.
SciterUIHost* SciterUIHost::current() { return g_current; }

SciterUIHost::SciterUIHost(ScriptRootFactory rootFactory) : rootFactory_(std::move(rootFactory)) {
  httpRequests_ = std::make_unique<SciterHTTPRequestContainer>();
  g_current = this;
  config_ = std::make_shared<SciterConfig>();
  config_->apply();
  config_->apply(std::string());

  uie::Value media = uie::Value::map();
  media.set("brand", uie::Value("qrv"));
  uie::setMediaVars(media);

  auto output = std::make_unique<EngineDebugOutput>();
  // The engine gets a plain pointer while debugOutput_ owns the object, so the destructor takes
  // the pointer back before freeing it.
  uie::setDebugOutput(output.get());
  debugOutput_ = std::move(output);

  if (!uie::openAppArchive(uiArchiveData())) LOG_FLT("[om] The UI archive cannot be opened");
  installCapturePatterns();

  // Posted UI events run through the UI thread's message queue.
  uie::setPoster([](std::function<void()> f) { Application::runOnUIThread(std::move(f)); });

  // The sink holds a bare this, so the destructor has to clear it.
  setUIEventSink([this](const std::string& name, const uie::Value& value) {
    postEvent(name, value);
  });
}

SciterUIHost::~SciterUIHost() {
  LOG_EVT("[om] SciterUIHost dtor");
  if (g_current == this) g_current = nullptr;
  // Cut off before the rest of the teardown, so nothing triggered below can come in through the
  // sink.
  setUIEventSink(nullptr);
  cleanupOM();
  disconnectSignals();
  // Windows still open at this point would outlive the program's end: their
  // native windows go with the host.
  closeWindow(statistics_, 1);
  closeWindow(settings_, 1);
  closeWindow(lobby_, 1);
  closeWindow(dialpad_, 1);
  closeWindow(whiteboard_, 1);
  closeWindow(share_, 1);
  closeWindow(highlight_, 1);
  closeWindow(incomingCall_, 1);
  closeWindow(reportIssue_, 1);
  closeWindow(proxy_, 1);
  closeWindow(main_, 0);
  config_.reset();
  // Requests still running are answered as failed.
  httpRequests_.reset();
  if (uie::debugOutput() == debugOutput_.get()) uie::setDebugOutput(nullptr);
  debugOutput_.reset();
}

void SciterUIHost::setSignalSources(UIHostSignalSources sources) {
  signalSources_ = std::move(sources);
}

// ---- softphone notifications ------------------------------------------------

void SciterUIHost::notifyResourcesChanged() { postEvent("phone-resources-change", uie::Value()); }

void SciterUIHost::notifyResourceItemChanged(const std::string& key) {
  postEvent("phone-resource-item-change", uie::Value(key));
}

void SciterUIHost::notifyCountersChanged() { postEvent("phone-counters-change", uie::Value()); }

void SciterUIHost::notifyPhoneChanged() { postEvent("phone-change", uie::Value()); }

void SciterUIHost::notifyIncomingCallChanged() {
  postEvent("phone-incoming-call-change", uie::Value());
}

void SciterUIHost::notifyCallStarted() { postEvent("phone-call-start", uie::Value()); }

void SciterUIHost::notifyOutgoingCallError(const std::string& error) {
  postEvent("phone-outgoing-call-error", uie::Value(error));
}

void SciterUIHost::notifyDialerChanged(const std::string& text) {
  postEvent("phone-dialer-change", uie::Value(text));
}

// ---- signals and events -----------------------------------------------------

void SciterUIHost::connectSignals() {
  // A weak copy: a handler that runs after token_ is gone returns before it touches this. Sources
  // left unset are skipped.
  std::weak_ptr<int> alive = token_;
  if (signalSources_.meetingRunning)
    connections_.emplace_back(signalSources_.meetingRunning([this, alive](bool running) {
      if (!alive.expired()) sendMeetingEnded(running);
    }));
  if (signalSources_.localeChanged)
    connections_.emplace_back(signalSources_.localeChanged([this, alive] {
      if (!alive.expired()) onLocaleChanged();
    }));
  if (signalSources_.lobbyShownChanged)
    connections_.emplace_back(signalSources_.lobbyShownChanged([](bool) {}));
}

void SciterUIHost::disconnectSignals() { connections_.clear(); }

void SciterUIHost::postEvent(const std::string& name, const uie::Value& value) {
  uie::fireEvent(uie::makeCustomEvent(name, value), true);
}

void SciterUIHost::sendMeetingEnded(bool running) {
  if (running) return;
  LOG_EVT("[om] sync send MeetingEnded");
  // The root learns of the end before the pages do; with no window open there may be no root to
  // tell.
  if (root_ && rootFactory_.meetingEnded) rootFactory_.meetingEnded(root_);
  // Sent, not posted: every page drops its meeting object before the
  // meeting is torn down.
  uie::fireEvent(uie::makeCustomEvent("meeting-end", uie::Value()), false);
}

void SciterUIHost::onLocaleChanged() {
  // A second change while the window is closing is ignored, as the reopening still to come loads
  // the page anew anyway. With no main window there is nothing to reload.
  if (reopening_ || !main_) return;
  LOG_EVT("Reopen main window");
  reopening_ = true;
  // The page's unload reports the close (notifyMainWindowClosed), which
  // drops the window; then it opens again in the new language. A page that
  // goes without reporting it still leaves a closed window behind, which
  // opening replaces.
  main_->setState(uie::WindowState::Closed, 1);
  std::weak_ptr<int> alive = token_;
  // The wait ends when the host is gone, the slot is empty or the window is closed. reopening_ is
  // cleared before opening, so the next change of language counts again.
  async::waitFor([this, alive] { return alive.expired() || !main_ || !main_->isOpen(); },
                 [this, alive] {
                   if (alive.expired()) return;
                   reopening_ = false;
                   openMainWindow();
                 });
}

// ---- windows ----------------------------------------------------------------

template <class W>
void SciterUIHost::openWindow(uie::AssetHolder<W>& slot, const char* name, unsigned steps) {
  // A window the user closed is gone even when its page never reported it:
  // opening means a new one.
  if (slot && !slot->isOpen()) dropWindow(slot);
  if (!slot) {
    // Made before the page loads, so its scripts can find the root. dropWindow above may just have
    // released the old one along with the last window.
    if (!root_) createOM();
    W* w = new W;
    LOG_EVT("[om] %s ctor: %p Base path: this://app", name, static_cast<void*>(w));
    // Stored before loadPage, so page code that closes the window during loading finds it in its
    // slot.
    slot.reset(w);
    w->loadPage();
    // Loading may have run page code that closed the window again.
    if (!slot) return;
  }
  W* w = slot.get();
  uie::WindowState show = uie::WindowState::Shown;
  // With kKeepMaximized a maximized window stays so; any other state, such as full screen, becomes
  // Shown. Without the flag a maximized window is set to Shown as well.
  if ((steps & kKeepMaximized) && w->state() == uie::WindowState::Maximized)
    show = uie::WindowState::Maximized;
  w->setState(show);
  if (steps & kActivate) w->activate(true);
}

// Leaves the script root alone; the close methods follow with cleanupOMIfUnused, so several
// windows can close before the root is judged unused. An empty slot is accepted, and a window
// already closed is only let go.
template <class W>
void SciterUIHost::closeWindow(uie::AssetHolder<W>& slot, int param) {
  if (!slot) return;
  // Keep the window object through the engine's close, which gives back the
  // window's own reference.
  uie::AssetHolder<W> keep = slot;
  if (keep->isOpen()) keep->setState(uie::WindowState::Closed, param);
  slot.reset(nullptr);
}

// For a window that has already closed: no Closed state is set here, the slot is emptied and the
// root goes with the last one.
template <class W>
void SciterUIHost::dropWindow(uie::AssetHolder<W>& slot) {
  slot.reset(nullptr);
  cleanupOMIfUnused();
}

void SciterUIHost::openMainWindow() { openWindow(main_, "MainWindow", kKeepMaximized | kActivate); }

void SciterUIHost::raiseMainWindow() {
  if (main_ && main_->isOpen()) main_->raise();
}

void SciterUIHost::closeMainWindow() {
  closeWindow(main_, 0);
  cleanupOMIfUnused();
}

bool SciterUIHost::isMainWindowOpen() {
  if (!main_) return false;
  return main_->isAvailable() || main_->isMaximizedOrFullScreen();
}

void SciterUIHost::notifyMainWindowClosed() {
  LOG_EVT("[om] notifyMainWindowClosed");
  std::weak_ptr<int> alive = token_;
  // The page is still unloading: its window object goes on the next pass.
  async::defer([this, alive] {
    if (alive.expired()) return;
    LOG_EVT("[om] nullify main_window");
    // A report that comes late, from a page whose window was already
    // replaced (reopened in a new language), leaves the open one alone.
    if (main_ && main_->isOpen()) return;
    dropWindow(main_);
  });
}

void SciterUIHost::toggleMainWindowFullScreen() {
  if (!main_) return;
  const uie::WindowState s = main_->state();
  // Full screen and maximized both go back to Shown, so a maximized window needs two calls to
  // reach full screen: Maximized, Shown, FullScreen.
  const bool big = s == uie::WindowState::FullScreen || s == uie::WindowState::Maximized;
  main_->setState(big ? uie::WindowState::Shown : uie::WindowState::FullScreen);
}

void SciterUIHost::openProxyWindow() { openWindow(proxy_, "ProxyWindow", kKeepMaximized); }

void SciterUIHost::closeProxyWindow() {
  closeWindow(proxy_, 1);
  cleanupOMIfUnused();
}

void SciterUIHost::openReportIssueWindow() { openWindow(reportIssue_, "ReportIssueWindow", kShow); }

void SciterUIHost::closeReportIssueWindow() {
  closeWindow(reportIssue_, 1);
  cleanupOMIfUnused();
}

// The page's report only empties the slot, at once. The main window's report differs: it waits for
// the next pass and first checks that the window is not open.
void SciterUIHost::notifyReportIssueWindowClosed() { dropWindow(reportIssue_); }

void SciterUIHost::openIncomingCallWindow() {
  openWindow(incomingCall_, "IncomingCallWindow", kActivate);
}

void SciterUIHost::closeIncomingCallWindow() {
  closeWindow(incomingCall_, 1);
  cleanupOMIfUnused();
}

void SciterUIHost::notifyIncomingCallWindowClosed() { dropWindow(incomingCall_); }

void SciterUIHost::openDialpadWindow() { openWindow(dialpad_, "DialpadWindow", kShow); }

void SciterUIHost::closeDialpadWindow() {
  closeWindow(dialpad_, 1);
  cleanupOMIfUnused();
}

void SciterUIHost::notifyDialpadWindowClosed() { dropWindow(dialpad_); }

void SciterUIHost::openShareWindows() {
  openWindow(highlight_, "HighlightWindow", kShow);
  openWindow(share_, "ShareWindow", kShow);
}

// Closes in the reverse of the opening order. The root is checked once, after both, so it is not
// released in between.
void SciterUIHost::closeShareWindows() {
  closeWindow(share_, 1);
  closeWindow(highlight_, 1);
  cleanupOMIfUnused();
}

void SciterUIHost::openWhiteboardWindow() { openWindow(whiteboard_, "WhiteboardWindow", kActivate); }

void SciterUIHost::closeWhiteboardWindow() {
  closeWindow(whiteboard_, 1);
  cleanupOMIfUnused();
}

void SciterUIHost::openLobbyWindow() { openWindow(lobby_, "LobbyWindow", kShow); }

void SciterUIHost::closeLobbyWindow() {
  closeWindow(lobby_, 1);
  cleanupOMIfUnused();
}

void SciterUIHost::openSettingsWindow() {
  openWindow(settings_, "SettingsWindow", kActivate);
}

void SciterUIHost::closeSettingsWindow() {
  closeWindow(settings_, 1);
  cleanupOMIfUnused();
}

void SciterUIHost::openStatisticsWindow() { openWindow(statistics_, "StatisticsWindow", kShow); }

void SciterUIHost::closeStatisticsWindow() {
  closeWindow(statistics_, 1);
  cleanupOMIfUnused();
}

std::vector<std::string> SciterUIHost::getCommandLineArguments() {
  return Application::commandLineArguments();
}

// ---- the script root ----------------------------------------------------------

bool SciterUIHost::isApplicationInFront() {
  // Generic because the slots hold different window types; an empty slot counts as not in front.
  // The two share windows are not asked.
  auto inFront = [](const auto& slot) { return slot && slot.get()->isInFront(); };
  return inFront(main_) || inFront(proxy_) || inFront(reportIssue_) || inFront(incomingCall_) ||
         inFront(dialpad_) || inFront(lobby_) || inFront(settings_) || inFront(statistics_) ||
         inFront(whiteboard_);
}

// Counts filled slots, not visible windows: a window the user closed still counts until its slot
// is emptied, and keeps the root alive that long.
bool SciterUIHost::anyWindowOpen() const {
  return main_ || proxy_ || reportIssue_ || incomingCall_ || dialpad_ || lobby_ || settings_ || statistics_ ||
         highlight_ || share_ || whiteboard_;
}

// Without a factory, or when it returns null, root_ stays null and the next new window tries
// again. The host takes its own reference, which cleanupOM gives back.
void SciterUIHost::createOM() {
  uie::som_asset_t* root = rootFactory_.make ? rootFactory_.make() : nullptr;
  if (!root) return;
  uie::assetAddRef(root);
  root_ = root;
  uie::setGlobalAsset(root_);
}

void SciterUIHost::cleanupOM() {
  LOG_EVT("[om] SciterUIHost cleanup OM");
  if (!root_) return;
  // Cleared only while it is still this root, so another one set since stays in place.
  if (uie::globalAsset() == root_) uie::setGlobalAsset(nullptr);
  uie::som_asset_t* root = root_;
  // Emptied before the release, so anything that release triggers already finds no root and cannot
  // release it twice.
  root_ = nullptr;
  uie::assetRelease(root);
}

void SciterUIHost::cleanupOMIfUnused() {
  if (!anyWindowOpen()) cleanupOM();
}

}  // namespace Controllers
