// The popups after a meeting: the popup service's reply and query, the
// chooser and the popups it shows, the recording link, the counters kept
// across meetings and the survey's answers.
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <locale>

#include "EndedConference.h"
#include "MeetingFixture.h"
#include "account/AccountController.h"
#include "application/ServiceSettings.h"
#include "meeting/IMeeting.h"
#include "meeting/postmeeting/JsonParse.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "meeting/postmeeting/PostMeetingPopups.h"
#include "meeting/postmeeting/TaskFeedback.h"
#include "meeting/postmeeting/TaskRequestPopup.h"
#include "preferences/Preferences.h"
#include "utils/TextUtils.h"
#include "webapi/webdata/Subscription.h"

namespace qrv_test {
namespace {

using Meeting::MeetingEndInfo;
using Meeting::PopupEntry;
using Screen::ModalBoxType;

// The result of parseJSON tells whether the body is JSON, not whether its entries are good.
// Reading the list stops at the first wrong member: that entry is dropped and the ones before it
// stay, so a bad title in the second of two entries leaves one, with uid "1". A positive whole
// number as uid becomes text (12345), null leaves it empty, and -1 and 1.5 are refused.
TEST(PopupReply, EntriesAreReadByTheTypeRulesAndStopAtTheFirstWrongMember) {
  const std::string example =
      R"({"ads":[{"uid":"42","categories":["post_meeting_popups"],"content":{"type":"image","title":"T",)"
      R"("image":{"desktop_horizontal":{"link":"L","media_file":{"url":"U","width":728,"height":90,)"
      R"("mime":"image/png"}}}}}]})";
  const struct Row {
    const char* name;
    std::string body;
    bool parsed;
    size_t entries;
    std::string uid;  // of the first entry
    std::string logged;  // an FLT line that must be there; empty: none
  } rows[] = {
      {"the example", example, true, 1, "42", ""},
      {"a numeric uid", R"({"ads":[{"uid":12345}]})", true, 1, "12345", ""},
      {"a negative uid", R"({"ads":[{"uid":-1}]})", true, 0, "", "JSON converting error: \"uid\" is not a string "},
      {"a null uid", R"({"ads":[{"uid":null}]})", true, 1, "", ""},
      {"a width as text", R"({"ads":[{"content":{"image":{"desktop_vertical":{"media_file":{"width":"728"}}}}}]})",
       true, 0, "", "JSON converting error: \"width\" is wrong type"},
      // Not next to the negative uid: the logger folds a line repeated at once.
      {"a fractional uid", R"({"ads":[{"uid":1.5}]})", true, 0, "", "JSON converting error: \"uid\" is not a string "},
      {"a bad title in the second entry", R"({"ads":[{"uid":"1"},{"uid":"2","content":{"title":7.5}}]})", true, 1,
       "1", "JSON converting error: \"title\" is not a string "},
      {"ads as an object", R"({"ads":{"uid":"1"}})", true, 0, "", ""},
      {"no ads", R"({"other":[]})", true, 0, "", ""},
      {"entries that are not objects", R"({"ads":[3,"x",{"uid":"9","content":[1]}]})", true, 3, "", ""},
      {"an empty body", "", false, 0, "", "JSON parse error: The document is empty. at position: 0"},
      {"cut short", R"({"ads": [)", false, 0, "", "JSON parse error: "},
  };
  for (const Row& r : rows) {
    // The capture belongs to one row, so a line logged by an earlier row cannot satisfy a later
    // one.
    ScopedCapture log;
    std::vector<PopupEntry> entries;
    EXPECT_EQ(Meeting::parseJSON(r.body, entries, ""), r.parsed) << r.name;
    ASSERT_EQ(entries.size(), r.entries) << r.name;
    if (!entries.empty()) {
      EXPECT_EQ(entries.front().uid, r.uid) << r.name;
    }
    if (!r.logged.empty()) {
      bool found = false;
      for (const auto& m : log->messages()) found = found || m.rfind(r.logged, 0) == 0;
      EXPECT_TRUE(found) << r.name << ": " << (log->messages().empty() ? "" : log->messages().back());
    }
  }
  std::vector<PopupEntry> entries;
  ASSERT_TRUE(Meeting::parseJSON(example, entries, ""));
  const auto& c = entries[0].content;
  EXPECT_EQ(entries[0].categories, std::vector<std::string>{"post_meeting_popups"});
  EXPECT_EQ(c.type, "image");
  EXPECT_EQ(c.title, "T");
  EXPECT_EQ(c.desktopHorizontal.link, "L");
  EXPECT_EQ(c.desktopHorizontal.mediaFile.url, "U");
  EXPECT_EQ(c.desktopHorizontal.mediaFile.width, 728);
  EXPECT_EQ(c.desktopHorizontal.mediaFile.height, 90);
  EXPECT_EQ(c.desktopHorizontal.mediaFile.mime, "image/png");
  EXPECT_TRUE(c.desktopVertical.mediaFile.url.empty());
  // A key names the member to read instead of the root.
  entries.clear();
  EXPECT_TRUE(Meeting::parseJSON(R"({"reply":)" + example + "}", entries, "reply"));
  EXPECT_EQ(entries.size(), 1u);
}

TEST(PopupQuery, ParametersComeInOrderAndValuesAreEncoded) {
  // The host has two countries, US from the subscription and de from the account, so the address
  // shows which one was taken: the subscription's, as long as the user is signed in and has one.
  Meeting::PopupQuery host;
  host.serviceUrl = "http://popups.test/p";
  host.locale = "en_US";
  host.sessionId = "5f0c-11";
  host.role = 1;
  host.signedIn = true;
  host.hasSubscription = true;
  host.subscriptionId = "s-9";
  host.subscriptionCountry = "US";
  host.accountCountry = "de";
  host.appUid = "uid-1";
  host.meetingSubscriptionId = "77";
  host.meaningful = true;
  Meeting::PopupQuery guest = host;
  // The guest keeps the host's subscription fields. That subscription_id is gone from the address
  // and the country is de thus comes from signedIn alone, not from empty fields.
  guest.signedIn = false;
  guest.role = 2;
  guest.meetingSubscriptionId.clear();
  guest.meaningful = false;
  Meeting::PopupQuery odd = guest;
  odd.accountCountry = "a&b #c";
  odd.appUid = "x=y";
  Meeting::PopupQuery roles = guest;
  const std::string head =
      "http://popups.test/p?client=desktop&os_platform=win&locale=en_US&service=qrv&categories=post_meeting_popups"
      "&session_id=5f0c-11";
  EXPECT_EQ(Meeting::popupQueryUrl(host), head + "&role=host&subscription_id=s-9&country=US&app_uid=uid-1"
                                                 "&meeting_subscription_id=77&meeting_type=meaningful");
  EXPECT_EQ(Meeting::popupQueryUrl(guest), head + "&role=participant&country=de&app_uid=uid-1");
  // In "a&b #c" the ampersand becomes %26, the space %20 and the hash %23, and in "x=y" the equals
  // sign becomes %3D. Left unencoded, the ampersand would start another parameter and the hash
  // would end the query.
  EXPECT_EQ(Meeting::popupQueryUrl(odd), head + "&role=participant&country=a%26b%20%23c&app_uid=x%3Dy");
  // Signed in without a subscription record: the account's country.
  Meeting::PopupQuery noRecord = host;
  noRecord.hasSubscription = false;
  EXPECT_NE(Meeting::popupQueryUrl(noRecord).find("&role=host&country=de&app_uid"), std::string::npos);
  const std::pair<int32_t, const char*> names[] = {{1, "host"}, {129, "cohost"}, {130, "panelist"},
                                                   {2, "participant"}, {0, "participant"}};
  for (const auto& [code, name] : names) EXPECT_STREQ(Meeting::popupRoleName(code), name) << code;
}

// Seen from 5 March, an offer shown on the 3rd is two days old and not due, while one shown on the
// 2nd is three days old and due. An empty or unreadable date is treated as if no offer had been
// made, so it is due. The charged rows are not due, with an old date or with none.
TEST(FeedbackDates, WrittenInTheCLocaleAndDueFromTheThirdDay) {
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 2;  // March
  noon.tm_mday = 5;
  noon.tm_hour = 12;
  // With -1, mktime works out itself whether daylight saving applies, and noon keeps the moment
  // well inside the day if it shifts by an hour.
  noon.tm_isdst = -1;
  const std::time_t now = std::mktime(&noon);
  // Under another global locale the month stays English.
  std::locale previous = std::locale::global(std::locale::classic());
  try {
    std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Meeting::feedbackDateText(now), "2026-Mar-05");
  std::time_t read = 0;
  EXPECT_TRUE(Meeting::readFeedbackDate("2026-Mar-05", read));
  // The global locale is shared by the whole process, so it is put back before other tests run.
  // The checks above are EXPECTs, which do not leave the test early when they fail.
  std::locale::global(previous);
  const struct Row {
    const char* shown;
    bool charged;
    bool due;
  } rows[] = {
      {"", false, true},          {"2026-Mar-03", false, false}, {"2026-Mar-02", false, true},
      {"2025-Dec-30", false, true}, {"2026-Mar-05", false, false}, {"", true, false},
      {"2026-Feb-01", true, false}, {"not a date", false, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Meeting::contributionOfferDue(r.charged, r.shown, now), r.due) << r.shown << " " << r.charged;
}

// The second argument sets the thumb: the answer says "up" and the body says "down". The quotes in
// the text come out escaped, and flags that are not set are written as false rather than left out.
TEST(FeedbackBody, TheThumbTheTextsAndTheSixFlagsInOrder) {
  Tools::FeedbackAnswer a;
  a.thumb = "up";
  a.missingFeatures = "dark \"mode\"";
  a.issueVideoPoorQuality = true;
  EXPECT_EQ(Tools::feedbackBody(a, "down"),
            R"({"thumb":"down","missing_features":"dark \"mode\"","additional_comment":"",)"
            R"("issue_audio_not_hear_me":false,"issue_audio_not_hear_others":false,)"
            R"("issue_audio_poor_quality":false,"issue_video_not_see_me":false,)"
            R"("issue_video_not_see_others":false,"issue_video_poor_quality":true})");
}

// This fixture runs the sessions with the outside world replaced: copied texts and opened links
// are collected in vectors, and the popups' clock returns a fixed day. A test typically fills a
// MeetingEndInfo, calls run(), looks at the box that is up and answers it, which moves the session
// to its next box or ends it.
class PostMeetingPopupTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    // The hooks are process-wide and the new ones capture this fixture, so the old set is copied
    // first. TearDown puts it back while the fixture still exists, before the base class takes its
    // own part down.
    saved = Meeting::postMeetingPopupActions();
    Meeting::postMeetingPopupActions().copyToClipboard = [this](const std::string& text) { copied.push_back(text); };
    Meeting::postMeetingPopupActions().now = [this] { return today; };
    screen->setActions({[this](const std::string& url) { opened.push_back(url); }, [] {}, [] { return false; }});
    screen->showMainWindow(true);
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 29;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    today = std::mktime(&noon);
  }
  void TearDown() override {
    Meeting::postMeetingPopupActions() = saved;
    MeetingFixture::TearDown();
  }

