// The screens as the script objects' question boxes see them: every modal
// box shown is kept ("title: message" and the box itself); nothing else is
// drawn. install() makes it the screen controller until uninstall().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"

namespace om_test {

class ModalBoxRecorder : public Screen::ScreenControl {
 public:
  void goToScreen(int) override {}
  void showMainWindow(bool) override {}
  void setSi2sState(bool) override {}
  void hideIncomingCall() override {}
  std::shared_ptr<void> postMeetingPopup() const override { return {}; }
  void setPostMeetingPopupController(std::shared_ptr<void>) override {}
  void showMeetingResult(const Meeting::MeetingResult&) override {}
  void showModalBox(const Screen::ModalBox& box) override {
    shown.push_back(box.title + ": " + box.message);
    boxes.push_back(box);
  }
  void cancelModal(bool) override {}
  bool isModalShown(Screen::ModalBoxType) const override { return false; }
  void showModal(const std::string&, const std::string&, Screen::ModalAnswer) override {}
  void showAudioOnlyUpgradeModal() override {}
  bool settingsShown() const override { return false; }
  void submitJoinForm(const Screen::JoinForm&, const Screen::OptionalJoinOption&) override {}
  void logoutFromHome() override {}

  static std::shared_ptr<ModalBoxRecorder>& current() {
    static std::shared_ptr<ModalBoxRecorder> screen;
    return screen;
  }
  static ModalBoxRecorder& install() {
    current() = std::make_shared<ModalBoxRecorder>();
    Screen::setScreenControlSource([]() -> std::shared_ptr<Screen::ScreenControl> { return current(); });
    return *current();
  }
  static void uninstall() {
    Screen::setScreenControlSource(nullptr);
    current().reset();
  }

  std::vector<std::string> shown;
  std::vector<Screen::ModalBox> boxes;
};

}  // namespace om_test
