/*
 * Gives the pages a script view of the screen controller: state structs become maps, number codes
 * become words, and actions are forwarded. The tables and free functions at the top do the
 * translating, and the Screen methods combine them with a check for the controller. Codes with no
 * word become undefined or an empty string, and unknown panel names become 0, so odd input does
 * not stop a call. The home and popup objects are made on first read and then held until this
 * object is destroyed.
 */
#include "om/screen/Screen.h"

#include <iterator>

#include "screen/HomeScreenController.h"
#include "screen/ModalBox.h"
#include "screen/ScreenController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// The position is the panel number less one, so the order is part of the contract with the
// controller. A name inserted in the middle would shift the numbers of those after it.
const char* const kPanels[] = {"general", "profile", "audio", "phone", "video",
                               "meeting_settings", "security", "advanced", "messages", "updates"};

// Indexed by the controller's banner code. The empty first entry keeps code 0 in the table, so
// "incoming_call" is 1.
const char* const kBanners[] = {"", "incoming_call", "active_call", "update_available"};

// Indexed by lowARPUState, so the order must follow the controller's codes.
const char* const kLowArpuStates[] = {"none", "audio_only", "reactivation_needed", "expire_x_days"};

// The table's length is deduced from the argument, so the bounds check follows when a word is
// added. With the four words of kLowArpuStates, code 3 gives "expire_x_days", while 4 and -1 give
// undefined.
template <size_t N>
uie::Value word(const char* const (&table)[N], int code) {
  if (code < 0 || code >= static_cast<int>(N)) return uie::Value();
  return uie::Value(table[code]);
}

// The name lookups answer with a pointer that may be null; testing it here keeps a null from being
// made into a string value.
uie::Value nameOrUndefined(const char* name) { return name ? uie::Value(name) : uie::Value(); }

}  // namespace

int screenFromName(const std::string& name) { return ::Screen::screenTypeFromName(name); }

uie::Value screenName(int screen) { return nameOrUndefined(::Screen::screenTypeName(screen)); }

int settingsPanelFromValue(const uie::Value& value) {
  // Anything but a string, such as a number or an omitted panel, is 0 without an attempt to
  // convert it.
  if (!value.isString()) return 0;
  const std::string name = value.toUtf8();
  // The match is exact and case-sensitive. "video" stands at index 4 and gives 5; "Video" matches
  // nothing and gives 0.
  for (size_t i = 0; i < std::size(kPanels); ++i)
    if (name == kPanels[i]) return static_cast<int>(i) + 1;
  return 0;
}