  MeetingEndInfo endInfo(int32_t reason, const std::string& text = "") {
    MeetingEndInfo info;
    info.reason = reason;
    info.reasonText = text;
    info.conference = conference;
    return info;
  }
  // Starts a session and lets its chooser run.
  std::shared_ptr<Meeting::PostMeetingPopupController> run(const MeetingEndInfo& info) {
    auto c = std::make_shared<Meeting::PostMeetingPopupController>(info);
    c->start();
    // start() registers the session, but the chooser finishes later, on the loop. Without this run
    // a test would look before the box is up.
    runFor(300);
    return c;
  }
  std::shared_ptr<Meeting::PostMeetingPopupController> current() {
    return Meeting::currentPostMeetingPopupController();
  }
  int shownType() const { return modal() ? static_cast<int>(modal()->type) : -1; }
  Controllers::Preferences& prefs() { return *Application::App::getPreferences(); }
  // Writing the tokens is enough for the popups to take the user as signed in; no login is run.
  // The id 5501 turns up again in the long address of the recording.
  void signIn() {
    auto account = Application::App::getAccountController();
    account->tokens().access_token = "access";
    account->tokens().refresh_token = "refresh";
    account->tokens().subscription_id = "5501";
  }

  std::shared_ptr<EndedConference> conference = std::make_shared<EndedConference>();
  Meeting::PostMeetingPopupActions saved;
  std::vector<std::string> copied;
  std::vector<std::string> opened;
  std::time_t today = 0;
};

