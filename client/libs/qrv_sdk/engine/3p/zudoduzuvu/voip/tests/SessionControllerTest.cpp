// The session controller's rosters: RT lines, the forbidden set, the two
// roads, associations, speaker ranking on an injected clock, and the own
// media report.
#include <gtest/gtest.h>

#include <sstream>

#include "MediaTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/SessionController.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPClientImpl.h"
#include "voip/src/VoIPSession.h"

namespace {

using gn::SessionController;
using gn::fakes::FakeVoiceChannel;
using Strings = std::vector<std::string>;

std::string join(uint32_t id, const std::string& media, const std::string& kind = "Normal", uint32_t assoc = 0,
                 const std::string& role = "Speaker", bool lobby = false) {
  std::string line = "NOTIFY-JOIN " + std::to_string(id) + " " + media + " " + kind + " " + std::to_string(assoc) +
                     " " + role + " False False False";
  if (lobby) {
    for (int i = 9; i < 21; ++i) line += " x";
    line += " True";
  }
  return line;
}

std::string describe(const SessionController::Participants& roster, uint32_t id) {
  auto it = roster.find(id);
  if (it == roster.end()) return "absent";
  const gn::ParticipantInfo& p = it->second;
  std::ostringstream out;
  out << "role=" << p.role << " mute=" << p.muteStates[0] << p.muteStates[1] << p.muteStates[2] << " media=";
  for (const auto& [m, b] : p.media) out << m << (b ? "p" : "") << ",";
  out << " private=" << p.isPrivate << p.isASD << " assoc=" << p.associatedId << " sub=" << p.subconference
      << " lobby=" << p.inLobby << p.hidden;
  return out.str();
}

// A controller without a session: nothing to notify, rosters and ranking only.
struct Standalone {
  Standalone() {
    controller.setClock([this] { return now; });
  }
  void ready(const std::vector<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) text += join(id, "audio") + "\r\n";
    controller.processText(text + "NOTIFY-ENDOFJOINING", false);
  }
  std::map<uint32_t, int32_t> ranks() {
    std::map<uint32_t, int32_t> out;
    for (const auto& [id, p] : controller.getParticipants())
      if (p.speakerRank) out[id] = p.speakerRank;
    return out;
  }
  int64_t now = 1000000000;  // microseconds
  SessionController controller{nullptr};
};

class SessionControllerTest : public gn::fakes::MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    session = client->session();
    dispatcher = gn::OLCManager::instance().findDispatcher(session);
    voice = std::make_shared<FakeVoiceChannel>();
    dispatcher->addEngine(1, voice);
    pump();
  }
  void TearDown() override {
    voice.reset();
    dispatcher.reset();
    session.reset();
    MediaTest::TearDown();
  }
  SessionController& controller() { return session->controller(); }
  void rt(const std::string& text) { controller().processText(text, false); }
  void sig(const std::string& text) { controller().processText(text, true); }
  Strings notified() {
    Strings calls = voice->log.calls();
    voice->log.clear();
    return calls;
  }

  std::shared_ptr<gn::VoIPSession> session;
  std::shared_ptr<gn::MediaDispatcher> dispatcher;
  std::shared_ptr<FakeVoiceChannel> voice;
};

