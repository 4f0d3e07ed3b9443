// The audio facade with its device check and file player, over a scripted
// voice engine and player: range checks, prompt switches, reports, volume
// scaling, check reports, the player's device restore, and the resources
// folders.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "qrv_test/LogCapture.h"
#include "MediaFakes.h"
#include "VoIPFakes.h"
#include "common/EventLoop.h"
#include "voip/src/AudioCheck.h"
#include "voip/src/AudioEngine.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/ResourcesManager.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/VoEPlayer.h"
#include "qrv_test/Eventually.h"

namespace {

using gn::VoE::Device;

// Stands in for the voice engine. Setters only store into public fields, and device selections are
// also logged in `calls`. The fixture's factory hands out one shared instance, so a test can
// change a field under the facade or read what the facade wrote.
class ScriptedEngine : public gn::VoE::Engine {
 public:
  // The list sizes fix the valid ranges the tests rely on: 0 to 3 for playout, 0 to 1 for
  // recording.
  std::vector<Device> playout{{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}};
  std::vector<Device> record{{"MicA", "ma"}, {"MicB", "mb"}};
  int32_t playoutIndex = 1;
  int32_t recordIndex = 0;
  uint32_t speaker = 0;
  uint32_t mic = 0;
  gn::VoE::VQEConfig vqe;
  std::vector<std::string> calls;

  std::vector<gn::VoE::AudioCodec> getCodecs() const override { return {}; }
  std::vector<Device> getPlayoutDevices() const override { return playout; }
  std::vector<Device> getRecordDevices() const override { return record; }
  int32_t currentPlayoutDevice() const override { return playoutIndex; }
  int32_t currentRecordDevice() const override { return recordIndex; }
  // Logs index, notify and default flag in that order, so "playout 3 1 0" is device 3 with notify
  // 1 and not as default. The index is kept too, so currentPlayoutDevice() follows the selection.
  void selectPlayoutDevice(int32_t index, int32_t notify, bool isDefault) override {
    playoutIndex = index;
    calls.push_back("playout " + std::to_string(index) + " " + std::to_string(notify) + " " +
                    std::to_string(isDefault));
  }
  void selectRecordDevice(int32_t index, int32_t notify, bool isDefault) override {
    recordIndex = index;
    calls.push_back("record " + std::to_string(index) + " " + std::to_string(notify) + " " + std::to_string(isDefault));
  }
  gn::VoE::VQEConfig getVQEConfig() const override { return vqe; }
  void setVQEConfig(const gn::VoE::VQEConfig& c) override { vqe = c; }
  void setActivated(bool) override {}
  // No channel comes from here; the fixture gives the dispatcher a SwitchChannel directly.
  std::shared_ptr<gn::VoE::Channel> createChannel() override { return nullptr; }
  uint32_t getSpeakerVolume() const override { return speaker; }
  uint32_t getMicVolume() const override { return mic; }
  void setSpeakerVolume(uint32_t v) override { speaker = v; }
  void setMicVolume(uint32_t v) override { mic = v; }
  bool isStarted() const override { return true; }
};

// Plays for as many samples as it has output levels, then stops playing.
struct PlayerScript {
  // One entry is used up per level read, and the emptied queue is what ends playing.
  std::deque<int32_t> outputLevels;
  // The last entry is never removed, so a recording goes on at that level until it is stopped.
  std::deque<int32_t> inputLevels;
  std::vector<std::string> calls;
};

// Every player the factory makes writes to the same script, so the calls of device checks and file
// playing land in one list in order. It holds only a reference: the script must outlive the
// players.
class ScriptedPlayer : public gn::VoE::Player {
 public:
  explicit ScriptedPlayer(PlayerScript& script) : m_script(script) {}
  // The device is not an argument; it is read from the base class when playing starts.
  // std::to_string prints the float with six decimals, hence "1.000000" in the expected lines.
  void startPlaying(const std::string& path, bool loop, float scaling) override {
    m_script.calls.push_back("play " + std::to_string(m_playoutDevice) + " " + path + " " + std::to_string(loop) + " " +
                             std::to_string(scaling));
  }
  void startRecording() override { m_script.calls.push_back("record " + std::to_string(m_recordDevice)); }
  void stop() override { m_script.calls.push_back("stop"); }
  bool isPlaying() const override { return !m_script.outputLevels.empty(); }
  // Reading has a side effect although the method is const, because the script is held by
  // reference. front() needs a non-empty queue, so isPlaying() has to be true before each call.
  int32_t getPlayoutLevel() const override {
    int32_t v = m_script.outputLevels.front();
    m_script.outputLevels.pop_front();
    return v;
  }
  // With {100, 100, 30} the reads give 100, 100, 30, 30 and so on. An empty queue gives 100, the
  // starting level that a check does not report.
  int32_t getRecordingLevel() const override {
    if (m_script.inputLevels.size() > 1) {
      int32_t v = m_script.inputLevels.front();
      m_script.inputLevels.pop_front();
      return v;
    }
    return m_script.inputLevels.empty() ? 100 : m_script.inputLevels.front();
  }

