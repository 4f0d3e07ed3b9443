// Real-time lines fed through the meeting client (a VoIP client over fake
// engines delivers them) and what they leave: the attendee and bundle-view
// delegate calls, the session, VoIP, video, screen-sharing and chat delegate
// calls, the model, the commands sent and the log.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AttendeeRecorder.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/MeetingAttendee.h"

namespace rt_notification_routines_test {

using tb::types::SessionId;
using Lines = std::vector<std::string>;

// Strings need this overload because the template below casts to an integer. For a std::string
// argument both match equally well, and the non-template one wins.
std::string str(const std::string& s) { return s; }
// Covers flags, integers and enums, scoped ones included, by printing their number: true gives 1.
// An unsigned 64-bit value above the signed maximum would come out negative, and the timer
// callbacks format their ids without it.
template <class T>
std::string str(T v) {
  return std::to_string(static_cast<int64_t>(v));
}

// One journal line per call: prefix, name and the arguments.
template <class... A>
std::string call(const char* name, A... args) {
  std::string text = name;
  text += "(";
  // The comma fold appends the arguments from left to right, and the flag leaves out the separator
  // before the first one. call("dialout", 12, 8) gives "dialout(12,8)", and a call without
  // arguments gives "name()".
  bool first = true;
  ((text += (first ? "" : ",") + str(args), first = false), ...);
  return text + ")";
}

// Writes to the same journal as the media and attendee recorders, so a test sees the order of
// calls across delegates as well as within one. The journal is held by reference and must outlive
// this object.
class SessionJournal : public tb::ISessionNotificationsDelegate {
 public:
  explicit SessionJournal(qrv_test::Journal& j) : j(j) {}
  // The prefix lets the fixture's since() pick out session calls.
  void add(const std::string& s) { j.add("S:" + s); }
  void onSessionStarting() override { add("starting"); }
  void onSessionStarted() override { add("started"); }
  void onConferenceUpdated() override { add("updated"); }
  // The recorded word is not the method's name here, nor for several callbacks below, such as
  // "attendeeInfo" and "entered". Expected lists must use the recorded word.
  void onSessionJoined() override { add("joiningEnded"); }
  void onCallTerminated(const tb::types::CallId& id, const std::string& r) override {
    add(call("terminated", id.value, r));
  }
  void onTerminationReason(const std::string& r) override { add(call("reason", r)); }
  void onRecordingStarted(unsigned v) override { add(call("recordingStarted", v)); }
  void onRecordingStopped(unsigned v) override { add(call("recordingStopped", v)); }
  void onRecordingWarning(const std::string& t) override { add(call("recordingWarning", t)); }
  void onRecordingFailure(const std::string& t) override { add(call("recordingFailure", t)); }
  void onConferenceLocked() override { add("locked"); }
  void onConferenceUnlocked() override { add("unlocked"); }
  void onConferencePinChanged(const std::string& p) override { add(call("pin", p)); }
  void onQAModeChanged(bool on) override { add(call("qaMode", on)); }
  void onGroupStateChanged(tb::types::CallRole r, tb::types::MutePolicy p) override { add(call("group", r, p)); }
  // Records the numeric id and the value as text, as in "attribute(3843,wait)".
  void onConferenceAttributeChanged(const tb::meeting::Attribute& a) override {
    add(call("attribute", a.getId(), a.getValueString()));
  }
  void onOwnRoleChanged(tb::types::CallRole r) override { add(call("ownRole", r)); }
  void onAttendeeListEntry(const SessionId& s) override { add(call("attendeeInfo", s.value)); }
  void onAttendeeListComplete() override { add("attendeeInfoEnd"); }
  void onDialoutStateChanged(const SessionId& s, tb::types::DialoutState d) override {
    add(call("dialout", s.value, d));
  }
  void onPasswordRequired() override { add("password"); }
  void onTimerSet(uint64_t id, unsigned v, const std::string& t, const std::vector<std::string>& texts) override {
    // Each text gets its own brackets, which keeps the boundaries between texts visible. The texts
    // a and b give "[a][b]", and an empty list leaves nothing after the last comma.
    std::string all;
    for (const auto& x : texts) all += "[" + x + "]";
    // The id goes through std::to_string as an unsigned 64-bit number. The tests use 8589934593,
    // which does not fit 32 bits, so a narrowed id would show.
    add("timerSet(" + std::to_string(id) + "," + std::to_string(v) + "," + t + "," + all + ")");
  }
  void onTimerExecuted(uint64_t id) override { add("timerExecuted(" + std::to_string(id) + ")"); }
  void onTimerDeleted(uint64_t id) override { add("timerDeleted(" + std::to_string(id) + ")"); }
  void onLobbyModeChanged(tb::types::LobbyMode m) override { add(call("lobbyMode", m)); }
  void onLobbyAdmitted() override { add("lobbyAdmitted"); }
  void onLobbyRejected() override { add("lobbyRejected"); }
  void onAppDataReceived(const std::string& t) override { add(call("appData", t)); }
  void onTimeLimit(int a, int b) override { add(call("timeLimit", a, b)); }
  void onSubconferenceEntered(int room) override { add(call("entered", room)); }
  void onSubconferenceLeft() override { add("left"); }
  void onSubconferenceRoomsChanged(const std::vector<int>& rooms) override {
    std::string all;
    for (int r : rooms) all += "[" + std::to_string(r) + "]";
    add("rooms(" + all + ")");
  }
  qrv_test::Journal& j;
};

// One object serves four delegate interfaces. Video and screen sharing both record the word
// "hold", so the prefix is what tells their lines apart.
class MediaJournal : public tb::IVoIPNotificationsDelegate,
                     public tb::IVideoNotificationsDelegate,
                     public tb::IScreenSharingNotificationsDelegate,
                     public tb::IChatNotificationsDelegate {
 public:
  explicit MediaJournal(qrv_test::Journal& j) : j(j) {}
  void onAudioHoldChanged(bool held, tb::types::MediaHoldType t) override { j.add("V:" + call("audioHold", held, t)); }
  void onWelcomePromptFinished() override { j.add("V:welcomeEnded"); }
  void onVideoHoldChanged(bool held, tb::types::MediaHoldType t) override { j.add("Vid:" + call("hold", held, t)); }
  void onScreenSharingHoldChanged(bool held, tb::types::MediaHoldType t) override {
    j.add("SS:" + call("hold", held, t));
  }
  void onVideoProposalChanged(const SessionId& s, bool proposed) override {
    j.add("Vid:" + call("proposal", s.value, proposed));
  }
  void onVideoRejected() override { j.add("Vid:rejected"); }
  void onChatIdReceived(const std::string& id) override { j.add("C:" + call("chatId", id)); }
  // The kind is kept as its number. In the tests Broadcast arrives as 1, BroadcastSC as 2 and
  // Private as 0.
  void onChatMessageReceived(const SessionId& s, unsigned kind, const std::string& text) override {
    j.add("C:" + call("message", s.value, kind, text));
  }
  qrv_test::Journal& j;
};

// The tokens of a "NOTIFY-JOIN"; fields may be replaced by index.
struct Join {
  // The index is the token's position on the line, with the notice name at 0. The tests change
  // role at 5, mute policies at 6 and 7, join number at 14, lobby flag at 21 and tags at 22.
  std::vector<std::string> t;
  Join(uint32_t id, const std::string& media, const std::string& kind, int32_t key, const std::string& name,
       const std::string& number = "-") {
    // Builds 22 tokens, 0 to 21, so tags are absent until a test adds them. Empty media is written
    // as "none", because an empty token would shift the later ones. The user id at 20 is
    // 4294967301, which is 2^32 + 5 and shows whether all 64 bits are kept.
    t = {"NOTIFY-JOIN", std::to_string(id), media.empty() ? "none" : media, kind, std::to_string(key), "Speaker",
         "False", "False", "False", "False", "False", "False", "False", "False", "3", "id-" + std::to_string(id),
         number, name, "x", "x", "4294967301", "False"};
  }
  Join& set(size_t i, const std::string& v) {
    // Setting past the end fills the gap with "x". On a default join, set(22, "6") grows the list
    // from 22 to 23 tokens.
    if (t.size() <= i) t.resize(i + 1, "x");
    t[i] = v;
    return *this;
  }
  // Cuts or pads to an exact token count. Call it after set(), which may lengthen the list again.
  Join& size(size_t n) {
    t.resize(n, "x");
    return *this;
  }
  // Joins the tokens with single spaces and adds no quotes, so a value containing a space must
  // bring its own.
  std::string line() const {
    std::string s;
    for (const auto& x : t) s += (s.empty() ? "" : " ") + x;
    return s;
  }
};

class RTNotificationRoutinesTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    // The connection is made before the recorders below are installed, so they hear nothing of the
    // start-up.
    startAndConnect();  // own id 7, call id 0
    // The delegates are set and the manager is fetched on the client's loop, where the client does
    // its work.
    onLoop([&] {
      client->setSessionNotificationsDelegate(&session);
      client->setAttendeeNotificationsDelegate(&attendees);
      client->setBundledAttendeeNotificationsDelegate(&bundled);
      client->setVoIPNotificationsDelegate(&media);
      client->setVideoNotificationsDelegate(&media);
      client->setScreenSharingNotificationsDelegate(&media);
      client->setChatNotificationsDelegate(&media);
      manager = client->getAttendeesManager();
    });
    // Drops the commands and journal lines of the setup, so each test starts from an empty view.
    sip.clear();
    mark();
  }
  void TearDown() override {
    // The fixture's share of the manager is released before the base takes the client down, so it
    // does not keep the manager alive past that point.
    manager.reset();
    MeetingFixture::TearDown();
  }
  // Remembers a position and leaves the journal whole, so earlier entries stay in place but are no
  // longer returned.
  void mark() { m_from = delegates.journal.events.size(); }
  // The journal since the last mark, keeping the lines of these prefixes.
  Lines since(const std::vector<std::string>& prefixes = {"A:", "B:", "S:", "V:", "Vid:", "SS:", "C:"}) {
    Lines out;
    auto& e = delegates.journal.events;
    // An entry matches when it begins with the prefix, and the break keeps one that fits two
    // prefixes from being added twice. "S:" does not catch "SS:" lines, since the second character
    // differs. Longer prefixes such as "A:room" narrow the choice further.
    for (size_t i = m_from; i < e.size(); ++i)
      for (const auto& p : prefixes)
        if (e[i].rfind(p, 0) == 0) {
          out.push_back(e[i]);
          break;
        }
    // The mark moves past everything, including entries the filter left out. A second call with
    // other prefixes cannot recover them.
    mark();
    return out;
  }
  // The command lines sent since the last clear, request ids as "#".
  Lines commands() {
    Lines out;
    for (auto line : sentLines()) {
      // The request id lies between the first and second space. "ATTRIBUTE-GET 12 a,b" becomes
      // "ATTRIBUTE-GET # a,b", because the rest is taken with its leading space. A line without
      // further arguments ends at the "#".
      size_t a = line.find(' ');
      size_t b = line.find(' ', a + 1);
      out.push_back(line.substr(0, a) + " #" + (b == std::string::npos ? "" : line.substr(b)));
    }
    sip.clear();
    return out;
  }
  // Gives an empty pointer for an id that is not known, which the tests use to show that an
  // attendee was refused or dropped.
  std::shared_ptr<tb::MeetingAttendee> attendee(uint32_t id) { return manager->getAttendee(SessionId{id}); }

  // The recorders bind to the journal in the base fixture, which is constructed before these
  // members and destroyed after them.
  SessionJournal session{delegates.journal};
  MediaJournal media{delegates.journal};
  qrv_test::AttendeeRecorder attendees{delegates.journal, "A:"};
  qrv_test::BundledRecorder bundled{delegates.journal, "B:"};
  std::shared_ptr<tb::AttendeesManager> manager;
  size_t m_from = 0;
};

