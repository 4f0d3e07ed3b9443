#include "voip/src/StartupRecords.h"

#include <chrono>

namespace gn {

namespace WS2SIPKeys {
const KeyConstant hello("hello"), welcome("welcome"), invite("invite"), response("response"),
    message("message"), chatmsg("chatmsg"), text("text"), meta("meta"), dtmf("dtmf"), asn("asn"),
    vqr("vqr"), redirect("redirect"), replaced("replaced"), stoped("stoped"),
    gnpresent("gnpresent"), video("video"), webmt("webmt"), videoCfg("video-cfg"),
    videoCmd("video-cmd");
const KeyConstant sid("sid"), key("key"), rtp("rtp"), rtpKey("rtpKey"), version("version"),
    ua("ua"), mode("mode"), paused("paused"), status("status"), reason("reason"), event("event"),
    chat("chat"), url("url"), sbcURL("sbcURL"), mySBCURL("mySBCURL"), gwURL("gwURL"),
    gwDirectURL("gwDirectURL"), vqrAttr("vqr"), stun("stun"), streams("streams"), slots("slots"),
    to("to"), toSID("toSID"), toNumber("toNumber"), fromSID("fromSID"), fromNumber("fromNumber"),
    fromName("fromName"), userName("userName"), userEmail("userEmail"), userNumber("userNumber"),
    userToken("userToken");
const KeyConstant on("on"), off("off"), rt("rt");
}  // namespace WS2SIPKeys

namespace RTKeys {
const KeyConstant audio("audio"), video("video"), notifyP2PIce("NOTIFY-P2P-ICE"),
    notifyP2PInfo("NOTIFY-P2P-INFO"), p2pClose("P2P-CLOSE"), p2pProbe("P2P-PROBE"),
    p2pStart("P2P-START"), p2pStop("P2P-STOP"), response("RESPONSE");
}  // namespace RTKeys

const KeyConstant kTestNumber("899");

namespace {
const uint32_t g_startTime = static_cast<uint32_t>(
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count());
}  // namespace

uint32_t startTime() { return g_startTime; }

const Utils::Version& libraryVersion() {
  static const Utils::Version version(0, 4, 74);
  return version;
}

}  // namespace gn