 private:
  PlayerScript& m_script;
};

// Turns each callback into one text line, so a test can compare order and arguments in a single
// vector. The list has no lock: callbacks have to come on the test's own thread, which is the one
// that runs the loop.
class RecordingAgent : public gn::AudioEngine::Agent {
 public:
  // Only the size of the map is logged; the single levels show up through onSpeaker.
  void onSpeakers(const std::map<uint32_t, uint32_t>& levels) override {
    add("speakers " + std::to_string(levels.size()));
  }
  void onSpeaker(uint32_t id, uint32_t level) override {
    add("speaker " + std::to_string(id) + " " + std::to_string(level));
  }
  void onAudioTimeout(bool busy) override { add(std::string("timeout ") + (busy ? "busy" : "ringing")); }
  void onSpeechLevels(int32_t a, int32_t b) override { add("levels " + std::to_string(a) + " " + std::to_string(b)); }
  void onDeviceVolumes(int32_t a, int32_t b) override { add("volumes " + std::to_string(a) + " " + std::to_string(b)); }
  void onPlayoutDeviceCheck(int32_t d, int32_t level, bool finished) override {
    add("playout " + std::to_string(d) + " " + std::to_string(level) + " " + std::to_string(finished));
  }
  void onRecordDeviceCheck(int32_t d, int32_t level) override {
    add("record " + std::to_string(d) + " " + std::to_string(level));
  }
  void onVoiceFlags(bool speech, bool noise) override {
    add("flags " + std::to_string(speech) + " " + std::to_string(noise));
  }
  void add(const std::string& line) { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The session's voice channel as the dispatcher holds it.
class SwitchChannel : public gn::fakes::FakeVoiceChannel {
 public:
  void setPlayoutEnabled(bool v) override { log.add(std::string("setPlayoutEnabled(") + (v ? "1" : "0") + ")"); }
  void setRecordingEnabled(bool v) override {
    log.add(std::string("setRecordingEnabled(") + (v ? "1" : "0") + ")");
  }
  bool setCaptureMixMode(int32_t mode) override {
    log.add("mix " + std::to_string(mode));
    return true;
  }
  // A fixed value, unlike the mode the test sets, so a 3 from the facade can only have been asked
  // from the channel.
  int32_t captureMixMode() override { return 3; }
  bool isSoundSharing() override { return true; }
};

// Builds a real service, session, dispatcher and facade over the scripted engine, player and
// channel. The loop has no thread here: timers and posted work advance only while a test calls
// runFor or runUntil.
class AudioFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    folder = std::filesystem::temp_directory_path() / ("qrv_facade_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "sounds");
    // The file has to exist: a sound missing from the sounds folder resolves to the base folder,
    // and the expected paths would no longer match. Its content is not played.
    std::ofstream(folder / "sounds" / "welcome.wav") << "RIFF";
    // Set before the service starts, so an engine or player made from then on is a scripted one.
    // Both lambdas capture the fixture, which is why TearDown clears them.
    gn::VoE::Engine::setFactory([this] { return engine; });
    gn::VoE::Player::setFactory([this] { return std::make_shared<ScriptedPlayer>(script); });
    gn::VoIPService::instance().start(loop, folder.c_str());
    session = std::make_shared<gn::VoIPSession>();
    dispatcher = std::make_shared<gn::MediaDispatcher>(session);
    // The facade reaches the channel through this registration; ChannelSwitchesPassOnlyChanges
    // removes it to show the values given without one.
    gn::OLCManager::instance().attachDispatcher(session, dispatcher);
    dispatcher->addEngine(1, channel);
    // The added engine may become visible only after the loop has run its handlers, so the facade
    // is made after this wait. On failure SetUp returns here with no facade, which the reset in
    // TearDown tolerates.
    ASSERT_TRUE(runUntil([&] { return dispatcher->getMediaEngine(1) != nullptr; }));
    facade = std::make_unique<gn::AudioEngine>(session);
    facade->setAgent(&agent);
  }
  // Takes things down from the user to the used: the facade first, then dispatcher and session,
  // then the service. The files go last.
  void TearDown() override {
    facade.reset();
    dispatcher->shutdown();
    gn::OLCManager::instance().attachDispatcher(session, nullptr);
    dispatcher.reset();
    session.reset();
    gn::VoIPService::instance().stop();
    gn::VoIPService::destroyInstance();
    gn::VoE::Engine::setFactory(nullptr);
    gn::VoE::Player::setFactory(nullptr);
    std::filesystem::remove_all(folder);
  }

  // Runs the service loop for at least `ms` of its timers.
  void runFor(int ms) {
    // An io_service that ran out of work stays stopped, and run_one_for would return at once
    // without restart(). The 20 ms slice bounds each wait, so the end time is checked again even
    // when no handler is due.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      loop.m_ioService.restart();
      loop.m_ioService.run_one_for(std::chrono::milliseconds(20));
    }
  }
  bool runUntil(const std::function<bool()>& done) { return qrv_test::runHandlersUntil(loop, done); }