// Attendees 20 and 21 share audio key 60 and so form one bundle. When 21 joins, the bundle view
// swaps 20 for 21 with media 5, audio 1 plus video 4. Mute and hold of 20 then also show on 21.
// Associating 20 with key 0 splits them: 21 falls back to media 4 and 20 joins the view again.
TEST_F(RTNotificationRoutinesTest, AJoiningTranscriptBuildsTheAttendeesAndTheirBundles) {
  struct Step {
    std::string line;
    // The order counts, because both recorders share one journal. For a join or a drop the bundle
    // view is told before the attendee delegate, while a mute or hold reaches the attendee
    // delegate first. Attendee 8, with key -1, leaves the bundle view at once and returns when it
    // is associated with key 0.
    Lines calls;  // attendee and bundle view
  } steps[] = {
      {"NOTIFY-VERSION 4.0.188", {}},
      {"NOTIFY-CONFERENCE 123456789 4321 False x False 1700000000", {}},
      {"NOTIFY-GROUP Moderator x Strict x True x", {}},
      {Join(7, "audio", "Private", 0, "Me").line(), {"B:joined(7)", "A:joined(7)"}},
      {Join(8, "", "Private-ASD", -1, "RecPlayer").line(), {"B:joined(8)", "B:left(8)", "A:joined(8)"}},
      // A telephone leg, then the computer of the same person.
      {Join(20, "audio", "PSTN", 60, "Ann", "+15550100199").line(), {"B:joined(20)", "A:joined(20)"}},
      {Join(21, "video", "Private", 60, "Ann").line(),
       {"B:left(20)", "B:joined(21)", "B:media(21,5)", "B:mute(21,000,0)", "B:qaRequest(21,0)", "B:qaTalk(21,0)",
        "A:joined(21)"}},
      {"NOTIFY-MUTE Strict False False True 20", {"A:mute(20,100,1)", "B:mute(21,100,1)"}},
      {"NOTIFY-HOLD True False False 20", {"A:hold(20,100)", "B:hold(20,100)", "B:hold(21,100)"}},
      {"NOTIFY-ASSOCIATE 8 0",
       {"B:joined(8)", "B:qaRequest(8,0)", "B:qaTalk(8,0)", "B:associated(8,0)", "A:associated(8,0)"}},
      {"NOTIFY-ASSOCIATE 20 0",
       {"B:media(21,4)", "B:mute(21,000,0)", "B:qaRequest(21,0)", "B:qaTalk(21,0)", "B:membership(0,21,id-20)",
        "B:joined(20)", "B:qaRequest(20,0)", "B:qaTalk(20,0)", "B:associated(20,0)", "A:associated(20,0)"}},
      {"NOTIFY-DROP 21 x bye", {"B:left(21)", "A:left(21)"}},
      {"NOTIFY-ENDOFJOINING", {}},
  };
  for (const auto& s : steps) {
    rt(s.line);
    EXPECT_EQ(since({"A:", "B:"}), s.calls) << s.line;
  }
  // 7 is the client's own id from the fixture's connection, so this attendee alone among those
  // checked counts as self.
  EXPECT_TRUE(attendee(7)->isSelf());
  EXPECT_FALSE(attendee(8)->isSelf());
  EXPECT_EQ(attendee(8)->getPlayerKind(), 1);
  // After the split 20 still shows the person's name first and the formatted number second, and
  // the display name joins the two with " - ".
  EXPECT_EQ(attendee(20)->getPrimaryIdentifier(), "Ann");
  EXPECT_EQ(attendee(20)->getSecondaryIdentifier(), "+1 (555) 010-0199");
  EXPECT_EQ(attendee(20)->getDisplayName(), "Ann - +1 (555) 010-0199");
  EXPECT_EQ(attendee(20)->getUserId(), 4294967301ull);
  EXPECT_FALSE(attendee(21));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);  // nothing but the attribute request
  // Compares only the start of the command, since the rest of the list depends on the protocol
  // version.
  EXPECT_EQ(sent[0].rfind("ATTRIBUTE-GET # call_announceparticipantcount,", 0), 0u);
}

