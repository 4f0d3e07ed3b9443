// Media parameters: the codec order over the voice engine's table, the SDP
// offer in the gateway's dialect (golden texts), reading the far side's SDP,
// the placeholder rule and applying an answer to the active set.
#include <gtest/gtest.h>
#include <srtp2/srtp.h>
#include <boost/lexical_cast.hpp>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "fakes/ChannelFakes.h"
#include "fakes/MediaFakes.h"
#include "fakes/VoIPFakes.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaParams.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/VoIPException.h"

namespace {

using gn::MediaParams;
using gn::Notice;
using gn::VoE::AudioCodec;

using gn::fakes::TableVoiceEngine;

// Codec numbers in these tests are positions in this table, not payload types: 0 is PCMU, 3 is
// opus with payload type 111, and 5 is ISAC/32000 with payload type 104.
const std::vector<AudioCodec> kFullTable = {
    {0, 8000, "PCMU", 1},   {8, 8000, "PCMA", 1},    {9, 16000, "G722", 1},  {111, 48000, "opus", 2},
    {103, 16000, "ISAC", 1}, {104, 32000, "ISAC", 1}, {13, 8000, "CN", 1},
};

class MediaParamsTest : public ::testing::Test {
 protected:
  // The voice and video engines, the codec option, the environment variable and the key source are
  // process-wide, so each test starts from known values and TearDown() puts them back.
  void SetUp() override {
    unsetenv("ZV_AUDIO_CODEC_OPUS");
    gn::VoIPService::instance().setAudioCodecOption(1);
    useTable(kFullTable);
    // Call n of the key source fills its key with the byte n.
    gn::CryptoSuites::setKeySource([this](uint8_t* key, size_t length) {
      // The counter runs across all media and suites of a test, so a golden key depends on how
      // many keys were drawn before it. An added or reordered draw changes the expected texts.
      ++keyCalls;
      for (size_t i = 0; i < length; ++i) key[i] = static_cast<uint8_t>(keyCalls);
    });
  }
  void TearDown() override {
    gn::CryptoSuites::setKeySource(nullptr);
    gn::VoE::Engine::destroy();
    gn::VoE::Engine::setFactory(nullptr);
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
    unsetenv("ZV_AUDIO_CODEC_OPUS");
    gn::VoIPService::instance().setAudioCodecOption(1);
  }

  // Installs a fake voice engine with this table. The old engine is destroyed first, since
  // create() is meant to take the new one from the factory. The factory captures the shared
  // pointer, so the code under test uses the very object the test holds in `voice`.
  void useTable(const std::vector<AudioCodec>& table) {
    gn::VoE::Engine::destroy();
    voice = std::make_shared<TableVoiceEngine>();
    voice->codecs = table;
    gn::VoE::Engine::setFactory([engine = voice] { return engine; });
    gn::VoE::Engine::create();
  }
  // Needed only by tests that offer video or screen media; the factory hands out the same fake
  // that `video` points to.
  void useVideo() {
    video = std::make_shared<gn::fakes::FakeVideoEngine>();
    gn::ViE::Engine::setFactory([engine = video](const std::vector<std::string>&) { return engine; });
    gn::ViE::Engine::create({});
  }

  // The active set of a new channel.
  std::shared_ptr<MediaParams> activeSet(bool secure, std::shared_ptr<gn::VoIPSession> session = nullptr) {
    // Secure mode is chosen before the placeholder is added. In a secure set the placeholder draws
    // two keys, and the golden audio offer counts on exactly those two being gone.
    auto active = std::make_shared<MediaParams>(session);
    active->setConnectionAddress("127.0.0.2");
    active->setSecureMedia(secure);
    active->addMediaType(MediaParams::kNoVoice);
    return active;
  }
  static Notice setMediaNotice(std::shared_ptr<gn::VoIPSession> session, gn::MediaMap media,
                               const std::string& setMedia = "1") {
    // Describes a change of media. "1" for set_media adds the listed media and "0" removes them.
    // audio_codec has to be present, as a notice without it is refused; -1 leaves the default
    // order alone.
    Notice notice(Notice::SetMedia, std::move(session));
    notice.set("set_media", setMedia);
    notice.set("audio_codec", "-1");
    notice.setMedia(media);
    return notice;
  }

