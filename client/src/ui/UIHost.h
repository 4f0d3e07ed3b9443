// The application's UI host: the one way from native code to the pages. It
// opens and closes the program's seven windows, posts named UI events to every
// open window and passes the softphone's notifications on as events.
//
// Threading: UI thread only. The application object makes it before the
// controllers and owns it until its finalize.
#pragma once

#include <string>
#include <vector>

#include "ui/PhoneUINotifications.h"
#include "ui/engine/Value.h"

namespace Controllers {

class UIHost : public Phone::IUINotifications {
 public:
  virtual ~UIHost() = default;

  // Connects to the meeting and locale controllers; once, after all
  // controllers exist.
  virtual void connectSignals() = 0;
  virtual void disconnectSignals() = 0;

  // Delivered to every open window after the current native call returns,
  // in posting order.
  virtual void postEvent(const std::string& name, const uie::Value& value) = 0;

  virtual void openMainWindow() = 0;
  virtual void closeMainWindow() = 0;
  virtual bool isMainWindowOpen() = 0;
  // The open main window in front of the others, without the keyboard; a
  // host without windows does nothing.
  virtual void raiseMainWindow() {}
  // A window of the program is active and not minimised (the program is in
  // front); a host without windows answers false.
  virtual bool isApplicationInFront() { return false; }
  // The main page is unloading: the window goes on the next task-list pass.
  virtual void notifyMainWindowClosed() = 0;
  virtual void toggleMainWindowFullScreen() = 0;

  virtual void openProxyWindow() = 0;
  virtual void closeProxyWindow() = 0;

  virtual void openReportIssueWindow() = 0;
  virtual void closeReportIssueWindow() = 0;
  virtual void notifyReportIssueWindowClosed() = 0;

  virtual void openIncomingCallWindow() = 0;
  virtual void closeIncomingCallWindow() = 0;
  virtual void notifyIncomingCallWindowClosed() = 0;

  virtual void openDialpadWindow() = 0;
  virtual void closeDialpadWindow() = 0;
  virtual void notifyDialpadWindowClosed() = 0;

  virtual void openLobbyWindow() = 0;
  virtual void closeLobbyWindow() = 0;

  // The video-statistics window; a host without windows has none.
  virtual void openStatisticsWindow() {}
  virtual void closeStatisticsWindow() {}

  // The windows over a shared monitor (the highlight frame and the sharing
  // window), opened together and closed together.
  virtual void openShareWindows() = 0;
  virtual void closeShareWindows() = 0;

  // The presenter's whiteboard window; a host without windows has none.
  virtual void openWhiteboardWindow() {}
  virtual void closeWhiteboardWindow() {}

  // The settings window: transient for the main window and modal to it.
  virtual void openSettingsWindow() = 0;
  virtual void closeSettingsWindow() = 0;

  // The program's arguments as UTF-8, the program path first.
  virtual std::vector<std::string> getCommandLineArguments() = 0;
  // The same, under the name the application object uses.
  std::vector<std::string> getArguments() { return getCommandLineArguments(); }
};

}  // namespace Controllers