// The cases run in order on one client. The one without a version has to come first, because a
// version once announced stays in force.
TEST_F(RTNotificationRoutinesTest, TheAttributeRequestFollowsTheProtocolVersion) {
  const std::string fixed =
      "call_announceparticipantcount,conference_entrytones,conference_exittones,call_jobcodeonenter,"
      "conference_recording,conference_subconf_policy";
  // Names added from 4.0.176 on, after the two that 4.0.175 brings in place of
  // conference_appspecific.
  const std::string at176 =
      ",conference_chat_policy,conference_video_policy,conference_ss_policy,conference_mute_policy,"
      "conference_start_wait,conference_start_how,conference_stop_wait,conference_stop_how,"
      "conference_chat_message_private,conference_chat_message_public,conference_chat_message_host";
  // 4.0.2 is expected to get the same full list as 4.0.176, although 2 is the smaller number. A
  // change to how versions are compared would show in this case.
  struct Case {
    const char* version;  // empty: never announced
    std::string names;
  } cases[] = {{"", fixed + ",conference_appspecific"},
               {"4.0.174", fixed + ",conference_appspecific"},
               {"4.0.175", fixed + ",conference_chat_status,conference_show_attendees"},
               {"4.0.176", fixed + ",conference_chat_status,conference_show_attendees" + at176},
               {"4.0.2", fixed + ",conference_chat_status,conference_show_attendees" + at176}};
  for (const auto& c : cases) {
    if (*c.version) rt(std::string("NOTIFY-VERSION ") + c.version);
    uint32_t next = 0;
    // Asking for an id uses it up, so the command that follows carries the next one. If this
    // returns 12, the expected line has 13.
    onLoop([&] { next = client->nextRequestId() + 1; });
    rt("NOTIFY-ENDOFJOINING");
    // Straight to the bridge, with the next request id and no answer awaited.
    EXPECT_EQ(sentLines(), Lines{"ATTRIBUTE-GET " + std::to_string(next) + " " + c.names}) << c.version;
    EXPECT_EQ(since(), Lines{"S:joiningEnded"});
    // The sent lines pile up otherwise, and the next case compares the whole list with a single
    // command.
    sip.clear();
  }
}

