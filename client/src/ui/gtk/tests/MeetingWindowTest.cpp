// One program on the meeting screen: its layout at every size, the lobby's
// audio choice, the close during a meeting and a machine without sound.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDriver.h"
#include "ui/bridge/PageBridge.h"
#include "ui/gtk/XdoTool.h"

namespace meeting_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;
using uie::gtk::xdotool;

// The meeting screen's layout in the real window, at the window's smallest
// size and at 1280 by 800: each state the screen draws (the lobby's audio
// choice, two attendees, muted with the panel open, the leave question) is
// put in place from the page's own markup module over the real style
// sheets, snapshotted and checked: not blank, nothing past the window, no
// toolbar or panel element past its bar or panel, long names ellipsised.
class MeetingScreenLayout : public ProgramDriver {
 protected:
  bool usesLocalService() const override { return true; }

  // Draws the gallery of n attendees (their avatars: no camera here) on the
  // stage as the meeting view does, at the stage's size, and checks that
  // its tiles stand side by side inside the stage at the pictures' shape.
  void drawGallery(int n) {
    SCOPED_TRACE("gallery of " + std::to_string(n));
    const std::string js = "const v = await import('this://app/meeting/video.js');"
                           "const stage = document.getElementById('meeting-stage');"
                           "const s = getComputedStyle(stage);"
                           "const size = {width: stage.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight),"
                           "  height: stage.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom)};"
                           "const names = ['Dana Demo', 'Second Tester', 'Third Tester with a rather long name (no audio)'];"
                           "const slots = names.slice(0, " + std::to_string(n) + ").map((name, i) => ({type: 'avatar',"
                           "  streamId: 256 + i, name, muted: i === 1, attendeeId: String(42 + i), self: i === 0, avatar: ''}));"
                           "stage.innerHTML = v.videoStageMarkup(host, (x) => x, {mode: 'gallery', slots}, size);"
                           "document.getElementById('meeting-panel').hidden = true;"
                           "document.getElementById('meeting-overlay').hidden = true;"
                           "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                           "const b = stage.getBoundingClientRect();"
                           "const tiles = [...stage.querySelectorAll('.tile')].map((t) => t.getBoundingClientRect());"
                           "const pictures = [...stage.querySelectorAll('.tile-avatar')].map((t) => t.getBoundingClientRect());"
                           "return [tiles.length, tiles.every((r) => r.left >= b.left - 0.5 && r.right <= b.right + 0.5 &&"
                           "  r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5),"
                           "  pictures.every((r) => Math.abs(r.width * 9 - r.height * 16) <= 32),"
                           "  new Set(tiles.map((r) => Math.round(r.top))).size];";
    std::optional<uie::Value> shown = eval(js);
    ASSERT_TRUE(shown) << lastReply_;
    EXPECT_EQ(shown->at(0).intReading(), n);
    EXPECT_TRUE(shown->at(1).boolValue()) << "a tile leaves the stage";
    EXPECT_TRUE(shown->at(2).boolValue()) << "a picture is not 16:9";
    // Two side by side, three in two rows.
    EXPECT_EQ(shown->at(3).intReading(), n <= 2 ? 1 : 2) << "rows";
  }