// The keys up to "object_id" are set for every box, though a type without a name has the value
// undefined. The parts after them appear only when the box carries them, so a page can test for
// the key. Nested values are filled first and moved into their parent last, as a moved-from value
// must not be used again.
uie::Value modalBoxToValue(const ::Screen::ModalBox& box) {
  uie::Value m = uie::Value::map();
  m.set("type", nameOrUndefined(::Screen::modalBoxTypeName(static_cast<int>(box.type))));
  m.set("commonBoxType", nameOrUndefined(::Screen::commonBoxTypeName(static_cast<int>(box.commonBoxType))));
  m.set("title", uie::Value(box.title));
  m.set("message", uie::Value(box.message));
  m.set("object_id", uie::Value(static_cast<int32_t>(box.objectId)));
  // An empty default answer counts as none, and the key is left out.
  if (!box.defaultAnswer.empty()) m.set("defaultAnswer", uie::Value(box.defaultAnswer));
  if (box.alert) {
    uie::Value alert = uie::Value::map();
    alert.set("caption", uie::Value(box.alert->caption));
    alert.set("text", uie::Value(box.alert->text));
    uie::Value buttons = uie::Value::array();
    // The buttons keep the order they have in the box. An alert without buttons still gets an
    // empty array, so a page can loop over it without a test.
    for (const auto& b : box.alert->buttons) {
      uie::Value button = uie::Value::map();
      button.set("action", uie::Value(b.action));
      button.set("text", uie::Value(b.text));
      button.set("is_default", uie::Value(b.isDefault));
      buttons.append(std::move(button));
    }
    alert.set("buttons", std::move(buttons));
    m.set("alert", std::move(alert));
  }
  if (box.aboutData) {
    uie::Value about = uie::Value::map();
    about.set("appName", uie::Value(box.aboutData->appName));
    about.set("appVersion", uie::Value(box.aboutData->appVersion));
    about.set("url", uie::Value(box.aboutData->url));
    m.set("aboutData", std::move(about));
  }
  if (box.lowARPUInfo) {
    uie::Value info = uie::Value::map();
    info.set("days", uie::Value(static_cast<int32_t>(box.lowARPUInfo->days)));
    // The key is set even when the code is outside the table; its value is then undefined.
    info.set("lowARPUState", word(kLowArpuStates, box.lowARPUInfo->lowARPUState));
    m.set("lowARPUInfo", std::move(info));
  }
  if (box.signupData) {
    uie::Value signup = uie::Value::map();
    signup.set("email", uie::Value(box.signupData->email));
    const int mode = box.signupData->mode;
    // 0 is "signup" and 1 is "login"; any other mode leaves the key with the value undefined.
    signup.set("mode", mode == 0 ? uie::Value("signup") : mode == 1 ? uie::Value("login") : uie::Value());
    m.set("signupData", std::move(signup));
  }
  return m;
}

// The resets run in the destructor's body, before the base class is destroyed, so both child
// objects are let go while this object still has its controller. Writing them out also keeps the
// order independent of how the members are declared.
Screen::~Screen() {
  postMeetingPopup_.reset(nullptr);
  home_.reset(nullptr);
}

// Builds a new map on each call, so a page that keeps an old one does not see later changes. The
// flags are set every time, while "modalBox", "securityCode" and "contactUnavailable" are present
// only while the controller's state has them.
uie::Value Screen::getState() {
  if (!controller) return uie::Value();
  const ::Screen::ScreenController::State& s = controller->state();
  uie::Value m = uie::Value::map();
  // A screen number without a name leaves this key undefined, which is not the same as getState()
  // itself giving undefined for want of a controller.
  m.set("currentScreen", screenName(s.screen));
  m.set("loggedIn", uie::Value(s.loggedIn));
  m.set("mainWindowShown", uie::Value(s.mainWindowShown));
  m.set("si2sWindowShown", uie::Value(s.si2sWindowShown));
  m.set("reportIssueWindowShown", uie::Value(s.reportIssueWindowShown));
  m.set("frontendModalShown", uie::Value(s.frontendModalShown));
  m.set("dialpadWindowShown", uie::Value(s.dialpadWindowShown));
  m.set("proxyWindowShown", uie::Value(s.proxyWindowShown));
  m.set("settingsShown", uie::Value(s.settingsShown));
  m.set("sidebarShown", uie::Value(s.sidebarShown));
  m.set("incomingCallShown", uie::Value(s.incomingCallShown));
  m.set("phoneIncomingCall", uie::Value(s.phoneIncomingCall));
  m.set("chatIncomingCall", uie::Value(s.chatIncomingCall));
  if (s.modalBox) m.set("modalBox", modalBoxToValue(*s.modalBox));
  if (s.securityCode) {
    uie::Value code = uie::Value::map();
    code.set("progress", uie::Value(s.securityCode->progress));
    code.set("error", uie::Value(s.securityCode->error));
    m.set("securityCode", std::move(code));
  }
  if (s.contactUnavailable) {
    uie::Value contact = uie::Value::map();
    contact.set("contactName", uie::Value(s.contactUnavailable->contactName));
    m.set("contactUnavailable", std::move(contact));
  }
  return m;
}

