// A running VoIP service on a test loop with fake engines and transports,
// and a client that owns one session.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MediaFakes.h"
#include "VoIPFakes.h"
#include "common/EventLoop.h"
#include "voip/src/AudioEngine.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPService.h"
#include "qrv_test/Eventually.h"

namespace gn::fakes {

// Gives tests a real VoIPService driven by hand on the fixture's own event loop. SetUp installs a
// factory for the fake video engine, starts the service and creates one client whose audio engine
// reports to the recording agent. Nothing queued on the loop runs until a test calls pump or
// runUntil, so results are read from the recorded vectors after one of these.
class MediaClient : public VoIPClient {
 public:
  void onTransportCallStarted(int32_t) override {}
  void onTransportCallHungUp(int32_t) override {}
  void onTransportCallStateChanged(int32_t) override {}
  void onTransportMediaStateChanged(int32_t, int32_t) override {}
  void onTransportMediaBroadcastChanged(uint32_t media, uint32_t active, uint32_t broadcast) override {
    broadcasts.push_back("(" + std::to_string(media) + "," + std::to_string(active) + "," +
                         std::to_string(broadcast) + ")");
  }
  std::vector<std::string> broadcasts;
};

class AudioAgent : public AudioEngine::Agent {
 public:
  void onSpeakers(const std::map<uint32_t, uint32_t>& levels) override { speakers.push_back(levels); }
  void onSpeechLevels(int32_t a, int32_t b) override { speech.emplace_back(a, b); }
  void onDeviceVolumes(int32_t a, int32_t b) override { volumes.emplace_back(a, b); }
  void onAudioEvent(int32_t value) override { events.push_back(value); }
  std::vector<std::map<uint32_t, uint32_t>> speakers;
  std::vector<std::pair<int32_t, int32_t>> speech;
  std::vector<std::pair<int32_t, int32_t>> volumes;
  std::vector<int32_t> events;
};

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory replaces video whenever it runs, so video points at the engine made last and
    // stays null until one is made.
    ViE::Engine::setFactory([this](const std::vector<std::string>&) {
      video = std::make_shared<FakeVideoEngine>();
      return video;
    });
    VoIPService::instance().start(loop, nullptr);
    client = std::make_unique<MediaClient>();
    client->getAudioEngine()->setAgent(&agent);
  }
  void TearDown() override {
    client->getAudioEngine()->setAgent(nullptr);
    client.reset();
    // The client's destruction may leave handlers on the loop, so they run while the service still
    // exists.
    pump();
    VoIPService::instance().stop();
    VoIPService::destroyInstance();
  }

  void pump() {
    // An io service that ran out of work stays stopped, and poll would return at once without this
    // restart.
    loop.m_ioService.restart();
    while (loop.poll(false)) {
    }
  }
  // Runs the loop until the condition holds; generous limit.
  bool runUntil(const std::function<bool()>& done) {
    return qrv_test::runHandlersUntil(loop, done, std::chrono::seconds(10), std::chrono::milliseconds(20));
  }

  EngineFactories engines;
  TransportFactory transports;
  ASIO::EventLoop loop;
  std::shared_ptr<FakeVideoEngine> video;
  std::unique_ptr<MediaClient> client;
  // Declared after client and so destroyed before it, which is why TearDown detaches the agent and
  // drops the client itself.
  AudioAgent agent;
};

}  // namespace gn::fakes