  // Draws one state of the screen; the flags pick the state.
  void draw(bool muted, bool panel, const char* overlay) {
    const std::string js = std::string(R"JS(
      const m = await import('this://app/meeting/meeting.js');
      const t = (s) => s;
      const muted = )JS") + (muted ? "true" : "false") + ", panel = " + (panel ? "true" : "false") +
                           ", overlay = '" + overlay + R"JS(';
      const people = [
        {id: '42', name: 'Dana Demo', self: true, muted, host: true, permissions: {mute: true, drop: true}},
        {id: '43', name: 'Second Tester with a name far too long for any row', self: false, muted: false,
         host: false, permissions: {mute: true, drop: true}},
      ];
      document.documentElement.dataset.meetingPanel = panel ? 'open' : 'closed';
      document.getElementById('meeting-stage').innerHTML = m.stageMarkup(host, t, people);
      const side = document.getElementById('meeting-panel');
      side.hidden = !panel;
      side.innerHTML = m.panelMarkup(host, t, people);
      const layer = document.getElementById('meeting-overlay');
      layer.hidden = overlay === '';
      // The lobby's cards: the audio choice, the camera with a failure, the
      // dial-in numbers with the call-me field in error, the call on its
      // way and the wait for the host.
      const numbers = {allGroups: [
        {country_name: 'United Kingdom', flag: 'gb', numbers: [
          {type: 'toll', id: 1, dial_in_number: '442079460000', display_name: '+44 20 7946 0000'}]},
        {country_name: 'United States of America', flag: 'us', numbers: [
          {type: 'toll_free', id: 2, dial_in_number: '18005550100', display_name: '+1 800 555 0100 (toll free)'}]}]};
      const cards = {
        'lobby': [{panelId: 'choose-audio-option', audioOption: 'voip'}, {}],
        'camera': [{panelId: 'choose-video-options', name: 'Dana Demo with a name far too long for the preview',
          videoErrors: {captureUnknown: true, captureAlreadyUsed: true}}, {previewOn: true}],
        'dial-in': [{panelId: 'dial-in', withDialOut: true, dialNumberId: 2, phoneNumbersInfo: numbers,
          accessCode: '123 456 789*', accessCodeShown: true, sessionPin: '4321#', sessionPinShown: true},
          {form: {number: '12', error: 'Phone number is not valid'}, dialout: {error: '', progress: false}}],
        'dial-out': [{panelId: 'dial-out', phoneCallFrom: '+1 800 555 0100'}, {}],
        'waiting': [{panelId: 'waiting'}, {}],
      };
      const card = cards[overlay];
      layer.innerHTML = card ? m.lobbyMarkup(host, t, {shown: true, ...card[0]}, undefined, card[1])
          : overlay === 'leave' ? m.leaveConfirmMarkup(host, t) : host.html``;
      document.getElementById('meeting-toolbar').innerHTML =
          m.toolbarMarkup(host, t, {audio: {audioCallStarted: true, muted}, count: 2, panelOpen: panel});
      return 0;)JS";
    ASSERT_TRUE(eval(js)) << lastReply_;
  }

  // Draws the host's breakout rooms in the open panel, one state of it
  // ("setup-error", "assigning", "rooms" with timers), or the banner of the
  // local user's room with the time-limit notice ("inside").
  void drawRooms(const char* state) {
    const std::string js = std::string(R"JS(
      const m = await import('this://app/meeting/meeting.js');
      const r = await import('this://app/meeting/rooms.js');
      const ib = await import('this://app/meeting/invitebox.js');
      const t = (s) => s;
      const state = ')JS") + state + R"JS(';
      const people = [
        {id: '42', name: 'Dana Demo', self: true, muted: false, host: true, permissions: {mute: true, drop: true}},
        {id: '43', name: 'Second Tester', self: false, muted: false, host: false, permissions: {mute: true, drop: true}},
      ];
      const form = r.formFromConfiguration({nrooms: 0, has_timeout: true, timeout: 400, assign_participants: true});
      const rooms = [
        {id: 1, name: 'Room 1', count: 1, hasTimer: true, remain: '00:59', mine: false},
        {id: 2, name: 'Room 2 with a name far too long for any row', count: 0, hasTimer: true, remain: '14:32', mine: true},
        {id: 3, name: 'Room 3', count: 3, hasTimer: false, remain: '', mine: false},
      ];
      const model = state === 'setup-error' ? {rooms: [], opening: null, stat: {participants: 7, perRoom: 0}}
          : state === 'assigning' ? {rooms: rooms.slice(0, 1), opening: {complete: 10, total: 23}}
            : {rooms, opening: null};
      const errors = state === 'setup-error' ? {nrooms: 'Invalid number of rooms', timeout: 'Invalid time'} : {};
      document.documentElement.dataset.meetingPanel = state === 'inside' ? 'closed' : 'open';
      document.getElementById('meeting-stage').innerHTML = m.stageMarkup(host, t, people);
      const side = document.getElementById('meeting-panel');
      side.hidden = state === 'inside';
      side.innerHTML = host.html`${m.panelMarkup(host, t, people, {headerTools: ib.inviteButtonMarkup(host, t)})}${
        r.roomsMarkup(host, t, model, form, errors)}`;
      const banner = document.getElementById('meeting-room-banner');
      banner.innerHTML = state === 'inside' ? r.bannerMarkup(host, t, rooms[1]) : host.html``;
      banner.hidden = state !== 'inside';
      // Inside a room near the meeting's planned end: the time-limit notice too.
      const tl = await import('this://app/meeting/timelimit.js');
      const limit = document.getElementById('meeting-time-limit');
      limit.innerHTML = state === 'inside' ? tl.timeLimitMarkup(host, t, 9) : host.html``;
      limit.hidden = state !== 'inside';
      document.getElementById('meeting-overlay').hidden = true;
      document.getElementById('meeting-toolbar').innerHTML =
          m.toolbarMarkup(host, t, {audio: {audioCallStarted: true, muted: false}, count: 2, panelOpen: state !== 'inside'});
      return 0;)JS";
    ASSERT_TRUE(eval(js)) << lastReply_;
  }

  // Draws one of the meeting's boxes ("timer" with an error, "timer-all",
  // "manage" with a long list, "invite" with the phone field in error) over
  // the rooms in the panel, from the boxes' own markup over their style
  // sheet; or ("bubbles") every hint bubble over the stage at once.
  void drawBox(const char* kind) {
    drawRooms("rooms");
    const std::string js = std::string(R"JS(
      const kind = ')JS") + kind + R"JS(';
      if (!document.querySelector('link[href="meeting/boxes.css"]')) {
        const link = document.createElement('link');
        link.rel = 'stylesheet';
        link.href = 'meeting/boxes.css';
        await new Promise((r) => { link.onload = r; link.onerror = r; document.head.append(link); });
      }
      const rb = await import('this://app/meeting/roomboxes.js');
      const ib = await import('this://app/meeting/invitebox.js');
      const b = await import('this://app/meeting/bubbles.js');
      const t = (s) => s;
      const long = 'a participant with a name far too long for any row of the box';
      const people = Array.from({length: 12}, (_, i) => ({id: 40 + i, name: i === 1 ? long : `Tester ${i + 1}`, room: i % 3}));
      const titles = {timer: 'Room timer', 'timer-all': 'Timer for all rooms', manage: 'Manage Room 2', invite: 'Invite people'};
      const body = kind === 'timer'
          ? rb.timerMarkup(host, t, {number: 2, name: 'Room 2 with a name far too long for the box title line', hasTimer: true,
              remain: '14:32'}, {minutes: '400'}, 'Please enter valid timeout value')
        : kind === 'timer-all' ? rb.timerMarkup(host, t, {number: 0, name: '', hasTimer: false, remain: ''}, {minutes: '15'})
        : kind === 'manage' ? host.html`<div class="manage-controls">${rb.manageControlsMarkup(host, t,
              {name: 'Room 2', inRoom: false, search: ''})}</div><div class="manage-list" id="manage-room-list">${
              rb.manageListMarkup(host, t, people, {inRoom: false, search: ''}, (n) => `Room ${n}`)}</div><div class="modal-buttons"><button type="button" class="button primary">Close</button></div>`
        : ib.inviteMarkup(host, t, {link: 'https://meet.quorvane.test/hana.host', number: '+1 212 555 0166',
              accessCode: '669 3124', securityCode: 'room-secret', dialout: true, calling: false, callError: ''},
              {number: '12', error: 'Phone number is not valid'});
      const layer = document.getElementById('modal-layer');
      const bubbles = document.getElementById('meeting-bubbles');
      if (kind === 'bubbles') {
        layer.hidden = true;
        bubbles.innerHTML = b.bubblesMarkup(host, t, {audioBubble: {muteShown: true}, qaBubbleShown: true,
          securityCodeBubbleShown: true, waitingListBubbleShown: true,
          waitingListBubbleMessage: 'Second Tester, Third Tester with a long name are waiting in the Meeting lobby.'});
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return 0;
      }
      bubbles.replaceChildren();
      layer.innerHTML = host.html`<div class="modal-dialog page" role="dialog" aria-modal="true" data-box="${
        kind === 'manage' ? 'manage_room' : kind === 'invite' ? 'in_meeting_invite' : 'room_timer'}"><h2 id="modal-title" class="modal-title">${
        titles[kind]}</h2><div class="modal-page" id="modal-page">${body}</div></div>`;
      layer.hidden = false;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return 0;)JS";
    ASSERT_TRUE(eval(js)) << lastReply_;
  }

  void hideBox() {
    ASSERT_TRUE(eval("const l = document.getElementById('modal-layer'); l.hidden = true; l.replaceChildren();"
                     "document.getElementById('meeting-bubbles').replaceChildren(); return 0;")) << lastReply_;
  }
};

TEST_F(MeetingScreenLayout, EveryStateFitsFromTheSmallestWindowUp) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_EQ(control(R"({"cmd":"native","name":"goToScreen","args":["meeting"]})"), R"({"ok":true,"result":null})");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "document.documentElement.dataset.meetingState === 'none' &&"
                          "document.getElementById('tool-leave') !== null")) << lastReply_;
  check("meeting-joining-800x600");
  for (const char* size : {"800x600", "1280x800"}) {
    SCOPED_TRACE(size);
    const std::string s = size;
    const std::string w = s.substr(0, s.find('x')), h = s.substr(s.find('x') + 1);
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), w, h}));
    ASSERT_TRUE(waitForTrue("innerWidth === " + w + " && innerHeight === " + h)) << lastReply_;
    draw(false, false, "lobby");
    check("meeting-lobby-" + s);
    for (const char* card : {"camera", "dial-in", "dial-out", "waiting"}) {
      draw(false, false, card);
      check(std::string("meeting-lobby-") + card + "-" + s);
    }
    draw(false, false, "");
    check("meeting-two-attendees-" + s);
    draw(true, true, "");
    check("meeting-muted-panel-" + s);
    draw(true, true, "leave");
    check("meeting-leave-question-" + s);
    for (const char* rooms : {"setup-error", "assigning", "rooms", "inside"}) {
      drawRooms(rooms);
      check(std::string("meeting-rooms-") + rooms + "-" + s);
    }
    for (const char* box : {"timer", "timer-all", "manage", "invite", "bubbles"}) {
      drawBox(box);
      check(std::string("meeting-box-") + box + "-" + s);
    }
    // The bubbles stand over the stage, beside the open panel, not over it.
    std::optional<uie::Value> beside = eval(
        "const panel = document.getElementById('meeting-panel').getBoundingClientRect();"
        "const bubbles = [...document.querySelectorAll('#meeting-bubbles .meeting-bubble')];"
        "return [bubbles.length, panel.width, Math.max(...bubbles.map((b) => b.getBoundingClientRect().right)),"
        "        panel.left];");
    ASSERT_TRUE(beside) << lastReply_;
    EXPECT_EQ(beside->at(0).intReading(), 4);
    EXPECT_GT(beside->at(1).floatReading().value_or(0), 0) << "the panel is not open";
    EXPECT_LE(beside->at(2).floatReading().value_or(1e9), beside->at(3).floatReading().value_or(0) - 8);
    hideBox();
    draw(false, false, "");
    for (int n : {2, 3}) {
      ASSERT_NO_FATAL_FAILURE(drawGallery(n));
      check("meeting-gallery-" + std::to_string(n) + "-" + s);
    }
  }
  // The toolbar's buttons keep their places whatever their labels say.
  std::optional<uie::Value> places = eval(
      "const at = () => [...document.querySelectorAll('.tool-button')].map((b) => b.getBoundingClientRect().left).join();"
      "const m = await import('this://app/meeting/meeting.js');"
      "const bar = document.getElementById('meeting-toolbar');"
      "const draw = (audio) => { bar.innerHTML = m.toolbarMarkup(host, (s) => s, {audio, count: 12}); return at(); };"
      "return [draw({audioCallStarted: true, muted: false}), draw({audioCallStarted: true, muted: true}),"
      "        draw({audioCallInProgress: true}), draw(undefined)];");
  ASSERT_TRUE(places) << lastReply_;
  for (size_t i = 1; i < places->length(); ++i) EXPECT_EQ(places->at(i).toUtf8(), places->at(0).toUtf8()) << i;
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// One program in a meeting of the local service, joined from the home
// screen as a guest: what the window says and does around the meeting's
// audio and the window's close.
class MeetingWindow : public ProgramDriver {
 protected:
  bool usesLocalService() const override { return true; }


