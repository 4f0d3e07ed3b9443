// The softphone's view of its neighbours: filled once the controllers exist.
#include "application/wiring/Wiring.h"

#include "account/AccountController.h"
#include "account/AdhocController.h"
#include "account/SubscriptionQuery.h"
#include "registry/AppRegistry.h"
#include "audio/AudioDevicesController.h"
#include "audio/AudioPlayerLinux.h"
#include "contacts/ContactsController.h"
#include "meeting/MeetingController.h"
#include "meeting/TaskEnterConference.h"
#include "meeting/softphonecall/SoftPhoneCall.h"
#include "notifications/Notification.h"
#include "notifications/NotificationController.h"
#include "phone/Calls.h"
#include "phone/PhoneServices.h"
#include "platform/PlatformLinux.h"
#include "preferences/Preferences.h"
#include "screen/ScreenController.h"
#include "ui/UIHost.h"

namespace Application {

namespace {

// An empty string has two meanings here: there is no device controller, or the current device
// equals kSameAsSystem. Any other device name is passed on unchanged.
std::string playoutDevice() {
  auto devices = App::getAudioDevicesController();
  if (!devices) return {};
  const std::string current = devices->getState().currentPlayoutDevice;
  return current == Audio::AudioDevicesController::kSameAsSystem ? std::string() : current;
}

}  // namespace

// Fills the shared PhoneServices instance in place, so the callbacks become usable one by one as
// they are assigned. Apart from qrvBuild they hold no controller, but look it up on each call and
// fall back to null, false, an empty value or no action when it is absent.
void wirePhone() {
  Phone::PhoneServices& s = Phone::PhoneServices::instance();
  s.subscription = []() -> std::shared_ptr<web::Subscription> {
    auto account = App::getAccountController();
    return account ? account->subscription() : nullptr;
  };
  s.personalNumber = [] {
    Phone::PhoneServices::PersonalNumber record;
    auto account = App::getAccountController();
    // Without an account the caller gets the record as it was default-constructed, not an error.
    if (!account) return record;
    const Controllers::PersonalNumber& number = account->getPersonalNumber();
    record.number = number.number;
    record.guid = number.guid;
    record.updatedAt = number.updated_at;
    // Both flags are needed: enabled set while has_number is false gives false here, although the
    // number, guid and update time are still copied.
    record.enabled = number.enabled && number.has_number;
    return record;
  };
  s.accountTokens = [] {
    auto account = App::getAccountController();
    return account ? account->tokens() : Controllers::AccountIdentity{};
  };
  s.callerName = [](const std::shared_ptr<web::Subscription>& subscription) {
    auto account = App::getAccountController();
    return account ? account->getDisplayName(subscription) : std::string();
  };
  s.signedInPage = [](const std::string& path) {
    auto account = App::getAccountController();
    return account ? account->getWebLink(path) : std::string();
  };
  // The facts are worked out from the subscription handed in, not from the account's current one,
  // so the caller decides whose level and plan it reads.
  s.softphoneFacts = [](const std::shared_ptr<web::Subscription>& subscription) {
    Phone::PhoneServices::SoftphoneFacts facts;
    facts.level = Controllers::SubscriptionQuery::getSoftphoneLevel(subscription);
    facts.freePlus = Controllers::SubscriptionQuery::isFreePlus(subscription);
    facts.plan = Controllers::SubscriptionQuery::getSoftphonePlan(subscription);
    facts.payments = Controllers::SubscriptionQuery::hasPayments(subscription);
    return facts;
  };
  // With no account at the time of the call, the slot is discarded and an empty connection comes
  // back. Nothing connects it later, so a caller must subscribe once the account controller
  // exists; the same holds for onSignedInChanged and onContactsLoaded.
  s.onPersonalNumberChanged = [](std::function<void()> slot) {
    auto account = App::getAccountController();
    return account ? account->personalNumberChanged.connect(std::move(slot)) : boost::signals2::connection();
  };
  s.onSignedInChanged = [](std::function<void(bool)> slot) {
    auto account = App::getAccountController();
    return account ? account->loggedInChanged.connect(std::move(slot)) : boost::signals2::connection();
  };
  // Unlike the callbacks around it, this is a plain value, settled once when the wiring runs.
  s.qrvBuild = Controllers::kBuildBrand == "qrv";

  s.isInMeeting = [] {
    auto meeting = App::getMeetingController();
    return meeting && meeting->isInConferenceOrChatCall();
  };
  s.inOwnMeeting = [] {
    auto meeting = App::getMeetingController();
    auto account = App::getAccountController();
    // The conference counts only while the controller reports a conference or chat call; otherwise
    // it stays null, and so does the running subscription taken from it.
    auto conference = meeting && meeting->isInConferenceOrChatCall() ? meeting->conference() : nullptr;
    auto running = conference ? conference->subscription() : nullptr;
    auto own = account ? account->subscription() : nullptr;
    // Both the id and the access code must match, and an empty code of one's own never does: two
    // subscriptions with the same id and both codes empty still give false.
    return running && own && !own->access_code.empty() && running->id == own->id &&
           running->access_code == own->access_code;
  };
  s.meetingPending = [] {
    auto meeting = App::getMeetingController();
    return meeting && meeting->pendingMeeting() != nullptr;
  };
  s.startSoftPhoneCall = [](std::shared_ptr<Phone::Call> call) {
    auto meeting = App::getMeetingController();
    // False also covers a missing meeting controller. The call is moved on only when there is a
    // controller to take it.
    return meeting && meeting->startSoftPhoneCall(std::move(call));
  };
  // Zero means that there is no softphone call, or no meeting controller to ask.
  s.softPhoneCallId = []() -> uint64_t {
    auto meeting = App::getMeetingController();
    auto call = meeting ? meeting->softPhoneCall() : nullptr;
    return call ? call->callId() : 0;
  };
  s.stopSoftPhoneCall = [] {
    auto meeting = App::getMeetingController();
    if (auto call = meeting ? meeting->softPhoneCall() : nullptr) call->stop(Meeting::StopRequest{8, 17, ""});
  };
  s.hostOwnMeeting = [](const std::shared_ptr<web::Subscription>& subscription) {
    auto meeting = App::getMeetingController();
    return meeting && meeting->hostOwnMeeting(subscription);
  };
  s.joinPeerMeeting = [](const std::string& phone, const std::string& accessCode) {
    auto meeting = App::getMeetingController();
    return meeting && meeting->joinPeerMeeting(Meeting::PeerMeeting{phone, accessCode});
  };
  s.hasTokens = [] {
    auto account = App::getAccountController();
    if (!account) return false;
    return account->tokens().hasTokens();
  };
  // The job goes back under its general type, which hides the concrete task from the phone;
  // updateRequired below turns it back to read the result.
  s.makeUpdateCheck = [](std::function<void()> finished) -> std::shared_ptr<async::job> {
    auto check = std::make_shared<Meeting::TaskCheckUpdates>();
    // The callback is set before the task is handed to the task list, so it is already in place
    // when the first step runs.
    check->onFinished = std::move(finished);
    async::task_list::stepSoon(check);
    return check;
  };
  s.updateRequired = [](const std::shared_ptr<async::job>& job) {
    // This cast checks nothing at run time, so only a job made by makeUpdateCheck may be passed
    // in. A null job stays null and answers false.
    auto check = std::static_pointer_cast<Meeting::TaskCheckUpdates>(job);
    return check && check->mustUpdate;
  };

  s.goToScreen = [](int screen) {
    if (auto screens = App::getScreenController()) screens->goToScreen(screen);
  };
  s.showIncomingCall = [](bool inMainWindow, bool separateWindow) {
    if (auto screens = App::getScreenController()) screens->setPhoneIncomingCall(inMainWindow, separateWindow);
  };
  s.showMainWindow = [] {
    if (auto screens = App::getScreenController()) screens->showMainWindow(true);
  };
  // A message the user only acknowledges: one OK button.
  s.showMessageBox = [](const std::string& title, const std::string& text) {
    if (auto screens = App::getScreenController())
      screens->showModalBox(Screen::ModalBox(text, title, Screen::CommonBoxType::ok, 0, nullptr));
  };
  s.confirm = [](const std::string& question, std::function<void(const std::string&)> answer) {
    if (auto screens = App::getScreenController()) screens->showModalText(question, std::move(answer));
  };
  s.showUpdateModal = [](std::shared_ptr<void> task, const std::vector<std::string>& arguments) {
    if (auto screens = App::getScreenController()) screens->showUpdateApplicationModal(std::move(task), arguments);
  };

  s.onContactsLoaded = [](std::function<void()> slot) {
    auto contacts = App::getContactsController();
    if (!contacts) return boost::signals2::connection();
    return contacts->contactsLoaded.connect([slot = std::move(slot)](bool) { slot(); });
  };
  s.isBlockedNumber = [](const std::string& number) {
    auto contacts = App::getContactsController();
    // A number counts as blocked only when the list has an entry for it; without a contacts
    // controller no number does.
    return contacts && contacts->blocked().findByNumber(number) != nullptr;
  };

  s.playoutDevice = playoutDevice;
  s.applicationInFront = [] {
    auto host = App::getUIHost();
    return host && host->isApplicationInFront();
  };
  s.showNotice = [](const std::string& text) {
    if (auto notifications = App::getNotificationController()) {
      Notifications::Notification notification;
      notification.text = text;
      notifications->post(notification);
    }
  };
  // Three answers are possible: no value when there is no device controller, true when both lists
  // have entries, and false otherwise. Two playout devices and no recording device, for example,
  // give false.
  s.audioDevicesPresent = []() -> std::optional<bool> {
    auto devices = App::getAudioDevicesController();
    if (!devices) return std::nullopt;
    // This call must come before getState, because the lists tested below are a copy taken
    // afterwards and would miss whatever it changes.
    devices->onAudioDevicesChanged();
    const auto state = devices->getState();
    return !state.playoutDevicesList.empty() && !state.recordDevicesList.empty();
  };
  s.copyToClipboard = [](const std::string& text) { PlatformLinux::copyToClipboard(text); };
  s.openUrl = [](const std::string& url) { PlatformLinux::openUrl(url); };

  // This goes to the audio player class itself, not to PhoneServices, and asks for
  // defaultPlayoutDevice, where playoutDevice above reads the current one. An empty string means
  // there is no device controller.
  Player::AudioPlayerLinux::setDefaultDevice([] {
    auto devices = App::getAudioDevicesController();
    return devices ? devices->defaultPlayoutDevice() : std::string();
  });
}

}  // namespace Application
