// The media dispatcher with fake engines on a running service loop, and the
// OLC manager's registry.
#include <gtest/gtest.h>

#include <sstream>

#include "MediaTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace {

using gn::fakes::FakeVideoChannel;
using gn::fakes::FakeVoiceChannel;
using gn::fakes::RecordingEngine;
using Strings = std::vector<std::string>;

class DispatcherTest : public gn::fakes::MediaTest {
 protected:
  // The base fixture has to run first, since it provides the client whose session is looked up.
  // The dispatcher comes from the registry, not from a constructor, and a failed assertion here
  // keeps the test body from running.
  void SetUp() override {
    MediaTest::SetUp();
    session = client->session();
    dispatcher = gn::OLCManager::instance().findDispatcher(session);
    ASSERT_TRUE(dispatcher);
  }
  // The test's own references go before the base takes its part down, so they do not keep the
  // dispatcher or the session alive through it.
  void TearDown() override {
    dispatcher.reset();
    session.reset();
    MediaTest::TearDown();
  }
  static gn::VideoEngine::Settings capturing(const gn::ViE::Device& device, const gn::ViE::DevCapability& format = {}) {
    gn::VideoEngine::Settings settings;
    settings.captureDevice = device;
    settings.captureCapability = format;
    return settings;
  }
  gn::ParticipantInfo participant(uint32_t id) {
    gn::ParticipantInfo info;
    info.id = id;
    return info;
  }
  std::shared_ptr<gn::VoIPSession> session;
  std::shared_ptr<gn::MediaDispatcher> dispatcher;
};

TEST_F(DispatcherTest, EnginesByKeyAndTheLevelTimer) {
  auto first = std::make_shared<FakeVoiceChannel>();
  auto second = std::make_shared<FakeVoiceChannel>();
  // Adding and removing engines is queued on the service loop, so the checks that depend on it
  // come after pump().
  dispatcher->addEngine(1, first);
  pump();
  EXPECT_TRUE(dispatcher->hasLevelTimer());
  EXPECT_EQ(dispatcher->getMediaEngine(1), first);

  // The same engine again changes nothing; another one closes the first.
  dispatcher->addEngine(1, first);
  pump();
  EXPECT_EQ(first->closes.load(), 0);
  dispatcher->addEngine(1, second);
  pump();
  EXPECT_EQ(first->closes.load(), 1);
  EXPECT_EQ(dispatcher->getMediaEngine(1), second);
  EXPECT_TRUE(dispatcher->hasLevelTimer());

  // Removing the last audio engine stops the poll.
  auto screen = std::make_shared<RecordingEngine>(4);
  dispatcher->addEngine(4, screen);
  dispatcher->removeEngine(1);
  pump();
  EXPECT_EQ(second->closes.load(), 1);
  EXPECT_FALSE(dispatcher->getMediaEngine(1));
  EXPECT_FALSE(dispatcher->hasLevelTimer());
  EXPECT_EQ(dispatcher->getMediaEngine(4), screen);

  // Shutdown closes what is left on the loop and ends every later operation.
  dispatcher->shutdown();
  // Shutdown only queues the closing: the count is still 0 here and becomes 1 after pump().
  EXPECT_EQ(screen->closes.load(), 0);
  pump();
  EXPECT_EQ(screen->closes.load(), 1);
  EXPECT_FALSE(dispatcher->getMediaEngine(4));
  // A closed dispatcher answers 0 and makes no channel, where a live one answers 1 for the same
  // kind of settings.
  EXPECT_EQ(dispatcher->applyVideoSettings(capturing(gn::ViE::Device("u", "cam"))), 0);
  EXPECT_FALSE(dispatcher->getMediaEngine(8));
}