  static constexpr const char* kMeeting = "meet.quorvane.test/hana.host";

  // Leaves the meeting by its button and its question; on the join form
  // that comes back, types the meeting and the guest's name by keys.
  void leaveAndTypeTheJoin(const std::string& meeting) {
    clickOn("#tool-leave");
    ASSERT_TRUE(waitForTrue("document.getElementById('leave-confirm') !== null")) << lastReply_;
    clickOn("#leave-confirm");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home' &&"
                            "document.getElementById('join-meeting-id') !== null")) << lastReply_ << log();
    clickOn("#join-meeting-id");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
    key("ctrl+a");
    type(meeting);
    key("Tab");
    key("ctrl+a");
    type("Guest Tester");
  }
  // The local service's meeting that asks its guests for a security code.
  static constexpr const char* kProtectedMeeting = "meet.quorvane.test/sam.second";
  // Its host lets people in.
  static constexpr const char* kLobbyMeeting = "meet.quorvane.test/lou.lobby";

  // Asks to close the main window until the question is up. While a
  // cancelled leave still winds down (the meeting is back only after the
  // task list's next passes) the program takes no close; while the
  // question is up it takes none either, so asking again is harmless.
  void closeUntilAsked(const std::string& question) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      ASSERT_TRUE(askToClose(window));
      std::optional<uie::Value> asked = waitFor(question, 100);
      if (asked && asked->boolValue()) return;
      std::fprintf(stderr, "[driver] closing the window asked nothing, asking again\n");
    }
    FAIL() << "closing the window asked nothing: " << lastReply_ << log();
  }

  // Joins from the home page and waits for the lobby's audio choice on the
  // card that stays once the session has joined. A protected meeting's
  // code screen is first answered with a wrong code, whose error shows
  // beside the field (snapshotted at both sizes), then with the right one.
  void joinFromHome(const std::string& meeting = kMeeting) {
    clickOn("[data-action=\"join\"]");
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
    type(meeting);
    key("Tab");
    type("Guest Tester");
    ASSERT_TRUE(waitForTrue("document.getElementById('join-meeting-id').value === '" + meeting +
                            "' && document.getElementById('join-name').value === 'Guest Tester'")) << lastReply_;
    key("Return");
    if (meeting == kProtectedMeeting) {
      ASSERT_NO_FATAL_FAILURE(answerSecurityCode());
    }
    ASSERT_TRUE(waitForJoined()) << lastReply_ << "\n" << joinStage() << log();
  }

  // Waits for the joined session's lobby card (its first button). A join
  // has a minute of the program's own to start its session, after which it
  // ends as failed: below busier neighbours on two cores it can take longer
  // than one of the page's waits, so the wait follows the program's limit
  // and not the page's.
  bool waitForJoined() {
    const std::string joined = "document.documentElement.dataset.meetingState === 'in-meeting' &&"
                               "document.getElementById('lobby-primary') !== null";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(75);
    while (std::chrono::steady_clock::now() < until)
      if (waitForTrue(joined)) return true;
    return false;
  }

  // Where a join stands, for a failure's report: the page's screen, meeting
  // and lobby states, and the program's lines of the join from its last
  // sent form on (the form, the meeting's start task and session, the
  // lobby's steps).
  std::string joinStage() {
    std::string out = "the join stands at: ";
    std::optional<uie::Value> page = eval(
        "const d = document.documentElement.dataset;"
        "return JSON.stringify({screen: d.screen, homePage: d.homePage, meetingState: d.meetingState,"
        "  meetingLobby: d.meetingLobby, meetingAudio: d.meetingAudio,"
        "  lobbyPrimary: document.getElementById('lobby-primary')?.dataset.action ?? null,"
        "  modal: document.querySelector('[role=\"dialog\"], [role=\"alertdialog\"]')?.textContent?.trim() ?? null});");
    out += page ? page->toUtf8() : "(no answer: " + lastReply_ + ")";
    const std::string text = log();
    const size_t from = text.rfind("[home] submitJoinForm");
    std::istringstream lines(text.substr(from == std::string::npos ? 0 : from));
    std::string line;
    out += "\nthe program's lines of the join:";
    while (std::getline(lines, line))
      for (const char* mark : {"[home]", "[meeting]", "[Lobby", "[screen]", "[security_code]", "[lobby"})
        if (line.find(mark) != std::string::npos) {
          out += "\n" + line.substr(0, 240);
          break;
        }
    return out + "\n";
  }

  void answerSecurityCode() {
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'security_code' &&"
                            "document.activeElement?.id === 'security-code-input'")) << lastReply_ << log();
    type("not-the-code");
    key("Return");
    ASSERT_TRUE(waitForTrue("!document.getElementById('security-code-input-error').hidden &&"
                            "document.activeElement?.id === 'security-code-input'")) << lastReply_ << log();
    expectErrorUnder("security-code-input-error", "#security-code-input",
                     "The security code is not correct. Check it and try again.");
    EXPECT_EQ(count(log(), "[security_code] Code is invalid"), 1u);
    snapshot("security-code-error-800x600");
    ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
    snapshot("security-code-error-1280x800");
    ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
    ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'security-code-input'")) << lastReply_;
    // The wrong code is selected: typing replaces it.
    const std::string field = "document.getElementById('security-code-input')";
    EXPECT_TRUE(waitForTrue(field + ".selectionStart === 0 && " + field + ".selectionEnd === 'not-the-code'.length"))
        << "the wrong code is not selected: " << lastReply_;
    type("room-secret");
    ASSERT_TRUE(waitForTrue(field + ".value === 'room-secret'"))
        << "the field holds " << (eval("return " + field + ".value.length + ' characters: ' + " + field + ".value;")
                                      ? lastReply_ : std::string("?"));
    key("Return");
  }

  // Settings opened by a click on the home screen's tile, loaded, and closed
  // by Escape.
  void openAndCloseSettings() {
    clickOn("[data-action=\"settings\"]");
    unsigned long settings = 0;
    for (int i = 0; i < 400 && !(settings = windowHandle("settings")); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_NE(settings, 0u) << control(R"({"cmd":"windows"})") << log();
    ASSERT_TRUE(trueIn("settings", "document.readyState === 'complete'")) << lastReply_ << log();
    // A key can be lost on a busy machine: Escape again while it stays.
    for (int attempt = 0; attempt < 4 && windowHandle("settings"); ++attempt) {
      activate(settings);
      key("Escape");
      for (int i = 0; i < 100 && windowHandle("settings"); ++i) std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(windowHandle("settings"), 0u) << "Escape leaves Settings open";
  }

  bool waitForLog(const std::string& text) {
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      if (log().find(text) != std::string::npos) return true;
    return false;
  }

  // Whether the meeting's server lets the named leg in: it owes no password.
  bool waitForAdmission(const std::string& name) {
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/conference/state").body);
      const uie::Value conferences = state ? state->getOr("conferences") : uie::Value();
      for (size_t c = 0; c < conferences.length(); ++c) {
        const uie::Value legs = conferences.at(c).getOr("legs");
        for (size_t l = 0; l < legs.length(); ++l)
          if (legs.at(l).getOr("name").toUtf8() == name && !legs.at(l).getOr("awaiting_password").boolValue())
            return true;
      }
    }
    return false;
  }

  // The session id of the named leg waiting in a lobby, once there; 0 if none comes.
  int waitingSid(const std::string& name) {
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/conference/state").body);
      const uie::Value conferences = state ? state->getOr("conferences") : uie::Value();
      for (size_t c = 0; c < conferences.length(); ++c) {
        const uie::Value legs = conferences.at(c).getOr("legs");
        for (size_t l = 0; l < legs.length(); ++l)
          if (legs.at(l).getOr("name").toUtf8() == name && legs.at(l).getOr("in_lobby").boolValue() &&
              !legs.at(l).getOr("ended").boolValue())
            return legs.at(l).getOr("sid").intReading().value_or(0);
      }
    }
    return 0;
  }

  // The lines of the text that hold what.
  static std::string linesWith(const std::string& text, const std::string& what) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
      if (line.find(what) != std::string::npos) out += line + "\n";
    return out;
  }

  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  // What has the focus: the audio option's value, a box's answer or an id.
  std::string focusedControl() {
    std::optional<uie::Value> v = eval("const e = document.activeElement;"
                                       "return e?.name === 'audio-option' ? 'option:' + e.value :"
                                       "  e?.dataset?.answer ? 'answer:' + e.dataset.answer : (e?.id || e?.tagName || '');");
    return v ? v->toUtf8() : "?";
  }
  // Whether the focused control (or the element that shows its focus) has a
  // ring of at least 2 px.
  bool focusRingShown(const std::string& ringSelector) {
    std::optional<uie::Value> v = eval("const s = getComputedStyle(document.querySelector('" + ringSelector + "'));"
                                       "return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2;");
    return v && v->boolValue();
  }
};