// Without a version 21 tokens are enough, and the lobby flag is read when a 22nd is there. With
// 4.0.188 the minimum is 22, and a 23rd token supplies the tags.
TEST_F(RTNotificationRoutinesTest, JoinNeedsItsTokenCountAndReadsLobbyAndTagsByVersion) {
  struct Case {
    const char* version;
    size_t count;
    bool accepted;
    bool inLobby;
    uint32_t tags;
  } cases[] = {{"", 20, false, false, 0},        {"", 21, true, false, 0},
               {"", 22, true, true, 0},          {"", 23, true, true, 0},
               {"4.0.188", 21, false, false, 0}, {"4.0.188", 22, true, true, 0},
               {"4.0.188", 23, true, true, 6}};
  // Each case takes a new id, starting at 31, so a refused join cannot be mistaken for an attendee
  // left by an earlier case.
  uint32_t id = 30;
  for (const auto& c : cases) {
    if (*c.version) rt(std::string("NOTIFY-VERSION ") + c.version);
    Join join(++id, "audio", "Private", 0, "Ann");
    // Both optional fields are filled first and then cut to the wanted count. With 21 tokens the
    // lobby flag at 21 is gone, and with 22 only the tags are.
    join.set(21, "True").set(22, "6").size(c.count);
    qrv_test::ScopedCapture log;
    rt(join.line());
    auto a = attendee(id);
    // Stops the test on a mismatch, because the accepted cases go on to dereference the pointer.
    ASSERT_EQ(a != nullptr, c.accepted) << c.version << "/" << c.count;
    if (!c.accepted) {
      EXPECT_TRUE(log->contains("handleNotifyJoin: Invalid number of tokens " + std::to_string(c.count)));
      continue;
    }
    EXPECT_EQ(a->isInLobby(), c.inLobby) << c.version << "/" << c.count;
    // With 23 tokens and no version announced the tags stay 0 although the line carries 6, so the
    // count alone does not decide.
    EXPECT_EQ(a->getTags().bits, c.tags) << c.version << "/" << c.count;
    EXPECT_EQ(a->getUserId(), 4294967301ull);
    EXPECT_EQ(a->getJoinNumber(), 3);
  }
}

