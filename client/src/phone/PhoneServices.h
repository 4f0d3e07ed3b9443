// What the softphone controller reaches of its neighbours that lie above it
// (the account, the meeting, the screens, the contacts controller, the
// audio devices and the desktop). Those controllers link the phone library,
// so the phone cannot link theirs: the application fills these hooks once
// its controllers exist, and tests set their own. An empty hook answers as
// "nothing there" (no subscription, no meeting, not in front, ...).
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webapi/AccountIdentity.h"

namespace async {
class job;
}
namespace web {
struct Subscription;
}

namespace Phone {

class Call;

struct PhoneServices {
  // The account's personal number as its preferences section holds it, and
  // whether it may be used for the softphone.
  struct PersonalNumber {
    std::string number;
    std::string guid;
    std::string updatedAt;
    bool enabled = false;
  };
  // What the subscription says of the softphone.
  struct SoftphoneFacts {
    int level = 1;  // 1 no softphone, 3 "domestic" or "international", 2 another plan
    bool freePlus = false;
    std::string plan;
    bool payments = false;
  };
  using Connect = std::function<boost::signals2::connection(std::function<void()>)>;
  using ConnectBool = std::function<boost::signals2::connection(std::function<void(bool)>)>;

  // The account.
  std::function<std::shared_ptr<web::Subscription>()> subscription;
  std::function<PersonalNumber()> personalNumber;
  std::function<Controllers::AccountIdentity()> accountTokens;
  std::function<std::string(const std::shared_ptr<web::Subscription>&)> callerName;
  // The signed-in web page of a path (it carries the access token).
  std::function<std::string(const std::string& path)> signedInPage;
  std::function<SoftphoneFacts(const std::shared_ptr<web::Subscription>&)> softphoneFacts;
  Connect onPersonalNumberChanged;
  ConnectBool onSignedInChanged;
  bool qrvBuild = true;

  // The meeting: a conference or chat call runs (2 and above); a new meeting
  // waits for the running one to stop.
  std::function<bool()> isInMeeting;
  // The running conference is the account's own meeting (its subscription's).
  std::function<bool()> inOwnMeeting;
  std::function<bool()> meetingPending;
  // The meeting controller's state number (0 none, 1 starting, 2 and above
  // running); empty: the registry's.
  std::function<int()> meetingStateHook;
  int meetingState() const;
  // Runs the call as the current meeting (a running one is stopped first).
  std::function<bool(std::shared_ptr<Call>)> startSoftPhoneCall;
  // The library call id of the current softphone-call meeting; 0 without.
  std::function<uint64_t()> softPhoneCallId;
  // Ends the current softphone-call meeting of a call that is over.
  std::function<void()> stopSoftPhoneCall;
  // Hosts the own meeting with the subscription.
  std::function<bool(const std::shared_ptr<web::Subscription>&)> hostOwnMeeting;
  // Joins the meeting of a peer: its number and access code.
  std::function<bool(const std::string& phone, const std::string& accessCode)> joinPeerMeeting;
  // The update check run before a call, and whether it asks for an update.
  // The check made may call `finished` on the step that ends it, and step
  // itself meanwhile (someone waits on it); the caller adds it to the task
  // list, whose passes step it too.
  std::function<std::shared_ptr<async::job>(std::function<void()> finished)> makeUpdateCheck;
  std::function<bool(const std::shared_ptr<async::job>&)> updateRequired;

  // The screens.
  std::function<void(int screen)> goToScreen;
  // Opens the main window (notifying only when it was not shown).
  std::function<void()> showMainWindow;
  // A modal box with a title and a text (both already translated).
  std::function<void(const std::string& title, const std::string& text)> showMessageBox;
  // A question (already translated) in a modal box; answer gets the
  // button's answer text ("yes" for the confirming one).
  std::function<void(const std::string& question, std::function<void(const std::string&)> answer)> confirm;
  // Shows or hides the incoming call (the main window's display and the
  // separate window); nothing while a team-chat call holds the display.
  std::function<void(bool inMainWindow, bool separateWindow)> showIncomingCall;
  std::function<void(std::shared_ptr<void> task, const std::vector<std::string>& arguments)> showUpdateModal;

  // The contacts controller's load of the phone contacts and its end.
  Connect onContactsLoaded;
  // Whether the blocked contacts hold the number.
  std::function<bool(const std::string&)> isBlockedNumber;

  // Devices and desktop.
  std::function<std::string()> playoutDevice;
  // A window of the program is active and not minimised.
  std::function<bool()> applicationInFront;
  std::function<void(const std::string&)> copyToClipboard;
  std::function<void(const std::string&)> openUrl;
  // A desktop notification without title.
  std::function<void(const std::string&)> showNotice;
  // Refreshes the audio device lists: whether there is at least one playout
  // and one recording device; none without an audio devices controller.
  std::function<std::optional<bool>()> audioDevicesPresent;
  // The account holds its tokens (a user is signed in).
  std::function<bool()> hasTokens;

  static PhoneServices& instance();
};

}  // namespace Phone