// The mouse picks computer audio after a look at the phone option: the card
// is drawn again with the choice, the focus stays on the chosen option with
// its ring, and Enter joins with computer audio (not without audio).
//
// The meeting is protected: a wrong security code shows its error beside
// the field, the right one joins, and the meeting's server admits the leg
// once the session hands it the code.
TEST_F(MeetingWindow, ComputerAudioPickedWithTheMouseKeepsTheFocusAndEnterJoinsWithIt) {
  // A camera for the lobby's preview.
  env_.push_back("QRV_SYNTHETIC_CAMERAS=1");
  env_.push_back("QRV_SYNTHETIC_PATTERN=1");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome(kProtectedMeeting));
  ASSERT_TRUE(waitForLog("[meeting] providing security code")) << log();
  {
    const std::string text = log();
    EXPECT_EQ(count(text, "[security_code] Code is invalid"), 1u);
    EXPECT_EQ(count(text, "[security_code] Password OK"), 1u);
    EXPECT_EQ(count(text, "not-the-code"), 0u);
    EXPECT_EQ(count(text, "room-secret"), 0u);
  }
  ASSERT_TRUE(waitForAdmission("Guest Tester")) << service.admin("GET", "/_admin/conference/state").body;
  for (const char* option : {"pstn", "voip"}) {
    SCOPED_TRACE(option);
    clickOn(".audio-option:has(input[value=\"" + std::string(option) + "\"])");
    ASSERT_TRUE(waitForTrue("document.querySelector('.audio-option.selected input')?.value === '" +
                            std::string(option) + "'")) << lastReply_;
    EXPECT_EQ(focusedControl(), "option:" + std::string(option));
  }
  EXPECT_TRUE(focusRingShown(".audio-option.selected"));
  check("meeting-audio-choice-focus-800x600");
  key("Return");
  // The camera card comes next, its Join focused: Enter again joins.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'choose-video-options' &&"
                          "document.activeElement?.id === 'lobby-primary' &&"
                          "document.activeElement?.dataset.action === 'lobby-join'")) << lastReply_ << log();
  EXPECT_TRUE(focusRingShown("#lobby-primary"));
  check("meeting-camera-card-800x600");
  key("Return");
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();

  // Left (the page asks a participant), the same guest joins a meeting
  // whose host lets people in: the audio choice says so first; the phone
  // shows the dial-in card, Escape comes back; computer audio goes by the
  // camera card to the wait, and once let in the guest has audio.
  ASSERT_NO_FATAL_FAILURE(leaveAndTypeTheJoin(kLobbyMeeting));
  ASSERT_TRUE(waitForTrue("document.getElementById('join-meeting-id').value === '" + std::string(kLobbyMeeting) +
                          "' && document.getElementById('join-name').value === 'Guest Tester'")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForJoined()) << lastReply_ << "\n" << joinStage() << log();
  ASSERT_TRUE(waitForTrue("document.getElementById('lobby-wait-note') !== null"))
      << lastReply_ << "\n" << joinStage() << log();
  check("meeting-lobby-guest-audio-choice-800x600");
  clickOn(".audio-option:has(input[value=\"pstn\"])");
  ASSERT_TRUE(waitForTrue("document.querySelector('.audio-option.selected input')?.value === 'pstn'")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'dial-in' &&"
                          "document.getElementById('lobby-dial-number') !== null")) << lastReply_ << log();
  check("meeting-lobby-guest-dial-in-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("meeting-lobby-guest-dial-in-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'choose-audio-option'")) << lastReply_;
  clickOn(".audio-option:has(input[value=\"voip\"])");
  ASSERT_TRUE(waitForTrue("document.querySelector('.audio-option.selected input')?.value === 'voip'")) << lastReply_;
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'choose-video-options'")) << lastReply_;
  // The camera turned on shows in the preview, a moving picture.
  clickOn("#lobby-camera");
  ASSERT_TRUE(waitForTrue("document.querySelector('#lobby-preview[data-camera=\"on\"] .lobby-preview-video') !== null &&"
                          "document.getElementById('lobby-camera').getAttribute('aria-pressed') === 'true'"))
      << lastReply_ << log();
  std::string report = "no grab";
  bool moving = false;
  for (int attempt = 0; attempt < 60 && !moving; ++attempt) {
    std::optional<uie::Value> r = eval("const b = document.querySelector('.lobby-preview-video').getBoundingClientRect();"
                                       "return [Math.round(b.left), Math.round(b.top), Math.floor(b.width), Math.floor(b.height)];");
    ASSERT_TRUE(r && r->isArray() && r->length() == 4) << lastReply_;
    const int x = r->at(0).intReading().value_or(0), y = r->at(1).intReading().value_or(0);
    const int w = r->at(2).intReading().value_or(0), h = r->at(3).intReading().value_or(0);
    // Above the bar with the name and the button.
    auto a = ScreenRegion::grab(window, x + w / 4, y + 8, w / 2, h / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto b = ScreenRegion::grab(window, x + w / 4, y + 8, w / 2, h / 2);
    if (a && b) {
      report = "colours " + std::to_string(b->colours()) + ", changed " + std::to_string(b->changedFrom(*a));
      moving = b->colours() > 50 && b->changedFrom(*a) > 0.1;
    }
  }
  EXPECT_TRUE(moving) << report << log();
  check("meeting-lobby-guest-camera-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("meeting-lobby-guest-camera-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'waiting'")) << lastReply_ << log();
  check("meeting-lobby-guest-waiting-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("meeting-lobby-guest-waiting-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  const int sid = waitingSid("Guest Tester");
  ASSERT_NE(sid, 0) << service.admin("GET", "/_admin/conference/state").body;
  EXPECT_TRUE(service.admin("POST", "/_admin/conference/admit", "{\"sid\": " + std::to_string(sid) + "}").ok());
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// Leave while the audio question is up asks at once, over the question,
// starting on Cancel: Enter on Cancel and Escape each bring the question
// back with its focus, and it is answered as before; Leave, reached by Tab
// from the camera card, asks again, and Tab and Enter leave the meeting.
TEST_F(MeetingWindow, LeaveWhileTheAudioQuestionIsUpAsksAtOnceAndCancelGivesTheQuestionBack) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'choose-audio-option'")) << lastReply_;
  const std::string asking = "document.documentElement.dataset.meetingLeave === 'asking' &&"
                             "document.getElementById('leave-confirm') !== null &&"
                             "document.getElementById('lobby-primary') === null &&"
                             "document.activeElement?.id === 'leave-cancel'";
  const std::string questionBack = "document.documentElement.dataset.meetingLeave === '' &&"
                                   "document.documentElement.dataset.meetingLobby === 'choose-audio-option' &&"
                                   "document.activeElement?.id === 'lobby-primary'";
  // A click the page redrew under (the session still settling in) is lost:
  // Leave is clicked again while nothing asks (and is inert once it does).
  const std::string asked = "document.documentElement.dataset.meetingLeave === 'asking'";
  for (const char* answer : {"Return", "Escape"}) {
    SCOPED_TRACE(answer);
    ASSERT_NO_FATAL_FAILURE(clickUntil("#tool-leave", asked));
    ASSERT_TRUE(waitForTrue(asking)) << pageState();
    EXPECT_TRUE(focusRingShown("#leave-cancel"));
    if (std::string(answer) == "Return") {
      check("meeting-leave-over-audio-question-800x600");
      ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
      check("meeting-leave-over-audio-question-1280x800");
      ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
      ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'leave-cancel'")) << pageState();
    }
    key(answer);
    ASSERT_TRUE(waitForTrue(questionBack)) << pageState();
  }
  // Answered as before: Enter joins with computer audio, the camera card next.
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'choose-video-options' &&"
                          "document.activeElement?.id === 'lobby-primary'")) << pageState() << log();
  // Leave by keys alone: Tab goes from the card to Leave (the rest of the
  // toolbar waits under the card).
  for (int i = 0; i < 20 && focused() != "tool-leave"; ++i) {
    // Each Tab is waited for, so that none overtakes the look at the focus
    // (one a busy machine lost is pressed again).
    ASSERT_TRUE(eval("window.qrvFocusWas = document.activeElement; return 0;")) << lastReply_;
    key("Tab");
    waitFor("document.activeElement !== window.qrvFocusWas", 100);
  }
  ASSERT_EQ(focused(), "tool-leave") << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue(asked + " && document.activeElement?.id === 'leave-cancel'")) << pageState();
  key("Tab");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'leave-confirm'")) << pageState();
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home' &&"
                          "document.getElementById('join-meeting-id') !== null")) << pageState() << log();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// The lobby's card leads to the settings of the microphone and speakers: a