  gn::fakes::NoticeRecorder sip;
  ASIO::EventLoop loop;
  std::filesystem::path folder;
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  PlayerScript script;
  std::shared_ptr<gn::MediaDispatcher> dispatcher;
  std::shared_ptr<SwitchChannel> channel = std::make_shared<SwitchChannel>();
  std::shared_ptr<gn::VoIPSession> session;
  RecordingAgent agent;
  std::unique_ptr<gn::AudioEngine> facade;
};

TEST_F(AudioFacadeTest, DeviceChecksRefuseIndexesOutsideTheLists) {
  struct Case {
    bool playout;
    int32_t index;
    bool accepted;
  };
  const Case cases[] = {{true, -1, false},  {true, 4, false},  {true, 3, true}, {true, 0, true},
                        {false, -1, false}, {false, 2, false}, {false, 1, true}};
  for (const Case& c : cases) {
    script.calls.clear();
    // One unread level makes the scripted player count as playing. The loop is not run in this
    // test, so the level stays unread.
    script.outputLevels = {50};
    auto check = [&] { c.playout ? facade->checkPlayoutDevice(c.index) : facade->checkRecordDevice(c.index); };
    if (!c.accepted) {
      // Caught by hand rather than with EXPECT_THROW, because the message has to be compared too.
      try {
        check();
        ADD_FAILURE() << "accepted " << c.index;
      } catch (const gn::VoIPException& e) {
        EXPECT_STREQ(e.what(), c.playout ? "Playout device is out of range" : "Record device is out of range");
      }
      // A refused index must not get as far as the player, not even as a stop.
      EXPECT_TRUE(script.calls.empty());
      continue;
    }
    check();
    std::string expected = c.playout ? "play " + std::to_string(c.index) + " " +
                                           (folder / "sounds" / "welcome.wav").string() + " 0 1.000000"
                                     : "record " + std::to_string(c.index);
    // A check of the same kind that ran before is stopped first.
    ASSERT_FALSE(script.calls.empty());
    // Only the last call is compared: for playout index 0 the list also holds the stop of the
    // check on index 3 from the row before.
    EXPECT_EQ(script.calls.back(), expected);
  }
  facade->stopPlayoutCheck();
  facade->stopRecordCheck();
}

TEST_F(AudioFacadeTest, RingingToneSwitchesAllPrompts) {
  struct Step {
    bool ringing;
    bool allPromptsBefore;
    bool allPromptsAfter;
  };
  // The order of the rows matters. Rows three and four have the same input but different results:
  // in row three the tone goes from on to off and all prompts come back, in row four it is already
  // off and they are left alone.
  const Step steps[] = {{true, true, false}, {true, false, false}, {false, false, true}, {false, false, false}};
  for (const Step& s : steps) {
    facade->setAllPrompts(s.allPromptsBefore);
    facade->setRingingTone(s.ringing, 30);
    EXPECT_EQ(facade->allPrompts(), s.allPromptsAfter) << s.ringing << s.allPromptsBefore;
    EXPECT_EQ(facade->ringingTone(), s.ringing);
    EXPECT_EQ(facade->ringingTimeout(), 30);
  }
  facade->setBusyTone(true, 12);
  EXPECT_TRUE(facade->busyTone());
  EXPECT_EQ(facade->busyTimeout(), 12);
}

TEST_F(AudioFacadeTest, ReportsReachTheAgentOnlyWhenAskedAndChanged) {
  // No report has been switched on yet, so these three calls must leave no line.
  facade->onDeviceVolumes(255, 128);
  facade->onSpeechLevels(1, 2);
  facade->onSpeakers({{7, 3}});
  EXPECT_TRUE(agent.lines.empty());

  facade->setDeviceVolumesReport(true);
  facade->setSpeechLevelsReport(true);
  facade->setSpeakersReport(true);
  facade->onDeviceVolumes(255, 128);
  facade->onDeviceVolumes(255, 128);
  facade->onSpeechLevels(1, 2);
  facade->onSpeechLevels(1, 2);
  // Asking again, even with the same value, forgets the last volumes. That is why the next equal
  // call gives the second "volumes 100 50".
  facade->setDeviceVolumesReport(true);
  facade->onDeviceVolumes(255, 128);
  facade->onSpeakers({{7, 3}, {9, 1}});
  // An empty map gives no line at all, not "speakers 0".
  facade->onSpeakers({});
  // Voice flags need no report switch, but a repeated pair is still dropped.
  facade->onVoiceFlags(true, false);
  facade->onVoiceFlags(true, false);
  facade->onVoiceFlags(false, true);
  facade->onAudioTimeout(false);
  facade->onAudioTimeout(true);
  // Volumes arrive on a 0 to 255 scale and leave as percent, rounded down: 128 * 100 / 255 is
  // 50.2, so 50. Speakers come in key order, 7 before 9, and the total follows them.
  EXPECT_EQ(agent.lines,
            (std::vector<std::string>{"volumes 100 50", "levels 1 2", "volumes 100 50", "speaker 7 3", "speaker 9 1",
                                      "speakers 2", "flags 1 0", "flags 0 1", "timeout ringing", "timeout busy"}));

  // After the agent is taken away nothing reaches it.
  facade->setAgent(nullptr);
  agent.lines.clear();
  facade->onAudioTimeout(true);
  // This pair differs from the last one reported, so the silence comes from the missing agent and
  // not from the check for repeats.
  facade->onVoiceFlags(true, true);
  EXPECT_TRUE(agent.lines.empty());
  // An agent that goes first leaves the facade without one.
  {
    RecordingAgent shortLived;
    facade->setAgent(&shortLived);
  }
  // Nobody called setAgent(nullptr) here; the end of the agent's life alone has to clear the
  // pointer. The call below would otherwise reach a destroyed object.
  EXPECT_EQ(facade->agent(), nullptr);
  facade->onAudioTimeout(true);
}

TEST_F(AudioFacadeTest, VolumesAndOptionsGoToTheEngine) {
  struct Case {
    int32_t percent;
    uint32_t scale;
  };
  // The percent is limited to 0 to 100, then scaled by 255 / 100 and rounded down: 1 gives 2.55,
  // so 2; 50 gives 127.5, so 127; 99 gives 252.45, so 252. 150 counts as 100 and -5 as 0.
  const Case cases[] = {{0, 0}, {1, 2}, {50, 127}, {99, 252}, {100, 255}, {150, 255}, {-5, 0}};
  for (const Case& c : cases) {
    facade->setPlayoutVolume(c.percent);
    EXPECT_EQ(engine->speaker, c.scale) << c.percent;
    facade->setRecordVolume(c.percent);
    EXPECT_EQ(engine->mic, c.scale) << c.percent;
  }
  engine->speaker = 128;
  engine->mic = 254;
  // The way back rounds down as well: 254 * 100 / 255 is 99.6, which reads as 99.
  EXPECT_EQ(facade->playoutVolume(), 50);
  EXPECT_EQ(facade->recordVolume(), 99);

  facade->setNoiseSuppression(true, gn::VoE::VQEConfig::kVeryHigh);
  facade->setEchoCancellation(false, gn::VoE::VQEConfig::kAecm);
  EXPECT_EQ(facade->noiseSuppression(), std::make_pair(true, int32_t(gn::VoE::VQEConfig::kVeryHigh)));
  EXPECT_EQ(facade->echoCancellation(), std::make_pair(false, int32_t(gn::VoE::VQEConfig::kAecm)));
  EXPECT_EQ(facade->automaticGainControl(), std::make_pair(engine->vqe.agc.enabled, int32_t(engine->vqe.agc.mode)));
  EXPECT_TRUE(facade->voiceEngineFlag());

  // Devices: the facade starts from the engine's and selects with notify.
  EXPECT_EQ(facade->playoutDevice(), 1);
  facade->selectPlayoutDevice(2, true);
  facade->selectRecordDevice(1, false);
  // The middle number is the notify argument, 1 in both calls; the last is the flag the test
  // passed in.
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"playout 2 1 1", "record 1 1 0"}));
  EXPECT_EQ(facade->playoutDevice(), 2);
}