TEST_F(SessionControllerTest, RosterLinesUpdateParticipantsAndNotify) {
  qrv_test::ScopedCapture log;
  rt("NOTIFY-ENDOFJOINING");
  const std::string first = "role=0 mute=120 media=1,4p, private=10 assoc=5 sub=0 lobby=00";
  const struct {
    std::string line;
    uint32_t id;
    Strings notified;
    std::string after;
  } steps[] = {
      {"NOTIFY-SET_MEDIA 10 audio", 10, {}, "absent"},
      {"NOTIFY-JOIN 10 audio,video:p Private 5 Moderator Strict Relaxed False", 10, {"updateParticipant(10)"}, first},
      // A second join changes only the media, and only when they differ.
      {"NOTIFY-JOIN 10 audio,video:p Foreign 6 Listener False False False", 10, {}, first},
      {"NOTIFY-JOIN 10 audio Foreign 6 Listener False False False", 10, {"updateParticipant(10)"},
       "role=0 mute=120 media=1, private=10 assoc=5 sub=0 lobby=00"},
      {"NOTIFY-SET_MEDIA 10 audio", 10, {}, "role=0 mute=120 media=1, private=10 assoc=5 sub=0 lobby=00"},
      {"NOTIFY-MUTE False Strict Relaxed x 10", 10, {"updateParticipant(10)"},
       "role=0 mute=012 media=1, private=10 assoc=5 sub=0 lobby=00"},
      {"NOTIFY-SET_ROLE 10 Boss", 10, {"updateParticipant(10)"},
       "role=2 mute=012 media=1, private=10 assoc=5 sub=0 lobby=00"},
      {"NOTIFY-SUBCONFERENCE-ENTER 10 x -5", 10, {"updateParticipant(10)"},
       "role=2 mute=012 media=1, private=10 assoc=5 sub=-5 lobby=00"},
      {"NOTIFY-SUBCONFERENCE-LEAVE 10", 10, {"updateParticipant(10)"},
       "role=2 mute=012 media=1, private=10 assoc=5 sub=0 lobby=00"},
      {"NOTIFY-MUTE False False", 10, {}, "role=2 mute=012 media=1, private=10 assoc=5 sub=0 lobby=00"},
      {join(11, "screensharing:p", "Private-ASD", 9, "Listener", true), 11, {"updateParticipant(11)"},
       "role=2 mute=000 media=2p, private=11 assoc=9 sub=0 lobby=11"},
      {"NOTIFY-LOBBY-ADMIT 11", 11, {"updateParticipant(11)"},
       "role=2 mute=000 media=2p, private=11 assoc=9 sub=0 lobby=00"},
      {"NOTIFY-JOIN 1x audio Normal 0 Speaker False False False", 1, {}, "absent"},
      {"NOTIFY-DROP 10", 10, {"updateParticipant(10)"}, "absent"},
      {"NOTIFY-DROP 10", 10, {}, "absent"},
  };
  for (const auto& s : steps) {
    rt(s.line);
    EXPECT_EQ(notified(), s.notified) << s.line;
    EXPECT_EQ(describe(controller().getParticipants(), s.id), s.after) << s.line;
  }
  Strings errors;
  for (const auto& e : log->entries())
    if (e.level == Log::FLT) errors.push_back(e.message);
  EXPECT_EQ(errors, (Strings{"Unknown RT role: Boss", "RT processing error: missing RT token 5",
                             "RT processing error: bad RT number [1x]"}));
  // Reading the engines' names: hidden is the lobby flag, media states the broadcast.
  auto roster = controller().getParticipants();
  EXPECT_TRUE(roster[11].hasMedia(2, true));
  EXPECT_TRUE(roster[11].hasMedia(2, 1));
  EXPECT_FALSE(roster[11].hasMedia(4, 0));
}

// What a voice channel reads of its call, in one snapshot: the report key
// text and its time from the session info, the lines from the RT roster.
TEST_F(SessionControllerTest, MediaSnapshotCarriesTheKeyAndTheRosterLines) {
  EXPECT_TRUE(gn::VoIPClient::mediaSnapshot(nullptr).lines.empty());
  {
    auto info = session->sbcInfo();
    std::lock_guard<std::mutex> guard(info->lock);
    info->vqr = "k9-1700000000";
    info->welcomeTime = 4242;
  }
  rt("NOTIFY-JOIN 10 audio,video:p Private 5 Moderator Strict Relaxed False");
  rt("NOTIFY-JOIN 11 audio Private 6 Listener False False False");
  rt("NOTIFY-ENDOFJOINING");
  const auto snap = client->mediaSnapshot();
  EXPECT_EQ(snap.sessionKey, "k9-1700000000");
  EXPECT_EQ(snap.sessionStartMs, 4242u);
  ASSERT_EQ(snap.lines.size(), 2u);
  EXPECT_EQ(snap.lines[0].ssrc, 10u);
  EXPECT_TRUE(snap.lines[0].mediaCheck);
  EXPECT_EQ(snap.lines[0].mediaStates, (std::map<int32_t, int32_t>{{1, 0}, {4, 1}}));
  EXPECT_EQ(snap.lines[1].ssrc, 11u);
  EXPECT_EQ(snap.lines[1].mediaStates, (std::map<int32_t, int32_t>{{1, 0}}));
}

