#include "screen/ScreenController.h"

#include "application/App.h"
#include "common/Logger.h"
#include "phone/PhoneScreenController.h"
#include "screen/HomeScreenController.h"
#include "ui/UIHost.h"

namespace Screen {

void ScreenController::init() {
  LOG_DBG("[screen] ScreenController::init");
  (void)shared_from_this();
  home_ = std::make_shared<HomeScreenController>();
  phoneScreen_ = std::make_shared<Phone::PhoneScreenController>();
}

void ScreenController::start(const std::shared_ptr<::Controllers::UIHost>& uiHost) {
  (void)uiHost;
  LOG_DBG("[screen] ScreenController::start");
}

void ScreenController::stop() {
  LOG_DBG("[screen] ScreenController::stop");
}

bool ScreenController::isBusy(int mode) const {
  (void)mode;
  return busy_;
}

void ScreenController::showMainWindow(bool show) {
  const bool changed = mainWindowShown_ != show;
  mainWindowShown_ = show;
  if (show)
    if (auto host = Application::App::getUIHost()) host->openMainWindow();
  if (changed) stateChanged();
}

bool ScreenController::mainWindowShown() const {
  return mainWindowShown_;
}

void ScreenController::setBusy(bool busy) {
  busy_ = busy;
}

std::shared_ptr<HomeScreenController> ScreenController::homeScreen() const {
  return home_;
}

void ScreenController::showModalBox(const std::string& text, const std::string& title) {
  LOG_INF("[screen] modal box: %s", title.c_str());
  boxes.push_back({text, title, nullptr});
}

void ScreenController::showModal(const std::string& text, const std::string& title,
                                 std::function<void(const std::string& answer)> onAnswer) {
  LOG_INF("[screen] modal: %s", title.c_str());
  boxes.push_back({text, title, std::move(onAnswer)});
}

void ScreenController::showSettings(int panel) {
  LOG_INF("[screen] showSettings %d", panel);
  settingsPanel = panel;
}

void ScreenController::showFromTray() {
  LOG_INF("[screen] showFromTray");
  showMainWindow(true);
}

}  // namespace Screen