// click on its link opens Settings at its Audio panel, over the card, which
// stays for the audio question once Settings closes.
TEST_F(MeetingWindow, TheLobbysSettingsLinkOpensTheAudioPanel) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'choose-audio-option' &&"
                          "document.getElementById('lobby-preferences')?.disabled === false")) << pageState();
  check("meeting-lobby-settings-link-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("meeting-lobby-settings-link-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  // The link sits inside the card, whole, at the smallest window too.
  ASSERT_TRUE(waitForTrue("(() => { const l = document.getElementById('lobby-preferences').getBoundingClientRect();"
                          " const c = document.querySelector('.lobby-card').getBoundingClientRect();"
                          " return l.width > 0 && l.top >= c.top && l.bottom <= c.bottom && l.right <= c.right &&"
                          "   l.bottom <= innerHeight; })()")) << pageState();
  unsigned long settings = 0;
  for (int attempt = 0; attempt < 3 && !settings; ++attempt) {
    clickOn("#lobby-preferences");
    for (int i = 0; i < 100 && !(settings = windowHandle("settings")); ++i) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(settings, 0u) << control(R"({"cmd":"windows"})") << log();
  ASSERT_TRUE(trueIn("settings", "document.readyState === 'complete' &&"
                     "document.querySelector('#tab-audio')?.getAttribute('aria-selected') === 'true'"))
      << lastReply_ << log();
  for (int attempt = 0; attempt < 4 && windowHandle("settings"); ++attempt) {
    activate(settings);
    key("Escape");
    for (int i = 0; i < 100 && windowHandle("settings"); ++i) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(windowHandle("settings"), 0u) << "Escape leaves Settings open";
  activate(window);
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'choose-audio-option'")) << pageState();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// With more attendees than tiles (legs of the service's without a client),
// the gallery's arrows page through them all; in the active speaker's view a
// tile's pin puts its attendee in the main tile, and there it stays past the
// 20 s a double click's lock lasts, until its lock is clicked.
TEST_F(MeetingWindow, TheArrowsPageThroughEveryAttendeeAndAPinnedTileStaysLarge) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  ASSERT_TRUE(waitForTrue("document.querySelector('[data-action=\"lobby-no-audio\"]')?.disabled === false")) << pageState();
  clickOn("[data-action=\"lobby-no-audio\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === '' &&"
                          "document.documentElement.dataset.meetingView !== ''")) << pageState() << log();
  std::string names;
  std::set<std::string> everyone;
  for (int i = 1; i <= 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Tile %02d", i);
    names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
    everyone.insert(name);
  }
  ASSERT_TRUE(service.admin("POST", "/_admin/conference/legs", "{\"names\": [" + names + "]}").ok());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '31'")) << pageState();
  const auto stageState = [this] {
    std::optional<uie::Value> v = eval(
        "const video = await (await qrvPage.backend.getMeeting()).video;"
        "return JSON.stringify(await video.getState()) + ' ' + [...document.querySelectorAll('#meeting-stage .tile')]"
        "  .map((t) => t.dataset.role + ':' + (t.querySelector('.tile-name')?.textContent ?? '-')).join(', ');");
    return v ? v->toUtf8() : "? " + lastReply_;
  };
  // The gallery, by the view menu.
  for (int attempt = 0; attempt < 3; ++attempt) {
    clickOn("#tool-view");
    if (waitFor("document.querySelector('#view-menu [data-mode=\"gallery\"]') !== null", 2000)) break;
  }
  clickOn("#view-menu [data-mode=\"gallery\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'gallery' &&"
                          "document.getElementById('tiles-next') !== null")) << stageState();
  check("meeting-tiles-arrows-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_TRUE(waitForTrue("document.getElementById('tiles-next') !== null")) << stageState();
  check("meeting-tiles-arrows-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  // Page by page, each shown tile is another attendee, until every one was
  // seen.
  const std::string shown = "[...document.querySelectorAll('#meeting-stage .gallery-grid .tile .tile-name')]"
                            ".map((n) => n.textContent).join('|')";
  std::set<std::string> seen;
  std::string pages;
  for (int page = 0; page < 12 && seen.size() < everyone.size(); ++page) {
    std::optional<uie::Value> now = eval("return " + shown + ";");
    ASSERT_TRUE(now) << lastReply_;
    const std::string before = now->toUtf8();
    pages += "\n" + before;
    for (size_t at = 0, bar; at <= before.size(); at = bar + 1) {
      bar = before.find('|', at);
      if (bar == std::string::npos) bar = before.size();
      if (everyone.count(before.substr(at, bar - at))) seen.insert(before.substr(at, bar - at));
    }
    if (seen.size() == everyone.size()) break;
    clickOn("#tiles-next");
    waitFor("(" + shown + ") !== " + uie::bridge::jsonQuote(before), 5000);
  }
  EXPECT_EQ(seen.size(), everyone.size()) << pages << "\n" << stageState();
  // Back the other way.
  std::optional<uie::Value> last = eval("return " + shown + ";");
  ASSERT_TRUE(last);
  // A click a busy machine lost is given again.
  const std::string moved = "(" + shown + ") !== " + uie::bridge::jsonQuote(last->toUtf8());
  ASSERT_NO_FATAL_FAILURE(clickUntil("#tiles-prev", moved));
  EXPECT_TRUE(waitForTrue(moved)) << stageState();

  // The active speaker's view: its sidebar pages up and down.
  for (int attempt = 0; attempt < 3; ++attempt) {
    clickOn("#tool-view");
    if (waitFor("document.querySelector('#view-menu [data-mode=\"as\"]') !== null", 2000)) break;
  }
  clickOn("#view-menu [data-mode=\"as\"]");
  const std::string mainName = "document.querySelector('#meeting-stage .main-slot .tile-name')?.textContent";
  const std::string sidebarTile = "#meeting-stage .video-sidebar .tile[data-stream]:not([data-self])";
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'as' &&"
                          "document.querySelectorAll('" + sidebarTile + " [data-action=\"tile-pin\"]').length >= 2 &&"
                          "document.querySelector('.video-sidebar #tiles-next') !== null")) << stageState();
  const std::string sidebarNames = "[...document.querySelectorAll('" + sidebarTile + " .tile-name')]"
                                   ".map((n) => n.textContent).join('|')";
  std::optional<uie::Value> sidebarBefore = eval("return " + sidebarNames + ";");
  ASSERT_TRUE(sidebarBefore) << lastReply_;
  const std::string sidebarMoved = "(" + sidebarNames + ") !== " + uie::bridge::jsonQuote(sidebarBefore->toUtf8());
  ASSERT_NO_FATAL_FAILURE(clickUntil(".video-sidebar #tiles-next", sidebarMoved));
  ASSERT_TRUE(waitForTrue(sidebarMoved)) << stageState();
  // A double click on a sidebar tile: its attendee in the main tile, the
  // lock counting down.
  std::optional<uie::Value> target = eval(
      "const t = [...document.querySelectorAll('" + sidebarTile + "')].find((e) =>"
      "  e.querySelector('.tile-name').textContent !== " + mainName + ");"
      "const r = t.querySelector('.tile-avatar, .tile-video').getBoundingClientRect();"
      "return [t.querySelector('.tile-name').textContent, Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  ASSERT_TRUE(target && target->length() == 3) << lastReply_;
  const std::string first = target->at(0).toUtf8();
  {
    XUser user;
    ASSERT_TRUE(user);
    const int x = static_cast<int>(target->at(1).intReading().value_or(0));
    const int y = static_cast<int>(target->at(2).intReading().value_or(0));
    user.click(window, x, y);
    user.click(window, x, y);
  }
  const std::string lock = "document.querySelector('#meeting-stage .main-slot [data-action=\"tile-lock\"]')";
  ASSERT_TRUE(waitForTrue(mainName + " === " + uie::bridge::jsonQuote(first) + " && " + lock + " !== null && "
                          "Number(" + lock + ".dataset.locked) < 100")) << stageState();
  check("meeting-tiles-timed-lock-800x600");
  // The pin on another tile's hover: that attendee stays large, past the
  // time a double click's lock lasts.
  target = eval("return [...document.querySelectorAll('" + sidebarTile + "')].map((e) =>"
                "  e.querySelector('.tile-name').textContent).find((n) => n !== " + mainName + ");");
  ASSERT_TRUE(target) << lastReply_;
  const std::string pinned = target->toUtf8();
  const std::string pinnedTile = "[...document.querySelectorAll('" + sidebarTile + "')].find((e) =>"
                                 " e.querySelector('.tile-name').textContent === " + uie::bridge::jsonQuote(pinned) + ")";
  // The tiles are drawn anew at each step of the lock's countdown: the tile
  // is found by its name at each look and clicked where it stands then
  // (a real click on the part of it named), again where a redraw lost it.
  const auto clickPinned = [&](const std::string& part, const std::string& until) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(part + ", click " + std::to_string(attempt));
      ASSERT_TRUE(waitForTrue(pinnedTile + " !== undefined")) << stageState();
      std::optional<uie::Value> at = eval("const r = (" + pinnedTile + ").querySelector('" + part + "')"
                                          ".getBoundingClientRect();"
                                          "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
      ASSERT_TRUE(at && at->length() == 2) << lastReply_;
      XUser user;
      ASSERT_TRUE(user);
      user.click(window, static_cast<int>(at->at(0).intReading().value_or(0)),
                 static_cast<int>(at->at(1).intReading().value_or(0)));
      std::optional<uie::Value> done = waitFor(until, 100);
      if (done && done->boolValue()) return;
    }
  };
  const std::string pinShown = "(() => { const p = (" + pinnedTile + ")?.querySelector('[data-action=\"tile-pin\"]');"
                               " return Boolean(p) && getComputedStyle(p).opacity === '1'; })()";
  ASSERT_NO_FATAL_FAILURE(clickPinned(".tile-avatar, .tile-video", pinShown));
  ASSERT_TRUE(waitForTrue(pinShown)) << stageState();
  check("meeting-tiles-pin-hover-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  ASSERT_NO_FATAL_FAILURE(clickPinned(".tile-avatar, .tile-video", pinShown));
  check("meeting-tiles-pin-hover-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  const std::string pinnedLarge = mainName + " === " + uie::bridge::jsonQuote(pinned) + " && " + lock + "?.dataset.locked === '100'";
  ASSERT_NO_FATAL_FAILURE(clickPinned("[data-action=\"tile-pin\"]", pinnedLarge));
  ASSERT_TRUE(waitForTrue(pinnedLarge)) << stageState();
  check("meeting-tiles-pinned-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("meeting-tiles-pinned-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  std::this_thread::sleep_for(22s);
  EXPECT_TRUE(waitForTrue(pinnedLarge)) << stageState();
  // Its lock, clicked, lets it go.
  clickUntil("#meeting-stage .main-slot [data-action=\"tile-lock\"]", lock + " === null");
  EXPECT_TRUE(waitForTrue(lock + " === null")) << stageState() << "\n" << linesWith(log(), "[video]");
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(pageScriptFailure(log()), "");
}

// Without a tray icon nothing could bring a hidden window back: closing the
// main window during a meeting asks whether to leave, starting on Cancel,
// which keeps the meeting and the window. Leaving then ends the meeting and
// the program. The program runs as a user starts it by hand, without the
// tests' sanitizer options: its own defaults must carry it through.
TEST_F(MeetingWindow, ClosingTheWindowInAMeetingAsksFirstAndCancelKeepsTheMeeting) {
  std::erase_if(env_, [](const std::string& e) { return e.rfind("UBSAN_OPTIONS=", 0) == 0; });
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  const std::string question =
      "document.querySelector('#modal-layer:not([hidden]) .modal-dialog') !== null";
  // The page takes its box away at once and hands the answer on after it; a
  // close asked before the program has it finds the box still up and does
  // nothing. The program's own state says when it has the answer.
  const std::string answered =
      "document.getElementById('modal-layer').hidden &&"
      "(await qrvPage.backend.screen.getState()).modalBox === undefined";
  // Asked while the lobby's audio choice is up, the question stands alone:
  // the card waits unseen behind it and is back after Cancel.
  const std::string card = "getComputedStyle(document.getElementById('meeting-overlay')).visibility";
  ASSERT_NO_FATAL_FAILURE(closeUntilAsked(question));
  EXPECT_TRUE(waitForTrue(card + " === 'hidden'")) << pageState();
  check("meeting-close-question-over-lobby-800x600");
  key("Return");
  ASSERT_TRUE(waitForTrue(answered + " && " + card + " === 'visible' &&"
                          "document.getElementById('lobby-primary') !== null")) << pageState();
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();

  ASSERT_NO_FATAL_FAILURE(closeUntilAsked(question));
  std::optional<uie::Value> box = eval(
      "const d = document.querySelector('.modal-dialog');"
      "return [d.querySelector('.modal-title').textContent, d.querySelector('.modal-message').textContent,"
      "        [...d.querySelectorAll('button')].map((b) => b.dataset.answer).join(',')];");
  ASSERT_TRUE(box) << lastReply_;
  EXPECT_EQ(box->at(0).toUtf8(), "Leave meeting");
  EXPECT_EQ(box->at(1).toUtf8(), "Do you want to leave the meeting and close the application?");
  EXPECT_EQ(box->at(2).toUtf8(), "cancel,yes");
  EXPECT_EQ(focusedControl(), "answer:cancel");
  EXPECT_TRUE(focusRingShown(".modal-dialog button[data-answer=\"cancel\"]"));
  check("meeting-close-question-800x600");

  // Enter answers Cancel: the box goes, the meeting and the window stay.
  key("Return");
  ASSERT_TRUE(waitForTrue(answered)) << lastReply_;
  std::this_thread::sleep_for(1s);  // a close or a leave under way would show by now
  EXPECT_FALSE(ended(0s));
  EXPECT_NE(windowHandle("main"), 0u);
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'meeting' &&"
                          "document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_;
  EXPECT_EQ(log().find("[exit] Application close"), std::string::npos);

  // Asked again and answered yes: the meeting ends, then the program.
  ASSERT_NO_FATAL_FAILURE(closeUntilAsked(question));
  clickOn(".modal-dialog button[data-answer=\"yes\"]");
  const std::optional<int> status = ended(60s);
  ASSERT_TRUE(status) << "the program runs on after leaving\n" << log();
  EXPECT_EQ(*status, 0);
  const std::string text = log();
  const size_t left = text.find("[meeting] Meeting left. Reason=1, flags=0x8");
  ASSERT_NE(left, std::string::npos) << text;
  EXPECT_LT(left, text.find("[exit] Application close. Exiting"));
  EXPECT_EQ(pageScriptFailure(text), "");
}

// The local service goes away during a meeting, and comes back after a while
// as a new process on the same ports. Within 5 s the window says that the
// connection is being restored, and while the servers are away the program
// writes few fault lines. The new gateway does not know the session and
// refuses to resume it: the meeting ends, a box says why and offers to join
// again, and Yes joins the same meeting.
TEST_F(MeetingWindow, ALostServiceSaysReconnectingThenWhyTheMeetingEndedAndJoinsAgain) {
  using Clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                          "document.documentElement.dataset.meetingConnection === 'connected'")) << lastReply_ << log();

  // Kept, so that the restart finds its ports.
  service.useStateDir(service.stateDir());
  const auto lost = Clock::now();
  ASSERT_EQ(service.stop(), 0);
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingConnection === 'reconnecting'")) << lastReply_;
  EXPECT_LT(Clock::now() - lost, 5s) << "the window said nothing for too long";
  std::optional<uie::Value> notice = eval(
      "const n = document.getElementById('meeting-notice');"
      "return [n.hidden, n.textContent, document.documentElement.dataset.meetingState];");
  ASSERT_TRUE(notice) << lastReply_;
  EXPECT_FALSE(notice->at(0).boolValue());
  EXPECT_EQ(notice->at(1).toUtf8(), "The connection to the meeting was lost. Reconnecting…");
  EXPECT_EQ(notice->at(2).toUtf8(), "in-meeting");
  check("meeting-reconnecting-800x600");

  // The servers stay away a while (less than the 52 s after which the call
  // is given up); the reconnects back off meanwhile. The first two seconds
  // are the loss itself, which every channel notices and logs at once (a
  // burst that grows on a loaded machine); the backing off is counted after.
  std::this_thread::sleep_until(lost + 2s);
  const size_t settled = log().size();
  const auto counted = Clock::now();
  std::this_thread::sleep_until(lost + 30s);
  const std::string outage = log().substr(settled);
  const double seconds = std::chrono::duration<double>(Clock::now() - counted).count();
  size_t faults = 0;
  for (size_t at = outage.find("] [FLT] ["); at != std::string::npos; at = outage.find("] [FLT] [", at + 1)) ++faults;
  std::cout << "fault lines while the service was away: " << faults << " in " << seconds << " s\n";
  // The signalling, the media channels and the media gateway's two tunnels
  // each log their failed attempts; backing off, they stay below two and a
  // half lines a second together.
  EXPECT_LE(static_cast<double>(faults), 2.5 * seconds) << outage;

  ASSERT_NO_THROW(service.start());
  const std::string box = "document.querySelector('#modal-layer:not([hidden]) .modal-dialog') !== null";
  ASSERT_TRUE(waitForTrue(box + " && document.documentElement.dataset.screen !== 'meeting'")) << lastReply_ << log();
  std::optional<uie::Value> said = eval(
      "const d = document.querySelector('.modal-dialog');"
      "return [d.querySelector('.modal-title').textContent, d.querySelector('.modal-message').textContent,"
      "        [...d.querySelectorAll('button')].map((b) => b.dataset.answer).join(',')];");
  ASSERT_TRUE(said) << lastReply_;
  EXPECT_EQ(said->at(0).toUtf8(), "Connection lost");
  EXPECT_EQ(said->at(1).toUtf8(),
            "The connection to the meeting was lost and could not be restored. Do you want to join the meeting again?");
  EXPECT_EQ(said->at(2).toUtf8(), "yes,no");
  check("meeting-connection-lost-800x600");
  EXPECT_NE(log().find("[meeting] The connection to the meeting was lost and not restored"), std::string::npos);

  // Computer audio again, as the meeting had it: the lobby asks nothing
  // (no audio choice waits for an answer) and the sound is connected.
  ASSERT_TRUE(eval(kWatchForTheAudioQuestion));
  clickOn(".modal-dialog button[data-answer=\"yes\"]");
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                          "document.documentElement.dataset.meetingConnection === 'connected'"))
      << lastReply_ << pageState() << log();
  EXPECT_EQ(eval(kAudioQuestionSeen).value_or(uie::Value()).toUtf8(), "")
      << "the audio question came again";
  check("meeting-rejoined-800x600");
  // And the sound flows again: the media bridge's leg of the new session
  // takes the program's audio packets (one each 20 ms while it sends).
  const auto audioPacketsIn = [&]() -> int64_t {
    std::optional<uie::Value> bridge = uie::parseJson(service.admin("GET", "/_admin/bridge/legs").body);
    if (!bridge) return -1;
    const uie::Value legs = bridge->getOr("legs");
    int64_t received = -1;
    for (size_t i = 0; i < legs.length(); ++i)
      received = std::max<int64_t>(received, legs.at(i).getOr("rtp").getOr("received").intReading().value_or(-1));
    return received;
  };
  int64_t first = -1;
  for (int i = 0; i < 100 && first <= 0; ++i) {
    if (i) std::this_thread::sleep_for(100ms);
    first = audioPacketsIn();
  }
  ASSERT_GT(first, 0) << "no audio reaches the bridge after the meeting was joined again\n"
                      << service.admin("GET", "/_admin/bridge/legs").body;
  int64_t later = first;
  for (int i = 0; i < 100 && later < first + 25; ++i) {
    std::this_thread::sleep_for(100ms);
    later = audioPacketsIn();
  }
  EXPECT_GE(later, first + 25) << "the rejoined meeting's audio stopped\n"
                               << service.admin("GET", "/_admin/bridge/legs").body;

  // Left, and joined again without audio: the service killed and started
  // again under the meeting, Yes joins it again without audio, asking
  // nothing.
  ASSERT_NO_FATAL_FAILURE(leaveAndTypeTheJoin(kMeeting));
  ASSERT_TRUE(waitForTrue("document.getElementById('join-meeting-id').value === '" + std::string(kMeeting) +
                          "' && document.getElementById('join-name').value === 'Guest Tester'")) << lastReply_;
  key("Return");
  ASSERT_TRUE(waitForTrue("document.querySelector('[data-action=\"lobby-no-audio\"]:not([disabled])') !== null"))
      << pageState();
  clickOn("[data-action=\"lobby-no-audio\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio === 'none' &&"
                          "document.documentElement.dataset.meetingConnection === 'connected'"))
      << pageState() << log();
  ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
  service.stop();
  ASSERT_NO_THROW(service.start());
  ASSERT_TRUE(waitForTrue(box + " && document.documentElement.dataset.screen !== 'meeting'")) << pageState() << log();
  ASSERT_TRUE(eval(kWatchForTheAudioQuestion));
  clickOn(".modal-dialog button[data-answer=\"yes\"]");
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingConnection === 'connected'"))
      << pageState() << log();
  EXPECT_EQ(eval(kAudioQuestionSeen).value_or(uie::Value()).toUtf8(), "") << "the audio question came again";
  EXPECT_EQ(eval("return document.documentElement.dataset.meetingAudio;").value_or(uie::Value()).toUtf8(), "none");
  check("meeting-rejoined-without-audio-800x600");

  const std::string text = log();
  EXPECT_NE(text.find("[meeting] Join the meeting again with computer audio"), std::string::npos);
  EXPECT_NE(text.find("[meeting] Join the meeting again without audio"), std::string::npos);
  EXPECT_EQ(pageScriptFailure(text), "");
  EXPECT_EQ(stop(), 0);
}

