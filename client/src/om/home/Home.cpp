/*
 * Translates between the home screen's C++ state and the values that page scripts work with.
 * Outward, state, form errors and number codes become maps and words; inward, a form map is read
 * into a struct by one of the FromValue functions and goes on to the controller. The word tables
 * serve these conversions, and a word's position in its table is its code. Actions test for a
 * controller before they forward, while SSOBrandByEmail, checkEmail and cobrandStyle work without
 * one.
 */
#include "om/home/Home.h"

#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "om/scriptom/ScriptOM.h"
#include "screen/HomeScreenController.h"
#include "screen/Invitation.h"
#include "ui/engine/Binding.h"
#include "utils/TextUtils.h"

namespace OM {

namespace {

using ::Screen::HomeScreenController;

// The position is the code: 1 is "join_meeting" and 4 is "schedule". Inserting or reordering words
// changes what the controller's numbers mean to the pages, so a new word belongs at the end,
// matched by its number on the controller's side. The same holds for the tables below.
const char* const kPages[] = {"home", "join_meeting", "login", "sso_wait", "schedule"};
const char* const kMeetingOptions[] = {"pmi", "new_adhoc", "existing_adhoc"};
const char* const kLowArpuStates[] = {"none", "audio_only", "reactivation_needed", "expire_x_days"};
// Indexed by provider number; 0 has no word.
const char* const kSsoProviders[] = {nullptr, "google", "facebook", "apple", "qrv_ad", "unc"};
// Used outward only, by meetingAccess, which has its own fallback for a number outside the table.
const char* const kNumberTypes[] = {"toll", "unidial", "premium", "toll_free"};

// The table's length N is deduced from the array itself, so a table can grow without a second
// number to keep in step. With the five pages, code 4 gives "schedule" and code 5 gives undefined.
template <size_t N>
uie::Value word(const char* const (&table)[N], int code) {
  // The range is tested before the table is read. The null test is for entry 0 of the provider
  // table, which holds no text to build a value from.
  if (code < 0 || code >= static_cast<int>(N) || !table[code]) return uie::Value();
  return uie::Value(table[code]);
}

// The reverse of word: the position of the first equal entry is the code, so "apple" gives 3. A
// null entry is skipped before the comparison, because comparing a std::string with a null pointer
// is undefined behaviour.
template <size_t N>
int code(const char* const (&table)[N], const std::string& name, int fallback) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] && name == table[i]) return static_cast<int>(i);
  // The callers in this file pass 0, so an unknown word cannot be told from the table's first
  // entry: "Login" with a capital reads as 0, the home page.
  return fallback;
}

std::string text(const uie::Value& map, std::string_view key) { return uie::valueToUtf8String(map.getOr(key)); }

// An integer other than 0 counts as set, negative ones too; a value with no integer reading counts
// as not set.
bool flag(const uie::Value& map, std::string_view key) { return map.getOr(key).intReading().value_or(0) != 0; }