TEST_F(AudioFacadeTest, ChannelSwitchesPassOnlyChanges) {
  // Playout counts as enabled from the start, so this call does not reach the channel, and neither
  // does the second setRecordingEnabled(false).
  facade->setPlayoutEnabled(true);
  facade->setRecordingEnabled(false);
  facade->setRecordingEnabled(false);
  facade->setPlayoutEnabled(false);
  // Compared before setCaptureMixMode, which would add a "mix 2" line to the same log.
  EXPECT_EQ(channel->log.calls(), (std::vector<std::string>{"setRecordingEnabled(0)", "setPlayoutEnabled(0)"}));
  EXPECT_TRUE(facade->setCaptureMixMode(2));
  EXPECT_EQ(facade->captureMixMode(), 3);
  EXPECT_TRUE(facade->isSoundSharing());
  EXPECT_FALSE(facade->setSoundSharing(1));
  gn::OLCManager::instance().attachDispatcher(session, nullptr);
  // The channel object still answers 3 and true; without a dispatcher the facade falls back to 0
  // and false.
  EXPECT_EQ(facade->captureMixMode(), 0);
  EXPECT_FALSE(facade->isSoundSharing());
}

TEST_F(AudioFacadeTest, PlayoutCheckReportsLevelsThenItsEnd) {
  // 100 is the starting level: not reported.
  script.outputLevels = {100, 40, 40, 70, 70};
  // Traced through the script: 100 is skipped, 40 reported, the second 40 skipped, 70 reported,
  // the second 70 skipped. Then the queue is empty, isPlaying() turns false, and the end is
  // reported with level 0 and the finished flag.
  facade->checkPlayoutDevice(2);
  ASSERT_TRUE(runUntil([&] { return agent.lines.size() >= 3; }));
  runFor(400);  // nothing more once the file has ended
  EXPECT_EQ(agent.lines, (std::vector<std::string>{"playout 2 40 0", "playout 2 70 0", "playout 2 0 1"}));

  // A record check reports its first level other than 100, then changes.
  agent.lines.clear();
  script.inputLevels = {100, 100, 30};
  facade->checkRecordDevice(1);
  ASSERT_TRUE(runUntil([&] { return !agent.lines.empty(); }));
  // Gives the check time to read the repeated 30 several times; an unchanged level must not add a
  // line.
  runFor(300);
  EXPECT_EQ(agent.lines, (std::vector<std::string>{"record 1 30"}));
  // Selecting a record device pauses and resumes the check around the switch.
  script.calls.clear();
  facade->selectRecordDevice(0, false);
  // The check resumes on its own device 1, not on the newly selected 0. The selection itself is
  // logged in the engine's list, not here.
  EXPECT_EQ(script.calls, (std::vector<std::string>{"stop", "record 1"}));
  facade->stopRecordCheck();
  agent.lines.clear();
  // A level not seen before, so a check that was still running would report it.
  script.inputLevels = {55};
  runFor(300);
  EXPECT_TRUE(agent.lines.empty());
}

