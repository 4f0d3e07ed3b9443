// The RT filter plug-in: which lines each media's plug-in takes, what it
// remembers of the peer, the orders a dual transport receives (at once, or
// when attached later), and the commands it sends and their answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/mte/RTFilterPlugin.h"
#include "voip/src/RTFilter.h"
#include "voip/src/VoIPSession.h"

namespace rt_filter_plugin_test {

using gn::RTFilter;
using gn::MTE::DualRTPTransport;
using gn::MTE::RTFilterPlugin;

// Records the orders; has no loop, so the plug-in runs them at once.
class RecordingDual : public DualRTPTransport {
 public:
  void startP2P() override { orders.push_back("start"); }
  void stopP2P() override { orders.push_back("stop"); }
  void selectP2P(bool use) override { orders.push_back(use ? "select(1)" : "select(0)"); }
  void setPeerInfo(uint32_t id, const std::string& text) override {
    orders.push_back("info(" + std::to_string(id) + "," + text + ")");
  }
  void addPeerICE(const std::string& text) override { orders.push_back("ice(" + text + ")"); }
  // One list for all the orders, so the tests can compare their sequence and not only which of
  // them came.
  std::vector<std::string> orders;
};

RTFilter::Tokens line(const std::string& text) { return RTFilter::splitTokens(text); }

TEST(RTFilterPlugin, EachMediaTakesOnlyItsOwnLines) {
  RTFilter filter;
  auto* audio = dynamic_cast<RTFilterPlugin*>(filter.plugin(1));
  auto* video = dynamic_cast<RTFilterPlugin*>(filter.plugin(8));
  struct Case {
    const char* text;
    bool audio, video;
  };
  // The rows run in order on the same two plug-ins. The audio info of peer 5 has to come before
  // the candidate of peer 5, since a candidate of a peer that is not the current one throws.
  const Case cases[] = {
      {"P2P-PROBE audio", true, false},
      {"P2P-PROBE video", false, true},
      {"P2P-PROBE screen", false, false},
      {"P2P-START video", false, true},
      {"P2P-STOP audio", true, false},
      {"NOTIFY-P2P-INFO 5 video id:5,strm:1,sec:x", false, true},
      {"NOTIFY-P2P-INFO 5 audio id:5,strm:1,sec:x", true, false},
      {"NOTIFY-P2P-ICE 5 audio type:1,id:3", true, false},
      {"P2P-CLOSE video", false, true},
      {"NOTIFY-JOIN 1 2", false, false},
      {"RESPONSE 77 0", false, false},  // no plug-in sent 77
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(audio->onRTLine(line(c.text)), c.audio);
    EXPECT_EQ(video->onRTLine(line(c.text)), c.video);
  }
  // A line that some plug-in takes is cut out of the text; the others go on unchanged and in their
  // order.
  EXPECT_EQ(filter.filtered("P2P-PROBE audio\nP2P-PROBE screen\nNOTIFY-JOIN 1 2\n"),
            "P2P-PROBE screen\nNOTIFY-JOIN 1 2\n");
  EXPECT_EQ(RTFilterPlugin::mediaName(2), std::string("unknown"));
  EXPECT_EQ(RTFilterPlugin::stateName(201), std::string("ACTIVE"));
  EXPECT_EQ(RTFilterPlugin::stateName(7), std::string("UNKNOWN"));
}

TEST(RTFilterPlugin, ShortLinesAndCandidatesOfAnotherPeerThrow) {
  RTFilterPlugin plugin(1);
  // A line without tokens is merely not taken; one that has a command but lacks its further tokens
  // throws.
  EXPECT_FALSE(plugin.onRTLine(line("  ")));
  EXPECT_THROW(plugin.onRTLine(line("P2P-PROBE")), std::exception);
  try {
    plugin.onRTLine(line("NOTIFY-P2P-INFO 5"));
    ADD_FAILURE() << "no throw";
  } catch (const std::exception& e) {
    // The line has two tokens, elements 0 and 1, and the media name would be element 2.
    EXPECT_STREQ(e.what(), "Requested vector element 2 but size is 2");
  }
  EXPECT_TRUE(plugin.onRTLine(line("NOTIFY-P2P-INFO 5 audio id:5")));
  try {
    plugin.onRTLine(line("NOTIFY-P2P-ICE 6 audio type:1,id:3"));
    ADD_FAILURE() << "no throw";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "MTE:: receive ICE for peer 6, expected 5");
  }
  // The refused line left nothing behind. Only a new info moves the plug-in to peer 6, and then
  // the same candidate line is taken.
  EXPECT_TRUE(plugin.peerCandidates().empty());
  EXPECT_TRUE(plugin.onRTLine(line("NOTIFY-P2P-INFO 6 audio id:6")));
  EXPECT_TRUE(plugin.onRTLine(line("NOTIFY-P2P-ICE 6 audio type:1,id:3")));
  EXPECT_EQ(plugin.peerCandidates().size(), 1u);
}