TEST_F(RTNotificationRoutinesTest, JoinFieldsAndConnectionKinds) {
  rt("NOTIFY-VERSION 4.0.188");
  // The tokens lose one pair of quotes: a name renamed by hand comes in two.
  Join join(30, "audio,video:p", "private", 9, "\"'Ann Lee'\"", "5550100");
  // Tokens 9, 10 and 12 turn on the muted, held-by-self and held-by-group states checked below.
  // The token for the moderator's hold keeps its default of False, so a shifted index would show.
  join.set(5, "Moderator").set(6, "Strict").set(7, "Relaxed").set(9, "True").set(10, "True").set(12, "True");
  rt(join.line());
  auto a = attendee(30);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->getConnectionKind(), 2);  // "private" is no "Private"
  // 21 is 1 for audio, 4 for video and 16 for the ":p" suffix on the video entry.
  EXPECT_EQ(a->getMediaFlags(), 21u);
  EXPECT_EQ(a->getAudioKey().value, 9);
  EXPECT_EQ(a->getRole(), tb::types::CallRole::Moderator);
  // The single quotes that mark a renamed attendee are not part of the stored name.
  EXPECT_EQ(a->getName(), "Ann Lee");
  EXPECT_FALSE(a->hasOriginalName());
  EXPECT_EQ(a->getSelfMutePolicy(), tb::types::MutePolicy::Strict);
  EXPECT_EQ(a->getMutePolicy(), tb::types::MutePolicy::Relaxed);
  EXPECT_TRUE(a->isMuted() && a->isHeldBySelf() && a->isHeldByGroup() && !a->isHeldByModerator());
  EXPECT_EQ(a->getIdentityText(), "id-30");
  EXPECT_EQ(a->getPrimaryIdentifier(), "5550100");  // a renamed telephone leg shows its number first
  // The player kind follows the name: with the same "Private-ASD" connection PrPlayer gives 2,
  // while RecPlayer gives 1 in the transcript test.
  rt(Join(31, "", "Private-ASD", 0, "PrPlayer").line());
  EXPECT_EQ(attendee(31)->getConnectionKind(), 1);
  EXPECT_EQ(attendee(31)->getPlayerKind(), 2);
}

TEST_F(RTNotificationRoutinesTest, ConversionFailuresAreLoggedAndChangeNothing) {
  rt("NOTIFY-VERSION 4.0.188");
  // Attendee 5 exists, so lines that name it fail on their other field and not on the lookup.
  // Lines for 99 cover the failed lookup.
  rt(Join(5, "audio", "Private", 0, "Ann").line());
  // Sets a conference id of 44 and an unlocked state, so a half-applied bad notice would be
  // visible at the end.
  rt("NOTIFY-CONFERENCE 1 44 False x False 1");
  mark();
  struct Case {
    std::string line;
    std::string message;  // the start of the FLT or WRN line
  } cases[] = {
      {Join(6, "audio", "Private", 0, "Bo").set(14, "x").line(), "handleNotifyJoin - Failed to cast "},
      {"NOTIFY-MUTE Strict False False True x", "handleNotifyMute - uSessionId - Failed to cast BaseIdentity "},
      {"NOTIFY-QA_STATUS x True True y", "handleNotifyQAStatus - uSessionId - Failed to cast BaseIdentity "},
      {"NOTIFY-ASSOCIATE 5 x", "handleNotifyAssociate - audioKey - Failed to cast int  "},
      {"NOTIFY-SET_MEDIA x audio", "Unknown NOTIFY-SET_MEDIA format"},
      {"NOTIFY-SET_MEDIA 99 audio", "Attendee 99 is not found"},
      {"NOTIFY-HOLD True True True x", "bad lexical cast"},
      {"NOTIFY-TAGS 5 x", "handleNotifyTags - tags - Failed to cast "},
      {"NOTIFY-TAGS 99 2", "Attendee 99 is not found"},
      {"NOTIFY-DROP 99 x bye", "Attendee 99 is not found"},
      {"CHAT-MSG 5 Broadcast %%%", "handleChatMessage - the message of 5 is not Base64: "},
      {"CHAT-MSG 99 Broadcast SGVsbG8=", "Attendee 99 is not found"},
      {"NOTIFY-CONFERENCE 1 x True x True 1", "handleNotifyConference - Failed to cast "},
      {"NOTIFY-RECORDING True x y", "exception: "},
      {"NOTIFY-TIMELIMIT 1 x", "exception: "},
      {"NOTIFY-SET-TIMER x 1 t", "parse BaseIdentity "},
      {"NOTIFY-EXEC-TIMER -", "parse BaseIdentity "},
      {"NOTIFY-DELETE-TIMER 1.5", "parse BaseIdentity "},
      {"NOTIFY-TELEMOJI 5", "Failure to handle telemoji - 5"},
  };
  for (const auto& c : cases) {
    // A new capture for each line keeps a message from an earlier case from satisfying this one.
    qrv_test::ScopedCapture log;
    rt(c.line);
    bool found = c.message.empty();
    for (const auto& e : log->entries()) {
      EXPECT_EQ(e.message.find("line dropped"), std::string::npos) << c.line;  // contained by the routine
      // The message must begin with the expected text and be logged at fault or warning level. The
      // text may break off where the logged detail would follow.
      if ((e.level == Log::FLT || e.level == Log::WRN) && e.message.find(c.message) == 0) found = true;
    }
    EXPECT_TRUE(found) << c.line;
    // A line that fails to convert must not reach any delegate, not even for the fields that could
    // be read.
    EXPECT_TRUE(since().empty()) << c.line;
  }
  // Only the join number of attendee 6 was unreadable, yet the whole join is refused.
  EXPECT_FALSE(attendee(6));
  EXPECT_EQ(attendee(5)->getTags().bits, 0u);
  // The failed conference line had a bad id but a readable lock flag of True. Both old values
  // remain, so no field may be stored before all have converted.
  EXPECT_EQ(client->getConferenceId(), 44u);
  EXPECT_FALSE(client->isConferenceLocked());
  EXPECT_TRUE(commands().empty());
}

