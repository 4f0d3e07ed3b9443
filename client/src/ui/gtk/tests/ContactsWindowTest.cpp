// The contacts screen in the real window, signed in as the demo account
// against the local service: the search finds a colleague by keys, a
// colleague is added to the own contacts and removed again, a number
// is refused with the error by its field, then blocked and unblocked through
// the web API, and a colleague's row opens the private chat on the messages
// screen. Snapshots at the smallest size and a common one. Two accounts in
// two programs: each sees the other present, a third program's account is
// in the group chat the first starts, and a colleague's presence ends with
// its sessions, however they end.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "InstanceObjects.h"
#include "ProgramDriver.h"
#include "SignedInDriver.h"
#include "qrv_test/FaultLines.h"
#include "qrv_test/ProgramLog.h"
#include "ui/bridge/PageBridge.h"

namespace contacts_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

class ContactsScreen : public MeetingDriver {
 protected:
  // The names of the rows of one list of the screen, joined by commas.
  std::string rowNames(const std::string& section) {
    std::optional<uie::Value> names = eval(
        "return [...document.querySelectorAll('section[data-section=\"" + section + "\"] li .contact-name')]"
        "  .map((e) => e.textContent).join();");
    return names ? names->toUtf8() : "?";
  }
  // The blocked numbers the web API holds for the demo account, as its
  // "blocked" route gives them to the page.
  bool blockedListHas(const std::string& digits) {
    return waitForTrue("(await (await (await ScriptOM.contacts).phone).blocked).some((c) =>"
                       "  String(c.primary?.phone_number ?? '').replace(/\\D/g, '').endsWith('" + digits + "'))");
  }
};

