// The UI host over the UI engine: prepares the engine, owns the program's
// seven windows and the script object model root, and delivers named UI events
// to the pages.
//
// The root (the script objects' ScriptOM, made by the factory the application
// hands over) exists while at least one of the seven windows is open: the
// first window to open makes it and the last one to go releases it.
//
// Threading: UI thread only; it takes no locks. Deferred work (the main
// window's drop, the reopening after a locale change) carries a weak token
// and is dropped once the host is gone.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ui/UIHost.h"
#include "ui/engine/Asset.h"

namespace sciter {
class debug_output;
}

namespace Controllers {

class Frame;
class MainWindow;
class ProxyWindow;
class ReportIssueWindow;
class IncomingCallWindow;
class DialpadWindow;
class HighlightWindow;
class ShareWindow;
class WhiteboardWindow;
class LobbyWindow;
class SettingsWindow;
class StatisticsWindow;
class SciterConfig;
class SciterHTTPRequestContainer;

// The controller signals connectSignals() subscribes to. The application
// fills them once its controllers exist; an empty entry connects nothing.
struct UIHostSignalSources {
  // The meeting controller's meeting-running signal (true: a meeting runs).
  std::function<boost::signals2::connection(std::function<void(bool)>)> meetingRunning;
  // The locale controller's signal after a successful locale switch.
  std::function<boost::signals2::connection(std::function<void()>)> localeChanged;
  // The lobby controller's shown-changed signal.
  std::function<boost::signals2::connection(std::function<void(bool)>)> lobbyShownChanged;
};

// How the host makes the script-object root and what it tells it; the host
// knows the root only as a script object.
struct ScriptRootFactory {
  // A new root, not yet referenced.
  std::function<uie::som_asset_t*()> make;
  // The meeting has ended: the root drops its conference objects.
  std::function<void(uie::som_asset_t* root)> meetingEnded;
};

class SciterUIHost : public UIHost {
 public:
  // Prepares the engine: script features, media variables, debug output,
  // the UI archive, the poster of UI events; and becomes where postUIEvent
  // posts.
  explicit SciterUIHost(ScriptRootFactory rootFactory);
  ~SciterUIHost() override;

  SciterUIHost(const SciterUIHost&) = delete;
  // One of the program's windows is the desktop's active window and is not
  // minimised.
  bool isApplicationInFront() override;
  SciterUIHost& operator=(const SciterUIHost&) = delete;

  void setSignalSources(UIHostSignalSources sources);

  // Phone::IUIResourcesNotifications and Phone::IUINotifications.
  void notifyResourcesChanged() override;
  void notifyResourceItemChanged(const std::string& key) override;
  void notifyCountersChanged() override;
  void notifyPhoneChanged() override;
  void notifyIncomingCallChanged() override;
  void notifyCallStarted() override;
  void notifyOutgoingCallError(const std::string& error) override;
  void notifyDialerChanged(const std::string& text) override;

  void connectSignals() override;
  void disconnectSignals() override;
  void postEvent(const std::string& name, const uie::Value& value) override;

  void openMainWindow() override;
  void raiseMainWindow() override;
  void closeMainWindow() override;
  bool isMainWindowOpen() override;
  void notifyMainWindowClosed() override;
  void toggleMainWindowFullScreen() override;
  void openProxyWindow() override;
  void closeProxyWindow() override;
  void openReportIssueWindow() override;
  void closeReportIssueWindow() override;
  void notifyReportIssueWindowClosed() override;
  void openIncomingCallWindow() override;
  void closeIncomingCallWindow() override;
  void notifyIncomingCallWindowClosed() override;
  void openDialpadWindow() override;
  void closeDialpadWindow() override;
  void notifyDialpadWindowClosed() override;
  void openShareWindows() override;
  void closeShareWindows() override;
  void openWhiteboardWindow() override;
  void closeWhiteboardWindow() override;
  void openLobbyWindow() override;
  void closeLobbyWindow() override;
  void openSettingsWindow() override;
  void closeSettingsWindow() override;
  void openStatisticsWindow() override;
  void closeStatisticsWindow() override;
  std::vector<std::string> getCommandLineArguments() override;

  // The Part of the end of a meeting that must run before the meeting is
  // torn down: with running false, drops the meeting object's conference
  // children and sends "meeting-end" to every window synchronously.
  void sendMeetingEnded(bool running);
  void onLocaleChanged();

  // The pages' web requests; lives as long as the host.
  SciterHTTPRequestContainer* getHTTPRequestContainer() const { return httpRequests_.get(); }
  // The host now alive, or null; UI thread.
  static SciterUIHost* current();

  uie::som_asset_t* scriptRoot() const { return root_; }
  MainWindow* mainWindow() const { return main_.get(); }
  ProxyWindow* proxyWindow() const { return proxy_.get(); }
  ReportIssueWindow* reportIssueWindow() const { return reportIssue_.get(); }
  IncomingCallWindow* incomingCallWindow() const { return incomingCall_.get(); }
  DialpadWindow* dialpadWindow() const { return dialpad_.get(); }
  LobbyWindow* lobbyWindow() const { return lobby_.get(); }
  SettingsWindow* settingsWindow() const { return settings_.get(); }
  StatisticsWindow* statisticsWindow() const { return statistics_.get(); }

 private:
  enum OpenSteps : unsigned {
    kShow = 0,
    kKeepMaximized = 1,  // read the state first; a maximized window stays so
    kActivate = 2,
  };

  template <class W>
  void openWindow(uie::AssetHolder<W>& slot, const char* name, unsigned steps);
  template <class W>
  void closeWindow(uie::AssetHolder<W>& slot, int param);
  // Drops the host's reference; releases the root when no window is left.
  template <class W>
  void dropWindow(uie::AssetHolder<W>& slot);

  bool anyWindowOpen() const;
  void createOM();
  void cleanupOM();
  void cleanupOMIfUnused();

  std::unique_ptr<sciter::debug_output> debugOutput_;
  std::unique_ptr<SciterHTTPRequestContainer> httpRequests_;
  std::shared_ptr<SciterConfig> config_;
  uie::AssetHolder<MainWindow> main_;
  uie::AssetHolder<ProxyWindow> proxy_;
  uie::AssetHolder<ReportIssueWindow> reportIssue_;
  uie::AssetHolder<IncomingCallWindow> incomingCall_;
  uie::AssetHolder<DialpadWindow> dialpad_;
  uie::AssetHolder<HighlightWindow> highlight_;
  uie::AssetHolder<ShareWindow> share_;
  uie::AssetHolder<WhiteboardWindow> whiteboard_;
  uie::AssetHolder<LobbyWindow> lobby_;
  uie::AssetHolder<SettingsWindow> settings_;
  uie::AssetHolder<StatisticsWindow> statistics_;
  std::vector<boost::signals2::scoped_connection> connections_;
  bool reopening_ = false;
  ScriptRootFactory rootFactory_;
  uie::som_asset_t* root_ = nullptr;  // one reference held
  UIHostSignalSources signalSources_;
  // Deferred work holds a weak pointer to it.
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

}  // namespace Controllers