// The first conference id, 11, is announced as starting and started, and a repeat only as updated.
// Id 0 also counts as an update, and after it id 12 is announced as starting again.
TEST_F(RTNotificationRoutinesTest, ConferenceNoticesCountTheFirstOneAndResetRecording) {
  struct Step {
    std::string line;
    Lines calls;
  } steps[] = {
      {"NOTIFY-CONFERENCE 99 11 True x True 1700", {"S:starting", "S:started", "S:locked", "S:qaMode(1)"}},
      {"NOTIFY-RECORDING True 3 x", {"S:recordingStarted(3)"}},
      {"NOTIFY-CONFERENCE 99 11 True x True 1700", {"S:updated", "S:locked", "S:qaMode(1)"}},
      {"NOTIFY-CONFERENCE 98 0 False x False 1800", {"S:updated", "S:unlocked", "S:qaMode(0)"}},
      {"NOTIFY-CONFERENCE 97 12 False x False 1900", {"S:starting", "S:started", "S:unlocked", "S:qaMode(0)"}},
  };
  for (const auto& s : steps) {
    rt(s.line);
    EXPECT_EQ(since(), s.calls) << s.line;
    // The second step turns recording on, and the conference notice after it must clear the flag
    // even though the conference is the same. No recordingStopped call is expected for that.
    if (s.line.rfind("NOTIFY-CONFERENCE", 0) == 0) {
      EXPECT_FALSE(client->isConferenceRecording()) << s.line;
    }
  }
  auto conference = client->getConferenceDescriptor();
  // The notice carries the conference number first and the id second, so "97 12" gives number 97
  // and id 12.
  EXPECT_EQ(conference->getConferenceId(), 12u);
  EXPECT_EQ(conference->getConferenceNumber(), 97u);
  EXPECT_EQ(conference->getCreationDateTime(), 1900u);
}

// The policy is token 3 and the four flags are tokens 5, 7, 9 and 11, with a filler between them.
// Strict is 1, Relaxed 2 and False 0. In the first case only token 5 is there, so the other three
// flags are false.
TEST_F(RTNotificationRoutinesTest, GroupNoticesReadTheirOptionalFlags) {
  struct Case {
    std::string line;
    tb::GroupState state;
  } cases[] = {
      {"NOTIFY-GROUP Speaker x Strict x True x", {2, 1, true, false, false, false}},
      {"NOTIFY-GROUP Speaker x Relaxed x False x True x", {2, 2, false, true, false, false}},
      {"NOTIFY-GROUP Speaker x False x True x True x True x True", {2, 0, true, true, true, true}},
      {"NOTIFY-GROUP Guest x False x True x False x True x False", {4, 0, true, false, true, false}},
  };
  for (const auto& c : cases) {
    rt(c.line);
    // Three of the cases address the same group, so each notice must replace its whole state. A
    // flag kept from the line before would break the comparison.
    EXPECT_EQ(client->getGroupState(c.state.group), c.state) << c.line;
    // The delegate gets only the group and the policy. The flags have to be read from the client.
    EXPECT_EQ(since(), Lines{"S:" + call("group", c.state.group, c.state.mutePolicy)}) << c.line;
  }
}