  std::shared_ptr<TableVoiceEngine> voice;
  std::shared_ptr<gn::fakes::FakeVideoEngine> video;
  int keyCalls = 0;
};

// Turns table positions into readable text such as "PCMU/8000 opus/48000". The positions are not
// checked, so the table passed in must be the one the codecs were chosen from.
std::string names(const std::vector<int32_t>& codecs, const std::vector<AudioCodec>& table) {
  std::string out;
  for (int32_t i : codecs) out += (out.empty() ? "" : " ") + table[i].name + "/" + std::to_string(table[i].clockRate);
  return out;
}

// The full order is ISAC/32000, ISAC/16000, opus, G722, PCMU, which is {5, 4, 3, 2, 0}. PCMA at
// position 1 is left out although the table has it. Preferring opus moves it ahead of ISAC/16000
// but not ahead of ISAC/32000.
TEST_F(MediaParamsTest, DefaultCodecOrderFollowsTheTable) {
  const AudioCodec pcmu{0, 8000, "PCMU", 1}, pcma{8, 8000, "PCMA", 1}, g722{9, 16000, "G722", 1},
      opus{111, 48000, "opus", 2}, opus2{120, 48000, "opus", 1}, isac16{103, 16000, "ISAC", 1},
      isac32{104, 32000, "ISAC", 1}, isacLower{105, 16000, "isac", 1};
  struct Case {
    const char* name;
    std::vector<AudioCodec> table;
    int32_t option;
    bool env;
    // With duplicates the later position wins: ISAC at 2 and 5, opus at 1 and 4, and PCMU at 0 and
    // 3 give {5, 4, 3}.
    std::vector<int32_t> order;  // table indices
  } cases[] = {
      {"full table", {pcmu, pcma, g722, opus, isac16, isac32}, 1, false, {5, 4, 3, 2, 0}},
      {"opus preferred by option 3", {pcmu, pcma, g722, opus, isac16, isac32}, 3, false, {5, 3, 4, 2, 0}},
      {"opus preferred by the environment", {pcmu, pcma, g722, opus, isac16, isac32}, 1, true, {5, 3, 4, 2, 0}},
      {"no ISAC, no opus", {pcma, g722, pcmu}, 3, false, {1, 2}},
      {"no ISAC, opus preferred", {opus, pcmu, g722}, 3, false, {0, 2, 1}},
      {"the last of duplicates wins", {pcmu, opus, isac16, pcmu, opus2, isac16}, 1, false, {5, 4, 3}},
      {"names compare case-sensitively", {isacLower, pcmu}, 1, false, {1}},
      {"an empty table", {}, 3, true, {}},
  };
  for (const auto& c : cases) {
    // Table, option and environment are all set before the MediaParams is made, since its list is
    // derived from them.
    useTable(c.table);
    gn::VoIPService::instance().setAudioCodecOption(c.option);
    if (c.env)
      setenv("ZV_AUDIO_CODEC_OPUS", "", 1);
    else
      unsetenv("ZV_AUDIO_CODEC_OPUS");
    MediaParams params;
    EXPECT_EQ(params.codecs(), c.order) << c.name;
  }
}

TEST_F(MediaParamsTest, PreferredCodecReordersOrReplacesTheList) {
  MediaParams params;
  // With false the chosen codec moves to the front and the others keep their order; with true, as
  // below, it becomes the whole list.
  params.setPreferredCodec(0, false);
  EXPECT_EQ(names(params.codecs(), kFullTable), "PCMU/8000 ISAC/32000 ISAC/16000 opus/48000 G722/16000");
  params.setPreferredCodec(3, true);
  EXPECT_EQ(params.codecs(), std::vector<int32_t>{3});
  // A negative index is no choice at all, so the earlier preference for 3 stays.
  params.setPreferredCodec(-1, true);
  EXPECT_EQ(params.preferredCodec(), 3);
  // An index outside the table is refused by the offer.
  params.setConnectionAddress("127.0.0.2");
  params.addMediaType(MediaParams::kAudio);
  // The table has seven entries, 0 to 6. The setter takes 8 without complaint, and the error comes
  // only when the offer is built.
  params.setPreferredCodec(8, false);
  try {
    params.buildSDP();
    ADD_FAILURE() << "no error";
  } catch (const gn::VoIPException& e) {
    EXPECT_STREQ(e.what(), "Couldn't find codec: 8");
  }
}

// The lines that open the offers below; the address is the one activeSet() gives to the set.
const char kSessionLines[] =
    "i=userAgentCapabilities: 1,Private,AS,RT\n"
    "c=IN IP4 127.0.0.2\n"
    "a=x-ActiveSpeaker=on\n";

TEST_F(MediaParamsTest, NewChannelSetOffersOnlyThePlaceholder) {
  auto active = activeSet(false);
  // The placeholder is a medium with its own bit in the mask, and it gets its own section with
  // payload type 22.
  EXPECT_EQ(active->mask(), MediaParams::kNoVoice);
  EXPECT_EQ(active->buildSDP(), std::string(kSessionLines) +
                                    "m=audio 1 RTP/AVP 22\n"
                                    "a=rtpmap:22 NOVOICE/8000\n");
}

TEST_F(MediaParamsTest, FirstSecureAudioOfferIsTheGoldenText) {
  // The payload types 104 103 111 9 0 are the default codec order {5, 4, 3, 2, 0} looked up in the
  // table; 101 for telephone events follows them. Keys are drawn per suite, so the 80-bit suite
  // holds bytes of 3 and the 32-bit suite bytes of 4.
  auto active = activeSet(true);
  // The first number of the pair is the direction: 0 here ends up as a=sendrecv, while 2 and 1 in
  // the hold test give a=recvonly and a=sendonly.
  Notice notice = setMediaNotice(nullptr, {{gn::kMediaAudio, {0, -1}}});
  MediaParams proposal(*active, notice);
  EXPECT_EQ(proposal.mask(), MediaParams::kAudio);
  // Keys 1 and 2 went to the placeholder of the active set, 3 and 4 to audio.
  EXPECT_EQ(proposal.buildSDP(), std::string(kSessionLines) +
                                     "m=audio 65535 RTP/SAVP 104 103 111 9 0 101\n"
                                     "a=rtpmap:104 ISAC/32000/1\n"
                                     "a=rtpmap:103 ISAC/16000/1\n"
                                     "a=rtpmap:111 opus/48000/2\n"
                                     "a=rtpmap:9 G722/8000/1\n"
                                     "a=rtpmap:0 PCMU/8000/1\n"
                                     "a=rtpmap:101 telephone-event/8000\n"
                                     "a=fmtp:101 0-11\n"
                                     "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMD\n"
                                     "a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:BAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE\n"
                                     "a=sendrecv\n");
  // The voice channel is made together with the proposal, before any answer, and the proposal
  // holds it until the answer is applied.
  ASSERT_EQ(voice->made.size(), 1u);
  EXPECT_EQ(proposal.engines().at(MediaParams::kAudio), voice->made[0]);
}

TEST_F(MediaParamsTest, HoldAndRemovedMediaWithoutEndpoints) {
  useVideo();
  auto active = activeSet(false);
  MediaParams withMedia(*active, setMediaNotice(nullptr, {{gn::kMediaScreen, {2, -1}}, {gn::kMediaVideo, {1, -1}}}));
  Notice removal = setMediaNotice(nullptr, {{gn::kMediaScreen, {0, -1}}, {gn::kMediaVideo, {0, -1}}}, "0");
  removal.set("hold", "1");
  MediaParams removed(withMedia, removal);
  EXPECT_EQ(removed.buildSDP(), std::string(kSessionLines) +
                                    "m=audio 1 RTP/AVP 22\n"
                                    "c=IN IP4 0.0.0.0\n"
                                    "a=rtpmap:22 NOVOICE/8000\n"
                                    "m=glintor 0 RTP/AVP 19\n"
                                    "m=video 0 RTP/AVP 19\n");
  // Checked after the removal was derived from it: making a new proposal does not change the set
  // it is based on.
  EXPECT_EQ(withMedia.buildSDP(), std::string(kSessionLines) +
                                      "m=audio 1 RTP/AVP 22\n"
                                      "a=rtpmap:22 NOVOICE/8000\n"
                                      "m=glintor 1 RTP/AVP 125\n"
                                      "a=rtpmap:125 GLINTOR/8000\n"
                                      "a=recvonly\n"
                                      "m=video 65535 RTP/AVP 120\n"
                                      "a=rtpmap:120 VP8/90000\n"
                                      "a=ssrc-mgr:video-zv2\n"
                                      "a=sendonly\n");
}

TEST_F(MediaParamsTest, CapabilitiesLineVariants) {
  // all_prompts set to 0 outranks welcome_prompt whatever that says, so NoPrompt and NoWelcome do
  // not appear together. The audio key goes before either of them.
  struct Case {
    std::vector<std::pair<std::string, std::string>> attributes;
    const char* line;
  } cases[] = {
      {{{"welcome_prompt", "0"}}, "i=userAgentCapabilities: 1,Private,AS,RT,NoWelcome\n"},
      {{{"all_prompts", "0"}, {"welcome_prompt", "0"}}, "i=userAgentCapabilities: 1,Private,AS,RT,NoPrompt\n"},
      {{{"all_prompts", "0"}, {"welcome_prompt", "1"}}, "i=userAgentCapabilities: 1,Private,AS,RT,NoPrompt\n"},
      {{{"audio_key", "k-123"}, {"welcome_prompt", "0"}},
       "i=userAgentCapabilities: 1,Private,AS,RT,AKey=k-123,NoWelcome\n"},
  };
  auto active = activeSet(false);
  for (const auto& c : cases) {
    // An empty media map changes no medium, so the proposal differs from the active set only by
    // the attributes.
    Notice notice = setMediaNotice(nullptr, {});
    for (const auto& [name, value] : c.attributes) notice.set(name, value);
    MediaParams proposal(*active, notice);
    const std::string sdp = proposal.buildSDP();
    // Only the first line is compared; the + 1 keeps its line break in the comparison.
    EXPECT_EQ(sdp.substr(0, sdp.find('\n') + 1), c.line);
  }
  // The audio key never reaches the log.
  EXPECT_EQ(MediaParams::maskSecrets("RT,AKey=k-123,NoWelcome\na=crypto:2 X inline:abc\na=crypto:3 Y inline:d\r\na=x\n"),
            "RT,AKey=***,NoWelcome\na=crypto:2 X inline:***\na=crypto:3 Y inline:***\r\na=x\n");
}

TEST_F(MediaParamsTest, PlaceholderFollowsAudio) {
  auto active = activeSet(false);
  // Audio and the placeholder exclude each other: adding audio drops the placeholder, and removing
  // audio brings it back.
  MediaParams proposal(*active, setMediaNotice(nullptr, {{gn::kMediaAudio, {0, -1}}}));
  proposal.setPreferredCodec(0, true);
  EXPECT_FALSE(proposal.hasMedia(MediaParams::kNoVoice));
  EXPECT_EQ(proposal.buildSDP().find(" 22\n"), std::string::npos);
  EXPECT_TRUE(proposal.removeMediaType(MediaParams::kAudio));
  // A second removal finds nothing and says so by returning false instead of throwing.
  EXPECT_FALSE(proposal.removeMediaType(MediaParams::kAudio));
  EXPECT_EQ(proposal.mask(), MediaParams::kNoVoice);
  EXPECT_TRUE(proposal.hasMedia(MediaParams::kNoVoice));
  // The list was cut down to PCMU alone above; removing audio also puts the default order back.
  EXPECT_EQ(proposal.codecs(), (std::vector<int32_t>{5, 4, 3, 2, 0}));
  EXPECT_EQ(proposal.direction(MediaParams::kAudio), 0);
}

TEST_F(MediaParamsTest, NoticeErrorsLeaveNoProposal) {
  auto active = activeSet(false);
  Notice noCodec = setMediaNotice(nullptr, {{gn::kMediaAudio, {0, -1}}});
  // The three cases fail for different reasons: a missing attribute, a value that is not a number,
  // and a voice engine that has stopped. The second one surfaces as a boost::bad_lexical_cast, so
  // a caller that catches just VoIPException would miss it.
  noCodec.erase("audio_codec");
  EXPECT_THROW(MediaParams(*active, noCodec), gn::VoIPException);
  Notice badForce = setMediaNotice(nullptr, {{gn::kMediaAudio, {0, -1}}});
  badForce.set("br_force", "yes");
  EXPECT_THROW(MediaParams(*active, badForce), boost::bad_lexical_cast);
  voice->stopped = true;
  EXPECT_THROW(MediaParams(*active, setMediaNotice(nullptr, {{gn::kMediaAudio, {0, -1}}})), gn::VoIPException);
}

// Answers read against a local list; the result's codec list names the choice.
TEST_F(MediaParamsTest, FarSideAnswers) {
  // Here opus runs at 16000, so a far side that offers opus/48000/2 finds no match, although name
  // and payload type agree.
  const std::vector<AudioCodec> opus16 = {{0, 8000, "PCMU", 1}, {111, 16000, "opus", 1}};
  const std::string crypto = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd\n";
  // A codec matches when the far side names it in an rtpmap with the table's clock rate and it is
  // in the local order. So G722/16000 is taken and G722/8000 is not, and PCMA alone gives nothing
  // because the default order leaves it out. Sections that cannot be used are skipped, and the
  // read fails when no medium remains.
  struct Case {
    const char* name;
    std::vector<AudioCodec> table;
    bool echoTest;
    std::string sdp;
    int32_t mask;         // 0: the read fails with the error below
    const char* chosen;   // the codec chosen for audio
    const char* error;
  } cases[] = {
      {"PCMU from 0, 8, 101", kFullTable, false,
       "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 0 8 101\na=rtpmap:0 PCMU/8000\na=rtpmap:8 PCMA/8000\n"
       "a=rtpmap:101 telephone-event/8000\n",
       MediaParams::kAudio, "PCMU/8000", nullptr},
      {"nothing from 8 and 101", kFullTable, false,
       "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 8 101\na=rtpmap:8 PCMA/8000\na=rtpmap:101 telephone-event/8000\n", 0,
       nullptr, "Couldn't init Media Params from SDP offer"},
      {"nothing from 0 without an rtpmap", kFullTable, false, "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 0\n", 0, nullptr,
       "Couldn't init Media Params from SDP offer"},
      {"111 opus/48000/2 matches a 48000 opus", kFullTable, false,
       "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 111\na=rtpmap:111 opus/48000/2\n", MediaParams::kAudio, "opus/48000",
       nullptr},
      {"111 opus/48000/2 against a 16000 opus", opus16, false,
       "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 111\na=rtpmap:111 opus/48000/2\n", 0, nullptr,
       "Couldn't init Media Params from SDP offer"},
      {"G722 matches at the table's 16000", kFullTable, false,
       "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 9\na=rtpmap:9 G722/16000\n", MediaParams::kAudio, "G722/16000",
       nullptr},
      {"G722 at 8000 matches nothing", kFullTable, false,
       "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 9\na=rtpmap:9 G722/8000\n", 0, nullptr,
       "Couldn't init Media Params from SDP offer"},
      {"the placeholder", kFullTable, false, "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 22\n", MediaParams::kNoVoice,
       nullptr, nullptr},
      {"secure audio without a crypto line", kFullTable, false,
       "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/SAVP 0\na=rtpmap:0 PCMU/8000\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:a|2^20\n",
       0, nullptr, "Failed to init crypto suites from SDP offer"},
      {"audio, video and glintor", kFullTable, false,
       "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/SAVP 0\na=rtpmap:0 PCMU/8000\n" + crypto +
           "m=video 4002 RTP/AVP 120\na=rtpmap:120 VP8/90000\nm=glintor 443 RTP/AVP 125\n",
       MediaParams::kAudio | MediaParams::kVideo | MediaParams::kGlintor, "PCMU/8000", nullptr},
      {"video without VP8 and a bad transport are skipped", kFullTable, false,
       "c=IN IP4 192.0.2.1\nm=video 4002 RTP/AVP 121\na=rtpmap:121 VP9/90000\nm=audio 4000 UDP 0\na=rtpmap:0 PCMU/8000\n",
       0, nullptr, "Couldn't init Media Params from SDP offer"},
  };
  for (const auto& c : cases) {
    useTable(c.table);
    // A fresh set with the default codec order, made after the table is changed so that it matches
    // the case.
    MediaParams local;
    if (!c.error) {
      auto remote = MediaParams::paramsFromSDPOffer(c.sdp, local);
      EXPECT_EQ(remote->mask(), c.mask) << c.name;
      if (c.chosen) {
        // The read set's codec list holds just the codec chosen, not everything the far side
        // listed.
        EXPECT_EQ(names(remote->codecs(), c.table), c.chosen) << c.name;
      }
      continue;
    }
    try {
      MediaParams::paramsFromSDPOffer(c.sdp, local);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const gn::VoIPException& e) {
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}

TEST_F(MediaParamsTest, ReadSetKeepsEndpointsDirectionsAndKeys) {
  MediaParams local;
  auto remote = MediaParams::paramsFromSDPOffer(
      "i=connectionId:77\ni=mediaip:198.51.100.7:8443\nc=IN IP4 192.0.2.1\n"
      "m=audio 4000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
      "inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd\na=sendonly\n"
      "m=glintor 443 RTP/AVP 125\nc=IN IP4 2001:db8::1\na=intaddr:10.0.0.5:6000\n"
      "a=crypto:1 SSL_CRT_SHA1 inline:0a1b\na=inactive\n",
      local);
  EXPECT_EQ(remote->connectionId(), 77u);
  EXPECT_EQ(remote->endpoint(MediaParams::kAudio).address().to_string(), "192.0.2.1");
  EXPECT_EQ(remote->endpoint(MediaParams::kAudio).port(), 4000);
  // The direction is stored as the far side states it, seen from its end, and is not turned round
  // here.
  EXPECT_EQ(remote->direction(MediaParams::kAudio), MediaParams::kSendOnly);
  // Keys under RTP/AVP are kept only for glintor data.
  EXPECT_TRUE(remote->cryptoSuites(MediaParams::kAudio).isEmpty());
  // This key is written in hexadecimal: the text 0a1b becomes the two bytes 0x0a and 0x1b.
  EXPECT_EQ(remote->cryptoSuites(MediaParams::kGlintor).keyOf(gn::CryptoSuites::CS_SSL_CRT_SHA1),
            (std::vector<uint8_t>{0x0a, 0x1b}));
  // Without the echo test the glintor endpoint is its own section's.
  EXPECT_EQ(remote->endpoint(MediaParams::kGlintor).address().to_string(), "2001:db8::1");
  EXPECT_EQ(remote->internalAddress(MediaParams::kGlintor).port(), 6000);
  EXPECT_EQ(remote->internalAddress(MediaParams::kAudio).address().to_string(), "0.0.0.0");
  EXPECT_EQ(remote->direction(MediaParams::kGlintor), MediaParams::kInactive);
  // 4 stands for an IPv4 endpoint and 0 for a medium that is not in the set. Asking such a medium
  // for its endpoint throws, so check the kind first.
  EXPECT_EQ(remote->endpointKind(MediaParams::kAudio), 4);
  EXPECT_EQ(remote->endpointKind(MediaParams::kVideo), 0);
  EXPECT_THROW(remote->endpoint(MediaParams::kVideo), gn::VoIPException);
  // An address text that is not an address is an error.
  EXPECT_THROW(MediaParams::paramsFromSDPOffer("c=IN IP4 gw.example\nm=glintor 1 RTP/AVP 125\n", local),
               boost::system::system_error);
}

TEST_F(MediaParamsTest, EchoTestOffersPCMUAloneAndTakesTheMediaIP) {
  auto session = std::make_shared<gn::VoIPSession>();
  // The session has to be marked before the proposal is made, since the proposal picks its codec
  // and engines as it is built.
  session->setTestSession();
  auto active = activeSet(false);
  MediaParams proposal(*active, setMediaNotice(session, {{gn::kMediaAudio, {0, -1}}}));
  EXPECT_TRUE(proposal.isEchoTest());
  EXPECT_EQ(names(proposal.codecs(), kFullTable), "PCMU/8000");
  EXPECT_NE(proposal.buildSDP().find("m=audio 1 RTP/AVP 0 101\n"), std::string::npos);
  // The echo test makes no voice channel, unlike an ordinary audio proposal.
  EXPECT_TRUE(voice->made.empty());
  auto remote = MediaParams::paramsFromSDPOffer(
      "i=mediaip:198.51.100.7:8443\nc=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n"
      "m=glintor 443 RTP/AVP 125\n",
      proposal);
  // The session's mediaip replaces both the address and the port of the glintor section, so 443
  // becomes 8443. Audio keeps its own port.
  EXPECT_EQ(remote->endpoint(MediaParams::kGlintor), MediaParams::Endpoint(boost::asio::ip::make_address("198.51.100.7"), 8443));
  EXPECT_EQ(remote->endpoint(MediaParams::kAudio).port(), 4000);
}

TEST_F(MediaParamsTest, AnswerMovesEnginesToTheDispatcherWithSRTP) {
  auto session = std::make_shared<gn::VoIPSession>();
  auto dispatcher = std::make_shared<gn::MediaDispatcher>(session);
  // Attached before the active set is made, so that the placeholder engine of that set can be
  // found in the dispatcher.
  gn::OLCManager::instance().attachDispatcher(session, dispatcher);
  {
    auto active = activeSet(true, session);
    auto placeholder = dispatcher->getMediaEngine(MediaParams::kNoVoice);
    ASSERT_TRUE(placeholder);
    auto proposal = std::make_shared<MediaParams>(*active, setMediaNotice(session, {{gn::kMediaAudio, {0, -1}}}));
    // The far side lists the 32-bit suite first and gets it.
    auto remote = MediaParams::paramsFromSDPOffer(
        "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/SAVP 0\na=rtpmap:0 PCMU/8000\n"
        "a=crypto:7 AES_CM_128_HMAC_SHA1_32 inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd\n",
        *proposal);
    // Applying the answer moves the engines out of the proposal and into the dispatcher, closes
    // the placeholder that audio replaces, and sets up SRTP with the agreed suite.
    active->applyAnswer(*proposal, *remote);
    EXPECT_TRUE(proposal->engines().empty());
    auto audio = std::dynamic_pointer_cast<gn::fakes::FakeVoiceChannel>(dispatcher->getMediaEngine(MediaParams::kAudio));
    ASSERT_TRUE(audio);
    EXPECT_TRUE(audio->encryption());
    EXPECT_FALSE(dispatcher->getMediaEngine(MediaParams::kNoVoice));
    EXPECT_EQ(placeholder->isClosed(), true);
    EXPECT_EQ(active->mask(), MediaParams::kAudio);
    // The offers carry the 80-bit suite first, but the suite from the answer decides. It is found
    // by its name: the tag 7 in the answer matches no tag that was offered.
    EXPECT_EQ(active->cryptoSuites(MediaParams::kAudio).firstSuite(), gn::CryptoSuites::CS_AES_CM_128_HMAC_SHA1_32);
    // The active set now offers the same text as the accepted proposal, keys included.
    EXPECT_EQ(active->buildSDP(), proposal->buildSDP());

    // An answer without keys for a secure medium is refused.
    auto second = std::make_shared<MediaParams>(*active, setMediaNotice(session, {{gn::kMediaScreen, {0, -1}}, {gn::kMediaAudio, {0, -1}}}));
    auto plain = MediaParams::paramsFromSDPOffer(
        "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\nm=glintor 443 RTP/AVP 125\n", *second);
    // Glintor data is never keyed, so only a newly made keyed medium needs keys.
    EXPECT_NO_THROW(active->applyAnswer(*second, *plain));
    auto video = std::make_shared<MediaParams>(*active, setMediaNotice(session, {{gn::kMediaAudio, {0, -1}}}));
    // Without audio the placeholder returns, so this set has a keyed medium that the active set
    // does not have, and the answer brings no keys for it.
    video->removeMediaType(MediaParams::kAudio);
    // The inner handler checks the text and throws again, so the outer check can still confirm the
    // type, and a missing exception also fails the test.
    EXPECT_THROW(
        {
          try {
            active->applyAnswer(*video, *plain);
          } catch (const gn::VoIPException& e) {
            EXPECT_STREQ(e.what(), "Remote crypto details have been missed");
            throw;
          }
        },
        gn::VoIPException);
    // The active set's end closes the dispatcher's engines.
    video.reset();
    // The proposals go first, so that the end of the active set alone accounts for the closing
    // checked below.
    second.reset();
    active.reset();
    EXPECT_TRUE(audio->isClosed());
  }
  // The manager outlives the test, so the session's dispatcher is detached and the workers are
  // joined before the next test uses it.
  gn::OLCManager::instance().attachDispatcher(session, nullptr);
  gn::OLCManager::instance().joinWorkers();
}

// A proposal that was never answered still owns its engines. Dropping it must close them, but on a
// worker thread, so that the caller is not held up.
TEST_F(MediaParamsTest, DroppedProposalClosesItsEnginesOnAWorker) {
  auto active = activeSet(false);
  auto proposal = std::make_unique<MediaParams>(*active, setMediaNotice(nullptr, {{gn::kMediaAudio, {0, -1}}}));
  ASSERT_EQ(voice->made.size(), 1u);
  auto channel = voice->made[0];
  proposal.reset();
  // Waits for the worker, so the counter and the thread id are final when they are read.
  gn::OLCManager::instance().joinWorkers();
  // Exactly one close: the worker and the destructor must not both do it.
  EXPECT_EQ(channel->closes.load(), 1);
  EXPECT_NE(channel->closeThread, std::this_thread::get_id());
}

// The flag asks for the other side's direction to be mirrored before comparing: our sendonly then
// equals their recvonly. Without it the two differ although they describe the same stream.
TEST_F(MediaParamsTest, SameMediaComparesMasksAndMirroredDirections) {
  auto active = activeSet(false);
  MediaParams proposal(*active, setMediaNotice(nullptr, {{gn::kMediaAudio, {MediaParams::kSendOnly, 0}}}));
  proposal.setPreferredCodec(0, true);
  auto remote = MediaParams::paramsFromSDPOffer(
      "c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=recvonly\n", proposal);
  EXPECT_TRUE(proposal.sameMedia(*remote, true));
  EXPECT_FALSE(proposal.sameMedia(*remote, false));
  // Inactive is its own mirror image, so it cannot equal sendonly either way.
  remote->setDirection(MediaParams::kAudio, MediaParams::kInactive);
  EXPECT_FALSE(proposal.sameMedia(*remote, true));
  // The active set has just the placeholder while the remote set has audio, so the masks already
  // differ.
  EXPECT_FALSE(active->sameMedia(*remote, true));
}

}  // namespace