uie::Value Screen::getProfile() {
  // Unlike getState(), this answers a full map even without a controller: empty texts and the
  // default avatar, so a page can draw a profile without checking for undefined.
  const ::Screen::ScreenController::Profile p =
      controller ? controller->profile() : ::Screen::ScreenController::Profile{{}, {}, {}, {}, "avatar:default"};
  uie::Value m = uie::Value::map();
  m.set("first_name", uie::Value(p.firstName));
  m.set("last_name", uie::Value(p.lastName));
  m.set("email", uie::Value(p.email));
  m.set("id", uie::Value(p.id));
  m.set("avatarPath", uie::Value(p.avatarPath));
  m.set("heartBadge", uie::Value(p.heartBadge));
  return m;
}

void Screen::modalBoxResponse(std::string answer) {
  if (controller) controller->modalBoxResponse(answer, true);
}

void Screen::showModalBox(std::string title, std::string message) {
  // The box takes the message before the title, the reverse of the script's order. Both are
  // strings, so the compiler would not notice if they were swapped.
  if (controller) controller->showModalBox(::Screen::ModalBox(message, title, ::Screen::CommonBoxType::ok, 0, nullptr));
}

void Screen::showMainWindow() {
  if (controller) controller->showMainWindow(true);
}

// The name is translated before the call, and an unknown one is not refused: it becomes 0, which
// is the home screen.
void Screen::goToScreen(std::string name) {
  if (controller) controller->goToScreen(screenFromName(name));
}

void Screen::backToCall() {
  if (controller) controller->backToCall();
}

// The dialog is asked for first and the origin is recorded after it. A panel that is missing or
// unknown is passed on as 0, and the access is tracked all the same.
void Screen::showSettings(uie::Value panel, std::string origin) {
  if (!controller) return;
  controller->showSettings(settingsPanelFromValue(panel));
  controller->trackSettingsAccess(origin);
}

void Screen::closeSettings() {
  if (controller) controller->closeSettings();
}

void Screen::showStatisticsWindow(bool show) {
  if (controller) controller->showStatisticsWindow(show);
}

// The argument is part of the script's signature but has no effect; the cast to void keeps the
// compiler from warning about it.
void Screen::notAvailable(std::string ignored) {
  (void)ignored;
  if (controller) controller->showNotAvailable();
}

void Screen::notifyMainWindowClosed() {
  if (controller) controller->notifyMainWindowClosed();
}

void Screen::notifyReportIssueWindowClosed() {
  if (controller) controller->notifyReportIssueWindowClosed();
}

void Screen::notifyIncomingCallWindowClosed() {
  if (controller) controller->notifyIncomingCallWindowClosed();
}

void Screen::notifyDialpadWindowClosed() {
  if (controller) controller->notifyDialpadWindowClosed();
}

void Screen::closeDialpadWindow() {
  if (controller) controller->closeDialpadWindow();
}

void Screen::setFrontendModalState(bool shown) {
  if (controller) controller->setFrontendModalState(shown);
}

void Screen::setWindowOnMonitor(int32_t monitor) {
  if (controller) controller->setWindowOnMonitor(monitor);
}

bool Screen::closeMainWindowRequest() {
  // Without a controller nothing holds the window open.
  return controller ? controller->closeMainWindowRequest() : true;
}

void Screen::notifyMainWindowActivate(int32_t reason) {
  if (controller) controller->notifyMainWindowActivate(reason);
}

void Screen::testShowModal(int32_t type) {
  if (controller) controller->showModalBox(::Screen::ModalBox(static_cast<::Screen::ModalBoxType>(type), 0));
}

void Screen::setCounterIcon(int32_t count) {
  if (controller) controller->setCounterIcon(count);
}

void Screen::switchToProxyWindow() {
  if (controller) controller->switchToProxyWindow();
}

