// A colleague's name from outside on every screen that draws it, in the
// real window: written in a room, with a file shared there, as a caller
// and as a meeting's attendee, waiting in its lobby and let in. No page,
// window title or desktop notice holds a control or direction character of
// it, and each page draws the name in an isolate of its own, as does each
// sentence the program makes around it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ProgramDriver.h"
#include "SignedInDriver.h"

namespace names_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

// The colleague as the chat service knows it: a bell, an escape sequence, a
// line break and a right-to-left override that would make the author line
// read "Eve<bell>[31m" on one line and "X" + "live" mirrored on the next.
const char* const kChatName = R"(Eve\u0007\u001b[31m\r\nX\u202eevil)";
// The same for the meeting bridge and the phone service, whose wires carry
// no C0 control: the 8-bit escape, the next-line control and the override.
const char* const kWireName = R"(Eve\u009b31m\u0085X\u202eevil)";
// What each screen shows of either.
const std::string kShown = "Eve Xevil";

// Every problem of the page as one JSON text, "[]" for none: a text node
// (outside scripts and styles) or an attribute holding a C0 or C1 control
// or a direction embedding or override; a text node holding the name whose
// element does not isolate it (<bdi>, or a dir attribute) nor the text
// itself (U+2068 ... U+2069 around the name, as in a sentence the program
// made).
const std::string kPageProblems = R"JS(
  const bad = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e]/;
  const isolatedInText = (text) => !text.replace(/\u2068[^\u2066-\u2069]*\u2069/g, '').includes('Xevil');
  const problems = [];
  const where = (e) => e ? `${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''}.${e.className}` : '(none)';
  const walker = document.createTreeWalker(document.documentElement, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let n = walker.currentNode; n; n = walker.nextNode()) {
    if (n.nodeType === Node.TEXT_NODE) {
      const parent = n.parentElement;
      if (parent?.closest('script, style')) continue;
      const text = n.nodeValue.trim();
      if (bad.test(text)) problems.push({text: JSON.stringify(text), in: where(parent)});
      if (text.includes('Xevil') && !(parent && (parent.tagName === 'BDI' || parent.hasAttribute('dir'))) &&
          !isolatedInText(text))
        problems.push({notIsolated: text, in: where(parent)});
      continue;
    }
    for (const a of n.attributes) {
      if (bad.test(a.value)) problems.push({attribute: a.name, value: JSON.stringify(a.value), of: where(n)});
    }
  }
  return JSON.stringify(problems);
)JS";

const std::string kControls = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14"
                              "\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";

// A C0 or C1 control, or a direction embedding or override (U+202A-202E).
bool holdsControlOrOverride(const std::string& text) {
  if (text.find('\0') != std::string::npos || text.find_first_of(kControls) != std::string::npos) return true;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]), c = static_cast<unsigned char>(text[i + 1]);
    if (b == 0xC2 && c >= 0x80 && c <= 0x9F) return true;
    if (b == 0xE2 && c == 0x80 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 2]) >= 0xAA &&
        static_cast<unsigned char>(text[i + 2]) <= 0xAE)
      return true;
  }
  return false;
}

class NamesFromOutside : public SignedInDriver {
 protected:
  // Whether each time the text holds the name, it is in an isolate of its
  // own (U+2068 ... U+2069) as the program's sentences set it.
  static bool isolatedWhereNamed(std::string text) {
    const std::string name = isolated(kShown);
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.erase(at, name.size());
    return text.find("Xevil") == std::string::npos;
  }

  // The service's fixtures with the colleague 500000 of the chat service
  // named as above (the room made below keeps the account as it is).
  fs::path serviceFixtures() override {
    const fs::path fixtures = root_ / "fixtures";
    fs::copy(QRV_LOCALSERVICE_FIXTURES, fixtures, fs::copy_options::recursive);
    std::ofstream(fixtures / "chat_accounts.json", std::ios::trunc)
        << R"({"accounts": [{"user_id": 500000, "login": "500000", "password": "eve-password", "first_name": ")"
        << kChatName << R"(", "last_name": "", "email": "eve@quorvane.test"}]})";
    return fixtures;
  }

  // The page's problems (see kPageProblems), "[]" for none.
  std::string problemsIn(const std::string& window) {
    std::optional<uie::Value> found = window.empty() ? eval(kPageProblems) : evalIn(window, kPageProblems);
    return found ? found->toUtf8() : "no answer: " + lastReply_;
  }

  // The names of the program's windows as the window manager shows them.
  std::vector<std::string> windowTitles() {
    std::vector<std::string> titles;
    const std::string command = "xdotool search --all --pid " + std::to_string(pid_) + " --name . getwindowname %@";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return titles;
    std::string all;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
    ::pclose(pipe);
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
      titles.push_back(all.substr(start, end - start));
    return titles;
  }

  void expectCleanTitles(const char* when) {
    const std::vector<std::string> titles = windowTitles();
    EXPECT_FALSE(titles.empty()) << when << ": no window of the program's found";
    for (const std::string& title : titles)
      EXPECT_FALSE(holdsControlOrOverride(title)) << when << ": window title " << testing::PrintToString(title);
  }

  // A call rung to A from the colleague's number under that name: its id.
  std::string ringAsColleague() {
    const Testing::LocalService::Reply ring = service.admin(
        "POST", "/_admin/phone/call",
        std::string(R"({"action": "ring", "from": "15550123", "name": ")") + kWireName + R"("})");
    EXPECT_TRUE(ring.ok()) << ring.body;
    const size_t at = ring.body.find("\"id\": \"");
    return at == std::string::npos ? std::string() : ring.body.substr(at + 7, ring.body.find('"', at + 7) - at - 7);
  }
  void hangUp(const std::string& id) {
    ASSERT_TRUE(service.admin("POST", "/_admin/phone/call", R"({"action": "finish", "id": ")" + id + R"("})").ok());
  }
};