TEST_F(ContactsScreen, FindsAColleagueBlocksAndUnblocksANumberAndOpensAChatFromARow) {
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_NO_FATAL_FAILURE(openScreen("contacts"));
  // The colleagues come with the team chat's roster; the own user is not
  // among them.
  ASSERT_TRUE(waitForTrue("document.querySelector('section[data-section=\"contacts-colleagues\"] li[data-id]')"
                          "  && [...document.querySelectorAll('.contact-name')].some((e) => e.textContent === 'Hana Host')"))
      << pageState() << log();
  EXPECT_EQ(rowNames("contacts-colleagues").find("Dana Demo"), std::string::npos) << rowNames("contacts-colleagues");
  EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('.contact-row[data-kind=\"user\"] .contact-presence')]"
                          "  .every((e) => e.getAttribute('aria-label'))"));
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // The search, typed: only the colleague it names is left; Escape brings
  // every row back, the field keeping the focus.
  clickOn("#contacts-search");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'contacts-search'")) << pageState();
  type("lobby");
  ASSERT_TRUE(waitForTrue("document.getElementById('contacts-search').value === 'lobby' &&"
                          "[...document.querySelectorAll('section[data-section=\"contacts-colleagues\"] .contact-name')]"
                          "  .map((e) => e.textContent).join() === 'Lou Lobby'"))
      << rowNames("contacts-colleagues");
  EXPECT_TRUE(waitForTrue("document.activeElement?.id === 'contacts-search'"));
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.getElementById('contacts-search').value === '' &&"
                          "[...document.querySelectorAll('.contact-name')].some((e) => e.textContent === 'Hana Host')"))
      << rowNames("contacts-colleagues");

  // Lou Lobby added to my contacts by a click, and removed again by keys
  // (the row's Remove focused, Enter).
  clickOn("li[data-kind=\"user\"][data-id=\"1004\"] [data-action=\"add\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('section[data-section=\"contacts-mine\"] li[data-id=\"1004\"]')"
                          "  ?.querySelector('[data-action=\"remove\"]') != null &&"
                          "!document.querySelector('section[data-section=\"contacts-colleagues\"] li[data-id=\"1004\"]')"))
      << rowNames("contacts-mine") << " / " << rowNames("contacts-colleagues");
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-mine-800x600"));
  ASSERT_TRUE(eval("document.querySelector('li[data-id=\"1004\"] [data-action=\"remove\"]').focus(); return 0;"));
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('section[data-section=\"contacts-colleagues\"] li[data-id=\"1004\"]') != null &&"
                          "!document.querySelector('section[data-section=\"contacts-mine\"] li[data-id]')"))
      << rowNames("contacts-mine") << " / " << rowNames("contacts-colleagues");
  // The focus stayed on Lou's row, now among the colleagues.
  EXPECT_TRUE(waitForTrue("document.activeElement?.closest('li')?.dataset.id === '1004'")) << pageState();

  // A number too short is refused next to its field; then one is blocked by
  // Enter, reaches the web API's list and is drawn among the blocked.
  // The field is below the lists, which scroll.
  ASSERT_TRUE(eval("document.getElementById('block-number').scrollIntoView({block: 'center'}); return 0;"));
  clickOn("#block-number");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'block-number'")) << pageState();
  type("12");
  key("Return");
  ASSERT_TRUE(waitForTrue("document.getElementById('block-error') !== null")) << pageState();
  ASSERT_NO_FATAL_FAILURE(expectErrorUnder("block-error", ".block-field", "Enter a valid phone number."));
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-block-error-800x600"));
  key("ctrl+a");
  type("+1 415 555 0100");
  key("Return");
  ASSERT_TRUE(blockedListHas("4155550100")) << lastReply_ << log();
  const std::string blockedRow =
      "[...document.querySelectorAll('li[data-kind=\"blocked\"]')].find((r) => r.dataset.number.replace(/\\D/g, '')"
      "  .endsWith('4155550100'))";
  ASSERT_TRUE(waitForTrue(blockedRow + " !== undefined && document.getElementById('block-number').value === '' &&"
                          "document.getElementById('block-error') === null"))
      << pageState();

  // Unblocked by keys: the row's button focused, Enter.
  ASSERT_TRUE(eval(blockedRow + ".querySelector('[data-action=\"unblock\"]').focus(); return 0;"));
  ASSERT_TRUE(waitForTrue("document.activeElement?.dataset.action === 'unblock'")) << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("!(await (await (await ScriptOM.contacts).phone).blocked).some((c) =>"
                          "  String(c.primary?.phone_number ?? '').replace(/\\D/g, '').endsWith('4155550100'))"))
      << lastReply_;
  ASSERT_TRUE(waitForTrue(blockedRow + " === undefined")) << pageState();

  // A colleague's row opens the private chat: Hana Host's Chat, reached by
  // the arrows from the first row and pressed with Enter.
  ASSERT_TRUE(eval("document.querySelector('section[data-section=\"contacts-colleagues\"] li [data-action=\"chat\"]')"
                   "  .focus(); return 0;"));
  for (int i = 0; i < 20; ++i) {
    std::optional<uie::Value> on = eval("return document.activeElement?.closest('li')?.querySelector('.contact-name')"
                                        "  ?.textContent ?? '';");
    if (!on || on->toUtf8() == "Hana Host") break;
    key("Down");
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(waitForTrue("document.activeElement?.dataset.action === 'chat' &&"
                          "document.activeElement.closest('li').querySelector('.contact-name').textContent === 'Hana Host'"))
      << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'messages' &&"
                          "document.getElementById('conversation-title')?.textContent === 'Hana Host'"))
      << pageState() << log();
}

// Two accounts signed in in two programs: each shows the other present,
// the one signed in first (told when the other signs in) and the one
// signed in second (told what was given before); a colleague signed in
// nowhere stays offline. A sets its own status at the sidebar's foot: B
// sees A away, then available again. C, the third colleague, signs in in a
// third program, and A starts a group chat with B and C, named as typed:
// the chat service holds it with the three as members, and all three
// programs list it, C's with the three as its members.
class ContactsPresence : public SignedInDriver {
 protected:
  void TearDown() override {
    if (third_ > 0) {
      ::kill(third_, SIGKILL);
      ::waitpid(third_, nullptr, 0);
    }
    if (!thirdHome_.empty()) qrv_ipc_test::removeInstanceObjects(thirdHome_ / "run");
    SignedInDriver::TearDown();
  }