TEST_F(DispatcherTest, LevelPollReportsSpeechLevelsAndVolumesEvery250ms) {
  EXPECT_EQ(gn::MediaDispatcher::kLevelPeriod, std::chrono::milliseconds(250));
  // Both reports are switched on before the engine is added, so the first poll already has
  // something to deliver.
  client->getAudioEngine()->setSpeechLevelsReport(true);
  client->getAudioEngine()->setDeviceVolumesReport(true);
  dispatcher->addEngine(1, std::make_shared<FakeVoiceChannel>());
  // The facade reports a pair only when it changes: the fake's levels stay.
  ASSERT_TRUE(runUntil([&] { return agent.speech.size() >= 1 && agent.volumes.size() >= 1; }));
  EXPECT_EQ(agent.speech[0], (std::pair<int32_t, int32_t>{11, 22}));
  EXPECT_EQ(agent.volumes[0], (std::pair<int32_t, int32_t>{0, 0}));
  dispatcher->removeEngine(1);
  pump();
  EXPECT_FALSE(dispatcher->hasLevelTimer());
}

TEST_F(DispatcherTest, CallStateBringsAndTakesTheVideoEngine) {
  qrv_test::ScopedCapture log;
  // State 4 is the established call. The repeated call must neither make a second channel nor log
  // a second line, which the exact log list below confirms.
  dispatcher->setCallState(4);
  dispatcher->setCallState(4);
  ASSERT_EQ(video->channels.size(), 1u);
  auto channel = video->channels[0];
  EXPECT_EQ(dispatcher->getMediaEngine(8), channel);
  EXPECT_EQ(channel->session(), session);

  // Established, removeEngine keeps it.
  dispatcher->removeEngine(8);
  // Without pump() the next check would also pass while the removal was still queued, and would
  // prove nothing.
  pump();
  EXPECT_EQ(dispatcher->getMediaEngine(8), channel);
  EXPECT_EQ(channel->closes.load(), 0);

  // Unlike removeEngine, the state change acts before it returns: the channel is gone and closed
  // without a pump().
  dispatcher->setCallState(7);
  EXPECT_FALSE(dispatcher->getMediaEngine(8));
  EXPECT_EQ(channel->closes.load(), 1);

  std::ostringstream prefix;
  // The addresses of the dispatcher and the session are part of each line, so the expected text is
  // built at run time. The closing bracket is left to the strings below.
  prefix << "MediaDispatcher(" << static_cast<void*>(dispatcher.get()) << "," << static_cast<void*>(session.get());
  Strings events;
  // Keeps only messages that begin with the dispatcher's name, so lines of other components cannot
  // upset the exact comparison.
  for (const auto& e : log->entries())
    if (e.message.rfind("MediaDispatcher(", 0) == 0) events.push_back(e.message);
  EXPECT_EQ(events, (Strings{prefix.str() + "): call state is 4", prefix.str() + "): adding video engine",
                             prefix.str() + "): call state is 7", prefix.str() + "): removing video engine"}));
}

TEST_F(DispatcherTest, AudioControlsReachTheVoiceChannel) {
  qrv_test::ScopedCapture log;
  auto voice = std::make_shared<FakeVoiceChannel>();
  dispatcher->addEngine(1, voice);
  pump();
  // The calls are queued and run in order by one pump(). setMute and setLocalMute both arrive as
  // setMute on the channel, while the server's mute has a call of its own.
  dispatcher->setMute(true);
  dispatcher->setLocalMute(false);
  dispatcher->setServerMute(true);
  dispatcher->setSelfMutePlayout(true);
  dispatcher->setHold(true);
  dispatcher->sendDTMF("12a#");
  pump();
  // "12a#" gives 1 and 2, skips the letter and sends # as 11. The "last" mark goes to the last
  // valid symbol, so the sender has to look past invalid ones.
  EXPECT_EQ(voice->log.calls(), (Strings{"setMute(1)", "setMute(0)", "setServerMute(1)", "selfMutePlayout(1)",
                                         "setHold(1)", "sendDTMF(1,more)", "sendDTMF(2,more)",
                                         "sendDTMF(11,last)"}));
  EXPECT_TRUE(log->contains("Server mute state is on"));
  EXPECT_TRUE(log->contains("Skipping wrong DTMF symbol: [a]"));
  EXPECT_TRUE(dispatcher->isHeld());
  EXPECT_TRUE(dispatcher->isServerMuted());

  // A text without one valid symbol sends nothing.
  voice->log.clear();
  // With no valid symbol there is also no "last" mark: the channel is not called at all.
  dispatcher->sendDTMF("xy");
  pump();
  EXPECT_TRUE(voice->log.calls().empty());
}