// Without a sound server the program has no microphone and no speaker: the
// lobby's audio choice says so under computer audio, and once in the meeting
// with computer audio the line above the stage and the audio button say it.
class MeetingWithoutSound : public MeetingWindow {
 protected:
  bool soundServer() const override { return false; }
};

TEST_F(MeetingWithoutSound, TheLobbyAndTheMeetingSayThatNoMicrophoneOrSpeakerIsThere) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  std::optional<uie::Value> option = eval(
      "const d = document.querySelector('.audio-option input[value=\"voip\"]').closest('label')"
      "  .querySelector('.option-detail');"
      "return [d.textContent, d.classList.contains('warning')];");
  ASSERT_TRUE(option) << lastReply_;
  EXPECT_EQ(option->at(0).toUtf8(), "No microphone or speaker found");
  EXPECT_TRUE(option->at(1).boolValue());
  check("meeting-no-devices-lobby-800x600");

  // Computer audio starts all the same (the far side hears silence).
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio !== 'none' &&"
                          "!document.getElementById('meeting-notice').hidden")) << lastReply_ << log();
  std::optional<uie::Value> shown = eval(
      "const n = document.getElementById('meeting-notice').getBoundingClientRect();"
      "const stage = document.getElementById('meeting-stage').getBoundingClientRect();"
      "const audio = document.getElementById('tool-audio');"
      "return [document.getElementById('meeting-notice').textContent, n.bottom <= stage.top + 0.5 && n.height > 0,"
      "        audio.textContent, audio.disabled, document.documentElement.dataset.meetingDevices];");
  ASSERT_TRUE(shown) << lastReply_;
  EXPECT_EQ(shown->at(0).toUtf8(), "No microphone or speaker found. You can neither talk nor listen.");
  EXPECT_TRUE(shown->at(1).boolValue()) << "the notice is not above the stage";
  EXPECT_EQ(shown->at(2).toUtf8(), "No microphone");
  EXPECT_TRUE(shown->at(3).boolValue()) << "a mute button with nothing to mute";
  EXPECT_EQ(shown->at(4).toUtf8(), "no-microphone no-speaker");
  check("meeting-no-devices-800x600");
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(pageScriptFailure(log()), "");
}

}  // namespace meeting_window_test

