// The VoIP channel with a recording signalling channel, a recording session
// and a real media dispatcher over fake engines (no service loop: the
// dispatcher's work runs at once).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "fakes/ChannelFakes.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPService.h"
#include "voip/vie/ViEEngine.h"

namespace {

using gn::MediaParams;
using gn::Notice;
using gn::fakes::RecordingSession;
using gn::fakes::RecordingVoIPChannel;

const std::vector<gn::VoE::AudioCodec> kTable = {{0, 8000, "PCMU", 1}, {9, 16000, "G722", 1}};

const char kPlaceholderAnswer[] = "i=connectionId:4711\nc=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 22\n";
const char kAudioAnswer[] = "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
const char kAudioVideoAnswer[] =
    "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\nm=video 4002 RTP/AVP 120\na=rtpmap:120 "
    "VP8/90000\n";

class VoIPChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZV_AUDIO_CODEC_OPUS");
    voice = std::make_shared<gn::fakes::TableVoiceEngine>();
    voice->codecs = kTable;
    gn::VoE::Engine::setFactory([engine = voice] { return engine; });
    gn::VoE::Engine::create();
    video = std::make_shared<gn::fakes::FakeVideoEngine>();
    gn::ViE::Engine::setFactory([engine = video](const std::vector<std::string>&) { return engine; });
    gn::ViE::Engine::create({});
    session = std::make_shared<RecordingSession>();
    dispatcher = std::make_shared<gn::MediaDispatcher>(session);
    gn::OLCManager::instance().attachDispatcher(session, dispatcher);
  }
  void TearDown() override {
    channel.reset();
    gn::OLCManager::instance().attachDispatcher(session, nullptr);
    gn::OLCManager::instance().joinWorkers();
    gn::VoE::Engine::destroy();
    gn::VoE::Engine::setFactory(nullptr);
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
  }

  Notice notice(int32_t kind, gn::MediaMap media = {}) {
    Notice n(kind, session);
    if (!media.empty()) {
      n.set("set_media", "1");
      n.set("audio_codec", "-1");
      n.setMedia(media);
    }
    return n;
  }
  // A connected channel whose start (with the given media) has been offered.
  void startCall(gn::MediaMap media = {}) {
    Notice start = notice(Notice::StartCall, media);
    start.set("secure_media", "0");
    channel = std::make_shared<RecordingVoIPChannel>(start);
    channel->start(start);
    EXPECT_TRUE(channel->sent.empty());  // nothing leaves before the connection is up
    channel->setConnected(true);
    ASSERT_EQ(channel->take(), std::vector<std::string>{"offer"});
  }
  // A started call with its answer applied.
  void establish(gn::MediaMap media, const char* answer) {
    startCall(media);
    channel->onAnswerText(answer);
    ASSERT_EQ(channel->callState(), 4);
    ASSERT_FALSE(channel->isBusy());
    session->take();
  }

  std::shared_ptr<gn::fakes::TableVoiceEngine> voice;
  std::shared_ptr<gn::fakes::FakeVideoEngine> video;
  std::shared_ptr<RecordingSession> session;
  std::shared_ptr<gn::MediaDispatcher> dispatcher;
  std::shared_ptr<RecordingVoIPChannel> channel;
};

TEST_F(VoIPChannelTest, FirstAnswerEstablishesTheCallAndStartsTheMedia) {
  startCall({{gn::kMediaAudio, {0, -1}}});
  channel->onAnswerText(std::string("i=connectionId:4711\n") + kAudioAnswer);
  EXPECT_EQ(channel->callState(), 4);
  EXPECT_EQ(channel->sessionNumber(), 4711u);
  EXPECT_EQ(session->take(),
            (std::vector<std::string>{
                "callInfo {call_state=4, session_id=4711}",
                "mediaState {audio_codec=0, endpoint_address=192.0.2.1, endpoint_port=4000, media_mode=0, "
                "media_state=4, media_type=1}"}));
  ASSERT_EQ(voice->made.size(), 1u);
  EXPECT_EQ(dispatcher->getMediaEngine(MediaParams::kAudio), voice->made[0]);
  EXPECT_EQ(voice->made[0]->log.calls(), std::vector<std::string>{"startAudio(192.0.2.1:4000)"});
  EXPECT_EQ(channel->activeParams()->codecs(), std::vector<int32_t>{0});
}