// Which popup an end brings, and what it says.
TEST_F(PostMeetingPopupTest, TheChooserShowsTheFirstPopupThatApplies) {
  // The rows show what outranks what. With a recording, the recording box comes instead of the
  // time limit's or the moderator's notice, and stoppedByUser silences an end that would otherwise
  // bring "The meeting has ended". After a plain leave the recording box depends on the number of
  // attendees: it comes with 1 and not with 2.
  const struct Row {
    const char* name;
    MeetingEndInfo info;
    int type;  // -1: none
    std::string message;
  } rows[] = {
      {"dropped by the time limit while recording", [&] {
         auto i = endInfo(3, "conference dropped by time limit");
         i.recordingId = 31;
         return i;
       }(), int(ModalBoxType::recording_ready), ""},
      {"dropped by the moderator while recording", [&] {
         auto i = endInfo(3, "conference dropped by moderator");
         i.recordingId = 31;
         return i;
       }(), int(ModalBoxType::recording_ready), ""},
      {"left alone while recording", [&] {
         auto i = endInfo(1);
         i.recordingId = 31;
         i.attendeeCount = 1;
         return i;
       }(), int(ModalBoxType::recording_ready), ""},
      {"left among two while recording", [&] {
         auto i = endInfo(1);
         i.recordingId = 31;
         i.attendeeCount = 2;
         return i;
       }(), -1, ""},
      {"dropped by the time limit, a participant not signed in", endInfo(3, "conference dropped by time limit"),
       int(ModalBoxType::limited_upgrade),
       "We hope you enjoyed our service. Sign up for an account and learn how you can host unlimited meetings with "
       "video, recording, and more."},
      {"dropped by the time limit, the host", [&] {
         auto i = endInfo(3, "conference dropped by time limit");
         i.role = 1;
         return i;
       }(), int(ModalBoxType::limited_upgrade),
       "We hope you enjoyed our service. Upgrade your account for unlimited meetings with video, recording, and "
       "more."},
      {"ended", endInfo(3, "ended"), int(ModalBoxType::meeting_ended_auto_close), "The meeting has ended"},
      {"ended for all by the host", endInfo(3, "conference dropped by moderator"),
       int(ModalBoxType::meeting_ended_auto_close), "The meeting has ended"},
      {"a keepalive time-out, the service not asked", [&] {
         auto i = endInfo(3, "keepalive timeout");
         // Were the service asked, the chooser would wait for it.
         i.popupServiceUrl = "http://127.0.0.1:1/popups";
         return i;
       }(), int(ModalBoxType::common), "Connection to the server timed out. Please check your Internet connection"},
      {"an empty reason text", endInfo(2), int(ModalBoxType::meeting_unexpected_termination),
       "Your session was terminated unexpectedly. Most likely this is due to intermittent network connection."},
      {"a reason text without a message", endInfo(3, "gremlins"), int(ModalBoxType::meeting_unexpected_termination),
       "Your session was terminated unexpectedly. Most likely this is due to intermittent network connection."},
      {"left by the user", endInfo(1), -1, ""},
      {"stopped by the user with a reason", [&] {
         auto i = endInfo(3, "ended");
         i.stoppedByUser = true;
         return i;
       }(), -1, ""},
  };
  for (const Row& r : rows) {
    // The count is taken before run() so that a row checks its own line alone: one more after a
    // box was answered, none when nothing was shown.
    const int ends = logged("[pmp] End PMP session");
    auto c = run(r.info);
    EXPECT_EQ(shownType(), r.type) << r.name;
    if (r.type < 0) {
      EXPECT_FALSE(current()) << r.name;
      EXPECT_EQ(logged("[pmp] End PMP session"), ends) << r.name << ": an empty queue ends without the line";
      continue;
    }
    ASSERT_EQ(current(), c) << r.name;
    if (!r.message.empty()) {
      EXPECT_EQ(modal()->message, r.message) << r.name;
    }
    answer("close");
    EXPECT_FALSE(current()) << r.name;
    EXPECT_EQ(logged("[pmp] End PMP session"), ends + 1) << r.name;
  }
}