// White space at both ends, as the form models trim.
std::string trimmed(const std::string& s) {
  const char* const blanks = " \t\n\r\f\v";
  const size_t first = s.find_first_not_of(blanks);
  // Empty or all-blank text ends here. Going on would hand substr a start of npos, which throws
  // std::out_of_range.
  if (first == std::string::npos) return std::string();
  // Both positions are inclusive, hence the + 1. For a blank, "a b" and a line break, first is 1
  // and the last is 3, so three characters remain and the inner blank is kept.
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

uie::Value homePageName(int page) { return word(kPages, page); }
int homePageFromName(const std::string& name) { return code(kPages, name, 0); }
uie::Value meetingOptionName(int option) { return word(kMeetingOptions, option); }
int meetingOptionFromName(const std::string& name) { return code(kMeetingOptions, name, 0); }
uie::Value lowArpuStateName(int state) { return word(kLowArpuStates, state); }
int lowArpuStateFromName(const std::string& name) { return code(kLowArpuStates, name, 0); }
uie::Value ssoProviderText(int32_t provider) { return word(kSsoProviders, provider); }
int32_t ssoProviderFromText(const std::string& text) { return code(kSsoProviders, text, 0); }

// A string is looked up as a word and not parsed as a number: "2" gives 0, while the integer 2
// gives 2. An integer is not checked against the table, so 9 stays 9, and ssoProviderText would
// then answer undefined for it.
int32_t ssoProviderType(const uie::Value& value) {
  if (value.isString()) return ssoProviderFromText(value.toUtf8());
  return value.intReading().value_or(0);
}

uie::Value formErrorsToValue(const ::Screen::FormErrors& errors) {
  uie::Value fields = uie::Value::map();
  for (const auto& [key, message] : errors.fields) fields.set(key, uie::Value(message));
  uie::Value m = uie::Value::map();
  m.set("valid", uie::Value(errors.valid));
  m.set("fields", std::move(fields));
  return m;
}

::Screen::LoginForm loginFormFromValue(const uie::Value& v) {
  ::Screen::LoginForm form;
  form.login = trimmed(text(v, "login"));
  // Left untrimmed, unlike the login: white space can be part of a password, and cutting it would
  // change what was typed.
  form.password = text(v, "password");
  form.siteTag = text(v, "site_tag");
  form.persist = flag(v, "persist");
  form.ssoBrand = ssoProviderType(v.getOr("sso_brand"));
  return form;
}

::Screen::JoinForm joinFormFromValue(const uie::Value& v) {
  ::Screen::JoinForm form;
  form.name = text(v, "name");
  form.email = text(v, "email");
  form.meetingId = text(v, "meeting_id");
  form.persist = flag(v, "persist");
  const uie::Value history = v.getOr("history");
  // The page's list becomes one text joined by commas: the ids 12 and 34 give "12,34". An empty
  // array sets an empty text, whereas a value that is no array leaves the field as the form was
  // constructed.
  if (history.isArray()) {
    std::string joined;
    for (size_t i = 0; i < history.length(); ++i) {
      if (i) joined += ',';
      joined += uie::valueToUtf8String(history.at(i));
    }
    form.history = std::move(joined);
  }
  return form;
}

// Trimming cuts the ends only, so line breaks inside the notes survive. The time and the duration
// are taken as they come, without a range check, and a value with no integer reading becomes 0.
Utils::ScheduleForm scheduleFormFromValue(const uie::Value& v) {
  Utils::ScheduleForm form;
  form.dateTimeUtc = v.getOr("date_time_utc").intReading().value_or(0);
  form.duration = v.getOr("duration").intReading().value_or(0);
  form.emails = trimmed(text(v, "emails"));
  form.notes = trimmed(text(v, "notes"));
  form.subject = trimmed(text(v, "subject"));
  return form;
}

// Properties ----------------------------------------------------------------------

uie::Value Home::joinCredentials() {
  // Without a controller a default-constructed form is converted, so the page finds the name,
  // email, id and persist keys in either case.
  const HomeScreenController::SavedJoinForm f = controller ? controller->joinCredentials()
                                                           : HomeScreenController::SavedJoinForm{};
  uie::Value m = uie::Value::map();
  m.set("name", uie::Value(f.name));
  m.set("email", uie::Value(f.email));
  m.set("meeting_id", uie::Value(f.meetingId));
  m.set("persist", uie::Value(f.persist));
  // The key is left out when there is no history at all, while an empty history gives an empty
  // array. This direction hands out an array of ids, although joinFormFromValue stores the list as
  // joined text.
  if (f.history) {
    uie::Value list = uie::Value::array();
    for (const auto& id : *f.history) list.append(uie::Value(id));
    m.set("history", std::move(list));
  }
  return m;
}

uie::Value Home::invitation() {
  static const char* const kCopyStates[] = {"none", "copied", "copying", "copy_failed"};
  const auto* invitation = controller ? controller->invitation().get() : nullptr;
  const int state = invitation ? invitation->copyState() : 0;
  uie::Value m = uie::Value::map();
  // The bound 3 is the last index of kCopyStates and has to move with it. State 2 gives "copying";
  // a number outside 0 to 3 gives "none", as does a missing controller or invitation.
  m.set("copyState", uie::Value(state >= 0 && state <= 3 ? kCopyStates[state] : "none"));
  m.set("html", uie::Value(invitation ? invitation->html() : std::string()));
  m.set("text", uie::Value(invitation ? invitation->text() : std::string()));
  m.set("from", uie::Value(invitation ? invitation->from() : std::string()));
  return m;
}

uie::Value Home::meetingAccess() {
  const HomeScreenController::MeetingAccess a =
      controller ? controller->meetingAccess() : HomeScreenController::MeetingAccess{};
  uie::Value number = uie::Value::map();
  number.set("id", uie::Value(a.numberId));
  number.set("country_id", uie::Value(a.countryId));
  number.set("country_code", uie::Value(a.countryCode));
  number.set("country_name", uie::Value(a.countryName));
  number.set("dial_in_number", uie::Value(a.dialInNumber));
  number.set("in_country_format", uie::Value(a.inCountryFormat));
  number.set("international_format", uie::Value(a.internationalFormat));
  uie::Value m = uie::Value::map();
  // The pages get a word for the type in every case: word answers undefined for a number outside
  // the table, and "toll" then takes its place. Type 3 gives "toll_free", type 4 gives "toll".
  const uie::Value type = word(kNumberTypes, a.numberType);
  m.set("number_type", type.isUndefined() ? uie::Value("toll") : type);
  m.set("dial_in_number_obj", std::move(number));
  m.set("online_meeting_id", uie::Value(a.onlineMeetingId));
  // The same key exists on two levels with different sources: here it is numberText, inside
  // "dial_in_number_obj" it is dialInNumber.
  m.set("dial_in_number", uie::Value(a.numberText));
  m.set("access_code", uie::Value(a.accessCode));
  m.set("security_code", uie::Value(a.securityCode));
  return m;
}

uie::Value Home::currentAdhoc() {
  // No controller and no current entry look the same to the page: both end as undefined, not as a
  // map with empty fields.
  const auto current = controller ? controller->currentAdhoc() : std::nullopt;
  if (!current) return uie::Value();
  uie::Value m = uie::Value::map();
  m.set("created_date", uie::Value(current->created_date));
  m.set("expiration_date", uie::Value(current->expiration_date));
  m.set("meeting_url", uie::Value(current->meeting_url));
  m.set("subscription_id", uie::Value(current->subscription_id));
  return m;
}

bool Home::enabledAdhoc() { return controller && controller->enabledAdhoc(); }

// Does not go through the controller, so it answers even when there is none.
std::string Home::cobrandStyle() { return scriptCobrandStyle(); }

// Methods ---------------------------------------------------------------------------

uie::Value Home::getState() {
  if (!controller) return uie::Value();
  const HomeScreenController::State& s = controller->state();
  uie::Value m = uie::Value::map();
  m.set("currentScreen", homePageName(s.page));
  m.set("progress", uie::Value(s.progress));
  m.set("loggedIn", uie::Value(s.loggedIn));
  m.set("hostAfterLogin", uie::Value(s.hostAfterLogin));
  m.set("adhocAvailable", uie::Value(s.adhocAvailable));
  m.set("ssoEnabled", uie::Value(s.ssoEnabled));
  m.set("brandSSOEnabled", uie::Value(s.brandSSOEnabled));
  m.set("name", uie::Value(s.name));
  m.set("email", uie::Value(s.email));
  m.set("meetingId", uie::Value(s.meetingId));
  // The three error keys are present only while the state holds such an error. A page therefore
  // tests for the key first and reads "valid" and "fields" after that.
  if (s.loginError) m.set("loginError", formErrorsToValue(*s.loginError));
  if (s.enterConferenceError) m.set("enterConferenceError", formErrorsToValue(*s.enterConferenceError));
  if (s.sendInvitationError) m.set("sendInvitationError", formErrorsToValue(*s.sendInvitationError));
  m.set("meetingOption", meetingOptionName(s.meetingOption));
  // Also present only when set. Inside it, a state number outside the table leaves "lowARPUState"
  // undefined while "days" is still filled.
  if (s.lowARPUInfo) {
    uie::Value info = uie::Value::map();
    info.set("days", uie::Value(static_cast<int32_t>(s.lowARPUInfo->days)));
    info.set("lowARPUState", lowArpuStateName(s.lowARPUInfo->lowARPUState));
    m.set("lowARPUInfo", std::move(info));
  }
  return m;
}

void Home::clearJoinHistory() {
  if (controller) controller->clearJoinHistory();
}

void Home::loginWithCredentials(uie::Value form) {
  if (controller) controller->loginWithCredentials(loginFormFromValue(form));
}

void Home::joinWithCredentials(uie::Value form) {
  if (controller) controller->submitJoinForm(joinFormFromValue(form), std::nullopt);
}

void Home::hostMeeting() {
  if (controller) controller->hostMeeting();
}

void Home::logout() {
  if (controller) controller->logoutFromHome();
}

// Only has the join page shown; the joining itself starts when that page sends its form through
// joinWithCredentials.
void Home::joinMeeting() {
  if (controller) controller->showJoinPage();
}

// Carries no form; loginWithCredentials is the one that hands over what the user typed.
void Home::login() {
  if (controller) controller->login();
}

void Home::signup(uie::Value form) {
  if (controller) controller->signup(loginFormFromValue(form));
}

void Home::showSignupPopup(std::string origin) {
  if (controller) controller->showSignupPopup(origin);
}

void Home::home() {
  if (controller) controller->goHome();
}

void Home::forgotPassword() {
  if (controller) controller->forgotPassword();
}

void Home::SSOCancel() {
  if (controller) controller->cancelSso();
}

void Home::SSOOpenInDefaultBrowser() {
  if (controller) controller->openSsoInBrowser();
}

// Asks a static function of the controller class, so no controller object is needed. The provider
// number becomes its word, and 0 gives undefined.
uie::Value Home::SSOBrandByEmail(std::string email) {
  return ssoProviderText(HomeScreenController::ssoBrandByEmail(email));
}

void Home::schedule(uie::Value contacts) {
  std::vector<std::vector<std::string>> list;
  // isArray stands in the loop condition so that length is not asked of another kind of value.
  // Such an argument leaves the list empty, and the controller is still called with it.
  for (size_t i = 0; contacts.isArray() && i < contacts.length(); ++i) {
    const uie::Value& c = contacts.at(i);
    // The controller receives bare positions: id, name, email. A missing key gives an empty text
    // and so keeps its place; changing the order here would swap the fields without a compile
    // error.
    list.push_back({text(c, "id"), text(c, "name"), text(c, "email")});
  }
  if (controller) controller->schedule(list);
}

void Home::sendInvitation(uie::Value form) {
  if (controller) controller->sendInvitation(scheduleFormFromValue(form));
}

void Home::copyInvitation(std::string from) {
  if (controller) controller->copyInvitation(from);
}

void Home::getAdhocList() {
  if (controller) controller->loadAdhocList();
}

// An unknown word does not leave the option as it was: it reads as 0 and selects "pmi".
void Home::setMeetingOption(std::string option) {
  if (controller) controller->setMeetingOption(meetingOptionFromName(option));
}

void Home::openWebLimitedUpgrade() {
  if (controller) controller->openWebLimitedUpgrade(true);
}

void Home::openTermsAndConditions() {
  if (controller) controller->openTermsAndConditions();
}

void Home::cart() {
  if (controller) controller->openCart();
}

void Home::upgradeAccount() {
  if (controller) controller->upgradeAccount();
}

bool Home::checkEmail(std::string email) { return Utils::isValidEmail(email); }

const uie::Passport* Home::asset_get_passport() const {
  // The entries bound with property are the getters without arguments that pages read like fields;
  // those bound with method are called. Both lists must name a member here before a script can
  // reach it, so a new method needs its line as well as its declaration.
  static const uie::Passport p = uie::PassportBuilder<Home>("Home")
                                     .property<&Home::joinCredentials>("joinCredentials")
                                     .property<&Home::invitation>("invitation")
                                     .property<&Home::meetingAccess>("meetingAccess")
                                     .property<&Home::currentAdhoc>("currentAdhoc")
                                     .property<&Home::enabledAdhoc>("enabledAdhoc")
                                     .property<&Home::cobrandStyle>("cobrandStyle")
                                     .method<&Home::getState>("getState")
                                     .method<&Home::clearJoinHistory>("clearJoinHistory")
                                     .method<&Home::loginWithCredentials>("loginWithCredentials")
                                     .method<&Home::joinWithCredentials>("joinWithCredentials")
                                     .method<&Home::hostMeeting>("hostMeeting")
                                     .method<&Home::logout>("logout")
                                     .method<&Home::joinMeeting>("joinMeeting")
                                     .method<&Home::login>("login")
                                     .method<&Home::signup>("signup")
                                     .method<&Home::showSignupPopup>("showSignupPopup")
                                     .method<&Home::home>("home")
                                     .method<&Home::forgotPassword>("forgotPassword")
                                     .method<&Home::SSOCancel>("SSOCancel")
                                     .method<&Home::SSOOpenInDefaultBrowser>("SSOOpenInDefaultBrowser")
                                     .method<&Home::SSOBrandByEmail>("SSOBrandByEmail")
                                     .method<&Home::schedule>("schedule")
                                     .method<&Home::sendInvitation>("sendInvitation")
                                     .method<&Home::copyInvitation>("copyInvitation")
                                     .method<&Home::getAdhocList>("getAdhocList")
                                     .method<&Home::setMeetingOption>("setMeetingOption")
                                     .method<&Home::openWebLimitedUpgrade>("openWebLimitedUpgrade")
                                     .method<&Home::openTermsAndConditions>("openTermsAndConditions")
                                     .method<&Home::cart>("cart")
                                     .method<&Home::upgradeAccount>("upgradeAccount")
                                     .method<&Home::checkEmail>("checkEmail")
                                     .build();
  return &p;
}

}  // namespace OM