  // C: a third program in a window of its own at the screen's lower left
  // (A's over it), under a home of its own, signed in as the host account
  // (1003) by its home object for this run only ("Remember me" off); the
  // keyboard back in A's window. Its page is read through its own control
  // channel only.
  void startThirdSignedIn() {
    thirdHome_ = root_ / "third";
    thirdSocket_ = (root_ / "third-control.sock").string();
    fs::create_directories(thirdHome_ / "run");
    fs::permissions(thirdHome_ / "run", fs::perms::owner_all);
    writeAudioPreferences(thirdHome_ / "data", "C");
    std::vector<std::string> env{"HOME=" + thirdHome_.string(), "XDG_RUNTIME_DIR=" + (thirdHome_ / "run").string(),
                                 "XDG_DATA_HOME=" + (thirdHome_ / "data").string(), "QRV_MULTIPLE_INSTANCES=1",
                                 "QRV_UI_CONTROL=" + thirdSocket_};
    for (const std::string& e : env_)
      if (e.rfind("HOME=", 0) && e.rfind("XDG_", 0) && e.rfind("QRV_UI_CONTROL=", 0)) env.push_back(e);
    third_ = spawnProgram(QRV_PROGRAM, {QRV_PROGRAM}, std::move(env));
    ASSERT_GT(third_, 0);
    unsigned long handle = 0;
    for (int i = 0; i < 600 && !handle; ++i, std::this_thread::sleep_for(100ms))
      handle = windowHandleIn("main", thirdSocket_);
    ASSERT_NE(handle, 0u) << thirdLog();
    ASSERT_TRUE(uie::gtk::xdotool({"windowmove", std::to_string(handle), "0", "424"}));
    // The control channel answers before the page has loaded.
    bool home = false;
    for (int i = 0; i < 600 && !home; ++i, std::this_thread::sleep_for(100ms))
      home = waitForThirdTrue("document.readyState === 'complete' &&"
                              "document.querySelector('[data-action=\"login\"]') !== null");
    ASSERT_TRUE(home) << lastReply_ << thirdLog();
    ASSERT_TRUE(evalThird("await (await qrvPage.backend.screen.home).loginWithCredentials({login: '" +
                          std::string(Testing::LocalService::kHostEmail) + "', password: '" +
                          Testing::LocalService::kHostPassword + "', persist: 0}); return true;"))
        << lastReply_;
    ASSERT_TRUE(waitForThirdTrue("document.getElementById('account-name')?.textContent === 'Hana Host'"))
        << lastReply_ << thirdLog();
    ASSERT_NO_FATAL_FAILURE(focusFirst());
  }
  std::optional<uie::Value> evalThird(const std::string& body) { return evalIn("main", body, thirdSocket_); }
  // Polls a condition in C's main window every 50 ms, for at most 20 s.
  bool waitForThirdTrue(const std::string& condition) {
    std::optional<uie::Value> v = evalThird("for (let i = 0; i < 400; ++i) {"
                                            "  if (" + condition + ") return true;"
                                            "  await new Promise((r) => setTimeout(r, 50));"
                                            "}"
                                            "return false;");
    return v && v->boolValue();
  }
  std::string thirdLog() const { return qrv_test::programLog(thirdHome_ / ".qrv"); }

  pid_t third_ = -1;
  fs::path thirdHome_;
  std::string thirdSocket_;
};