// The steps share one client and build on each other. Repeating conference_lobby=wait expects no
// call because the value is already set, and attendee 5 is dropped last because many steps need
// it.
TEST_F(RTNotificationRoutinesTest, EachNoticeReachesItsDelegates) {
  rt("NOTIFY-VERSION 4.0.188");
  rt(Join(5, "audio", "Private", 0, "Ann").line());
  rt(Join(7, "audio", "Private", 0, "Me").line());
  since();
  // Media holds list audio, video and screen sharing in that order. A True with a reason is a
  // hold, in either letter case, and license gives type 2. A bare True counts as not held, as does
  // False:confmax, and both report type 0.
  struct Step {
    // Some lines mix good and bad entries. The attribute list yields calls only for
    // conference_lobby and conference_entrytones, and the telemoji line skips "bad" and "9:x" but
    // still delivers the entry after them.
    std::string line;
    // An empty list means that no delegate may be called. The termination of attendee 5 is such a
    // case, while that of 7, the client's own id, reports the reason first and then the ended
    // call.
    Lines calls;
  } steps[] = {
      {"NOTIFY-MEDIA-HOLD True:license True False:confmax",
       {"V:audioHold(1,2)", "Vid:hold(0,0)", "SS:hold(0,0)"}},
      {"NOTIFY-MEDIA-HOLD True:CONFMAX True:overload True:unavail",
       {"V:audioHold(1,1)", "Vid:hold(1,4)", "SS:hold(1,3)"}},
      {"NOTIFY-TERMINATION 5 bye", {}},
      {"NOTIFY-TERMINATION 7 'Host ended'", {"S:reason(Host ended)", "S:terminated(0,Host ended)"}},
      {"NOTIFY-LOCK True x", {"S:locked"}},
      {"NOTIFY-LOCK False x", {"S:unlocked"}},
      {"NOTIFY-QA_MODE True x", {"S:qaMode(1)"}},
      {"NOTIFY-RECORDING False 4 x", {"S:recordingStopped(4)"}},
      {"NOTIFY-RECORDING-WARNING low", {"S:recordingWarning(low)"}},
      {"NOTIFY-RECORDING-FAILURE disk", {"S:recordingFailure(disk)"}},
      {"NOTIFY-PIN 1234", {"S:pin(1234)"}},
      {"PASSWORD-REQUIRED", {"S:password"}},
      {"NOTIFY-APPDATA {x}", {"S:appData({x})"}},
      {"NOTIFY-TIMELIMIT -5 10", {"S:timeLimit(-5,10)"}},
      {"NOTIFY-SET-TIMER 8589934593 30 DROP a b", {"S:timerSet(8589934593,30,DROP,[a][b])"}},
      {"NOTIFY-SET-TIMER 1 30 DROP", {"S:timerSet(1,30,DROP,)"}},
      {"NOTIFY-EXEC-TIMER 9", {"S:timerExecuted(9)"}},
      {"NOTIFY-DELETE-TIMER 9", {"S:timerDeleted(9)"}},
      {"NOTIFY-DIALOUT 12 BUSY", {"S:dialout(12,8)"}},
      {"NOTIFY-LOBBY-MODE wait", {"S:lobbyMode(2)"}},
      {"NOTIFY-ENDOFWELCOME", {"V:welcomeEnded"}},
      {"NOTIFY-ATTRIBUTES \tconference_lobby=wait\t,x=1,,=3,conference_entrytones=on,nothing,conference_exittones=",
       {"S:attribute(3843,wait)", "S:attribute(6,on)"}},
      {"NOTIFY-ATTRIBUTES conference_lobby=wait", {}},  // the same value again
      {"NOTIFY-ATTRIBUTES conference_lobby=team extra", {}},
      {"NOTIFY-CHAT-ID abc", {"C:chatId(abc)"}},
      {"CHAT-MSG 5 Broadcast SGVsbG8=", {"C:message(5,1,Hello)"}},
      {"CHAT-MSG 5 BroadcastSC SGk=", {"C:message(5,2,Hi)"}},
      {"CHAT-MSG 5 Private SGk=", {"C:message(5,0,Hi)"}},
      {"NOTIFY-ATTENDEE 5 555 Bo", {"A:name(5,Bo,0)", "B:name(5,Bo,0)", "A:number(5,555)", "B:number(5,555)",
                                    "S:attendeeInfo(5)"}},
      {"NOTIFY-ATTENDEE-LAST", {"S:attendeeInfoEnd"}},
      {"NOTIFY-SET_CUSTOMNAME 5 'Ann'", {"A:name(5,Ann,0)", "B:name(5,Ann,0)"}},
      {"NOTIFY-SET_CUSTOMNAME 5 \"'Ann'\"", {"A:name(5,Ann,1)", "B:name(5,Ann,1)"}},
      {"NOTIFY-SET_CALLINGNUMBER 5 +15550100199", {"A:number(5,+15550100199)", "B:number(5,+15550100199)"}},
      {"NOTIFY-SET_ROLE 5 Moderator", {"A:role(5,1)", "B:role(5,1)"}},
      {"NOTIFY-SET_ROLE 7 Moderator", {"A:role(7,1)", "B:role(7,1)", "S:ownRole(1)"}},
      {"NOTIFY-TAGS 7 2", {"A:tags(7,2)", "B:tags(7,2)", "A:role(7,1)", "B:role(7,1)", "S:ownRole(1)"}},
      {"NOTIFY-QA_STATUS 5 True False x", {"A:qaRequest(5,1)", "B:qaRequest(5,1)"}},
      {"NOTIFY-SET_MEDIA 5 audio:h(unavail),video", {"A:media(5,5)", "B:media(5,5)"}},
      {"NOTIFY-LOBBY-ADMIT 7", {"A:admitted(7)", "B:admitted(7)", "S:lobbyAdmitted"}},
      {"NOTIFY-LOBBY-REJECT 5", {"A:rejected(5)", "B:rejected(5)"}},
      {"NOTIFY-TELEMOJI 5:3 7:+4 bad 9:x 5:-1",
       {"A:reaction(5,3)", "B:reaction(5,3)", "A:reaction(7,4)", "B:reaction(7,4)", "A:reaction(5,-1)",
        "B:reaction(5,-1)"}},
      {"NOTIFY-DROP 5 x Distributed conference ended", {"B:left(5)", "A:left(5)"}},
  };
  for (const auto& s : steps) {
    rt(s.line);
    EXPECT_EQ(since(), s.calls) << s.line;
  }
  EXPECT_EQ(client->getPIN(), "1234");
  // Tag value 2 makes the moderator a co-host in effect. That is why the tags step also reports a
  // role, although the role sent to the delegates is still 1.
  EXPECT_EQ(attendee(7)->getEffectiveRole(), tb::types::CallRole::CoHost);
  // None of these notices may make the client send a command back.
  EXPECT_TRUE(commands().empty());
}