TEST_F(VoIPChannelTest, MessageLinesLeaveOneAtATimeUntilTheirResponse) {
  establish({}, kPlaceholderAnswer);
  Notice msg = notice(Notice::Message);
  msg.set("msg", "GET 5 a\r\nbad\nSET 6 \"b c\"");
  qrv_test::ScopedCapture log;
  channel->doNotify(msg);
  EXPECT_TRUE(log->contains("Skipping malformed RT request: bad"));
  EXPECT_EQ(channel->take(), std::vector<std::string>{"msg GET 5 a"});

  // Code 6: held back, and the same line leaves again when the timer fires.
  channel->onRTText("RESPONSE 5 6");
  EXPECT_TRUE(channel->take().empty());
  EXPECT_EQ(channel->retryDelay, std::chrono::milliseconds(300));
  EXPECT_TRUE(session->take().empty());
  ASSERT_TRUE(channel->fireRetry());
  EXPECT_EQ(channel->take(), std::vector<std::string>{"msg GET 5 a"});

  // A ping queues the pong behind the request in flight; a response to
  // another id is passed on and finishes nothing.
  channel->onRTText("PING\r\nRESPONSE 9 0\nNOTE x");
  EXPECT_TRUE(channel->take().empty());
  EXPECT_EQ(session->take(), std::vector<std::string>{"rtMessage {message=RESPONSE 9 0\nNOTE x\n}"});
  EXPECT_TRUE(log->contains("SIPChannel(" + [&] {
    std::ostringstream o;
    o << static_cast<const void*>(channel.get());
    return o.str();
  }() + "): received unknown RT response [id=9]"));

  channel->onRTText("RESPONSE 5 0 done");
  EXPECT_EQ(channel->take(), std::vector<std::string>{"msg SET 6 \"b c\""});
  EXPECT_EQ(session->take(), std::vector<std::string>{"rtMessage {message=RESPONSE 5 0 done\n}"});
  channel->onRTText("RESPONSE 6 0");
  EXPECT_EQ(channel->take(), std::vector<std::string>{"msg PONG 1"});
  channel->onRTText("RESPONSE 1 0");
  EXPECT_EQ(channel->queueSize(), 0u);
  EXPECT_FALSE(channel->isBusy());
}

TEST_F(VoIPChannelTest, SetMediaOffersWaitForTheAnswerInProgress) {
  establish({{gn::kMediaAudio, {0, -1}}}, kAudioAnswer);
  const gn::MediaMap both = {{gn::kMediaAudio, {0, -1}}, {gn::kMediaVideo, {0, -1}}};
  channel->doNotify(notice(Notice::SetMedia, both));
  channel->doNotify(notice(Notice::SetMedia, {{gn::kMediaAudio, {0, -1}}}));
  EXPECT_EQ(channel->take(), std::vector<std::string>{"offer"});
  EXPECT_NE(channel->offers.back().find("m=video 65535 RTP/AVP 120\n"), std::string::npos);

  // The answer drops video: removed from the proposal and reported ended.
  qrv_test::ScopedCapture log;
  channel->onAnswerText(kAudioAnswer);
  EXPECT_EQ(channel->activeParams()->mask(), MediaParams::kAudio);
  const auto reports = session->take();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "mediaState {media_mode=0, media_state=7, media_type=4}");

  // The second notice changes nothing against the last answer: skipped.
  EXPECT_TRUE(channel->take().empty());
  EXPECT_TRUE(log->contains("Skipping set media request: no changes have been found"));
  EXPECT_EQ(channel->queueSize(), 0u);

  // With video answered, video starts through the dispatcher.
  channel->doNotify(notice(Notice::SetMedia, both));
  EXPECT_EQ(channel->take(), std::vector<std::string>{"offer"});
  channel->onAnswerText(kAudioVideoAnswer);
  EXPECT_EQ(channel->activeParams()->mask(), MediaParams::kAudio | MediaParams::kVideo);
  EXPECT_EQ(session->take().back(),
            "mediaState {endpoint_address=192.0.2.1, endpoint_port=4002, media_mode=0, media_state=4, media_type=4}");
}