TEST_F(ContactsPresence, ColleaguesSeeEachOthersPresenceAsSetAndAGroupChatOneStarts) {
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_NO_FATAL_FAILURE(startSecondAccountInItsWindow());
  const auto presenceOf = [](const std::string& name) {
    return "[...document.querySelectorAll('.contact-row[data-kind=\"user\"]')].find((r) =>"
           "  r.querySelector('.contact-name')?.textContent === '" + name + "')?.dataset.presence";
  };
  ASSERT_NO_FATAL_FAILURE(openScreen("contacts"));
  EXPECT_TRUE(waitForTrue(presenceOf("Sam Second") + " === 'available' && " + presenceOf("Hana Host") +
                          " === 'offline'"))
      << eval("return " + presenceOf("Sam Second") + " + ' ' + " + presenceOf("Hana Host") + ";")
             .value_or(uie::Value("?")).toUtf8();
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-presence-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-presence-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  ASSERT_NO_FATAL_FAILURE(openSecondScreen("contacts"));
  EXPECT_TRUE(waitForSecondTrue(presenceOf("Dana Demo") + " === 'available' && " + presenceOf("Hana Host") +
                                " === 'offline'"))
      << evalSecond("return " + presenceOf("Dana Demo") + " + ' ' + " + presenceOf("Hana Host") + ";")
             .value_or(uie::Value("?")).toUtf8();
  ASSERT_NO_FATAL_FAILURE(startThirdSignedIn());

  // A's own status: the button at the sidebar's foot names A and the
  // status; its menu by a click, Away chosen by keys (Down, Enter).
  ASSERT_NO_FATAL_FAILURE(focusFirst());
  const std::string own = "document.getElementById('own-status')";
  ASSERT_TRUE(waitForTrue(own + "?.querySelector('.own-name')?.textContent === 'Dana Demo' && " + own +
                          ".querySelector('.own-presence')?.textContent === 'Available'"))
      << pageState() << eval("return document.getElementById('sidebar')?.innerHTML;").value_or(uie::Value()).toUtf8();
  clickOn("#own-status");
  ASSERT_TRUE(waitForTrue("!document.getElementById('own-status-menu').hidden &&"
                          "document.activeElement?.dataset.status === '1'")) << pageState();
  ASSERT_NO_FATAL_FAILURE(snapshot("sidebar-status-menu-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("sidebar-status-menu-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  key("Down");
  key("Return");
  EXPECT_TRUE(waitForTrue("document.getElementById('own-status-menu').hidden &&"
                          "document.activeElement?.id === 'own-status' && " + own +
                          ".querySelector('.own-presence')?.textContent === 'Away' &&"
                          "(await (await ScriptOM.chats).getOnlineStatus()) === 3")) << pageState();
  ASSERT_NO_FATAL_FAILURE(snapshot("sidebar-status-away-800x600"));
  EXPECT_TRUE(waitForSecondTrue(presenceOf("Dana Demo") + " === 'away'"))
      << evalSecond("return " + presenceOf("Dana Demo") + ";").value_or(uie::Value("?")).toUtf8() << secondLog();
  // Available again, by clicks.
  clickOn("#own-status");
  ASSERT_TRUE(waitForTrue("!document.getElementById('own-status-menu').hidden")) << pageState();
  clickOn("#own-status-menu [data-status=\"1\"]");
  EXPECT_TRUE(waitForTrue(own + ".querySelector('.own-presence')?.textContent === 'Available'")) << pageState();
  EXPECT_TRUE(waitForSecondTrue(presenceOf("Dana Demo") + " === 'available'"))
      << evalSecond("return " + presenceOf("Dana Demo") + ";").value_or(uie::Value("?")).toUtf8();

  // A group chat: "New chat" above A's chats list, two colleagues found by
  // typing and picked, a name typed, Enter in the name's field.
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  clickOn("#new-chat");
  ASSERT_TRUE(waitForTrue("!document.getElementById('new-chat-layer').hidden &&"
                          "document.activeElement?.id === 'new-chat-search'")) << pageState();
  const auto pick = [&](const std::string& typed, const std::string& name) {
    key("ctrl+a");
    type(typed);
    const std::string person = "[...document.querySelectorAll('#new-chat-found .new-chat-person')].find((b) =>"
                               " b.querySelector('.new-chat-name')?.textContent === '" + name + "')";
    ASSERT_TRUE(waitForTrue(person + " !== undefined")) << pageState();
    // The found person by keys: Tab from the field to the first found.
    key("Tab");
    ASSERT_TRUE(waitForTrue("document.activeElement === " + person)) << pageState();
    key("Return");
    ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('#new-chat-picked .chip-name')].some((e) =>"
                            " e.textContent === '" + name + "') && document.activeElement?.id === 'new-chat-search'"))
        << pageState();
  };
  ASSERT_NO_FATAL_FAILURE(pick("sam", "Sam Second"));
  ASSERT_NO_FATAL_FAILURE(pick("hana", "Hana Host"));
  ASSERT_TRUE(waitForTrue("document.getElementById('new-chat-heading').textContent === 'New group chat' &&"
                          "!document.querySelector('.new-chat-title').hidden")) << pageState();
  clickOn("#new-chat-title");
  const std::string title = "Launch plan Q1";
  type(title);
  ASSERT_TRUE(waitForTrue("document.getElementById('new-chat-title').value === '" + title + "'")) << pageState();
  ASSERT_NO_FATAL_FAILURE(snapshot("messages-new-chat-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("messages-new-chat-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  key("Return");
  const std::string listed = "[...document.querySelectorAll('#chat-list .chat-row .chat-name')].some((e) =>"
                             " e.textContent === '" + title + "')";
  EXPECT_TRUE(waitForTrue("document.getElementById('new-chat-layer').hidden && " + listed +
                          " && document.getElementById('conversation-title')?.textContent === '" + title + "'"))
      << pageState() << logLinesWith({"[teamchat]", "group", "Room"});
  EXPECT_TRUE(serviceHoldsChatOf({1001, 1002, 1003})) << service.admin("GET", "/_admin/chat/state").body;
  EXPECT_NE(service.admin("GET", "/_admin/chat/state").body.find("\"subject\": \"" + title + "\""), std::string::npos)
      << service.admin("GET", "/_admin/chat/state").body;
  ASSERT_NO_FATAL_FAILURE(openSecondScreen("messages"));
  EXPECT_TRUE(waitForSecondTrue(listed)) << secondPageState();
  // C lists it too, under the title as typed, with the three as its
  // members.
  ASSERT_TRUE(evalThird("await qrvPage.backend.screen.goToScreen('messages'); return true;")) << lastReply_;
  EXPECT_TRUE(waitForThirdTrue("document.documentElement.dataset.screen === 'messages' && " + listed))
      << evalThird("return document.getElementById('chat-list')?.textContent;").value_or(uie::Value("?")).toUtf8()
      << thirdLog();
  const std::optional<uie::Value> members = evalThird(
      "const id = [...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
      "  r.querySelector('.chat-name')?.textContent === '" + title + "')?.dataset.chat;"
      "for (const chat of await (await ScriptOM.chats).recentChats() ?? [])"
      "  if (String(await chat.id) === id) return (await chat.members).map((m) => m.name).sort().join();"
      "return null;");
  EXPECT_EQ(members ? members->toUtf8() : lastReply_, "Dana Demo,Hana Host,Sam Second");

  // C quits as a user quits it.
  ::kill(third_, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 600 && !(ended = ::waitpid(third_, &status, WNOHANG) == third_); ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(ended) << "C is still there a minute after it was asked to quit";
  third_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Three ordinary starts and sign-ins: no fault lines but those a sign-in
  // gives.
  for (const std::string& text : {log(), secondLog(), thirdLog()})
    EXPECT_EQ(qrv_test::unexpectedFaultLines(text, {&qrv_test::kSignInFaults, &qrv_test::kNoMeetingSessionFaults}), "");
}

// A colleague's presence follows the ends of its sessions, however they
// end: B quits (SIGTERM) and A shows it offline within 5 s; B is killed
// (SIGKILL) and A shows it offline within the chat service's connection
// timeout; the service is killed and started again on its state, and once
// both programs are back each shows the other present within 30 s. Times
// are the page's, on the machine's clock, against the moment the test
// ended B or started the service.
// In a meeting, A invites a colleague from its contacts: the invitation box
// lists them with a box to tick, and the one ticked is called into the
// meeting, its row ringing in the participants list.
TEST_F(ContactsPresence, AContactTickedInTheInvitationIsCalledIntoTheMeeting) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_NO_FATAL_FAILURE(joinFromHome(meeting));
  ASSERT_TRUE(waitForTrue("document.querySelector('[data-action=\"lobby-no-audio\"]')?.disabled === false")) << pageState();
  clickOn("[data-action=\"lobby-no-audio\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.documentElement.dataset.meetingLobby === ''")) << pageState() << log();
  ASSERT_NO_FATAL_FAILURE(clickUntil("#tool-participants", "document.getElementById('panel-invite') !== null"));
  ASSERT_NO_FATAL_FAILURE(clickUntil("#panel-invite", "document.getElementById('invite-contact-list') !== null"));
  const std::string sam = "[...document.querySelectorAll('#invite-contact-list .invite-contact')].find((l) =>"
                          " l.textContent === 'Sam Second')";
  ASSERT_TRUE(waitForTrue(sam + " !== undefined && document.getElementById('invite-contacts')?.disabled === true"))
      << pageState();
  std::optional<uie::Value> box = eval("return (" + sam + ").querySelector('input').id;");
  ASSERT_TRUE(box) << lastReply_;
  const std::string samBox = box->toUtf8();
  clickOn("#" + samBox);
  ASSERT_TRUE(waitForTrue("document.getElementById('" + samBox + "')?.checked === true &&"
                          "document.getElementById('invite-contacts')?.disabled === false")) << pageState();
  ASSERT_NO_FATAL_FAILURE(snapshot("meeting-invite-contacts-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("meeting-invite-contacts-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  clickOn("#invite-contacts");
  ASSERT_TRUE(waitForTrue("document.getElementById('invite-note')?.textContent === 'Invitation sent' &&"
                          "document.getElementById('invite-contacts')?.disabled === true")) << pageState() << log();
  // The invitation goes out as a call to the colleague: the participants
  // list rings the colleague's row once the box is closed.
  clickOn(".modal-buttons [data-box-action=\"close\"]");
  ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('#attendee-list .attendee-row.dialout')].some((r) =>"
                          " r.dataset.dialout.startsWith('user:') && r.textContent.includes('Sam Second'))"))
      << pageState() << "\n" << logLinesWith({"[dialout]"});
  ASSERT_NO_FATAL_FAILURE(snapshot("meeting-invite-contacts-ringing-800x600"));
  EXPECT_EQ(pageScriptFailure(log()), "");
}

class ContactsPresenceFollowsSessions : public SignedInDriver {
 protected:
  // Seconds a chat connection may stay silent (the programs are told to
  // ping every quarter of it): a short one keeps the killed program's end
  // short to wait for.
  static constexpr int kConnectionTimeout = 10;

  // The service again on its state, with the short connection timeout; A
  // signed in on its contacts screen, B signed in beside it.
  void bothSignedInOnAKeptService() {
    service.useStateDir(service.stateDir());
    ASSERT_EQ(service.stop(), 0);
    service.addArguments({"--chat-connection-timeout", std::to_string(kConnectionTimeout)});
    ASSERT_NO_THROW(service.start());
    writeAudioPreferences(root_ / "data", "A");
    ASSERT_NO_FATAL_FAILURE(open("home"));
    ASSERT_NO_FATAL_FAILURE(signInAsDemo());
    ASSERT_NO_FATAL_FAILURE(openScreen("contacts"));
    ASSERT_NO_FATAL_FAILURE(bringSecondIn());
  }

  static std::string presenceOf(const std::string& name) {
    return "[...document.querySelectorAll('.contact-row[data-kind=\"user\"]')].find((r) =>"
           "  r.querySelector('.contact-name')?.textContent === '" + name + "')?.dataset.presence";
  }
  // From now on the page notes, on the machine's clock, when a colleague's
  // row first shows each presence; rows drawn anew count too.
  static std::string notePresence() {
    return "window.__presenceAt = {};"
           "const note = () => { for (const r of document.querySelectorAll('.contact-row[data-kind=\"user\"]')) {"
           "  const key = r.querySelector('.contact-name')?.textContent + '/' + r.dataset.presence;"
           "  if (!(key in window.__presenceAt)) window.__presenceAt[key] = Date.now(); } };"
           "window.__presenceObserver?.disconnect();"
           "window.__presenceObserver = new MutationObserver(note);"
           "window.__presenceObserver.observe(document.body, {subtree: true, childList: true, attributes: true,"
           "  attributeFilter: ['data-presence']});"
           "note(); return true;";
  }
  static std::string shownAt(const std::string& name, const std::string& presence) {
    return "return window.__presenceAt?.['" + name + "/" + presence + "'] ?? 0;";
  }
  static long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  long long shownInFirst(const std::string& name, const std::string& presence) {
    return static_cast<long long>(eval(shownAt(name, presence)).value_or(uie::Value(0)).floatReading().value_or(0));
  }
  long long shownInSecond(const std::string& name, const std::string& presence) {
    return static_cast<long long>(
        evalSecond(shownAt(name, presence)).value_or(uie::Value(0)).floatReading().value_or(0));
  }
  // B started and signed in in its window, on its contacts screen, and A
  // showing it present.
  void bringSecondIn() {
    ASSERT_NO_FATAL_FAILURE(startSecondAccountInItsWindow());
    ASSERT_NO_FATAL_FAILURE(openSecondScreen("contacts"));
    ASSERT_NO_FATAL_FAILURE(focusFirst());
    ASSERT_TRUE(waitForTrue(presenceOf("Sam Second") + " === 'available'"))
        << eval("return " + presenceOf("Sam Second") + ";").value_or(uie::Value("?")).toUtf8();
    ASSERT_TRUE(waitForSecondTrue(presenceOf("Dana Demo") + " === 'available'"))
        << evalSecond("return " + presenceOf("Dana Demo") + ";").value_or(uie::Value("?")).toUtf8();
  }
  std::string presenceLines(const std::string& text) {
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);)
      if (line.find("contact status") != std::string::npos || line.find("contact offline") != std::string::npos ||
          line.find("ContactStatusManager") != std::string::npos)
        out += line + "\n";
    return out;
  }
};

