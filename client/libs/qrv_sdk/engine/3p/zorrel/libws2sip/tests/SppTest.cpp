/*
 * Checks the phone service's commands in both directions against their exact texts, values and log
 * lines. For writing, a command is put into the session's buffer and the buffer is compared with
 * the expected element. For reading, text is fed to the session's parser and a recording listener
 * shows what was delivered. Further tests cover malformed input, numbered frames that fail and are
 * sent again, and acknowledgements. State such as the peer's role and the last frame number lives
 * in the session, so the order of the parse calls within a test matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "common/Exception.h"
#include "common/XMLException.h"
#include "libws2sip/spp/FrameParser.h"
#include "libws2sip/spp/Misc.h"

namespace spp_test {

// Listener that records the commands this test looks at and keeps the
// defaults for the rest.
class Recorder : public SPP::FrameParserListener {
 public:
  // Small commands are noted as short lines in one log, which keeps their order among themselves;
  // records with many fields are copied whole into vectors of their own. The order between a log
  // line and a record is therefore not kept.
  void onAck() override { log.push_back("ack"); }
  void onRegistered(const std::string& phone) override { log.push_back("registered " + phone); }
  void onCall(const SPP::CallInfo& c) override { calls.push_back(c); }
  void onHistoryLoad(uint64_t from, uint32_t limit) override {
    log.push_back("history-load " + std::to_string(from) + " " + std::to_string(limit));
  }
  void onWelcome(const SPP::WelcomeCmd& w) override { log.push_back("welcome " + w.sid); }
  void onNumberLookupRequest(const SPP::LookupRequest& r) override {
    log.push_back("lookup-request " + r.request + (r.profile ? " profile" : ""));
  }
  void onNumberLookupResponse(const SPP::LookupResponse& r) override { lookups.push_back(r); }
  void onSMS(const SPP::SMSMessage& m) override { sms.push_back(m); }
  void onHistoryItem(const SPP::HistoryItem& h) override { history.push_back(h); }

  std::vector<std::string> log;
  std::vector<SPP::CallInfo> calls;
  std::vector<SPP::LookupResponse> lookups;
  std::vector<SPP::SMSMessage> sms;
  std::vector<SPP::HistoryItem> history;
};

class SppTest : public ::testing::Test {
 protected:
  // The commands the writer holds, without the header zone.
  std::string written() const { return session.frameWriter().buffer().substr(64); }
  // Cuts the buffer back to the 64 leading bytes that written() skips. Cutting to less would make
  // substr(64) throw, since it would start beyond the end.
  void clear() { const_cast<std::string&>(session.frameWriter().buffer()).resize(64); }
  void receive(const std::string& commands) {
    // Frame id 0 stays outside the numbering, so a test can receive several such frames in a row
    // and have the commands of each delivered. A repeated id 1 would be skipped as a duplicate.
    const std::string text = "<frame id=\"0\" ack=\"0\">" + commands + "</frame>";
    session.parser()->parse(text.data(), static_cast<uint32_t>(text.size()));
  }

  // Declared before the session, which refers to it, so it is built first and destroyed last.
  Recorder listener;
  SPP::Session session{true, listener};
};

// The whole element is compared, so attribute order, escaping and left-out attributes are checked
// along with the values. Changing the order of addAttr calls in the writer breaks these cases.
TEST_F(SppTest, WriterTexts) {
  SPP::FrameWriter& w = session.frameWriter();
  struct Case {
    // A function and not a finished text, so that the command is written when its turn in the loop
    // comes and not while the table is built.
    std::function<void()> write;
    const char* text;
  };
  // A named string because bye() takes a pointer; it has to live until the loop has run the last
  // case.
  const std::string reason = "done";
  const Case cases[] = {
      {[&] { w.startCall({"123", "456", "", 2}); }, "<start-call phone=\"123\" to=\"456\" intent=\"meet\"/>"},
      {[&] { w.startCall({"123", "456", "", 0}); }, "<start-call phone=\"123\" to=\"456\"/>"},
      {[&] { w.startCall({"1", "2", "meeting:9_1", 1}); },
       "<start-call phone=\"1\" to=\"2\" intent=\"call\" destination=\"meeting:9_1\"/>"},
      {[&] { w.acceptCall(77, "123", "cconf:", true); },
       "<accept-call phone=\"123\" id=\"77\" destination=\"cconf:\" mode=\"ttd\"/>"},
      {[&] { w.hello({65539, "", "", "", "", ""}); }, "<hello version=\"65539\"/>"},
      {[&] { w.hello({3, "Me \"Q\"", "s1", "tok", "app", "UA 1"}); },
       "<hello myName=\"Me &quot;Q&quot;\" subscriptionId=\"s1\" subscriptionToken=\"tok\" "
       "app=\"app\" version=\"3\" ua=\"UA 1\"/>"},
      {[&] { w.device({"a", "b", "", ""}); },
       "<device appId=\"a\" appUID=\"b\" stdToken=\"\" voipToken=\"\"/>"},
      {[&] { w.registerPhone("+1 <2>"); }, "<register phone=\"+1 &lt;2&gt;\"/>"},
      {[&] { w.historyLoad(18446744073709551615ull, 20); },
       "<history-load from=\"18446744073709551615\" limit=\"20\"/>"},
      {[&] { w.chiMarkOld(5); }, "<chi-mark-old callId=\"5\"/>"},
      {[&] { w.chiDelete(6); }, "<chi-delete callId=\"6\"/>"},
      {[&] { w.chiClear(7); }, "<chi-clear mtime=\"7\"/>"},
      {[&] { w.vmailLoad(10); }, "<vmail-load limit=\"10\"/>"},
      {[&] { w.vmMarkOld("v1"); }, "<vm-mark-old id=\"v1\"/>"},
      {[&] { w.vmDelete("v2"); }, "<vm-delete id=\"v2\"/>"},
      {[&] { w.vmDeleteAll(); }, "<vm-delete-all />"},
      {[&] { w.recLoad(11); }, "<rec-load limit=\"11\"/>"},
      {[&] { w.recDelete("r1"); }, "<rec-delete id=\"r1\"/>"},
      {[&] { w.recDeleteAll(); }, "<rec-delete-all />"},
      {[&] { w.loadRecentChats(12); }, "<load-recent-chats limit=\"12\"/>"},
      {[&] { w.loadChatHistory("555", 13); }, "<load-chat-history remote=\"555\" limit=\"13\"/>"},
      {[&] { w.sendSMS("555", "it's & <ok>", ""); },
       "<send-sms remote=\"555\" text=\"it&apos;s &amp; &lt;ok&gt;\"/>"},
      {[&] { w.sendSMS("555", "", "http://m/1"); },
       "<send-sms remote=\"555\" text=\"\" url=\"http://m/1\"/>"},
      {[&] { w.updateCall({9, -1}); }, "<update-call callId=\"9\"/>"},
      {[&] { w.updateCall({9, 1}); }, "<update-call callId=\"9\" master=\"1\"/>"},
      {[&] { w.transferCall({9, 0, ""}); }, "<transfer-call callId=\"9\"/>"},
      {[&] { w.transferCall({9, 10, "555"}); }, "<transfer-call callId=\"9\" toCall=\"10\" toNumber=\"555\"/>"},
      {[&] { w.connectCall(3); }, "<connect-call id=\"3\" connected=\"no\"/>"},
      {[&] { w.dropCall(4, "123"); }, "<drop-call phone=\"123\" id=\"4\"/>"},
      {[&] { w.detachCall(4, "123", false); }, "<detach-call phone=\"123\" id=\"4\"/>"},
      {[&] { w.detachCall(4, "123", true); }, "<detach-call phone=\"123\" id=\"4\" mode=\"session\"/>"},
      {[&] { w.numberLookup({"i", "555", "", true, true}); },
       "<number-lookup id=\"i\" request=\"555\" status=\"\" profile=\"yes\" price=\"yes\"/>"},
      {[&] { w.numberLookup({"i", "555", "s", false, false}); },
       "<number-lookup id=\"i\" request=\"555\" status=\"s\"/>"},
      {[&] { w.bye(); }, "<bye/>"},
      {[&] { w.bye(&reason); }, "<bye reason=\"done\"/>"},
  };
  for (const Case& c : cases) {
    // Without this, the text of the previous case would still stand in front of the new one.
    clear();
    c.write();
    EXPECT_EQ(written(), c.text);
  }
  // Several commands share a frame until the caller flushes.
  clear();
  w.registerPhone("1");
  w.historyLoad(0, 50);
  // The elements follow each other with no separator and in the order of the calls.
  EXPECT_EQ(written(), "<register phone=\"1\"/><history-load from=\"0\" limit=\"50\"/>");
}

TEST_F(SppTest, CallRecordsWithDefaultsAndKeywords) {
  // The first call carries a full set of attributes, the second just an id and a status that is
  // not a known word, the third the remaining direction word.
  receive(
      "<call id=\"18446744073709551615\" dir=\"in\" status=\"ringing\" master=\"yes\" local=\"1\" "
      "localUID=\"42\" remote=\"2\" remoteName=\"Ann &amp; Bo\" remoteProfile=\"p\" authKey=\"a\" "
      "destination=\"meeting:1_2\" hostPin=\"9\" sbc=\"s\" reason=\"r\" intent=\"meet\"/>"
      "<call id=\"2\" status=\"dialing\"/><call id=\"3\" dir=\"out\" status=\"finished\"/>");
  // Asserted and not merely expected, since the indexing below would run past the end if fewer
  // calls had arrived.
  ASSERT_EQ(listener.calls.size(), 3u);
  const SPP::CallInfo& a = listener.calls[0];
  // The largest 64-bit value: a detour through a signed or floating-point number would change it.
  EXPECT_EQ(a.id, 18446744073709551615ull);
  EXPECT_EQ(a.direction, 1);
  EXPECT_EQ(a.status, 3);
  EXPECT_EQ(a.intent, 2);
  EXPECT_TRUE(a.master);
  EXPECT_EQ(a.localUID, 42u);
  // The entity in the attribute has been turned back into a plain ampersand by the time the
  // listener sees it.
  EXPECT_EQ(a.remoteName, "Ann & Bo");
  EXPECT_EQ(a.destination, "meeting:1_2");
  EXPECT_EQ(a.hostPin, "9");
  const SPP::CallInfo& b = listener.calls[1];
  // The word "dialing" gives 0 and is no error, whereas a call without a status attribute fails
  // the parse.
  EXPECT_EQ(b.status, 0);
  // No intent was given, so the default 1 stands; the missing dir and master likewise leave 0 and
  // false.
  EXPECT_EQ(b.intent, 1);
  EXPECT_EQ(b.direction, 0);
  EXPECT_FALSE(b.master);
  EXPECT_EQ(listener.calls[2].status, 6);
  EXPECT_EQ(listener.calls[2].direction, 2);
}

TEST_F(SppTest, HistoryAndLoadDefaults) {
  receive("<history-load/><history-load from=\"5\" limit=\"7\"/>"
          "<history-item id=\"1\" mtime=\"2\" status=\"-3\" startTime=\"4\" answerMS=\"5\" "
          "stopMS=\"6\" local=\"l\" remote=\"r\" destination=\"cconf:\" new=\"yes\" dir=\"out\"/>");
  // The empty element arrives with from 0 and limit 50; the second shows that given values, 5 and
  // 7, replace both defaults.
  EXPECT_EQ(listener.log, (std::vector<std::string>{"history-load 0 50", "history-load 5 7"}));
  ASSERT_EQ(listener.history.size(), 1u);
  // The status of a history item is read as a signed number, so -3 comes through unchanged.
  EXPECT_EQ(listener.history[0].status, -3);
  EXPECT_TRUE(listener.history[0].isNew);
  EXPECT_EQ(listener.history[0].direction, 2);
  // The element has no remoteName, and that is accepted as an empty string.
  EXPECT_EQ(listener.history[0].remoteName, "");
}

TEST_F(SppTest, NumberLookupDependsOnWhoThePeerIs) {
  qrv_test::ScopedCapture log(Log::PNC);
  // No welcome has come yet, so the lookup is taken as a request from a client.
  receive("<number-lookup id=\"1\" request=\"555\" profile=\"yes\"/>");
  receive("<welcome version=\"1\" sid=\"S\" key=\"K\" sbc=\"b\" confDID=\"c\" ioTimeout=\"30\" "
          "sessionWaitTime=\"60\"/>");
  // After the welcome the same element name is read as a response. The three lookups give a price
  // as a JSON number, as a JSON string and boolean, and as text that is not JSON.
  receive("<number-lookup request=\"555\" name=\"Bo\" price=\"{&quot;call_price&quot;: 0.05}\"/>"
          "<number-lookup request=\"556\" price=\"{&quot;call_price&quot;:&quot;1&quot;,"
          "&quot;sms_price&quot;:true}\"/><number-lookup request=\"557\" price=\"nonsense\"/>");
  // Just two lines: the lookups after the welcome went to the other operation and so into the
  // lookups vector.
  EXPECT_EQ(listener.log, (std::vector<std::string>{"lookup-request 555 profile", "welcome S"}));
  ASSERT_EQ(listener.lookups.size(), 3u);
  EXPECT_EQ(listener.lookups[0].name, "Bo");
  // Values are kept as text whatever their JSON type: 0.05 becomes "0.05", the string "1" loses
  // its quotes and true becomes "true". The first lookup has no sms_price key, which leaves that
  // price empty.
  EXPECT_EQ(listener.lookups[0].callPrice, "0.05");
  EXPECT_EQ(listener.lookups[0].smsPrice, "");
  EXPECT_EQ(listener.lookups[1].callPrice, "1");
  EXPECT_EQ(listener.lookups[1].smsPrice, "true");
  // A price that cannot be read does not hold back the response; it arrives with both prices empty
  // and the failure is logged.
  EXPECT_EQ(listener.lookups[2].callPrice, "");
  EXPECT_EQ(listener.lookups[2].smsPrice, "");
  bool seen = false;
  // rfind with position 0 tests for a prefix. What follows the colon is the JSON error detail,
  // which the test leaves open.
  for (const auto& m : log->messages()) seen |= m.rfind("Fail parse price JSON [nonsense]: ", 0) == 0;
  EXPECT_TRUE(seen);
  // A hello from the peer makes it a client again.
  receive("<hello version=\"1\"/><number-lookup request=\"9\"/>");
  // The hello has switched the parser back, so the lookup is logged as a request again.
  EXPECT_EQ(listener.log.back(), "lookup-request 9");
}

TEST_F(SppTest, SmsWithMediaChildren) {
  qrv_test::ScopedCapture log(Log::PNC | Log::WRN);
  // The first message holds a good media child, one with an empty URL and an unknown element with
  // a child of its own. The other two messages differ in dir: an unknown word and none at all.
  receive("<sms id=\"s1\" local=\"1\" remote=\"2\" text=\"hi &lt;3\" status=\"0\" startTime=\"5\" "
          "stopTime=\"6\" dir=\"in\" live=\"yes\"><media url=\"http://a\"/><media url=\"\"/>"
          "<other><deep/></other></sms><sms id=\"s2\" local=\"1\" remote=\"2\" text=\"\" "
          "status=\"1\" startTime=\"0\" stopTime=\"0\" dir=\"x\"/><sms id=\"s3\" local=\"1\" "
          "remote=\"2\" text=\"\" status=\"1\" startTime=\"0\" stopTime=\"0\"/>");
  // Three messages also show that the nested unknown element did not end the first one early or
  // swallow the next.
  ASSERT_EQ(listener.sms.size(), 3u);
  EXPECT_EQ(listener.sms[0].text, "hi <3");
  // Two media children came in but one URL is kept; the empty one shows up as a log line below.
  EXPECT_EQ(listener.sms[0].media, (std::vector<std::string>{"http://a"}));
  EXPECT_EQ(listener.sms[0].direction, 1);
  EXPECT_TRUE(listener.sms[0].live);
  // No "new" attribute was given, which counts as false.
  EXPECT_FALSE(listener.sms[0].isNew);
  EXPECT_EQ(listener.sms[1].direction, 2);
  EXPECT_EQ(listener.sms[2].direction, 0);
  EXPECT_TRUE(log->contains("Found media for SMS with empty URL"));
  EXPECT_TRUE(log->contains("Skip tag 'other' in SMS message"));
}

TEST_F(SppTest, MalformedCommandsFailTheParseWithTheirTexts) {
  struct Case {
    const char* commands;
    const char* error;
  };
  // One case for each kind of failure: a required attribute is missing, an unsigned number is not
  // a number, a signed number has a fraction, and a yes/no value is neither.
  const Case cases[] = {
      {"<call id=\"1\"/>", "Not find attribute:status"},
      {"<vml-end mtime=\"x\" count=\"1\"/>", "Bad unsigned number format:x, for attribute:mtime"},
      {"<history-item id=\"1\" mtime=\"2\" status=\"1.5\" startTime=\"4\" answerMS=\"5\" "
       "stopMS=\"6\" local=\"l\" remote=\"r\" destination=\"d\"/>",
       "Bad number format:1.5, for attribute:status"},
      {"<connect-call id=\"1\" connected=\"maybe\"/>", "Bad value: `maybe', for attribute:`connected'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    try {
      receive(c.commands);
      // Reached when the parse did not throw. It records a failure without throwing itself, so the
      // loop goes on to the next case.
      ADD_FAILURE() << "accepted";
    } catch (const XML::XMLException& e) {
      // Only the start of the message is compared, so further detail after the expected text does
      // not matter.
      EXPECT_EQ(e.message().rfind(c.error, 0), 0u) << e.message();
    }
  }
}

TEST_F(SppTest, KnownCommandsBeforeAnUnknownOneAreDelivered) {
  qrv_test::ScopedCapture log(Log::PNC);
  receive("<registered phone=\"123\"/><mystery a=\"1\"/>");
  // The unknown element is skipped and logged; it does not fail the frame, so the command in front
  // of it still counts.
  EXPECT_EQ(listener.log, (std::vector<std::string>{"registered 123"}));
  char line[128];
  // The log line contains the session's address, so the expected text has to be put together at
  // run time.
  std::snprintf(line, sizeof line, "XFL::FrameParser skip tag [mystery] on doc level 1 (session %p)",
                static_cast<void*>(&session));
  EXPECT_TRUE(log->contains(line));
}

TEST_F(SppTest, ANumberedFrameCountsOnlyOnceReadWhole) {
  // Takes the text as it stands, because these cases need real frame numbers and broken endings
  // that receive() cannot produce.
  const auto parse = [&](const std::string& text) {
    session.parser()->parse(text.data(), static_cast<uint32_t>(text.size()));
  };
  struct Bad {
    const char* why;
    const char* text;
  };
  // In each case a valid registered command comes before the damage. If commands were delivered as
  // they were read, the listener would already have heard of it.
  for (const Bad& bad : {Bad{"second command malformed", R"(<frame id="1" ack="0"><registered phone="1"/><registered/></frame>)"},
                         Bad{"frame cut short", R"(<frame id="1" ack="0"><registered phone="1"/>)"},
                         Bad{"bad XML after a command", R"(<frame id="1" ack="0"><registered phone="1"/><</frame>)"}}) {
    SCOPED_TRACE(bad.why);
    EXPECT_THROW(parse(bad.text), Exception);
    // The commands of a numbered frame are held back until its end has been read; a frame that
    // fails leaves no trace with the listener. Otherwise the resend would deliver the same command
    // twice.
    EXPECT_TRUE(listener.log.empty());
    // The number stays at 0, so frame 1 is still the one awaited and can be sent again.
    EXPECT_EQ(session.lastInId(), 0u) << "stays unacknowledged";
  }
  // Each of those failed as frame 1: the session knows the resend failed too.
  EXPECT_TRUE(session.lastFrameFailedTwice());
  parse(R"(<frame id="1" ack="0"><registered phone="1"/><registered phone="2"/></frame>)");
  // Both commands come out once, in order, and nothing is left over from the three failed
  // attempts.
  EXPECT_EQ(listener.log, (std::vector<std::string>{"registered 1", "registered 2"}));
  EXPECT_EQ(session.lastInId(), 1u);
  // A good frame resets the record of failures.
  EXPECT_FALSE(session.lastFrameFailedTwice());
  // Another frame failing once is not yet beyond repair.
  EXPECT_THROW(parse(R"(<frame id="2" ack="0"><registered/></frame>)"), Exception);
  // This was the first failure of frame 2; the earlier ones belonged to frame 1 and are not added
  // to it.
  EXPECT_FALSE(session.lastFrameFailedTwice());
  // A duplicate is skipped whole.
  parse(R"(<frame id="1" ack="0"><registered phone="1"/></frame>)");
  // Frame 1 has already been counted, so its second copy neither throws nor delivers: the log
  // keeps its two lines.
  EXPECT_EQ(listener.log.size(), 2u);
}

TEST_F(SppTest, AcksReachTheListenerInTheClientRole) {
  session.frameWriter().registerPhone("1");
  // The flush turns the buffer into frame 1 and queues it, which is what the ack below refers to.
  session.frameWriter().flush();
  const std::string ack = "<ack lrfId=\"1\"/>";
  // The ack stands outside a frame, so it is parsed directly and not through receive().
  session.parser()->parse(ack.data(), static_cast<uint32_t>(ack.size()));
  EXPECT_EQ(listener.log, (std::vector<std::string>{"ack"}));
  // The acknowledged frame has left the queue.
  EXPECT_EQ(session.queuedFrames(), 0u);
}

TEST(SppListener, EveryUnhandledCommandIsLoggedAsUnexpected) {
  // The base listener itself, with no overrides, so that each command reaches its default.
  // Declared ahead of the session that refers to it.
  SPP::FrameParserListener nothing;
  SPP::Session session(true, nothing);
  struct Case {
    const char* element;
    const char* name;
  };
  // The cases share one session, so their order matters: the number-lookup must come before the
  // welcome, after which it would be read as a response and logged under another name.
  const Case cases[] = {
      {"<hello/>", "HELLO"},
      {"<number-lookup request=\"1\"/>", "NUMBER-LOOKUP (request)"},
      {"<welcome version=\"1\" sid=\"s\" key=\"k\" sbc=\"b\" confDID=\"c\" ioTimeout=\"1\" sessionWaitTime=\"1\"/>", "WELCOME"},
      {"<refer/>", "REFER"},
      {"<register phone=\"1\"/>", "REGISTER"},
      {"<registered phone=\"1\"/>", "REGISTERED"},
      {"<ready phone=\"1\"/>", "READY"},
      {"<subscription-changed/>", "SUBSCRIPTION-CHANGED"},
      {"<device appId=\"a\" appUID=\"b\"/>", "DEVICE"},
      {"<history-load/>", "HISTORY-LOAD"},
      {"<history-item id=\"1\" mtime=\"2\" status=\"1\" startTime=\"4\" answerMS=\"5\" stopMS=\"6\" local=\"l\" remote=\"r\" destination=\"d\"/>", "HISTORY-ITEM"},
      {"<history-load-status lastMTime=\"1\" count=\"2\"/>", "HISTORY-LOAD-STATUS"},
      {"<chi-mark-old callId=\"1\"/>", "CHI-MARK-OLD"},
      {"<chi-delete callId=\"1\"/>", "CHI-DELETE"},
      {"<chi-clear mtime=\"1\"/>", "CHI-CLEAR"},
      {"<vmail-load/>", "VMAIL-LOAD"},
      {"<voice-mail id=\"1\" url=\"u\" caller=\"c\" callerName=\"n\" transcriptStatus=\"t\" callId=\"1\" callTime=\"1\" duration=\"1\"/>", "VOICE-MAIL"},
      {"<vml-end mtime=\"1\" count=\"1\"/>", "VML-END"},
      {"<vm-mark-old id=\"1\"/>", "VM-MARK-OLD"},
      {"<vm-delete id=\"1\"/>", "VM-DELETE"},
      {"<vm-delete-all />", "VM-DELETE-ALL"},
      {"<rec-load/>", "REC-LOAD"},
      {"<recording id=\"1\" url=\"u\" callId=\"1\" remote=\"r\" remoteName=\"n\" startTime=\"1\" duration=\"1\"/>", "RECORDING"},
      {"<rec-list-end mtime=\"1\" count=\"1\"/>", "REC-LIST-EDN"},
      {"<rec-delete id=\"1\"/>", "REC-DELETE"},
      {"<rec-delete-all />", "REC-DELETE-ALL"},
      {"<load-recent-chats/>", "LOAD-RECENT-CHATS"},
      {"<load-chat-history remote=\"1\"/>", "LOAD-CHAT-HISTORY"},
      {"<chat lastTime=\"1\" remote=\"r\"/>", "CHAT"},
      {"<chat-list-end lastTime=\"1\" count=\"1\"/>", "CHAT-LIST-END"},
      {"<sms id=\"1\" local=\"l\" remote=\"r\" text=\"t\" status=\"1\" startTime=\"1\" stopTime=\"1\"/>", "SMS"},
      {"<chat-history-end lastTime=\"1\" count=\"1\" remote=\"r\"/>", "CHAT-HISTORY-END"},
      {"<send-sms remote=\"r\"/>", "SEND-SMS"},
      {"<mark-sms remote=\"r\" id=\"1\"/>", "MARK-SMS"},
      {"<delete-sms/>", "DELETE-SMS"},
      {"<call id=\"1\" status=\"new\"/>", "CALL"},
      {"<start-call to=\"1\"/>", "START-CALL"},
      {"<update-call callId=\"1\"/>", "UPDATE-CALL"},
      {"<accept-call id=\"1\" destination=\"d\"/>", "ACCEPT-CALL"},
      {"<transfer-call callId=\"1\"/>", "TRANSFER-CALL"},
      {"<connect-call id=\"1\" connected=\"yes\"/>", "CONNECT-CALL"},
      {"<drop-call id=\"1\"/>", "DROP-CALL"},
      {"<detach-call id=\"1\"/>", "DETACH-CALL"},
      {"<bye/>", "BYE"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that messages() holds nothing from the case before.
    qrv_test::ScopedCapture log(Log::PNC);
    const std::string text = std::string("<frame id=\"0\" ack=\"0\">") + c.element + "</frame>";
    session.parser()->parse(text.data(), static_cast<uint32_t>(text.size()));
    // Comparing the whole list also proves that the command gave exactly one message, with no
    // extra warning from the parser at this level.
    EXPECT_EQ(log->messages(), std::vector<std::string>{std::string("SPP:: unexpected ") + c.name + " command"});
  }
  // A lookup is read as a response once a welcome has come from the peer.
  qrv_test::ScopedCapture log(Log::PNC);
  const std::string text = "<frame id=\"0\" ack=\"0\"><number-lookup request=\"1\"/></frame>";
  // A fresh session starts without a known server, so the change to the response form comes from
  // the welcome below and not from the table above.
  SPP::Session other(true, nothing);
  const std::string welcome = "<frame id=\"0\" ack=\"0\"><welcome version=\"1\" sid=\"s\" key=\"k\" sbc=\"b\" confDID=\"c\" ioTimeout=\"1\" sessionWaitTime=\"1\"/></frame>";
  other.parser()->parse(welcome.data(), static_cast<uint32_t>(welcome.size()));
  other.parser()->parse(text.data(), static_cast<uint32_t>(text.size()));
  // The welcome has logged its own unexpected line into the same capture, so this looks for one
  // message among several.
  EXPECT_TRUE(log->contains("SPP:: unexpected NUMBER-LOOKUP (response) command"));
}

}  // namespace spp_test