TEST(RTFilterPlugin, ALaterTransportIsBroughtUpToDateInOrder) {
  qrv_test::ScopedCapture log;
  auto plugin = gn::MTE::Ref<RTFilterPlugin>::adopt(new RTFilterPlugin(1));
  // No transport is attached yet, so the plug-in can only remember these lines. Candidate 9 comes
  // before candidate 4 on purpose.
  for (const char* text : {"P2P-PROBE audio", "NOTIFY-P2P-INFO 5 audio id:5,strm:2,sec:KEYTEXT",
                           "NOTIFY-P2P-ICE 5 audio type:2,id:9,port:2", "NOTIFY-P2P-ICE 5 audio type:1,id:4,port:1",
                           "NOTIFY-P2P-ICE 5 audio type:1,id:4,port:3", "P2P-START audio"})
    ASSERT_TRUE(plugin->onRTLine(line(text))) << text;
  EXPECT_EQ(plugin->peerCandidates().at(4), "type:1,id:4,port:3") << "a later text of an id replaces the earlier";
  auto dual = std::make_shared<RecordingDual>();
  plugin->attachTransport(dual);
  // The start comes first because a transport that has not started refuses peer info, and the
  // selection comes last. The candidates follow their ids, 4 before 9, not their arrival, and of
  // id 4 only the latest text is left.
  EXPECT_EQ(dual->orders, (std::vector<std::string>{"start", "info(5,id:5,strm:2,sec:KEYTEXT)",
                                                     "ice(type:1,id:4,port:3)", "ice(type:2,id:9,port:2)",
                                                     "select(1)"}));
  // Attached, both texts of one id go on.
  dual->orders.clear();
  plugin->onRTLine(line("NOTIFY-P2P-ICE 5 audio type:1,id:4,port:5"));
  plugin->onRTLine(line("P2P-CLOSE audio"));
  EXPECT_EQ(dual->orders, (std::vector<std::string>{"ice(type:1,id:4,port:5)", "select(0)", "stop"}));
  EXPECT_FALSE(plugin->p2pOn());
  EXPECT_EQ(plugin->peerId(), 0u);
  EXPECT_TRUE(plugin->peerInfo().empty());
  EXPECT_TRUE(plugin->peerCandidates().empty());
  for (const auto& m : log->messages()) EXPECT_EQ(m.find("KEYTEXT"), std::string::npos) << m;

  // A second transport replaces the first; detaching another one keeps it.
  auto other = std::make_shared<RecordingDual>();
  plugin->attachTransport(other);
  // After the close nothing is remembered, so a new transport is only told to stop.
  EXPECT_EQ(other->orders, (std::vector<std::string>{"stop"}));
  // Detaching names the transport to remove: a late call for the replaced one must not cut off its
  // successor.
  plugin->detachTransport(dual.get());
  EXPECT_EQ(plugin->transport(), other);
  plugin->detachTransport(other.get());
  EXPECT_EQ(plugin->transport(), nullptr);
}

TEST(RTFilterPlugin, CommandsAreNumberedAndTheirAnswersTakenByTheSender) {
  std::vector<std::string> sent;
  bool haveClient = true;
  // The sender captures locals of this test by reference, so it is removed again below before they
  // go.
  RTFilterPlugin::setSender([&](const std::shared_ptr<gn::VoIPSession>&, const std::string& text) {
    if (haveClient) sent.push_back(text);
    return haveClient;
  });
  auto session = std::make_shared<gn::VoIPSession>();
  auto* audio = dynamic_cast<RTFilterPlugin*>(session->rtFilter().plugin(1));
  auto* video = dynamic_cast<RTFilterPlugin*>(session->rtFilter().plugin(8));
  audio->sendInfo(session, "id:1,key:2,strm:3,sec:KEY");
  video->sendICE(session, "type:1,id:4");
  audio->sendStatus(session, 200);
  // Both media draw their numbers from one count in the session, so a number alone tells whose
  // answer a RESPONSE is.
  EXPECT_EQ(sent, (std::vector<std::string>{"P2P-INFO 1 audio id:1,key:2,strm:3,sec:KEY",
                                            "P2P-ICE 2 video type:1,id:4", "P2P-STATUS 3 audio ESTABLISHED"}));
  // Video takes the answer to 2 and audio the first answer to 1. The second 1 finds nothing
  // waiting any more and stays in the text. Audio's status command, number 3, is still open, hence
  // the one pending below.
  EXPECT_EQ(session->rtFilter().filtered("RESPONSE 2 0\nRESPONSE 1 0\nRESPONSE 1 0\n"), "RESPONSE 1 0\n")
      << "each answer once, by the plug-in that sent it";
  EXPECT_EQ(audio->pendingCommands(), 1u);
  audio->reset();
  EXPECT_EQ(audio->pendingCommands(), 0u);

  qrv_test::ScopedCapture log;
  // From here the sender returns false, which the plug-in takes as no client: the command is
  // dropped with a log line and nothing is thrown.
  haveClient = false;
  audio->sendStatus(session, 0);
  EXPECT_TRUE(log->contains("MTE:: drop P2P state, client not found for session"));
  RTFilterPlugin::setSender(nullptr);
  audio->sendICE(session, "type:1");  // no client registered for the session
  EXPECT_TRUE(log->contains("MTE:: drop P2P ICE info, client not found for session"));
}

}  // namespace rt_filter_plugin_test