TEST_F(ContactsPresenceFollowsSessions, AColleagueGoesOfflineWhenItsProgramQuitsOrIsKilledAndBothComeBackAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(bothSignedInOnAKeptService());

  // B quits as a user quits it.
  ASSERT_TRUE(eval(notePresence())) << lastReply_;
  const long long quitAt = nowMs();
  ASSERT_NO_FATAL_FAILURE(endGuest(SIGTERM));
  EXPECT_TRUE(waitForTrue(presenceOf("Sam Second") + " === 'offline'")) << presenceLines(log());
  const long long quitShown = shownInFirst("Sam Second", "offline");
  EXPECT_GT(quitShown, 0) << presenceLines(log());
  if (quitShown > 0) std::cout << "offline " << quitShown - quitAt << " ms after B was asked to quit\n";
  EXPECT_LT(quitShown - quitAt, 5000) << presenceLines(log());
  // B's ordinary quit is no fault of its own either.
  EXPECT_EQ(faultLines(qrv_test::programLog(root_ / ("second-" + std::to_string(guestsEnded_)) / ".qrv")), "");
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-colleague-quit-800x600"));

  // B killed: its connection ends without a goodbye.
  ASSERT_NO_FATAL_FAILURE(bringSecondIn());
  ASSERT_TRUE(eval(notePresence())) << lastReply_;
  const long long killedAt = nowMs();
  ASSERT_NO_FATAL_FAILURE(endGuest(SIGKILL));
  EXPECT_TRUE(waitForTrue(presenceOf("Sam Second") + " === 'offline'")) << presenceLines(log());
  const long long killShown = shownInFirst("Sam Second", "offline");
  EXPECT_GT(killShown, 0) << presenceLines(log());
  if (killShown > 0) std::cout << "offline " << killShown - killedAt << " ms after B was killed\n";
  EXPECT_LE(killShown - killedAt, kConnectionTimeout * 1000) << presenceLines(log());

  // The service killed and started again on its state: while it is away
  // neither knows the other's presence; once back, each tells its own
  // again and reads the other's afresh.
  ASSERT_NO_FATAL_FAILURE(bringSecondIn());
  // A colleague's sessions that ended, whichever way, are no fault of A's.
  EXPECT_EQ(faultLines(log()), "");
  ASSERT_TRUE(eval(notePresence())) << lastReply_;
  ASSERT_TRUE(evalSecond(notePresence())) << lastReply_;
  ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
  service.stop();
  EXPECT_TRUE(waitForTrue(presenceOf("Sam Second") + " === 'offline'")) << presenceLines(log());
  EXPECT_TRUE(waitForSecondTrue(presenceOf("Dana Demo") + " === 'offline'")) << presenceLines(secondLog());
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-service-away-800x600"));
  ASSERT_TRUE(eval(notePresence())) << lastReply_;
  ASSERT_TRUE(evalSecond(notePresence())) << lastReply_;
  ASSERT_NO_THROW(service.start());
  const long long startedAt = nowMs();
  bool both = false;
  for (int i = 0; i < 3 && !both; ++i)
    both = waitForTrue(presenceOf("Sam Second") + " === 'available'") &&
           waitForSecondTrue(presenceOf("Dana Demo") + " === 'available'");
  EXPECT_TRUE(both) << presenceLines(log()) << presenceLines(secondLog());
  const long long firstSees = shownInFirst("Sam Second", "available"),
                  secondSees = shownInSecond("Dana Demo", "available");
  EXPECT_GT(firstSees, 0) << presenceLines(log());
  EXPECT_GT(secondSees, 0) << presenceLines(secondLog());
  if (firstSees > 0 && secondSees > 0)
    std::cout << "present again " << firstSees - startedAt << " ms (A) and " << secondSees - startedAt
            << " ms (B) after the service started\n";
  EXPECT_LT(firstSees - startedAt, 30000) << presenceLines(log());
  EXPECT_LT(secondSees - startedAt, 30000) << presenceLines(secondLog());
  // Every channel back: the notice of the lost service gone too.
  bool settled = false;
  for (int i = 0; i < 3 && !settled; ++i) settled = waitForTrue("document.getElementById('service-notice').hidden");
  EXPECT_TRUE(settled) << pageState();
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-colleague-back-800x600"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(snapshot("contacts-colleague-back-1280x800"));
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // A location the service ended is one the program knew.
  for (const std::string& text : {log(), secondLog()})
    EXPECT_EQ(text.find("location not found"), std::string::npos) << presenceLines(text);
  ASSERT_NO_FATAL_FAILURE(endGuest(SIGTERM));
  EXPECT_EQ(stop(), 0);
  const std::filesystem::path kept = service.stateDir();
  EXPECT_EQ(service.stop(), 0);
  std::error_code ignored;
  std::filesystem::remove_all(kept, ignored);
}

