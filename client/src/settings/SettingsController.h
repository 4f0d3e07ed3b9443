// The settings dialog's state that the preferences do not keep (the panel
// shown, the PIN's visibility, changes on their way to the service, the
// security code as last known, whether an update is offered), the dialog's
// writes that reach beyond one panel, and the reactions to the account, the
// update manager and the phone controller.
//
// Thread: UI thread only; the sources emit there. Always owned by a shared
// pointer: init binds weak references to it.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/WithStateChangedSignal.h"

namespace Controllers {
class IAccount;
}
namespace Update {
class UpdateManager;
}
namespace Phone {
class PhoneController;
}

namespace Settings {

// The panel's number for its script name (exact, case-sensitive); 0 for
// any other text.
int panelNumber(const std::string& name);
// The script name of a panel number; null for a number without one.
const char* panelName(int number);

class SettingsController : public std::enable_shared_from_this<SettingsController>,
                           public ::Controllers::WithStateChangedSignal {
 public:
  struct SecurityState {
    std::optional<std::string> resource_password;                   // absent: unknown
    std::optional<std::vector<std::string>> resource_password_scope;  // absent: unknown
    bool passwordUpdating = false;
  };
  struct State {
    bool disabled = false;
    int32_t panel = 0;
    bool pinVisible = false;
    bool subscriptionUpdating = false;
    bool logoutDisabled = false;
    SecurityState security;
    bool hasUpdate = false;
  };

  // The neighbours, taken anew at each use; the application fills them from
  // its registry (empty: none).
  struct Neighbours {
    std::function<std::shared_ptr<::Controllers::IAccount>()> account;
    std::function<Update::UpdateManager*()> updates;
    std::function<Phone::PhoneController*()> phone;
    // A meeting runs: the meeting controller's state is 2 and it has a
    // conference.
    std::function<bool()> inMeeting;
    std::function<void(const std::string& name, const std::string& value)> setConferenceAttribute;
    // The local attendee of the running meeting takes a new name or e-mail.
    std::function<void(const std::string& name, const std::string& email)> localAttendeeChanged;
    // A desktop notification with an empty title.
    std::function<void(const std::string& text)> notify;
    // The proxy for the configuration server under the stored settings
    // ("host:port" or empty), then handed to the application.
    std::function<void()> proxyChanged;
    std::function<void(const std::string& method)> captureMethodChanged;
  };

  SettingsController();

  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }
  // Connects to the account, the update manager and the phone controller.
  void init();

  // 0 picks "updates" when an update is offered, otherwise "general"; any
  // other number is taken as it is.
  void showPanel(int panel);
  void selectPanel(int panel) { showPanel(panel); }
  int panel() const { return state.panel; }

  void setName(const std::string& name);
  void setEmail(const std::string& email);
  bool isNameValid(const std::string& name);
  void setProxy(int type, const std::string& host, int port);
  void setCaptureMethod(const std::string& method);
  // Adds a resource to a known protected list that lacks it.
  bool protectResource(const std::string& name);
  // Sends the meeting-room attribute to the service, and in a running
  // meeting sets the conference attributes it drives.
  void updateAudioAttribute(const std::string& name, const std::string& value);
  void notifyPanelChanged();

  State state;
  const std::string panelEventName = "settings-panel-change";

 private:
  // Whether the update manager's remote configuration offers an update.
  bool updateOffered() const;
  void onSecurityCodeAnswer(int error);
  void connectAccount(::Controllers::IAccount& account);
  void connectUpdates(Update::UpdateManager& updates);
  void connectPhone(Phone::PhoneController& phone);

  Neighbours neighbours_;
  std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace Settings
