// Process-wide constants of the VoIP engine: static-object priorities, the
// WS2SIP vocabulary, the start time and the library version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Version.h"

namespace gn {

// Creation and destruction priorities with the static-object manager:
// created in ascending order, destroyed in descending order.
namespace SOMPriority {
constexpr int32_t kDPStaticPackets = 5;  // Ready, KeepAlive, Bye
constexpr int32_t kWinTOS = 20;
constexpr int32_t kCodecThread = 75;
constexpr int32_t kDMStat = 75;
constexpr int32_t kMTEDebugPlugin = 99;
constexpr int32_t kWSCDebugPlugin = 99;
}  // namespace SOMPriority

// A key text built once at start-up: writers copy the text, parsers compare
// against the view (exact, case-sensitive).
struct KeyConstant {
  explicit KeyConstant(const char* t) : text(t), view(text) {}
  KeyConstant(const KeyConstant&) = delete;
  bool operator==(std::string_view other) const { return view == other; }
  const std::string text;
  const std::string_view view;
};

namespace WS2SIPKeys {
// Elements.
extern const KeyConstant hello, welcome, invite, response, message, chatmsg, text, meta, dtmf, asn,
    vqr, redirect, replaced, stoped, gnpresent, video, webmt, videoCfg, videoCmd;
// Attributes.
extern const KeyConstant sid, key, rtp, rtpKey, version, ua, mode, paused, status, reason, event,
    chat, url, sbcURL, mySBCURL, gwURL, gwDirectURL, vqrAttr, stun, streams, slots, to, toSID,
    toNumber, fromSID, fromNumber, fromName, userName, userEmail, userNumber, userToken;
// Values and the parser's further key.
extern const KeyConstant on, off, rt;
}  // namespace WS2SIPKeys

namespace RTKeys {
extern const KeyConstant audio, video, notifyP2PIce, notifyP2PInfo, p2pClose, p2pProbe, p2pStart,
    p2pStop, response;
}  // namespace RTKeys

extern const KeyConstant kTestNumber;  // "899"

// Whole seconds since 1970 (UTC) when the process started.
uint32_t startTime();

// The VoIP library's version, 0.4.74.
const Utils::Version& libraryVersion();

}  // namespace gn
