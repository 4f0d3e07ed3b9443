/*
 * Publishes the settings controller to scripts: its state is copied into a map, and a tab is named
 * by text that becomes a panel number. The ten panel objects are made together with this object,
 * share its controller and are kept under those numbers. With no controller there are no panels,
 * so getState and panel answer undefined and show does nothing.
 */
#include "om/settings/Settings.h"

#include "settings/SettingsController.h"
#include "ui/engine/Binding.h"

namespace OM {

Settings::Settings(std::shared_ptr<::Settings::SettingsController> c) : ControllerAdaptor(std::move(c)) {
  if (!controller) return;
  // The keys have to equal what panelNumber gives for each tab's name, since panel() finds an
  // object by that number alone.
  panels_[1].reset(new GeneralPanel(controller));
  panels_[2].reset(new ProfilePanel(controller));
  panels_[3].reset(new AudioPanel(controller));
  panels_[4].reset(new PhonePanel(controller));
  panels_[5].reset(new VideoPanel(controller));
  panels_[6].reset(new MeetingSettingsPanel(controller));
  panels_[7].reset(new SecurityPanel(controller));
  panels_[8].reset(new AdvancedPanel(controller));
  panels_[9].reset(new MessagesPanel(controller));
  panels_[10].reset(new UpdatesPanel(controller));
}

Settings::~Settings() {
  // Updates back to General.
  for (auto it = panels_.rbegin(); it != panels_.rend(); ++it) it->second.reset(nullptr);
}

uie::Value Settings::stateToValue(const ::Settings::SettingsController& c) {
  const auto& s = c.state;
  uie::Value state = uie::Value::map();
  state.set("disabled", uie::Value(s.disabled));
  // A null name means that the number has no panel name; the page then reads undefined instead of
  // text.
  const char* name = ::Settings::panelName(s.panel);
  state.set("panel", name ? uie::Value(std::string(name)) : uie::Value());
  state.set("pinVisible", uie::Value(s.pinVisible));
  state.set("subscriptionUpdating", uie::Value(s.subscriptionUpdating));
  state.set("logoutDisabled", uie::Value(s.logoutDisabled));
  uie::Value security = uie::Value::map();
  // Both security entries are optional: an unset one leaves its key out of the map, which a page
  // can tell from an empty password or an empty list.
  if (s.security.resource_password) security.set("resource_password", uie::Value(*s.security.resource_password));
  if (s.security.resource_password_scope) {
    uie::Value scope = uie::Value::array();
    for (const std::string& resource : *s.security.resource_password_scope) scope.append(uie::Value(resource));
    security.set("resource_password_scope", std::move(scope));
  }
  security.set("passwordUpdating", uie::Value(s.security.passwordUpdating));
  state.set("security", std::move(security));
  state.set("hasUpdate", uie::Value(s.hasUpdate));
  return state;
}

uie::Value Settings::getState() { return controller ? stateToValue(*controller) : uie::Value(); }

void Settings::show(std::string name) {
  if (controller) controller->showPanel(::Settings::panelNumber(name));
}

uie::Value Settings::panel(std::string name) {
  auto it = panels_.find(::Settings::panelNumber(name));
  if (it == panels_.end()) return uie::Value();
  return uie::Value::asset(it->second.get());
}

const uie::Passport* Settings::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Settings>("Settings")
                                     .method<&Settings::getState>("getState")
                                     .method<&Settings::show>("show")
                                     .method<&Settings::panel>("panel")
                                     .build();
  return &p;
}

}  // namespace OM
