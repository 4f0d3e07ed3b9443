// The settings panels with members of their own: General (name, e-mail,
// language, shortcuts), Profile (the meeting room and the sign-in), Video
// (the camera of the tab's preview), Meeting settings (the meeting room's
// behaviour), Security (the security code and what it protects) and
// Advanced (proxy and capture method).
//
// Threading: UI thread, like every script object.
#pragma once

#include <boost/signals2/connection.hpp>
#include <memory>
#include <string>

#include "account/AccountRecords.h"
#include "om/settings/SettingsPanel.h"
#include "ui/engine/Value.h"

namespace Video {
class VideoDevicesController;
}
namespace web {
struct Subscription;
}

namespace OM {

// The account's current subscription; empty without an account or one.
std::shared_ptr<web::Subscription> currentSubscription();

class GeneralPanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;

  bool isValid(uie::Value value) override;
  void save(uie::Value value) override;
  void clearErrors() override;
  void switchLanguage();
  void selectLanguage(std::string locale);
  void setShortcutsEnabled(bool enabled);
  std::string getShortcutKeyLabel(int32_t command);
  uie::Value assignShortcutKey(int32_t command, int32_t key, int32_t modifiers, bool force);
  void setConfigurationProgress(bool inProgress);

  std::string name();
  std::string email();
  uie::Value errors();
  uie::Value languages();
  std::string language();
  bool isNewLanguage() { return !pendingLanguage.empty(); }
  bool shortcutsEnabled();

  const uie::Passport* asset_get_passport() const override;

  bool nameError = false;
  bool emailError = false;
  std::string pendingLanguage;

 protected:
  ~GeneralPanel() override = default;

 private:
  // The name and address a join uses: the user's own, else, signed in,
  // the account's.
  static ::Controllers::CallingIdentity joinIdentity();
};

class ProfilePanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;

  void showPin();
  void hidePin();
  void togglePin();
  void login(uie::Value form);
  void logout();
  void showSupportBadge(bool show);
  void forgotPassword();
  void updateAudioAttribute(std::string name, std::string value);

  uie::Value meeting();
  bool pinVisible();
  bool supportBadgeVisible();
  bool hasPWYC();
  std::string wallURL();
  std::string pwycURL();
  std::string internationalNumbersURL();
  std::string invite();
  std::string inviteShowInternationalNumbers();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ProfilePanel() override = default;
};

class VideoPanel : public SettingsPanel {
 public:
  explicit VideoPanel(std::shared_ptr<::Settings::SettingsController> controller);

  void panelShown(bool shown);
  void selectDevice(std::string device);
  void refreshCapture();
  uie::Value errors();
  void onCaptureStartFailed(int32_t reason);

  const uie::Passport* asset_get_passport() const override;

  std::shared_ptr<Video::VideoDevicesController> devicesController;
  boost::signals2::scoped_connection startFailedConnection;
  bool shown = false;
  bool captureHeld = false;
  bool captureUnknown = false;
  bool captureAlreadyUsed = false;

 protected:
  ~VideoPanel() override;

 private:
  void releaseCapture();
};

class MeetingSettingsPanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;

  void updateAudioAttribute(std::string name, std::string value);
  void updateChatPolicyAttribute(bool isPublic, bool host, bool isPrivate);
  // The subscription's meeting-room attribute as text, "" without one.
  static std::string getAttribute(const std::string& name);
  bool hasTeammates();
  bool abilityToChange();
  // The property of the I-th of the fourteen attributes.
  template <int I>
  std::string attributeAt();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~MeetingSettingsPanel() override = default;
};

class SecurityPanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;

  void save(uie::Value value) override;
  void updateResourcePassword(std::string code);
  void setCodeEditingMode(bool editing);
  bool protectResource(std::string name);
  bool unprotectResource(std::string name);

  std::string wallURL();
  bool codeEditingProperty() { return codeEditing; }
  std::string resourcePassword();
  uie::Value resourcePasswordScope();
  uie::Value errors();

  const uie::Passport* asset_get_passport() const override;

  bool codeEditing = false;
  bool passwordError = false;

 protected:
  ~SecurityPanel() override = default;
};

class AdvancedPanel : public SettingsPanel {
 public:
  explicit AdvancedPanel(std::shared_ptr<::Settings::SettingsController> controller);

  bool isValid(uie::Value value) override;
  void save(uie::Value value) override;
  void clearErrors() override;
  void setProxyType(int32_t type);
  void setCaptureMethod(std::string method);

  int32_t proxyTypeProperty() { return proxyType; }
  std::string proxyHost();
  int32_t proxyPort();
  std::string captureMethodProperty() { return captureMethod; }
  uie::Value errors();

  const uie::Passport* asset_get_passport() const override;

  bool hostError = false;
  bool portError = false;
  int32_t proxyType = 0;
  std::string captureMethod;

 protected:
  ~AdvancedPanel() override = default;
};

}  // namespace OM