TEST_F(PostMeetingPopupTest, NothingIsRegisteredWhenTheEndOrTheWindowsAskForNoPopup) {
  // Each of these three ends sets one flag on an end that would otherwise bring "The meeting has
  // ended", so the missing box is due to the flag.
  auto switching = endInfo(3, "ended");
  switching.switchingMeetings = true;
  auto noPopups = endInfo(3, "ended");
  noPopups.noPopups = true;
  auto windowGoing = endInfo(3, "ended");
  windowGoing.windowGoing = true;
  for (const auto& info : {switching, noPopups, windowGoing}) {
    run(info);
    EXPECT_FALSE(current());
    EXPECT_EQ(shownType(), -1);
  }
  screen->showSettings(0);
  run(endInfo(3, "ended"));
  EXPECT_FALSE(current());
  screen->closeSettings();
  screen->showReportIssueWindow(true);
  run(endInfo(3, "ended"));
  EXPECT_FALSE(current());
  screen->showReportIssueWindow(false);
  // Hidden when the chooser finishes: registered, then ended without a box.
  auto c = std::make_shared<Meeting::PostMeetingPopupController>(endInfo(3, "ended"));
  c->start();
  EXPECT_EQ(current(), c);
  // The window is hidden between start() and the chooser's end. By then start() has registered the
  // session, so the state of the window has to be looked at again when the pick is ready.
  screen->showMainWindow(false);
  runFor(300);
  EXPECT_FALSE(current());
  EXPECT_EQ(shownType(), -1);
  EXPECT_EQ(logged("[pmp] End PMP session"), 0);
}

