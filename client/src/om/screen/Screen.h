// The script object "Screen" that ScriptOM hands out (a controller adaptor
// over Screen::ScreenController): the pages' view of which screen, window,
// modal box and settings dialog the main window shows, and their handle on
// it. It keeps no screen state of its own; every call converts a snapshot of
// the controller's state or forwards at once. Without a controller it
// answers the neutral values ("getState" gives undefined, actions do
// nothing).
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "om/ControllerAdaptor.h"
#include "om/home/Home.h"
#include "om/screen/PostMeetingPopup.h"
#include "ui/engine/Value.h"

namespace Screen {
class ScreenController;
struct ModalBox;
}

namespace OM {

// The screen names both ways: an unknown name is 0 (home), an unknown
// number undefined. Exact, case-sensitive.
int screenFromName(const std::string& name);
uie::Value screenName(int screen);
// The settings panel of a name ("general" 1 ... "updates" 10), 0 otherwise.
int settingsPanelFromValue(const uie::Value& value);
// The script form of a box; keys in order, optional parts only when present.
uie::Value modalBoxToValue(const ::Screen::ModalBox& box);

class Screen : public ControllerAdaptor<Screen, ::Screen::ScreenController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState();
  uie::Value getProfile();
  void modalBoxResponse(std::string answer);
  void showModalBox(std::string title, std::string message);
  void showMainWindow();
  void goToScreen(std::string name);
  void backToCall();
  void showSettings(uie::Value panel, std::string origin);
  void closeSettings();
  void showStatisticsWindow(bool show);
  void notAvailable(std::string ignored);
  void notifyMainWindowClosed();
  void notifyReportIssueWindowClosed();
  void notifyIncomingCallWindowClosed();
  void notifyDialpadWindowClosed();
  void closeDialpadWindow();
  void setFrontendModalState(bool shown);
  void setWindowOnMonitor(int32_t monitor);
  bool closeMainWindowRequest();
  void notifyMainWindowActivate(int32_t reason);
  void testShowModal(int32_t type);
  void setCounterIcon(int32_t count);
  void switchToProxyWindow();
  std::string getCurrentBanner();
  void closeUpdateBanner();

  uie::Value home();
  uie::Value postMeetingPopup();
  uie::Value updateProgress();

  const uie::Passport* asset_get_passport() const override;

 protected:
  // Releases the popup object, then the home object, then the controller.
  ~Screen() override;

 private:
  uie::AssetHolder<Home> home_;
  uie::AssetHolder<PostMeetingPopup> postMeetingPopup_;
};

}  // namespace OM