TEST_F(VoIPChannelTest, UnreadableAnswersAreLoggedAndFinishTheOffer) {
  const char* answers[] = {
      "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 8\na=rtpmap:8 PCMA/8000\n",
      "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/SAVP 22\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:bad|1\n",
      "c=IN IP4 not-an-address\nm=audio 4000 RTP/AVP 22\n",
  };
  for (const char* answer : answers) {
    startCall();
    Notice msg = notice(Notice::Message);
    msg.set("msg", "PONG 1");
    channel->doNotify(msg);
    EXPECT_TRUE(channel->take().empty()) << answer;
    qrv_test::ScopedCapture log(Log::FLT);
    channel->onAnswerText(answer);
    bool logged = false;
    for (const auto& m : log->messages()) logged = logged || m.find("SDP answer refused") != std::string::npos;
    EXPECT_TRUE(logged) << answer;
    // The queue moves on to the request behind the offer.
    EXPECT_EQ(channel->take(), std::vector<std::string>{"msg PONG 1"}) << answer;
  }
}

TEST_F(VoIPChannelTest, DTMFStatuses) {
  startCall();
  channel->sendDTMF("1");
  EXPECT_EQ(session->take(), std::vector<std::string>{"dtmfSent 9"});  // no audio
  establish({{gn::kMediaAudio, {0, -1}}}, kAudioAnswer);
  auto voiceChannel = voice->made.back();
  voiceChannel->log.clear();
  channel->sendDTMF("12a");
  EXPECT_EQ(session->take(), std::vector<std::string>{"dtmfSent 8"});
  EXPECT_TRUE(voiceChannel->log.calls().empty());
  channel->sendDTMF("0*#");
  EXPECT_EQ(session->take(), std::vector<std::string>{"dtmfSent 1"});
  EXPECT_EQ(voiceChannel->log.calls(),
            (std::vector<std::string>{"sendDTMF(0,more)", "sendDTMF(10,more)", "sendDTMF(11,last)"}));
  channel->setCallState(2);
  session->take();
  channel->sendDTMF("1");
  EXPECT_EQ(session->take(), std::vector<std::string>{"dtmfSent 4"});
}

TEST_F(VoIPChannelTest, HoldOutsideAnEstablishedCallLeavesTheOfferInFlight) {
  startCall({{gn::kMediaAudio, {0, -1}}});
  const auto proposal = channel->pendingParams();
  Notice hold = notice(Notice::Hold);
  hold.set("enable", "1");
  channel->doNotify(hold);
  EXPECT_EQ(session->take(), std::vector<std::string>{"callHeld 4 0"});
  // The start's offer is neither dropped nor sent again, and its answer
  // still meets its proposal.
  EXPECT_TRUE(channel->take().empty());
  EXPECT_EQ(channel->queueSize(), 1u);
  EXPECT_TRUE(channel->isBusy());
  EXPECT_EQ(channel->pendingParams(), proposal);
  channel->onAnswerText(kAudioAnswer);
  EXPECT_EQ(channel->queueSize(), 0u);
  EXPECT_EQ(channel->activeParams()->mask(), MediaParams::kAudio);
  ASSERT_TRUE(dispatcher->getMediaEngine(MediaParams::kAudio));

  session->take();
  channel->doNotify(hold);
  EXPECT_EQ(session->take(), std::vector<std::string>{"callHeld 1 1"});
  ASSERT_EQ(channel->take(), std::vector<std::string>{"offer"});
  EXPECT_NE(channel->offers.back().find("101\nc=IN IP4 0.0.0.0\n"), std::string::npos);
  EXPECT_TRUE(voice->made[0]->log.calls().back() == "setHold(1)");
}

TEST_F(VoIPChannelTest, EndedCallRefusesNotices) {
  establish({}, kPlaceholderAnswer);
  channel->hangUp();
  EXPECT_EQ(channel->closes, 1);
  channel->doNotify(notice(Notice::Hold));
  channel->onClosed();
  EXPECT_EQ(session->take(), (std::vector<std::string>{"callInfo {call_state=6, session_id=4711}", "callHeld 4 0",
                                                       "callInfo {call_state=7, session_id=4711}"}));
}

}  // namespace