TEST_F(SessionControllerTest, ForbiddenParticipantsAndTheTwoRoads) {
  // Before the end of joining nothing is notified and copies are empty.
  rt(join(3, "audio") + "\r\n" + join(2, "audio"));
  sig(join(9, "audio"));
  EXPECT_TRUE(notified().empty());
  EXPECT_TRUE(controller().getParticipants().empty());
  EXPECT_TRUE(controller().getSignalledParticipants().empty());
  gn::ParticipantInfo found;
  EXPECT_TRUE(controller().findSignalledParticipant(9, found));
  EXPECT_EQ(found.id, 9u);
  EXPECT_FALSE(controller().findSignalledParticipant(3, found));

  // The end of joining notifies the lowest participant of the RT roster.
  rt("NOTIFY-ENDOFJOINING");
  EXPECT_EQ(notified(), Strings{"updateParticipant(2)"});
  EXPECT_EQ(controller().getParticipants().size(), 2u);
  // Signalling text never notifies, and is never filtered.
  controller().addForbidden(8);
  sig(join(8, "audio") + "\r\nNOTIFY-SET_MEDIA 9 video");
  EXPECT_TRUE(notified().empty());
  EXPECT_EQ(controller().getSignalledParticipants().size(), 2u);

  // RT text of a forbidden participant is ignored until its drop.
  rt(join(8, "audio") + "\r\nNOTIFY-SET_MEDIA 8 video");
  EXPECT_TRUE(notified().empty());
  EXPECT_EQ(controller().getParticipants().count(8), 0u);
  rt("NOTIFY-DROP 8");
  EXPECT_FALSE(controller().isForbidden(8));
  rt(join(8, "audio"));
  EXPECT_EQ(notified(), Strings{"updateParticipant(8)"});

  // Call end resets the RT side; the signalling roster stays.
  controller().setCallState(7);
  EXPECT_TRUE(controller().getParticipants().empty());
  EXPECT_TRUE(controller().findSignalledParticipant(9, found));
  rt(join(4, "audio"));
  EXPECT_TRUE(notified().empty());
}