TEST_F(PostMeetingPopupTest, ASecondSessionWhileOneIsRegisteredIsDropped) {
  auto first = run(endInfo(3, "ended"));
  ASSERT_EQ(current(), first);
  // The second end has reason 2, which would bring the unexpected termination box. The type
  // checked below therefore tells that the box still up is the first session's.
  auto second = std::make_shared<Meeting::PostMeetingPopupController>(endInfo(2));
  second->start();
  runFor(300);
  EXPECT_EQ(logged("[pmp] Pending PMP"), 1);
  EXPECT_EQ(current(), first);
  EXPECT_EQ(modal()->type, ModalBoxType::meeting_ended_auto_close);
}

// What the user does next never waits for an answer: a dismissed session
// takes its box down (also a box it put up after its first) and shows nothing
// more; a box that is not the session's stays.
TEST_F(PostMeetingPopupTest, ADismissedSessionTakesItsBoxDownAndShowsNothingMore) {
  Meeting::dismissPostMeetingPopups();  // none registered: nothing happens
  EXPECT_EQ(shownType(), -1);

  run(endInfo(3, "ended"));
  ASSERT_TRUE(current());
  ASSERT_EQ(shownType(), int(ModalBoxType::meeting_ended_auto_close));
  Meeting::dismissPostMeetingPopups();
  EXPECT_FALSE(current());
  EXPECT_EQ(shownType(), -1);
  EXPECT_EQ(logged("[pmp] End PMP session"), 1);

  // The survey's feedback box, the session's second box.
  signIn();
  prefs().postmeeting_popup.last_survey_runs = 2;
  conference->meaningful = true;
  run(endInfo(1));
  ASSERT_EQ(shownType(), int(ModalBoxType::survey_popup));
  // This answer goes to the first box and puts up the second box of the same session. The
  // dismissal must then take down the box now showing, not just the one the session began with.
  answer("feedback");
  ASSERT_EQ(shownType(), int(ModalBoxType::feedback_popup));
  Meeting::dismissPostMeetingPopups();
  EXPECT_FALSE(current());
  EXPECT_EQ(shownType(), -1);

  // Dismissed while its chooser runs: the chooser's pick is never shown.
  auto c = std::make_shared<Meeting::PostMeetingPopupController>(endInfo(3, "ended"));
  c->start();
  ASSERT_EQ(current(), c);
  Meeting::dismissPostMeetingPopups();
  EXPECT_FALSE(current());
  runFor(300);
  EXPECT_EQ(shownType(), -1);

  // A box of someone else's, up while the chooser runs, is left alone.
  c = std::make_shared<Meeting::PostMeetingPopupController>(endInfo(3, "ended"));
  c->start();
  ASSERT_EQ(current(), c);
  // This box goes up before the session has shown one, so the dismissal must tell the session's
  // own box from another. After the loop has run, "Leave?" must still be there.
  screen->showModalBox(Screen::ModalBox("Leave?", "", Screen::CommonBoxType::yes_no, 0, nullptr));
  Meeting::dismissPostMeetingPopups();
  EXPECT_FALSE(current());
  runFor(300);
  EXPECT_EQ(shownType(), int(ModalBoxType::common));
  EXPECT_EQ(modal()->message, "Leave?");
}