TEST_F(NamesFromOutside, AColleaguesNameIsCleanAndIsolatedInRoomsCallsMeetingsAndNotices) {
  NotificationDesk desk;
  useNotificationDesk(desk);
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.phone).getState())?.ready === true")) << lastReply_ << log();

  // The colleague writes in a room of the two and shares a file there.
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate",
                            R"({"users": 1, "chats": 1, "members": 2, "owner": 1001})").ok());
  ASSERT_TRUE(waitForTrue("(await (await ScriptOM.chats).getOnlineStatus()) >= 0")) << lastReply_ << log();
  const std::string room = R"("chat": ["1000000000000000", "1"])";
  const auto say = [&](const std::string& what) {
    const auto reply = service.admin("POST", "/_admin/chat/say", R"({"from": 500000, )" + room + ", " + what + "}");
    ASSERT_TRUE(reply.ok()) << reply.body;
  };
  ASSERT_NO_FATAL_FAILURE(say(R"("text": "Hello from the room")"));
  ASSERT_NO_FATAL_FAILURE(openScreen("messages"));
  const std::string row = "[...document.querySelectorAll('#chat-list .chat-row')].find((r) =>"
                          " r.querySelector('.chat-name')?.textContent === 'Room 1')";
  ASSERT_TRUE(waitForTrue(row + " != null")) << pageState();
  // The file comes once the room is known, as news: the desktop tells of
  // it under the colleague's name.
  ASSERT_NO_FATAL_FAILURE(say(R"("text": "", "file": {"name": "plan\u001b[31m\u202eftp.exe", "size": 64})"));
  const auto toldByName = [&] {
    for (const auto& notice : desk.daemon.shown())
      if (notice.summary == kShown) return true;
    return false;
  };
  for (int i = 0; i < 400 && !toldByName(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(toldByName()) << noticesShown() << " notices";
  const std::string key = eval("return " + row + ".dataset.chat;").value_or(uie::Value()).toUtf8();
  clickUntil("#chat-list .chat-row[data-chat=\"" + key + "\"]",
             "document.getElementById('conversation-title')?.textContent === 'Room 1'");
  ASSERT_TRUE(waitForTrue("[...document.querySelectorAll('#message-list .message-author')].some((a) =>"
                          " a.textContent === '" + kShown + "') &&"
                          "[...document.querySelectorAll('#message-list .file-name')].some((f) =>"
                          " f.textContent === 'planftp.exe')"))
      << pageState()
      << eval("return JSON.stringify([...document.querySelectorAll('#message-list .message-author, #message-list "
              ".file-name')].map((a) => a.textContent));").value_or(uie::Value()).toUtf8();
  EXPECT_EQ(problemsIn(""), "[]");
  check("names-room-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("names-room-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  expectCleanTitles("in the room");

  // The colleague calls: the banner of the main window names the caller.
  {
    const std::string call = ringAsColleague();
    ASSERT_NE(call, "");
    ASSERT_TRUE(waitForTrue("!document.querySelector('.incoming-banner').hidden &&"
                            "document.querySelector('.incoming-banner')?.textContent.includes('" + kShown + "')"))
        << pageState() << eval("return document.querySelector('.incoming-banner')?.outerHTML;")
                              .value_or(uie::Value()).toUtf8();
    EXPECT_EQ(problemsIn(""), "[]");
    check("names-incoming-banner-800x600");
    ASSERT_NO_FATAL_FAILURE(hangUp(call));
    ASSERT_TRUE(waitForTrue("document.querySelector('.incoming-banner').hidden")) << pageState();
  }

  // A meeting of the own: the colleague joins it, on its tile and in the
  // participants panel.
  ASSERT_NO_FATAL_FAILURE(openScreen("home"));
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());
  {
    const auto joined = service.admin("POST", "/_admin/conference/legs",
                                      std::string(R"({"names": [")") + kWireName + R"("]})");
    ASSERT_TRUE(joined.ok()) << joined.body;
  }
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  clickOn("#tool-participants");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                          "[...document.querySelectorAll('#meeting-panel .row-name')].some((n) =>"
                          " n.textContent === '" + kShown + "') &&"
                          "[...document.querySelectorAll('.tile-name')].some((n) => n.textContent === '" + kShown +
                          "')"))
      << lastReply_ << eval("return JSON.stringify([...document.querySelectorAll('.row-name, .tile-name')]"
                            ".map((n) => n.textContent));").value_or(uie::Value()).toUtf8();
  EXPECT_EQ(problemsIn(""), "[]");
  check("names-meeting-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("names-meeting-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));

  // The colleague calls during the meeting: the incoming-call window.
  {
    static const std::string incoming = "this://app/phone/incoming-call-window/incoming-call-window.html";
    const std::string call = ringAsColleague();
    ASSERT_NE(call, "");
    std::optional<uie::Value> shown;
    for (int i = 0; i < 200 && !(shown && shown->boolValue()); ++i) {
      shown = evalIn(incoming, "return document.querySelector('.incoming-call')?.textContent.includes('" + kShown +
                                   "') === true;");
      if (!(shown && shown->boolValue())) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(shown && shown->boolValue())
        << lastReply_ << evalIn(incoming, "return document.body.innerHTML;").value_or(uie::Value()).toUtf8();
    EXPECT_EQ(problemsIn(incoming), "[]");
    EXPECT_EQ(problemsIn(""), "[]");
    expectCleanTitles("while the call rings");
    ASSERT_NO_FATAL_FAILURE(hangUp(call));
  }

  // Every desktop notice the colleague caused names the colleague cleanly,
  // in its sentences isolated: the meeting's told that the colleague is in.
  const auto toldInMeeting = [&] {
    for (const auto& notice : desk.daemon.shown())
      if (notice.body == isolated(kShown) + " is in the meeting." ||
          notice.body == isolated(kShown) + " joined the meeting.")
        return true;
    return false;
  };
  for (int i = 0; i < 300 && !toldInMeeting(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(toldInMeeting()) << noticesShown() << " notices";
  for (const auto& notice : desk.daemon.shown()) {
    EXPECT_FALSE(holdsControlOrOverride(notice.summary)) << testing::PrintToString(notice.summary);
    EXPECT_FALSE(holdsControlOrOverride(notice.body)) << testing::PrintToString(notice.body);
    EXPECT_TRUE(isolatedWhereNamed(notice.body)) << testing::PrintToString(notice.body);
  }
  // Nothing of it is a fault of the program's.
  EXPECT_EQ(faultLines(log()), "");
}

TEST_F(NamesFromOutside, AColleagueWaitingInTheLobbyIsNamedInAnIsolateByTheBubbleAndTheNotices) {
  NotificationDesk desk;
  useNotificationDesk(desk);
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  // Lou's own meeting has a lobby.
  ASSERT_NO_FATAL_FAILURE(signInAs("lobby@quorvane.test", "lobby-password", "Lou Lobby"));
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting'")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(chooseComputerAudio());

  // The colleague waits: the host's bubble names it in the sentence's own
  // isolate, and so does the desktop.
  {
    const auto waiting = service.admin("POST", "/_admin/conference/legs",
                                       std::string(R"({"names": [")") + kWireName + R"("], "lobby": true})");
    ASSERT_TRUE(waiting.ok()) << waiting.body;
  }
  const std::string bubble = "document.querySelector('#bubble-waiting-list .bubble-text')";
  ASSERT_TRUE(waitForTrue(bubble + "?.textContent === '\\u2068" + kShown + "\\u2069 is waiting in the Meeting lobby.'"))
      << lastReply_ << eval("return " + bubble + "?.textContent;").value_or(uie::Value()).toUtf8() << log();
  EXPECT_EQ(problemsIn(""), "[]");
  check("names-lobby-bubble-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("names-lobby-bubble-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  EXPECT_TRUE(told(isolated(kShown) + " is waiting in the Meeting lobby.")) << noticesShown() << " notices";

  // Let in from the panel the bubble opens: told as moved to the meeting.
  clickOn("#bubble-waiting-list .bubble-text");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                          "document.querySelector('#meeting-panel [data-action=\"attendee-admit\"]') !== null"))
      << lastReply_ << log();
  EXPECT_EQ(problemsIn(""), "[]");
  clickOn("#meeting-panel [data-action=\"attendee-admit\"]");
  EXPECT_TRUE(told(isolated(kShown) + " was moved to the meeting.")) << noticesShown() << " notices";
  ASSERT_TRUE(waitForTrue("document.querySelector('#meeting-panel .attendee-row.waiting') === null")) << lastReply_;
  EXPECT_EQ(problemsIn(""), "[]");

  for (const auto& notice : desk.daemon.shown()) {
    EXPECT_FALSE(holdsControlOrOverride(notice.body)) << testing::PrintToString(notice.body);
    EXPECT_TRUE(isolatedWhereNamed(notice.body)) << testing::PrintToString(notice.body);
  }
  EXPECT_EQ(faultLines(log()), "");
}

}  // namespace names_window_test