TEST_F(DispatcherTest, ParticipantChangesAndMediaStarts) {
  auto voice = std::make_shared<FakeVoiceChannel>();
  auto placeholder = std::make_shared<RecordingEngine>(2);
  dispatcher->addEngine(1, voice);
  dispatcher->addEngine(2, placeholder);
  pump();
  dispatcher->setCallState(4);
  auto channel = video->channels.at(0);

  // The flag decides who hears of the change: with false both voice and video are told, with true
  // only video. Participant 6 is therefore missing from the voice log.
  dispatcher->onParticipantChanged(participant(5), false);
  dispatcher->onParticipantChanged(participant(6), true);
  EXPECT_EQ(voice->log.calls(), Strings{"updateParticipant(5)"});
  EXPECT_EQ(channel->log.calls(), (Strings{"updatePresenters(5)", "updatePresenters(6)"}));

  // The session id is not an argument of the start calls. It is taken from this attribute, which
  // must be set before the media starts.
  session->setAttr("SESSION_ID", std::string("4242"));
  // Set before the start on purpose: the state is remembered and handed to the voice channel as
  // serverMuted.
  dispatcher->setServerMute(true);
  const boost::asio::ip::udp::endpoint endpoint(boost::asio::ip::make_address("192.0.2.7"), 5004);
  // The three keys differ, 99, 98 and 97, so a start delivered to the wrong engine would show. The
  // voice channel gets all the arguments, the engine under key 2 only the endpoint.
  dispatcher->startAudioMedia(endpoint, 99, 3, 6, true);
  dispatcher->startOtherMedia(endpoint, 98, 2);
  dispatcher->startVideoMedia(endpoint, 97, 1);
  pump();
  EXPECT_EQ(voice->started.sessionId, "4242");
  EXPECT_EQ(voice->started.endpoint, endpoint);
  EXPECT_EQ(voice->started.key, 99u);
  EXPECT_EQ(voice->started.stream, 3);
  EXPECT_EQ(voice->started.mediaOptions, 6);
  EXPECT_TRUE(voice->started.hold);
  EXPECT_TRUE(voice->started.serverMuted);
  EXPECT_EQ(placeholder->log.calls(), Strings{"start(192.0.2.7:5004)"});
  ASSERT_EQ(channel->starts.size(), 1u);
  EXPECT_EQ(channel->starts[0].endpoint, endpoint);
  EXPECT_EQ(channel->starts[0].key, 97u);
  EXPECT_EQ(channel->starts[0].sessionId, "4242");

  // An echo engine under key 1 is started as a plain engine.
  auto echo = std::make_shared<RecordingEngine>(1);
  dispatcher->addEngine(1, echo);
  dispatcher->startAudioMedia(endpoint, 1, 1, 0, false);
  pump();
  EXPECT_EQ(echo->log.calls(), Strings{"start(192.0.2.7:5004)"});
}