// The link after 4 failed fetches, then shortened; long when shortening
// fails; none after 5 failures; an answer during a pause cancels it.
TEST_F(PostMeetingPopupTest, TheRecordingLinkIsFetchedAgainThenShortened) {
  signIn();
  // The recording's own address is one parameter inside the long link, so it is encoded; 5501 is
  // the subscription id set by signIn().
  const std::string longUrl = Application::serviceSettings().webSiteUrl +
                              "/wall/recorded_audio?audioRecordingUrl=" + Utils::urlEncode(web->recordingUrl) +
                              "&subscriptionId=5501";
  const struct Row {
    const char* name;
    int failures;
    WebAPI::CallStatus shortStatus;
    std::string url;
    bool error;
  } rows[] = {
      {"four failures, then shortened", 4, WebAPI::Ok, "https://qrv.test/s/1", false},
      {"shortening fails", 0, WebAPI::Failed, longUrl, false},
      {"five failures", 5, WebAPI::Ok, "", true},
  };
  for (const Row& r : rows) {
    // The list holds the outcomes of the first fetches, and a fetch after its end succeeds: four
    // failures are followed by a good fifth attempt.
    web->recordingStatuses.assign(r.failures, WebAPI::Failed);
    web->shortUrlStatus = r.shortStatus;
    web->calls.clear();
    auto info = endInfo(3, "conference dropped by time limit");
    info.recordingId = 31;
    auto c = run(info);
    ASSERT_EQ(shownType(), int(ModalBoxType::recording_ready)) << r.name;
    runFor(5 * 1900 + 500);
    // No more than five fetches are made: 4 failures give 5 calls, 0 failures give 1, and 5
    // failures also give 5, since there is no sixth.
    EXPECT_EQ(std::count(web->calls.begin(), web->calls.end(), "getRecording 31"), std::min(r.failures + 1, 5))
        << r.name;
    EXPECT_EQ(c->getState().recordingUrl, r.url) << r.name;
    EXPECT_EQ(c->getState().recordingUrlError, r.error) << r.name;
    // The count covers the whole test, so the row that fails has to be the last one. Placed
    // earlier, it would leave a count of 1 for the rows after it.
    EXPECT_EQ(logged("[rec] GetRecordingURL failed"), r.error ? 1 : 0) << r.name;
    c->copyRecordingURL();
    if (!r.url.empty()) {
      EXPECT_EQ(copied.back(), r.url) << r.name;
    }
    answer("close");
    EXPECT_FALSE(current()) << r.name;
  }
  // Three rows asked for a copy but two texts arrived: with no link, copyRecordingURL() copies
  // nothing.
  EXPECT_EQ(copied.size(), 2u);
  EXPECT_EQ(logged("[pmp] Task complete. Cancelld=0"), 3);

  // Answered while the task pauses between attempts.
  web->recordingStatuses.assign(5, WebAPI::Failed);
  auto info = endInfo(1);
  info.recordingId = 31;
  auto c = run(info);
  ASSERT_EQ(shownType(), int(ModalBoxType::recording_ready));
  // Five failures are set up and this run is too short for them, so the answer comes while the
  // task still has attempts left. The cancelled task leaves neither a link nor an error, so
  // stopping early is not reported as a failed fetch.
  runFor(1000);
  answer("close");
  runFor(300);
  EXPECT_EQ(logged("[pmp] Task complete. Cancelld=1"), 1);
  EXPECT_EQ(c->getState().recordingUrl, "");
  EXPECT_FALSE(c->getState().recordingUrlError);
  EXPECT_FALSE(current());
}

TEST_F(PostMeetingPopupTest, TheSurveyComesOnTheThirdMeaningfulMeetingAndItsAnswersEndTheSession) {
  signIn();
  conference->meaningful = true;
  // The counter decides. It goes from 0 to 1 and 2 without a box, a meeting that is not meaningful
  // leaves it at 2, and the next meaningful one is the third: it shows the survey and puts the
  // counter back to 0.
  prefs().postmeeting_popup.last_survey_runs = 0;
  for (uint32_t n = 1; n <= 2; ++n) {
    run(endInfo(1));
    EXPECT_EQ(shownType(), -1);
    EXPECT_EQ(prefs().postmeeting_popup.last_survey_runs, n);
  }
  conference->meaningful = false;
  run(endInfo(1));
  EXPECT_EQ(prefs().postmeeting_popup.last_survey_runs, 2u) << "a meeting that was not meaningful counts nothing";
  conference->meaningful = true;
  auto c = run(endInfo(1));
  ASSERT_EQ(shownType(), int(ModalBoxType::survey_popup));
  EXPECT_EQ(prefs().postmeeting_popup.last_survey_runs, 0u);

  // A thumb down opens the form, its submit the thank-you box, whose
  // answer ends the session when no upload runs.
  answer("feedback");
  EXPECT_EQ(shownType(), int(ModalBoxType::feedback_popup));
  answer("submit");
  EXPECT_EQ(shownType(), int(ModalBoxType::thank_you_popup));
  EXPECT_EQ(current(), c);
  answer("close");
  EXPECT_FALSE(current());

  // A thumb up with no offer made yet opens the contribution offer and
  // writes today's date; its answer ends the session.
  prefs().postmeeting_popup.last_survey_runs = 2;
  prefs().feedback_shown_date.clear();
  c = run(endInfo(1));
  ASSERT_EQ(shownType(), int(ModalBoxType::survey_popup));
  answer("positive");
  EXPECT_EQ(shownType(), int(ModalBoxType::contribution_popup));
  EXPECT_EQ(prefs().feedback_shown_date, Meeting::feedbackDateText(today));
  answer("contribute");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], Application::App::getAccountController()->getWebLink("/pwyc#pwyc"));
  EXPECT_FALSE(current());

  // Offered two days ago: no offer; the session waits for the upload.
  prefs().postmeeting_popup.last_survey_runs = 2;
  // The fixture's day is 29 December, so the date written is the 27th, and two days is short of
  // the three that make the offer due. The test starts no upload, so the session stays registered
  // with no box up.
  prefs().feedback_shown_date = Meeting::feedbackDateText(today - 2 * 86400);
  c = run(endInfo(1));
  answer("positive");
  EXPECT_EQ(shownType(), -1);
  EXPECT_EQ(current(), c);
  // Any other answer ends it.
  prefs().postmeeting_popup.last_survey_runs = 2;
  // The waiting session has to be moved on by hand; while it is registered, the session of the
  // next run() would be dropped.
  c->showNext();
  c = run(endInfo(1));
  answer("close");
  EXPECT_FALSE(current());
}