// Breakout rooms and video proposals: the attendee models hear of every
// move, the session only of its own attendee's, and last.
TEST_F(RTNotificationRoutinesTest, RoomMovesAndVideoProposalsReachTheModelsBeforeTheSession) {
  rt("NOTIFY-VERSION 4.0.188");
  rt(Join(5, "audio", "Private", 0, "Ann").line());
  rt(Join(7, "audio", "Private", 0, "Me").line());
  // Discards the calls from the two joins, so the first step is compared with its own calls only.
  since();
  // An unreadable room, "two", yields no call. Leaving reports the room that was left, so 5 gives
  // room 2. The rooms line is read digit by digit, "102" becoming 1, 0 and 2, and "-" stands for
  // no rooms.
  struct Step {
    std::string line;
    Lines calls;
  } steps[] = {
      {"NOTIFY-SUBCONFERENCE-ENTER 5 2 2", {"A:roomEntered(5,2)", "B:roomEntered(5,2)"}},
      {"NOTIFY-SUBCONFERENCE-ENTER 7 3 3", {"A:roomEntered(7,3)", "B:roomEntered(7,3)", "S:entered(3)"}},
      {"NOTIFY-SUBCONFERENCE-ENTER 7 -1", {"A:roomEntered(7,-1)", "B:roomEntered(7,-1)", "S:entered(-1)"}},
      {"NOTIFY-SUBCONFERENCE-ENTER 7 two 2", {}},
      {"NOTIFY-SUBCONFERENCE-ENTER 7 3", {"A:roomEntered(7,3)", "B:roomEntered(7,3)", "S:entered(3)"}},
      {"NOTIFY-SUBCONFERENCE-LEAVE 5", {"A:roomLeft(5,2)", "B:roomLeft(5,2)"}},
      {"NOTIFY-SUBCONFERENCE-LEAVE 7", {"A:roomLeft(7,3)", "B:roomLeft(7,3)", "S:left"}},
      {"NOTIFY-SUBCONFERENCE-ROOMS -", {"S:rooms()"}},
      {"NOTIFY-SUBCONFERENCE-ROOMS 102", {"S:rooms([1][0][2])"}},
      {"NOTIFY-VIDEO-PROPOSAL 7 True", {"Vid:proposal(7,1)"}},
      {"NOTIFY-VIDEO-PROPOSAL 5 True", {}},
      {"NOTIFY-VIDEO-PROPOSAL 9 True", {}},
      {"NOTIFY-VIDEO-PROPOSAL 7 False", {"Vid:proposal(7,0)"}},
      {"NOTIFY-VIDEO-REJECT", {"Vid:rejected"}},
  };
  for (const auto& s : steps) {
    rt(s.line);
    // The attendee recorders are filtered to room calls, so whatever else they record for a step
    // is not compared. Session and video calls are compared in full.
    EXPECT_EQ(since({"A:room", "B:room", "S:", "Vid:"}), s.calls) << s.line;
  }
  // -1 is the value for an attendee in no room.
  EXPECT_EQ(attendee(5)->getSubconferenceRoom(), -1);
  // The proposal for attendee 5 gave no video delegate call, as 5 is not the client's own
  // attendee, but the model still stores it.
  EXPECT_TRUE(attendee(5)->isVideoProposed());
}

// Each notice must rebuild the derived names and not only the raw field. The steps build on each
// other, so their order matters.
TEST_F(RTNotificationRoutinesTest, NamesAndNumbersRefreshTheIdentity) {
  // With neither a real name nor a number, the attendee resolves to a placeholder email, which has
  // to disappear once a number is known.
  rt(Join(5, "audio", "PSTN", 0, "Anonymous", "anonymous").line());
  EXPECT_EQ(attendee(5)->getPrimaryIdentifier(), "Anonymous");
  EXPECT_EQ(attendee(5)->getResolvedEmail(), "anonymous@anonymous.invalid");
  rt("NOTIFY-SET_CALLINGNUMBER 5 +15550100199");
  EXPECT_EQ(attendee(5)->getPrimaryIdentifier(), "+1 (555) 010-0199");
  EXPECT_EQ(attendee(5)->getResolvedName(), "+1 (555) 010-0199");
  EXPECT_EQ(attendee(5)->getResolvedEmail(), "");
  // The inner single quotes mark a name given by hand. The number stays the primary identifier and
  // the name becomes the secondary one.
  rt("NOTIFY-SET_CUSTOMNAME 5 \"'Ann'\"");
  EXPECT_EQ(attendee(5)->getPrimaryIdentifier(), "+1 (555) 010-0199");
  EXPECT_EQ(attendee(5)->getSecondaryIdentifier(), "Ann");
  // The second field holds an email address here instead of a phone number. It is stored in lower
  // case and fills the email, and the name moves back to first place.
  rt("NOTIFY-ATTENDEE 5 Bo@Example.Test Bo");
  EXPECT_EQ(attendee(5)->getPrimaryIdentifier(), "Bo");
  EXPECT_EQ(attendee(5)->getSecondaryIdentifier(), "bo@example.test");
  EXPECT_EQ(attendee(5)->getResolvedName(), "Bo - bo@example.test");
  EXPECT_EQ(attendee(5)->getResolvedEmail(), "bo@example.test");
}

}  // namespace rt_notification_routines_test