namespace meeting_window_test {

// The accessibility bus the environment names has gone (its socket and
// folder removed, as when a session's bus outlived its folder): the program
// says so once in its log, and its windows and pages run without
// accessibility instead of ending the program when a page's sandbox cannot
// bind the bus. Settings opens and closes, and a meeting is joined with
// computer audio.
class MeetingWithAGoneAccessibilityBus : public MeetingWindow {};

TEST_F(MeetingWithAGoneAccessibilityBus, SettingsAndAMeetingRunWithoutAccessibility) {
  const std::string gone = (root_ / "gone" / "at-spi" / "bus_0").string();
  env_.push_back("AT_SPI_BUS_ADDRESS=unix:path=" + gone);
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(openAndCloseSettings());
  ASSERT_NO_FATAL_FAILURE(joinFromHome());
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingLobby ?? '') === '' &&"
                          "document.documentElement.dataset.meetingAudio !== 'none'")) << lastReply_ << log();
  EXPECT_TRUE(programRuns()) << log();
  const std::string line = "[om] the accessibility bus unix:path=" + gone + " cannot be reached";
  EXPECT_EQ(count(log(), line), 1u) << log();
  EXPECT_EQ(stop(), 0);
}

// Started from a terminal in a session with neither a session bus nor an
// accessibility bus (as over a bare X login): what the terminal shows while
// Settings and a file dialog are opened and closed holds no blank line and
// no warning about the accessibility bus or the desktop's settings.
class AStartWithoutBuses : public MeetingWindow {};