TEST_F(PostMeetingPopupTest, AUserNotSignedInGetsTheContributionOfferAndTheSignUpOfferInTurn) {
  conference->meaningful = true;
  // The value switches between the two offers: at 0 the contribution offer comes and it becomes 1,
  // at 1 the sign-up offer comes and it goes back to 0.
  prefs().postmeeting_popup.last_unlogged_popup = 0;
  run(endInfo(1));
  ASSERT_EQ(shownType(), int(ModalBoxType::contribution_popup));
  EXPECT_EQ(prefs().postmeeting_popup.last_unlogged_popup, 1u);
  answer("contribute");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], Application::serviceSettings().webSiteUrl +
                           "/make-a-contribution?conference_subscription_id=123"
                           "&conference_reference_number=9876543210");
  EXPECT_FALSE(current());
  run(endInfo(1));
  ASSERT_EQ(shownType(), int(ModalBoxType::signup_popup));
  // The data for this box comes along when the popup service sends the offer; here the chooser
  // made the offer itself.
  EXPECT_FALSE(modal()->signupData);
  EXPECT_EQ(prefs().postmeeting_popup.last_unlogged_popup, 0u);
  answer("signup");
  EXPECT_FALSE(current());
  // A meeting that was not meaningful brings neither.
  conference->meaningful = false;
  run(endInfo(1));
  EXPECT_EQ(shownType(), -1);
}

TEST_F(PostMeetingPopupTest, TheLowRevenueOfferCountsMeaningfulMeetingsByTheAccountsState) {
  signIn();
  auto account = Application::App::getAccountController();
  // This builds an account state from a single bundle rate. The bundle's name, the promotion flag
  // and the message about the trial's end are what vary between states, and the calls below use
  // three combinations of them.
  auto withBundle = [&](const std::string& bundle, bool promotion, const std::string& trialEnded) {
    auto s = std::make_shared<web::Subscription>();
    s->enabled_rates = std::make_shared<web::Rates>();
    web::Rate rate;
    rate.product = "bundle";
    rate.attributes.bundle = bundle;
    rate.promotion = promotion;
    rate.promotion_days = 14;
    s->enabled_rates->rates = {rate};
    s->customizations.bundle_trial_ended_message = trialEnded;
    account->setSubscription(s, false);
  };
  conference->meaningful = true;
  // The survey stays away: its counter is reset before each meeting.
  auto meetingShows = [&] {
    prefs().postmeeting_popup.last_survey_runs = 0;
    run(endInfo(1));
    const bool shown = shownType() == int(ModalBoxType::low_arpu_popup);
    // The session is ended either way, by answering the offer's box or by moving on a session that
    // is still registered, so that the next meeting is not dropped as pending.
    if (shown) answer("close");
    else if (auto c = current()) c->showNext();
    return shown;
  };
  // This state counts meetings: the first two raise the counter to 2 without an offer, and the
  // third shows it and puts the counter back to 0.
  withBundle("complete_larpu", true, "");
  prefs().postmeeting_popup.last_low_ARPU_runs = 0;
  EXPECT_FALSE(meetingShows());
  EXPECT_FALSE(meetingShows());
  EXPECT_EQ(prefs().postmeeting_popup.last_low_ARPU_runs, 2u);
  EXPECT_TRUE(meetingShows());
  EXPECT_EQ(prefs().postmeeting_popup.last_low_ARPU_runs, 0u);
  // With the message about the trial's end, the offer comes at both of these meetings in a row.
  // The counter was still 0 after them, since the next meeting in the counting state brings it to
  // 1.
  withBundle("free_larpu", false, "on");
  EXPECT_TRUE(meetingShows());
  EXPECT_TRUE(meetingShows());
  withBundle("complete_larpu", true, "");
  EXPECT_FALSE(meetingShows());
  EXPECT_EQ(prefs().postmeeting_popup.last_low_ARPU_runs, 1u);
  withBundle("free_larpu", false, "");
  EXPECT_FALSE(meetingShows());
  EXPECT_EQ(prefs().postmeeting_popup.last_low_ARPU_runs, 0u) << "state 1 resets the counter";
  // The box carries the days and the state.
  withBundle("complete_larpu", true, "");
  // Starting from 2 makes this the third counted meeting, so the box comes at once. Its 14 days
  // are the promotion_days of the rate.
  prefs().postmeeting_popup.last_low_ARPU_runs = 2;
  prefs().postmeeting_popup.last_survey_runs = 0;
  run(endInfo(1));
  ASSERT_TRUE(modal() && modal()->lowARPUInfo);
  EXPECT_EQ(modal()->lowARPUInfo->days, 14);
  EXPECT_EQ(modal()->lowARPUInfo->lowARPUState, 3);
}

