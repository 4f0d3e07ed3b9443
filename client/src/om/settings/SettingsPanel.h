// The base of the settings dialog's panel objects: each tab's script talks
// to native code through one panel, bound to the settings controller. Every
// panel answers "save", "isValid" and "clearErrors"; a panel with checks
// overrides them.
//
// Threading: UI thread, like every script object. The reference count is the
// engine's (atomic); the last release deletes the panel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Binding.h"
#include "ui/engine/Value.h"

namespace Settings {
class SettingsController;
}

namespace OM {

class SettingsPanel : public sciter::om::asset<SettingsPanel> {
 public:
  explicit SettingsPanel(std::shared_ptr<::Settings::SettingsController> controller);

  // The tab's form value: a map from field name to value.
  virtual bool isValid(uie::Value value);
  virtual void save(uie::Value value);
  virtual void clearErrors();

  const std::shared_ptr<::Settings::SettingsController> controller;

 protected:
  ~SettingsPanel() override;
  // A passport under the class's name that starts with the three common
  // methods; a panel adds its own members and builds it.
  template <class Panel>
  static uie::PassportBuilder<Panel> basePassport(const char* name) {
    return std::move(uie::PassportBuilder<Panel>(name)
                         .template method<&SettingsPanel::save>("save")
                         .template method<&SettingsPanel::isValid>("isValid")
                         .template method<&SettingsPanel::clearErrors>("clearErrors"));
  }
};

// The panels without members of their own: each is the base under its own
// class and passport name.
template <class Tag>
class BasicPanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;
  const uie::Passport* asset_get_passport() const override;

 protected:
  ~BasicPanel() override = default;
};

struct AudioTag { static constexpr const char* name = "AudioPanel"; };

using AudioPanel = BasicPanel<AudioTag>;

// The "phone" tab: the softphone account as the phone controller holds it,
// read at each call; every operation is the phone controller's (nothing
// happens without one).
class PhonePanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;

  void copyNumberToClipboard();
  void enableRinging(bool on);
  void upgradePhone();
  void loadCountryList();
  std::string phoneNumber();
  int32_t level();
  std::string rate();
  bool ringingEnabled();
  std::string settingURL();
  std::string userPolicyURL();
  std::string termsOfServiceURL();
  // {"domestic": [...], "international": [...]}, each entry {"country":
  // {"name", "code"}, "type"}; undefined until the list has been loaded.
  uie::Value countryList();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~PhonePanel() override = default;
};

// The "messages" tab: four chat preferences, changed together and saved at
// once.
class MessagesPanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;

  void updateMessagesAttribute(std::string notification, bool mute, bool avatars, bool previews);
  std::string chatNotification();
  bool inMeetingAudioNotification();
  bool userAvatarsShown();
  bool linkPreviewShown();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~MessagesPanel() override = default;
};

// The "updates" tab: the program's version, the offered version with its
// changelog, and the installers' progress, read from the update manager at
// each call (empty and false without one).
class UpdatesPanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;

  void checkUpdates();
  void update();
  std::string changelogContent();
  std::string previousChangelogContent();
  std::string appFullName() { return "Quorvane"; }
  std::string appVersion();
  std::string newAppVersion();
  std::string newAppChangelogContent();
  bool checkingUpdates();
  bool hasUpdate();
  bool installerLoading();
  bool installerLaunching();
  int32_t installerLoadingProgress();
  bool addonInstallerLoading();
  bool addonInstallerLaunching();
  int32_t addonInstallerLoadingProgress();

  // A download fraction (0 to 1) as a whole percentage, cut toward zero.
  static int32_t percent(double fraction);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~UpdatesPanel() override = default;
};

}  // namespace OM