TEST_F(AudioFacadeTest, PlayerPlaysOnItsDeviceAndRestoresTheEngines) {
  engine->playoutIndex = 1;
  // Playing on another device moves the engine's selection there and remembers the old one, here
  // 1, for stopPlayFile(). The script has no output levels, so the player says it is not playing,
  // and the restore has to work all the same.
  EXPECT_TRUE(facade->playFile("/tmp/x.wav", 3, true, 0.5f));
  EXPECT_EQ(engine->playoutIndex, 3);
  facade->stopPlayFile();
  EXPECT_EQ(engine->playoutIndex, 1);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"playout 3 1 0", "playout 1 1 0"}));
  // Nothing playing: stop changes nothing; an empty path only stops.
  facade->stopPlayFile();
  EXPECT_FALSE(facade->playFile("", 3, false, 1.0f));
  // Still the two calls from above: an empty path must not switch to device 3.
  EXPECT_EQ(engine->calls.size(), 2u);
  // A negative device plays on the selected one; a resource name resolves.
  gn::AudioPlayer player;
  EXPECT_TRUE(player.play(1, "welcome.wav", false, 1.0f, false));
  EXPECT_EQ(script.calls.back(), "play 1 " + (folder / "sounds" / "welcome.wav").string() + " 0 1.000000");
  EXPECT_TRUE(facade->playFile("/tmp/y.wav", -1, false, 1.0f));
  // Device -1 becomes 1, the engine's current selection, and a full path is passed on as it is.
  EXPECT_EQ(script.calls.back(), "play 1 /tmp/y.wav 0 1.000000");
}