TEST_F(AStartWithoutBuses, TheTerminalStaysQuietThroughSettingsAndAFileDialog) {
  // No bus named, and none to be started on demand (as without dbus-x11,
  // even where the machine has it).
  const fs::path bin = root_ / "no-bus-bin";
  fs::create_directories(bin);
  std::ofstream(bin / "dbus-launch") << "#!/bin/sh\necho 'no dbus-launch here' >&2\nexit 1\n";
  fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
  for (std::string& e : env_)
    if (e.rfind("PATH=", 0) == 0) e = "PATH=" + bin.string() + ":" + e.substr(5);
  std::erase_if(env_, [](const std::string& e) {
    return e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || e.rfind("AT_SPI_BUS_ADDRESS=", 0) == 0;
  });
  const fs::path terminal = root_ / "terminal.txt";
  captureOutputIn(terminal);
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(openAndCloseSettings());
  ASSERT_TRUE(eval("host.openFileDialog({multiple: false, filters: [{name: 'All files', patterns: ['*']}]}); return 1;"))
      << lastReply_;
  bool shown = false;
  for (int i = 0; i < 300 && !shown; ++i) {
    std::this_thread::sleep_for(100ms);
    shown = xdotool({"search", "--name", "Open File"});
  }
  ASSERT_TRUE(shown) << "no file dialog" << log();
  for (int i = 0; i < 20 && shown; ++i) {
    xdotool({"search", "--name", "Open File", "windowfocus", "--sync"});
    key("Escape");
    std::this_thread::sleep_for(250ms);
    shown = xdotool({"search", "--name", "Open File"});
  }
  EXPECT_FALSE(shown) << "the file dialog stays";
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home'")) << lastReply_;
  // What the page processes and the dialog had to say is out by now.
  std::this_thread::sleep_for(1s);
  const std::string said = fileText(terminal);
  std::istringstream lines(said);
  size_t blank = 0;
  for (std::string l; std::getline(lines, l);) blank += l.find_first_not_of(" \t\r") == std::string::npos ? 1 : 0;
  EXPECT_EQ(blank, 0u) << said;
  for (const char* noise : {"a11y", "accessibility bus", "dconf", "dbus-launch"})
    EXPECT_EQ(said.find(noise), std::string::npos) << noise << " in:\n" << said;
  EXPECT_NE(log().find("[om] no session bus: the desktop's settings are kept for this run only"), std::string::npos);
  EXPECT_EQ(stop(), 0);
}

}  // namespace meeting_window_test
