// The script object "Home" over the home-screen controller, handed out by the
// screen object's property "home". It keeps no state: every read converts a
// snapshot of the controller's state, every method forwards at once; the
// pages read again on "home-screen-change". Without a controller it answers
// the neutral values (undefined, false, empty) and does nothing.
//
// Threading: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "om/ControllerAdaptor.h"
#include "screen/JoinForm.h"
#include "ui/engine/Value.h"

namespace Screen {
class HomeScreenController;
}

namespace OM {

// The tables of the home screen's words, both ways. A number outside a table
// gives undefined; a word outside it gives the fallback (home, pmi, none, 0).
// Words are compared exactly, case-sensitively.
uie::Value homePageName(int page);
int homePageFromName(const std::string& name);
uie::Value meetingOptionName(int option);
int meetingOptionFromName(const std::string& name);
uie::Value lowArpuStateName(int state);
int lowArpuStateFromName(const std::string& name);
// Single-sign-on providers: 1 "google", 2 "facebook", 3 "apple", 4
// "qrv_ad", 5 "unc"; 0 and others undefined.
uie::Value ssoProviderText(int32_t provider);
int32_t ssoProviderFromText(const std::string& text);
// A script value of "sso_brand": a word of the table, or an integer taken as
// the provider number.
int32_t ssoProviderType(const uie::Value& value);

// {"valid": flag, "fields": {key: message}}, a later key replacing an
// earlier one.
uie::Value formErrorsToValue(const ::Screen::FormErrors& errors);
// The pages' forms. Missing keys read as undefined: empty texts, false, 0.
// The login form's address is trimmed; the join form is left as typed (the
// controller validates a trimmed copy and keeps what was typed).
::Screen::LoginForm loginFormFromValue(const uie::Value& value);
::Screen::JoinForm joinFormFromValue(const uie::Value& value);
Utils::ScheduleForm scheduleFormFromValue(const uie::Value& value);

class Home : public ControllerAdaptor<Home, ::Screen::HomeScreenController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  // Properties.
  uie::Value joinCredentials();
  uie::Value invitation();
  uie::Value meetingAccess();
  uie::Value currentAdhoc();
  bool enabledAdhoc();
  std::string cobrandStyle();

  // Methods.
  uie::Value getState();
  void clearJoinHistory();
  void loginWithCredentials(uie::Value form);
  void joinWithCredentials(uie::Value form);
  void hostMeeting();
  void logout();
  void joinMeeting();
  void login();
  void signup(uie::Value form);
  void showSignupPopup(std::string origin);
  void home();
  void forgotPassword();
  void SSOCancel();
  void SSOOpenInDefaultBrowser();
  uie::Value SSOBrandByEmail(std::string email);
  void schedule(uie::Value contacts);
  void sendInvitation(uie::Value form);
  void copyInvitation(std::string from);
  void getAdhocList();
  void setMeetingOption(std::string option);
  void openWebLimitedUpgrade();
  void openTermsAndConditions();
  void cart();
  void upgradeAccount();
  bool checkEmail(std::string email);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Home() override = default;
};

}  // namespace OM