// Codes 0 to 3 have an entry. Any other code, and a missing controller, give "" just as code 0
// does, so a page cannot tell these cases apart.
std::string Screen::getCurrentBanner() {
  if (!controller) return std::string();
  const int banner = controller->getCurrentBanner();
  return banner >= 0 && banner < static_cast<int>(std::size(kBanners)) ? kBanners[banner] : std::string();
}

void Screen::closeUpdateBanner() {
  if (controller) controller->closeUpdateBanner();
}

// The controller is asked for its home screen only on the first read, and the object keeps what it
// got then. Later reads answer the same object, so a page may compare or store it.
uie::Value Screen::home() {
  if (!home_) home_.reset(new Home(controller ? controller->homeScreen() : nullptr));
  return uie::Value::asset(home_.get());
}

// Needs nothing from this object's controller: the popup object looks up the session itself at
// each call, so it can be made before a meeting has ended.
uie::Value Screen::postMeetingPopup() {
  if (!postMeetingPopup_) postMeetingPopup_.reset(new PostMeetingPopup());
  return uie::Value::asset(postMeetingPopup_.get());
}

// The pair's halves go out under the names "first" and "second". Without a controller a page reads
// "updating" and 0, so both keys are there in either case.
uie::Value Screen::updateProgress() {
  const std::pair<std::string, int> p = controller ? controller->updateProgress()
                                                   : std::pair<std::string, int>{"updating", 0};
  uie::Value m = uie::Value::map();
  m.set("first", uie::Value(p.first));
  m.set("second", uie::Value(static_cast<int32_t>(p.second)));
  return m;
}

const uie::Passport* Screen::asset_get_passport() const {
  // A function-local static, built once and shared by all Screen objects. The last three entries
  // are properties, which a page reads without a call, while the others are methods. A new member
  // stays invisible to scripts until it is entered here.
  static const uie::Passport p =
      uie::PassportBuilder<Screen>("Screen")
          .method<&Screen::getState>("getState")
          .method<&Screen::getProfile>("getProfile")
          .method<&Screen::modalBoxResponse>("modalBoxResponse")
          .method<&Screen::showModalBox>("showModalBox")
          .method<&Screen::showMainWindow>("showMainWindow")
          .method<&Screen::goToScreen>("goToScreen")
          .method<&Screen::backToCall>("backToCall")
          .method<&Screen::showSettings>("showSettings")
          .method<&Screen::closeSettings>("closeSettings")
          .method<&Screen::showStatisticsWindow>("showStatisticsWindow")
          .method<&Screen::notAvailable>("notAvailable")
          .method<&Screen::notifyMainWindowClosed>("notifyMainWindowClosed")
          .method<&Screen::notifyReportIssueWindowClosed>("notifyReportIssueWindowClosed")
          .method<&Screen::notifyIncomingCallWindowClosed>("notifyIncomingCallWindowClosed")
          .method<&Screen::notifyDialpadWindowClosed>("notifyDialpadWindowClosed")
          .method<&Screen::closeDialpadWindow>("closeDialpadWindow")
          .method<&Screen::setFrontendModalState>("setFrontendModalState")
          .method<&Screen::setWindowOnMonitor>("setWindowOnMonitor")
          .method<&Screen::closeMainWindowRequest>("closeMainWindowRequest")
          .method<&Screen::notifyMainWindowActivate>("notifyMainWindowActivate")
          .method<&Screen::testShowModal>("testShowModal")
          .method<&Screen::setCounterIcon>("setCounterIcon")
          .method<&Screen::switchToProxyWindow>("switchToProxyWindow")
          .method<&Screen::getCurrentBanner>("getCurrentBanner")
          .method<&Screen::closeUpdateBanner>("closeUpdateBanner")
          .property<&Screen::home>("home")
          .property<&Screen::postMeetingPopup>("postMeetingPopup")
          .property<&Screen::updateProgress>("updateProgress")
          .build();
  return &p;
}

}  // namespace OM