TEST_F(DispatcherTest, VideoSettingsMakeKeepOrDropTheVideoChannel) {
  const gn::ViE::Device camera("u1", "cam");
  // Not established: a device makes a channel and pushes the settings.
  EXPECT_EQ(dispatcher->applyVideoSettings(capturing(camera, {640, 480, 30})), 1);
  ASSERT_EQ(video->channels.size(), 1u);
  auto channel = video->channels[0];
  EXPECT_EQ(channel->log.calls(), Strings{"setup(cam)"});
  EXPECT_EQ(dispatcher->videoSettings().captureCapability, (gn::ViE::DevCapability{640, 480, 30}));
  EXPECT_EQ(channel->starts[0].endpoint.port(), 0);
  // No device and no call: the channel goes.
  EXPECT_EQ(dispatcher->applyVideoSettings({}), 1);
  EXPECT_FALSE(dispatcher->getMediaEngine(8));
  EXPECT_EQ(channel->closes.load(), 1);

  // A channel registered by media negotiation is kept, and gets the stored
  // settings when it arrives.
  auto negotiated = std::make_shared<FakeVideoChannel>();
  dispatcher->applyVideoSettings({});  // pending: no channel
  dispatcher->addEngine(8, negotiated);
  pump();
  // The stored settings are empty, so the device name in the brackets is empty too; the channel is
  // still set up once on arrival.
  EXPECT_EQ(negotiated->log.calls(), Strings{"setup()"});
  dispatcher->applyVideoSettings({});
  EXPECT_EQ(dispatcher->getMediaEngine(8), negotiated);
  // Removed by negotiation (not established): dropped, the settings stay.
  dispatcher->removeEngine(8);
  pump();
  EXPECT_FALSE(dispatcher->getMediaEngine(8));
  EXPECT_EQ(negotiated->closes.load(), 1);

  // Without a video engine able to make channels, settings wait for the
  // call and are pushed once it is established.
  auto keep = video;
  // Emptied so that the size checked below counts only the channel made after the engine is
  // created again.
  video->channels.clear();
  gn::ViE::Engine::destroy();
  dispatcher->applyVideoSettings(capturing(camera));
  EXPECT_FALSE(dispatcher->getMediaEngine(8));
  gn::ViE::Engine::create({});
  // Creating the engine alone does not bring the channel. The state change makes it and then
  // pushes the camera stored while there was no engine.
  dispatcher->setCallState(4);
  ASSERT_EQ(video->channels.size(), 1u);
  EXPECT_EQ(video->channels[0]->log.calls(), Strings{"setup(cam)"});
}

TEST_F(DispatcherTest, RelaysReachTheClientsAgents) {
  // Turns each callback into a line of text with its arguments, so that one comparison covers
  // values, order and number of calls.
  struct VideoAgent : gn::VideoEngine::Agent {
    Strings calls;
    void onRenderStreamsChanged(const gn::ViE::Streams& s, int32_t count) override {
      calls.push_back("streams(" + std::to_string(s.size()) + "," + std::to_string(count) + ")");
    }
    void onFlowChanged(int32_t e) override { calls.push_back("flow(" + std::to_string(e) + ")"); }
    void onLayoutChanged(int32_t l, const std::vector<uint32_t>& p, int32_t c) override {
      calls.push_back("layout(" + std::to_string(l) + "," + std::to_string(p.size()) + "," + std::to_string(c) + ")");
    }
    void onPresentersStackChanged(int32_t l, int32_t s) override {
      calls.push_back("stack(" + std::to_string(l) + "," + std::to_string(s) + ")");
    }
    void onRewindStopped() override { calls.push_back("rewind"); }
    void onOveruseChanged(int32_t l) override { calls.push_back("overuse(" + std::to_string(l) + ")"); }
    void onCaptureStatus(const gn::ViE::Device& d, const gn::ViE::VideoFormat&, int32_t ok) override {
      calls.push_back("capture(" + d.name + "," + std::to_string(ok) + ")");
    }
  } videoAgent;
  // The agent is a local object handed over by address, so it is taken off again at the end of the
  // test, before it goes out of scope.
  client->getVideoEngine()->setAgent(&videoAgent);

  // Without a video channel only the capture status goes through.
  dispatcher->relayFlowChanged(1);
  dispatcher->relayCaptureStatus(gn::ViE::Device("", "cam"), {}, 0);
  dispatcher->relayAudioEvent(1);
  pump();
  EXPECT_EQ(videoAgent.calls, Strings{"capture(cam,0)"});
  EXPECT_TRUE(agent.events.empty());

  dispatcher->setCallState(4);
  auto channel = video->channels.at(0);
  dispatcher->addEngine(1, std::make_shared<FakeVoiceChannel>());
  // Drops the capture line from above, so that the next check sees only what the empty stream map
  // causes.
  videoAgent.calls.clear();
  dispatcher->relayStreamsChanged();  // empty map: not sent, but answered
  pump();
  EXPECT_TRUE(videoAgent.calls.empty());
  EXPECT_EQ(channel->log.calls(), Strings{"onStreamsReported"});
  channel->log.clear();
  // A null stream still counts as an entry, so the map has size 1 and the agent gets
  // "streams(1,1)".
  channel->streams[3] = nullptr;
  dispatcher->relayStreamsChanged();
  dispatcher->relayFlowChanged(1);
  dispatcher->relayLayoutChanged(2, {7, 8}, 2);
  dispatcher->relayPresentersStackChanged(2, 3);
  dispatcher->relayRewindStopped();
  dispatcher->relayOveruseChanged(4);
  dispatcher->relayAudioEvent(1);
  pump();
  EXPECT_EQ(videoAgent.calls, (Strings{"streams(1,1)", "flow(1)", "layout(2,2,2)", "stack(2,3)", "rewind",
                                       "overuse(4)"}));
  // Only the stream change is answered to the channel; the other five video relays leave nothing
  // in its log.
  EXPECT_EQ(channel->log.calls(), Strings{"onStreamsReported"});
  EXPECT_EQ(agent.events, std::vector<int32_t>{1});
  client->getVideoEngine()->setAgent(nullptr);
}