TEST_F(PostMeetingPopupTest, FeedbackIsIgnoredOutsideASurveyAndWhileAnUploadRuns) {
  // Nothing listens there: the upload never ends in this test.
  const std::string webApi = Application::serviceSettings().webApiUrl;
  Application::serviceSettings().webApiUrl = "http://127.0.0.1:1/";
  // A recording popup's session ignores both.
  auto info = endInfo(1);
  info.recordingId = 31;
  info.attendeeCount = 1;
  auto c = run(info);
  ASSERT_EQ(shownType(), int(ModalBoxType::recording_ready));
  c->sendPositiveFeedback();
  c->sendNegativeFeedback({});
  EXPECT_FALSE(c->getState().busy);
  answer("close");

  signIn();
  conference->meaningful = true;
  prefs().postmeeting_popup.last_survey_runs = 2;
  c = run(endInfo(1));
  ASSERT_EQ(shownType(), int(ModalBoxType::survey_popup));
  std::vector<int> busy;
  // The slot notes busy at each state change. The first send must add a single 1; a second upload,
  // or a state change made by an ignored call, would add another entry.
  c->stateChanged.connect([&] { busy.push_back(c->getState().busy); });
  c->sendPositiveFeedback();
  c->sendPositiveFeedback();
  c->sendNegativeFeedback({});
  EXPECT_TRUE(c->getState().busy);
  EXPECT_EQ(busy, std::vector<int>{1}) << "one upload";
  EXPECT_EQ(current(), c);
  Application::serviceSettings().webApiUrl = webApi;
}

// A box can stay up after its session ended (an upload's end ends a
// survey's session under its box): its answer then reaches nothing, and
// the next session shows nothing over it.
TEST_F(PostMeetingPopupTest, ABoxLeftUpAfterItsSessionEndedIsAnsweredWithoutIt) {
  signIn();
  conference->meaningful = true;
  prefs().postmeeting_popup.last_survey_runs = 2;
  auto c = run(endInfo(1));
  ASSERT_EQ(shownType(), int(ModalBoxType::survey_popup));
  // Here showNext() plays the part of the upload's end: with nothing queued it ends the session
  // and leaves the box up.
  c->showNext();
  EXPECT_FALSE(current());
  // The test lets go of its own reference and then runs the loop so that the task list's reference
  // goes too. The box is answered after that, and "feedback", which opens the form while a session
  // is registered, must open nothing.
  c.reset();
  runFor(300);  // the list lets the chooser's completion go
  answer("feedback");
  EXPECT_EQ(shownType(), -1);
  prefs().postmeeting_popup.last_survey_runs = 2;
  c = run(endInfo(1));
  c->showNext();
  c.reset();
  runFor(300);
  // A box still up keeps the next session's popup away.
  run(endInfo(3, "ended"));
  // This end would bring its own notice, so the survey box still being there shows that the new
  // session did not replace it, and the next check that it did not stay registered.
  EXPECT_EQ(shownType(), int(ModalBoxType::survey_popup));
  EXPECT_FALSE(current());
  answer("positive");
  EXPECT_EQ(shownType(), -1);
}

}  // namespace
}  // namespace qrv_test