TEST_F(SessionControllerTest, AssociationsAndTheForeignRuleInCopies) {
  dispatcher->setCallState(4);
  auto videoChannel = video->channels.at(0);
  const std::string roster = join(1, "audio", "Private", 50) + "\r\n" + join(2, "audio", "Foreign", 50) + "\r\n" +
                             join(3, "audio", "Private", 60) + "\r\n" + join(4, "audio", "Foreign", 70);
  sig(roster);
  rt(roster + "\r\nNOTIFY-ENDOFJOINING");
  notified();
  videoChannel->log.clear();

  auto keys = [](const SessionController::Participants& p) {
    std::vector<uint32_t> out;
    for (const auto& [id, info] : p) out.push_back(id);
    return out;
  };
  // Group 50 has two members: its Foreign one is left out; a lone
  // association (60, 70) forms no group.
  EXPECT_EQ(keys(controller().getSignalledParticipants()), (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_EQ(keys(controller().getParticipants()), (std::vector<uint32_t>{1, 3, 4}));

  // An association change reaches the video channel only.
  rt("NOTIFY-ASSOCIATE 3 50");
  rt("NOTIFY-ASSOCIATE 3 50");
  EXPECT_TRUE(notified().empty());
  EXPECT_EQ(videoChannel->log.calls(), Strings{"updatePresenters(3)"});
  // Groups come from the signalling roster: 4 joins group 50 there and is
  // then left out as Foreign.
  sig("NOTIFY-ASSOCIATE 4 50");
  EXPECT_EQ(keys(controller().getParticipants()), (std::vector<uint32_t>{1, 3}));

  // A member's level is shared with the other members in the RT roster.
  controller().updateAudioLevels({{1, 4}});
  controller().updateAudioLevels({{1, 3}});
  auto copy = controller().getParticipants();
  EXPECT_EQ(copy[1].audioLevel, 7);
  EXPECT_EQ(copy[3].audioLevel, 0);  // 3 is associated with 60 in the signalling roster
  EXPECT_EQ(copy[1].activityScore, 7u);
  sig("NOTIFY-ASSOCIATE 3 50");
  rt("NOTIFY-ASSOCIATE 1 50");  // unchanged: no notification
  // Now in one group, each report gives every member the reporter's total.
  controller().updateAudioLevels({{3, 1}});
  copy = controller().getParticipants();
  EXPECT_EQ(copy[3].audioLevel, 1);
  EXPECT_EQ(copy[1].audioLevel, 1);
  controller().updateAudioLevels({{1, 1}});
  copy = controller().getParticipants();
  EXPECT_EQ(copy[1].audioLevel, 2);
  EXPECT_EQ(copy[3].audioLevel, 2);
}

TEST(SessionControllerRanking, VaryingLevelsRankAtMostEveryTwoSeconds) {
  Standalone s;
  s.ready({1, 2, 3});
  // Constant levels score 0.
  s.controller.updateAudioLevels({{1, 5}});
  s.now += 100000;
  s.controller.updateAudioLevels({{1, 5}});
  EXPECT_TRUE(s.ranks().empty());
  // Varying levels rank.
  s.controller.updateAudioLevels({{2, 3}});
  s.now += 100000;
  s.controller.updateAudioLevels({{2, 9}});
  EXPECT_EQ(s.ranks(), (std::map<uint32_t, int32_t>{{2, 1}}));
  // A hundred reports within a second change nothing.
  for (int i = 0; i < 100; ++i) {
    s.now += 10000;
    s.controller.updateAudioLevels({{3, static_cast<uint32_t>(1 + i % 7)}});
  }
  EXPECT_EQ(s.ranks(), (std::map<uint32_t, int32_t>{{2, 1}}));
  // Two seconds after the last change the newest speaker goes first.
  s.now += 1100000;
  s.controller.updateAudioLevels({{3, 2}});
  EXPECT_EQ(s.ranks(), (std::map<uint32_t, int32_t>{{2, 1}, {3, 2}}));
  // Bridge sources above the participant range are not recorded.
  s.now += 2000000;
  s.controller.updateAudioLevels({{0x0FFFFFFF, 1}});
  s.controller.updateAudioLevels({{0x0FFFFFFF, 9}});
  EXPECT_EQ(s.ranks(), (std::map<uint32_t, int32_t>{{2, 1}, {3, 2}}));
}

TEST(SessionControllerRanking, TheTwentySixthSpeakerPushesTheOldestOut) {
  Standalone s;
  std::vector<uint32_t> ids;
  for (uint32_t id = 101; id <= 126; ++id) ids.push_back(id);
  s.ready(ids);
  for (uint32_t id : ids) {
    s.now += 2100000;
    s.controller.updateAudioLevels({{id, 1}});
    s.controller.updateAudioLevels({{id, 5}});
  }
  auto ranks = s.ranks();
  EXPECT_EQ(ranks.size(), 25u);
  EXPECT_EQ(ranks.count(101), 0u);
  EXPECT_EQ(ranks[102], 1);
  EXPECT_EQ(ranks[126], 25);
}

TEST(SessionControllerRanking, TheRingKeepsEightyEntriesAndStopsAtDroppedOnes) {
  // 61's two levels are followed by n constant levels of 62; with 79 the
  // 81st entry has overwritten 61's first level, and 61 no longer varies.
  const struct {
    const char* label;
    int fill;
    bool drop;
    bool ranked;
  } cases[] = {
      {"78 entries after", 78, false, true},
      {"79 entries after", 79, false, false},
      {"a dropped participant's entry in between", 10, true, false},
  };
  for (const auto& c : cases) {
    Standalone s;
    s.ready({61, 62, 63});
    // A first ranking, so that the next ones wait two seconds.
    s.controller.updateAudioLevels({{63, 1}});
    s.controller.updateAudioLevels({{63, 4}});
    s.controller.updateAudioLevels({{61, 1}});
    s.controller.updateAudioLevels({{61, 9}});
    if (c.drop) {
      s.controller.processText(join(64, "audio"), false);
      s.controller.updateAudioLevels({{64, 2}});
      s.controller.processText("NOTIFY-DROP 64", false);
    }
    for (int i = 0; i < c.fill; ++i) s.controller.updateAudioLevels({{62, 5}});
    s.now += 2000000;
    s.controller.updateAudioLevels({});
    EXPECT_EQ(s.ranks().count(61), c.ranked ? 1u : 0u) << c.label;
  }
}

TEST_F(SessionControllerTest, OwnMediaIsReportedWhenTheServerConfirmsIt) {
  client->impl().ownId = 7;
  controller().setCallState(4);
  const struct {
    std::function<void()> step;
    const char* label;
    Strings reports;  // all reports so far
  } steps[] = {
      {[&] { controller().setLocalMediaState(4, 0, 4); }, "local video running", {}},
      {[&] { rt(join(7, "audio,video:p")); }, "server lists it for broadcast", {"(4,1,1)"}},
      {[&] { rt(join(7, "audio,video:p")); }, "again", {"(4,1,1)"}},
      {[&] { controller().setLocalMediaState(4, 0, 7); }, "local video ends", {"(4,1,1)"}},
      {[&] { rt("NOTIFY-SET_MEDIA 7 audio"); }, "server drops it, broadcast still kept", {"(4,1,1)"}},
      {[&] { rt("NOTIFY-BROADCAST-REJECT 7 video"); }, "broadcast rejected", {"(4,1,1)", "(4,0,0)"}},
      {[&] { controller().setLocalMediaState(2, 1, 4); }, "screen sharing, mode 1", {"(4,1,1)", "(4,0,0)"}},
      {[&] { rt("NOTIFY-SET_MEDIA 7 screensharing"); }, "listed without broadcast",
       {"(4,1,1)", "(4,0,0)", "(2,1,0)"}},
      {[&] { rt("NOTIFY-SET_MEDIA 8 audio"); }, "another participant's line", {"(4,1,1)", "(4,0,0)", "(2,1,0)"}},
  };
  for (const auto& s : steps) {
    s.step();
    EXPECT_EQ(client->broadcasts, s.reports) << s.label;
  }
}

}  // namespace

namespace {

TEST(SessionControllerRanking, GroupMembersShareTheRankBelowTheirSpeaker) {
  Standalone s;
  const std::string roster = join(1, "audio", "Private", 50) + "\r\n" + join(2, "audio", "Private", 50) + "\r\n" +
                             join(3, "audio") + "\r\n" + join(4, "audio", "Foreign", 50);
  s.controller.processText(roster, true);
  s.controller.processText(roster + "\r\nNOTIFY-ENDOFJOINING", false);
  for (uint32_t id : {3u, 1u}) {
    s.now += 2100000;  // the earlier speaker's levels are out of the window
    s.controller.updateAudioLevels({{id, 2}});
    s.controller.updateAudioLevels({{id, 6}});
  }
  // Recent speakers 1 then 3: 1 ranks 2, its group member 2 the next value,
  // and so does 3; the Foreign member 4 is left out of the copy.
  EXPECT_EQ(s.ranks(), (std::map<uint32_t, int32_t>{{1, 2}, {2, 1}, {3, 1}}));
  EXPECT_EQ(s.controller.getParticipants().count(4), 0u);
}

}  // namespace
