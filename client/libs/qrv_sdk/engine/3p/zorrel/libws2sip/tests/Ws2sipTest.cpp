/*
 * Checks how a ws2sip session turns command records into frame text and turns received text back
 * into listener calls. Writer tests call the session's FrameWriter and compare its pending buffer
 * with the expected XML, without a connection. Reader tests push text through the session's parser
 * and look at what the Recorder gathered. The two directions share the session: the version that a
 * peer's hello or welcome announces decides which element the writer uses for a response.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "common/Exception.h"
#include "common/XMLException.h"
#include "libws2sip/ws2sip/FrameParser.h"
#include "libws2sip/ws2sip/Misc.h"

namespace ws2sip_test {

// Flattens most callbacks into one text line each, so a single vector comparison checks both
// content and order. Hello and welcome records are stored whole because the tests look at their
// fields one by one.
class Recorder : public WS2SIP::FrameParserListener {
 public:
  void onRedirect(const std::string& url) override { log.push_back("redirect " + url); }
  void onHello(const WS2SIP::HelloCmd& h) override { hellos.push_back(h); }
  void onWelcome(const WS2SIP::WelcomeCmd& w) override { welcomes.push_back(w); }
  void onInvite(const std::string& sdp) override { log.push_back("invite " + sdp); }
  void onResponse(int32_t status, const std::string& sdp) override {
    log.push_back("response " + std::to_string(status) + " " + sdp);
  }
  void onMessage(const std::string& text) override { log.push_back("message " + text); }
  void onChatMsg(const WS2SIP::ChatMsg& m) override {
    // Empty fields still leave their separators: a message with only fromSID 1 and text t becomes
    // "chat 1|||t|".
    log.push_back("chat " + m.fromSID + "|" + m.fromName + "|" + m.toSID + "|" + m.text + "|" + m.meta);
  }
  void onStoped(const std::string& reason) override { log.push_back("stoped " + reason); }
  void onReplaced() override { log.push_back("replaced"); }
  void onDTMF(const std::string& event) override { log.push_back("dtmf " + event); }
  void onASN(bool on) override { log.push_back(std::string("asn ") + (on ? "on" : "off")); }
  // The word follows the paused flag, so "present on" in the log means paused is true.
  void onFSPresent(bool paused) override { log.push_back(std::string("present ") + (paused ? "on" : "off")); }
  void onVQR(const std::string& text) override { log.push_back("vqr " + text); }

  std::vector<std::string> log;
  std::vector<WS2SIP::HelloCmd> hellos;
  std::vector<WS2SIP::WelcomeCmd> welcomes;
};

class Ws2sipTest : public ::testing::Test {
 protected:
  // The first 64 characters of the buffer are a reserved head, not command text, so they are cut
  // off before comparing.
  std::string written() const { return session.frameWriter().buffer().substr(64); }
  // Drops the pending text without a flush, so no frame number is used. The 64-character head has
  // to stay, because written() and later appends count on it.
  void clear() { const_cast<std::string&>(session.frameWriter().buffer()).resize(64); }
  void parse(const std::string& text) {
    session.parser()->parse(text.data(), static_cast<uint32_t>(text.size()));
  }
  // Id 0 marks a frame outside the numbering. It leaves lastInId alone, so a test can call this
  // repeatedly without its frames being dropped as duplicates.
  void receive(const std::string& commands) { parse("<frame id=\"0\" ack=\"0\">" + commands + "</frame>"); }

  // Declared before the session, which is constructed with it, so the listener exists first and is
  // destroyed last.
  Recorder listener;
  WS2SIP::Session session{true, listener};
};

TEST_F(Ws2sipTest, WriterTexts) {
  WS2SIP::FrameWriter& w = session.frameWriter();
  w.stoped("a<b");
  EXPECT_EQ(written(), "<stoped reason=\"a&lt;b\" />");
  clear();
  w.vqr("q=\"1\" & <x>");
  // Double quotes stay as they are in element text, while the ampersand and both angle brackets
  // are escaped.
  EXPECT_EQ(written(), "<vqr>q=\"1\" &amp; &lt;x&gt;</vqr>");
  clear();
  // Two commands without a clear() between them end up one after the other in the same buffer. The
  // line break inside the SDP passes unchanged, but the apostrophes become entities.
  w.invite("v=0\r\no='x'");
  w.message("a&b");
  EXPECT_EQ(written(), "<invite>v=0\r\no=&apos;x&apos;</invite><message>a&amp;b</message>");
  clear();
  // The initialisers are fromSID, fromName, toSID, text and meta, in that order. An empty field
  // produces neither an attribute nor a child element.
  w.chatMsg({"", "Ann", "7", "hi & bye", ""});
  EXPECT_EQ(written(), "<chatmsg fromName=\"Ann\" toSID=\"7\"><text>hi &amp; bye</text></chatmsg>");
  clear();
  w.chatMsg({"1", "", "", "", "m"});
  EXPECT_EQ(written(), "<chatmsg fromSID=\"1\"><meta>m</meta></chatmsg>");
}

// The stop without a reason makes the parser throw, and by then the message and the chat before it
// must not have reached the listener. Otherwise a repeat of the frame would deliver them twice.
TEST_F(Ws2sipTest, ANumberedFrameDeliversNothingUnlessReadWhole) {
  // The chat message is complete, the stop after it is not.
  const std::string bad = R"(<frame id="1" ack="0"><message>m</message>)"
                          R"(<chatmsg fromSID="1"><text>t</text></chatmsg><stoped/></frame>)";
  EXPECT_THROW(parse(bad), Exception);
  EXPECT_TRUE(listener.log.empty());
  // The number is not taken either. Had it moved to 1, the corrected frame with id 1 below would
  // be ignored as a duplicate.
  EXPECT_EQ(session.lastInId(), 0u);
  parse(R"(<frame id="1" ack="0"><message>m</message><chatmsg fromSID="1"><text>t</text></chatmsg>)"
        R"(<stoped reason="r"/></frame>)");
  EXPECT_EQ(listener.log, (std::vector<std::string>{"message m", "chat 1|||t|", "stoped r"}));
  EXPECT_EQ(session.lastInId(), 1u);
  // Outside frames a notice is taken as it comes.
  parse(R"(<replaced/>)");
  EXPECT_EQ(listener.log.back(), "replaced");
}

// A filled userNumber selects the newer attribute names, such as toNumber and userName in place of
// to and fromName. Without it the older names are written, and the version goes out as 65543
// although the record says 70000, so it stays below the 65544 of the newer form.
TEST_F(Ws2sipTest, HelloFormsFollowTheUserNumber) {
  WS2SIP::FrameWriter& w = session.frameWriter();
  WS2SIP::HelloCmd older;
  older.version = 70000;
  older.to = "555";
  older.fromName = "Me";
  older.fromNumber = "123";
  older.ua = "UA";
  older.chat = 1;
  w.hello(older);
  EXPECT_EQ(written(), "<hello to=\"555\" fromName=\"Me\" fromNumber=\"123\" chat=\"on\" "
                       "version=\"65543\" ua=\"UA\" />");
  clear();
  WS2SIP::HelloCmd newer;
  newer.version = 65544;
  newer.to = "sip:1";
  newer.fromName = "Me";
  newer.userNumber = "42";
  newer.userToken = "tok";
  newer.rtp = false;
  // Chat is not a boolean here: 1 is written as "on" and 2 as "off". When reading, a missing
  // attribute gives 3.
  newer.chat = 2;
  newer.ua = "UA";
  w.hello(newer);
  EXPECT_EQ(written(), "<hello toNumber=\"sip:1\" userName=\"Me\" userNumber=\"42\" userToken=\"tok\" "
                       "chat=\"off\" rtp=\"off\" version=\"65544\" ua=\"UA\" />");
}

// The writer follows what the peer has announced. Before any welcome, and for a welcome without a
// version, which counts as 65536, it writes reInvite; from a peer at 65537 on it writes response.
TEST_F(Ws2sipTest, ResponseElementDependsOnThePeerVersion) {
  WS2SIP::FrameWriter& w = session.frameWriter();
  w.response(200, "sdp");
  EXPECT_EQ(written(), "<reInvite status=\"200\">sdp</reInvite>");
  receive("<welcome sid=\"1\" key=\"2\"/>");
  EXPECT_EQ(session.peerVersion(), 65536u);
  clear();
  w.response(-1, "x");
  EXPECT_EQ(written(), "<reInvite status=\"-1\">x</reInvite>");
  receive("<welcome version=\"65537\" sid=\"1\" key=\"2\"/>");
  clear();
  w.response(180, "y");
  EXPECT_EQ(written(), "<response status=\"180\">y</response>");
}

// Covers the defaults and the alternative attribute names. A hello without a version counts as
// 65536 with rtp on, and a userEmail fills fromNumber when it is the identity given.
TEST_F(Ws2sipTest, HelloAndWelcomeRecords) {
  receive("<hello to=\"5\" fromName=\"A\" fromNumber=\"1\"/>"
          "<hello version=\"65544\" toNumber=\"6\" userEmail=\"e@x\" rtp=\"off\" chat=\"on\" ua=\"u\"/>");
  ASSERT_EQ(listener.hellos.size(), 2u);
  EXPECT_EQ(listener.hellos[0].version, 65536u);
  EXPECT_EQ(listener.hellos[0].to, "5");
  EXPECT_TRUE(listener.hellos[0].rtp);
  EXPECT_EQ(listener.hellos[0].chat, 3);
  EXPECT_EQ(listener.hellos[1].to, "6");
  EXPECT_EQ(listener.hellos[1].fromNumber, "e@x");
  EXPECT_FALSE(listener.hellos[1].rtp);
  EXPECT_EQ(listener.hellos[1].chat, 1);
  EXPECT_EQ(session.peerVersion(), 65544u);
  // An older hello needs fromNumber; leaving it out is an error, not an empty field.
  EXPECT_THROW(receive("<hello to=\"5\" fromName=\"A\"/>"), XML::XMLException);

  // The first welcome has no rtpKey, so rtpKey falls back to key, 2. mySBCURL counts there beside
  // gwDirectURL, but not in the second welcome, which has only gwURL and so ends with an empty
  // sbcURL.
  receive("<welcome sid=\"1\" key=\"2\" gwDirectURL=\"gw\" mySBCURL=\"sbc\" stun=\"s\"/>"
          "<welcome sid=\"1\" key=\"2\" rtpKey=\"3\" gwURL=\"g2\" mySBCURL=\"ignored\"/>"
          "<welcome sid=\"1\" key=\"2\" sbcURL=\"b3\" gwURL=\"g3\" vqr=\"v\"/>");
  ASSERT_EQ(listener.welcomes.size(), 3u);
  EXPECT_EQ(listener.welcomes[0].gatewayURL, "gw");
  EXPECT_EQ(listener.welcomes[0].sbcURL, "sbc");
  EXPECT_EQ(listener.welcomes[0].rtpKey, 2u);
  EXPECT_EQ(listener.welcomes[0].stun, "s");
  EXPECT_EQ(listener.welcomes[1].gatewayURL, "g2");
  EXPECT_EQ(listener.welcomes[1].sbcURL, "");
  EXPECT_EQ(listener.welcomes[1].rtpKey, 3u);
  EXPECT_EQ(listener.welcomes[2].sbcURL, "b3");
  EXPECT_EQ(listener.welcomes[2].gatewayURL, "g3");
  EXPECT_EQ(listener.welcomes[2].vqr, "v");
}

TEST_F(Ws2sipTest, TextElementsAndChatMessages) {
  qrv_test::ScopedCapture log(Log::WRN);
  // An unknown entity such as &nbsp; is kept literally. Inside the chat text the b element is
  // dropped with its content and the pieces around it are joined, giving "salt & pepper".
  receive("<message>a &lt;b&gt; &amp;c &nbsp;</message><invite>v=0\no=x</invite>"
          "<response status=\"183\">early</response><vqr>r&amp;q</vqr>"
          "<chatmsg fromSID=\"1\" fromName=\"Ann\"><text>salt &amp; <b>bold</b>pepper</text>"
          "<extra>no</extra><meta>m</meta></chatmsg><stoped reason=\"bye\"/><dtmf event=\"5\"/>"
          "<asn mode=\"off\"/>");
  EXPECT_EQ(listener.log, (std::vector<std::string>{
                              "message a <b> &c &nbsp;", "invite v=0\no=x", "response 183 early",
                              "vqr r&q", "chat 1|Ann||salt & pepper|m", "stoped bye", "dtmf 5",
                              "asn off"}));
  // The depth counts from chatmsg: extra is its direct child, at 1, while b sits inside text, at
  // 2.
  EXPECT_TRUE(log->contains("Skip tag [extra] in chatmsg (deep: 1)"));
  EXPECT_TRUE(log->contains("Skip tag [b] in chatmsg (deep: 2)"));
}

// These elements arrive without a frame around them and are delivered at once, leaving lastInId at
// 0. Both fspresent and gnpresent end in onFSPresent, and video and webmt are only logged.
TEST_F(Ws2sipTest, NoticesOutsideFrames) {
  qrv_test::ScopedCapture log(Log::DBG | Log::PNC);
  parse("<redirect url=\"wss://b/\"/>");
  parse("<replaced/>");
  parse("<fspresent paused=\"on\"/>");
  parse("<gnpresent paused=\"off\"/>");
  parse("<asn mode=\"on\"/>");
  parse("<video><x/></video>");
  parse("<webmt/>");
  EXPECT_EQ(listener.log, (std::vector<std::string>{"redirect wss://b/", "replaced", "present on",
                                                    "present off", "asn on"}));
  EXPECT_TRUE(log->contains("Ignore incoming tag 'video'"));
  EXPECT_TRUE(log->contains("Ignore incoming tag 'webmt'"));
  EXPECT_EQ(session.lastInId(), 0u);
  // The flag accepts on and off; another word throws instead of being read as off.
  EXPECT_THROW(parse("<fspresent paused=\"yes\"/>"), XML::XMLException);
}

TEST(Ws2sipListener, DefaultsLogOrDoNothing) {
  // Leaves out onRedirect, onFSPresent, onVQR and the video callbacks, so that the base class
  // versions run. The overrides here are empty and add nothing to the log.
  struct Minimal : WS2SIP::FrameParserListener {
    void onHello(const WS2SIP::HelloCmd&) override {}
    void onWelcome(const WS2SIP::WelcomeCmd&) override {}
    void onInvite(const std::string&) override {}
    void onResponse(int32_t, const std::string&) override {}
    void onMessage(const std::string&) override {}
    void onChatMsg(const WS2SIP::ChatMsg&) override {}
    void onStoped(const std::string&) override {}
    void onReplaced() override {}
    void onDTMF(const std::string&) override {}
    void onASN(bool) override {}
  } minimal;
  WS2SIP::Session session(true, minimal);
  qrv_test::ScopedCapture log(Log::PNC);
  const std::string a = "<redirect url=\"u\"/>";
  session.parser()->parse(a.data(), static_cast<uint32_t>(a.size()));
  const std::string b = "<frame id=\"0\" ack=\"0\"><video-cfg slots=\"1\" streams=\"2\" version=\"3\"/>"
                        "<video-cmd slots=\"1\" version=\"3\"/><vqr>x</vqr></frame>";
  session.parser()->parse(b.data(), static_cast<uint32_t>(b.size()));
  minimal.onPresent(true);
  // The whole list is compared, so it also proves that the default vqr and present handlers log
  // nothing at this level.
  EXPECT_EQ(log->messages(), (std::vector<std::string>{"WS2SIP:: Unexpected redirect [u]",
                                                       "SPP:: unexpected VIDEO-CFG command",
                                                       "SPP:: unexpected VIDEO-CMD command"}));
}

}  // namespace ws2sip_test
