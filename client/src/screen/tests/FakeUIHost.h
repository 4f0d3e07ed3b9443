// A UI host that records what the screens ask of the windows.
#pragma once

#include <string>
#include <vector>

#include "ui/UIHost.h"

namespace qrv_test {

// Stands in for the window layer without opening a window: recorded requests are appended to one
// list as plain text, in the order they arrive. Tests read that list for the order, or ask count()
// how often something was requested. Methods with an empty body leave no trace, so a test cannot
// tell from the list whether they were called.
class FakeUIHost : public Controllers::UIHost {
 public:
  void connectSignals() override {}
  void disconnectSignals() override {}
  // Only the name is kept, after the prefix "event "; the value passed along is dropped.
  void postEvent(const std::string& name, const uie::Value&) override { calls.push_back("event " + name); }
  void openMainWindow() override {
    calls.push_back("openMainWindow");
    mainWindowOpen = true;
  }
  // Records the request but leaves mainWindowOpen as it is; a test that needs the window closed
  // afterwards sets the field itself.
  void closeMainWindow() override { calls.push_back("closeMainWindow"); }
  bool isMainWindowOpen() override { return mainWindowOpen; }
  void notifyMainWindowClosed() override { calls.push_back("notifyMainWindowClosed"); }
  void toggleMainWindowFullScreen() override {}
  void openProxyWindow() override { calls.push_back("openProxyWindow"); }
  void closeProxyWindow() override { calls.push_back("closeProxyWindow"); }
  void openReportIssueWindow() override { calls.push_back("openReportIssueWindow"); }
  void closeReportIssueWindow() override { calls.push_back("closeReportIssueWindow"); }
  void notifyReportIssueWindowClosed() override { calls.push_back("notifyReportIssueWindowClosed"); }
  void openIncomingCallWindow() override { calls.push_back("openIncomingCallWindow"); }
  void closeIncomingCallWindow() override { calls.push_back("closeIncomingCallWindow"); }
  void notifyIncomingCallWindowClosed() override { calls.push_back("notifyIncomingCallWindowClosed"); }
  void openDialpadWindow() override { calls.push_back("openDialpadWindow"); }
  void closeDialpadWindow() override { calls.push_back("closeDialpadWindow"); }
  void openStatisticsWindow() override { calls.push_back("openStatisticsWindow"); }
  void closeStatisticsWindow() override { calls.push_back("closeStatisticsWindow"); }
  void notifyDialpadWindowClosed() override { calls.push_back("notifyDialpadWindowClosed"); }
  void openShareWindows() override { calls.push_back("openShareWindows"); }
  void closeShareWindows() override { calls.push_back("closeShareWindows"); }
  void openWhiteboardWindow() override { calls.push_back("openWhiteboardWindow"); }
  void closeWhiteboardWindow() override { calls.push_back("closeWhiteboardWindow"); }
  void openLobbyWindow() override {}
  void closeLobbyWindow() override {}
  void openSettingsWindow() override { calls.push_back("openSettingsWindow"); }
  void closeSettingsWindow() override { calls.push_back("closeSettingsWindow"); }
  // Behaves like a program started without arguments.
  std::vector<std::string> getCommandLineArguments() override { return {}; }

  void notifyResourcesChanged() override {}
  void notifyResourceItemChanged(const std::string&) override {}
  void notifyCountersChanged() override {}
  void notifyPhoneChanged() override {}
  void notifyIncomingCallChanged() override {}
  void notifyCallStarted() override {}
  void notifyOutgoingCallError(const std::string&) override {}
  void notifyDialerChanged(const std::string&) override {}

  int count(const std::string& call) const {
    int n = 0;
    // The whole text must match, so count("event") does not include "event x"; each match adds 1.
    for (const auto& c : calls) n += c == call;
    return n;
  }

  // Nothing here empties the list, so a test with several phases clears it between them or
  // compares counts.
  std::vector<std::string> calls;
  // Public, so a test can begin with the window already open without recording a call.
  bool mainWindowOpen = false;
};

}  // namespace qrv_test