// A colleague in a meeting, her own or one she joined, while the service is
// killed and started again: the others see her available again as soon as
// one outside a meeting is, and so she stays once she has left and through
// a further restart with no meeting at all.
TEST_F(ContactsPresenceFollowsSessions, AColleagueInAMeetingIsAvailableAgainAfterTheServiceRestarts) {
  ASSERT_NO_FATAL_FAILURE(bothSignedInOnAKeptService());
  const std::string dana = presenceOf("Dana Demo");
  const std::string box = "document.querySelector('#modal-layer:not([hidden]) .modal-dialog') !== null";

  // The service killed and started again; B notes from then on how A shows.
  // Answers when B saw A available, counted from the start.
  const auto restartService = [&]() -> long long {
    if (!evalSecond(notePresence())) return -1;
    if (::kill(service.pid(), SIGKILL) != 0) return -1;
    service.stop();
    EXPECT_TRUE(waitForSecondTrue(dana + " === 'offline'")) << presenceLines(secondLog());
    if (!evalSecond(notePresence())) return -1;
    service.start();
    const long long startedAt = nowMs();
    bool back = false;
    for (int i = 0; i < 3 && !back; ++i) back = waitForSecondTrue(dana + " === 'available'");
    EXPECT_TRUE(back) << evalSecond("return " + dana + ";").value_or(uie::Value("?")).toUtf8() << "\n"
                      << presenceLines(log()) << presenceLines(secondLog());
    const long long seen = shownInSecond("Dana Demo", "available");
    return seen > 0 ? seen - startedAt : -1;
  };

  for (const bool hosting : {true, false}) {
    SCOPED_TRACE(hosting ? "hosting" : "joined to another's meeting");
    ASSERT_NO_FATAL_FAILURE(focusFirst());
    ASSERT_NO_FATAL_FAILURE(openScreen("home"));
    if (hosting) {
      clickOn("[data-action=\"host\"]");
      ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
    } else {
      ASSERT_NO_FATAL_FAILURE(joinFromHome("meet.quorvane.test/hana.host"));
    }
    ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
    // In the meeting she is busy to the others.
    EXPECT_TRUE(waitForSecondTrue(dana + " === 'busy'")) << presenceLines(secondLog());

    const long long back = restartService();
    EXPECT_GT(back, 0);
    EXPECT_LT(back, 30000) << presenceLines(secondLog());
    if (back > 0) std::cout << "available " << back << " ms after the service started (in a meeting)\n";

    // She declines to join again, or leaves the meeting rejoined: available
    // still, some seconds on.
    ASSERT_TRUE(waitForTrue(box)) << pageState() << log();
    if (hosting) {
      clickOn(".modal-dialog button[data-answer=\"no\"]");
    } else {
      clickOn(".modal-dialog button[data-answer=\"yes\"]");
      ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                              "document.documentElement.dataset.meetingConnection === 'connected'"))
          << pageState() << log();
      EXPECT_TRUE(waitForSecondTrue(dana + " === 'busy'")) << presenceLines(secondLog());
      ASSERT_NO_FATAL_FAILURE(leaveFromToolbar());
    }
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen !== 'meeting' && !(" + box + ")"))
        << pageState();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(waitForSecondTrue(dana + " === 'available'")) << presenceLines(secondLog());
  }

  // A further restart with no meeting at all.
  ASSERT_NO_FATAL_FAILURE(focusFirst());
  ASSERT_NO_FATAL_FAILURE(openScreen("contacts"));
  const long long again = restartService();
  EXPECT_GT(again, 0);
  EXPECT_LT(again, 30000) << presenceLines(secondLog());
  EXPECT_TRUE(waitForTrue(presenceOf("Sam Second") + " === 'available'")) << presenceLines(log());
  // Never the status that is no presence at all.
  EXPECT_EQ(secondLog().find("receive contact status 0 for user"), std::string::npos) << presenceLines(secondLog());

  ASSERT_NO_FATAL_FAILURE(endGuest(SIGTERM));
  EXPECT_EQ(stop(), 0);
  const std::filesystem::path kept = service.stateDir();
  EXPECT_EQ(service.stop(), 0);
  std::error_code ignored;
  std::filesystem::remove_all(kept, ignored);
}

}  // namespace contacts_window_test