TEST_F(DispatcherTest, RegistryFindsAndDropsSessions) {
  auto& olc = gn::OLCManager::instance();
  // The client already has the fixture's session, so this makes two, each with its own dispatcher.
  auto second = olc.registerSession(client.get());
  EXPECT_EQ(olc.findSessions(client.get()).size(), 2u);
  EXPECT_EQ(olc.findClient(second), client.get());

  // Any shared pointer to the session finds its dispatcher; another session's does not.
  std::shared_ptr<gn::VoIPSession> alias(second, second.get());
  EXPECT_EQ(olc.findDispatcher(alias), olc.findDispatcher(second));
  EXPECT_NE(olc.findDispatcher(second), dispatcher);
  // A session that was not registered gives a null dispatcher and a null client, not an exception.
  auto stranger = std::make_shared<gn::VoIPSession>();
  EXPECT_FALSE(olc.findDispatcher(stranger));
  EXPECT_EQ(olc.findClient(stranger), nullptr);

  // Fetched before the session is unregistered, because afterwards the registry no longer leads to
  // it and its closed state could not be checked.
  auto secondDispatcher = olc.findDispatcher(second);
  olc.unregisterSessions(client.get(), second);
  EXPECT_TRUE(secondDispatcher->isClosed());
  EXPECT_FALSE(dispatcher->isClosed());
  EXPECT_EQ(olc.findSessions(client.get()).size(), 1u);
  EXPECT_EQ(olc.findClient(second), nullptr);

  // Without a session argument all sessions of the client go, and the client's own entry with
  // them. That is why the lookup below throws instead of returning an empty list.
  olc.unregisterSessions(client.get());
  EXPECT_TRUE(dispatcher->isClosed());
  // The error texts carry the client's address, so they are put together at run time.
  std::ostringstream pointer;
  pointer << static_cast<void*>(client.get());
  try {
    olc.findSessions(client.get());
    ADD_FAILURE();
  } catch (const gn::VoIPException& e) {
    EXPECT_EQ(std::string(e.what()), "VoIPSessions haven't been found: VoIPClient(" + pointer.str() + ") doesn't exist");
  }
  try {
    // Naming a session of a client that is gone is an error too, with a text that holds both
    // addresses.
    olc.unregisterSessions(client.get(), second);
    ADD_FAILURE();
  } catch (const gn::VoIPException& e) {
    std::ostringstream s;
    s << static_cast<void*>(second.get());
    EXPECT_EQ(std::string(e.what()),
              "VoIPClient(" + pointer.str() + ") can't unregister session(" + s.str() + "): not found");
  }
}

}  // namespace