TEST(ResourcesManager, FoldersUseTheSlash) {
  struct Case {
    const char* path;
    const char* sounds;  // nullptr: keep the default sub-folder
    const char* base;
    const char* soundsFolder;
    const char* modelFolder;
  };
  // The base gets exactly one slash at its end. A relative sounds folder is put behind the base
  // ("/r/" and "tones" give "/r/tones/"), one starting with a slash stands alone, and an empty one
  // means the base itself. With an empty path the base and the model folder stay empty.
  const Case cases[] = {{"/r", nullptr, "/r/", "/r/sounds/", "/r/krisp/"},
                        {"/r/", nullptr, "/r/", "/r/sounds/", "/r/krisp/"},
                        {"/r", "", "/r/", "/r/", "/r/krisp/"},
                        {"/r", "tones", "/r/", "/r/tones/", "/r/krisp/"},
                        {"/r", "tones/", "/r/", "/r/tones/", "/r/krisp/"},
                        {"", "tones", "", "tones/", ""},
                        {"/r", "/usr/lib/q/sounds", "/r/", "/usr/lib/q/sounds/", "/r/krisp/"}};
  for (const Case& c : cases) {
    gn::ResourcesManager r;
    r.setResourcesPath(c.path);
    if (c.sounds) r.setSoundsFolder(c.sounds);
    EXPECT_EQ(r.basePath(), c.base) << c.path;
    EXPECT_EQ(r.soundsFolder(), c.soundsFolder) << c.path;
    EXPECT_EQ(r.noiseModelFolder(), c.modelFolder) << c.path;
    EXPECT_EQ(r.media().modelFolder, c.modelFolder);
  }
  gn::ResourcesManager r;
  r.setResourcesPath("/r");
  r.setNoiseModelFolder("");
  // An empty sub-folder means the base folder here too.
  EXPECT_EQ(r.noiseModelFolder(), "/r/");
  // An empty path keeps the folders and still logs the base.
  qrv_test::ScopedCapture log;
  r.setResourcesPath("");
  EXPECT_EQ(r.basePath(), "/r/");
  EXPECT_TRUE(log->contains(" - Resources path: /r/"));
  r.setSoundsFolder("/usr/lib/q/sounds");
  // The logged folder carries the slash that was added, not the text passed in.
  EXPECT_TRUE(log->contains(" - Sounds folder: /usr/lib/q/sounds/"));
}

TEST(ResourcesManager, SoundFilesFallBackToTheBaseFolder) {
  auto dir = std::filesystem::temp_directory_path() / ("qrv_res_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sounds");
  std::ofstream(dir / "sounds" / "busy_tone.wav") << "x";
  gn::ResourcesManager r;
  r.setResourcesPath(dir.string());
  const std::string base = dir.string() + "/";
  EXPECT_EQ(r.soundFile("busy_tone.wav"), base + "sounds/busy_tone.wav");
  // This file exists in neither folder. The base path is returned without a check, so a result
  // does not prove that there is a file.
  EXPECT_EQ(r.soundFile("welcome.wav"), base + "welcome.wav");
  EXPECT_EQ(r.media().resolve("busy_tone.wav"), base + "sounds/busy_tone.wav");
  EXPECT_EQ(r.media().resolve("welcome.wav"), base + "welcome.wav");
  r.setSoundsFolder("");
  // With no sub-folder the base is the sounds folder, and the copy under "sounds" is no longer
  // found.
  EXPECT_EQ(r.soundFile("busy_tone.wav"), base + "busy_tone.wav");
  std::filesystem::remove_all(dir);
}

}  // namespace
