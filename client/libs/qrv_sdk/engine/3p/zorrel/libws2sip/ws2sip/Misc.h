// The frames of the VoIP signalling channel to its SIP gateway: records,
// listener, writer and the session that carries them in numbered frames.
#pragma once

#include <cstdint>
#include <string>

#include "libws2sip/xfl/BaseFrameWriter.h"
#include "libws2sip/xfl/WSSession.h"

namespace WS2SIP {

// chat: 1 on, 2 off, 3 anything else (the default "rt").
struct HelloCmd {
  uint32_t version = 0;
  std::string to;          // "to" or "toNumber"
  std::string fromName;    // "fromName" or "userName"
  std::string fromNumber;  // "fromNumber" or "userEmail"
  std::string userNumber;
  std::string userToken;
  std::string ua;
  bool rtp = true;
  int32_t chat = 3;
};

struct WelcomeCmd {
  uint32_t version = 65536;
  uint32_t sid = 0;
  uint32_t key = 0;
  uint32_t rtpKey = 0;
  std::string sbcURL;
  std::string gatewayURL;
  std::string vqr;
  std::string stun;
};

struct ChatMsg {
  std::string fromSID, fromName, toSID, text, meta;
};

class FrameParserListener {
 public:
  virtual ~FrameParserListener() = default;
  virtual void onRedirect(const std::string& url);
  virtual void onHello(const HelloCmd& cmd) = 0;
  virtual void onWelcome(const WelcomeCmd& cmd) = 0;
  virtual void onInvite(const std::string& sdp) = 0;
  virtual void onResponse(int32_t status, const std::string& sdp) = 0;
  virtual void onMessage(const std::string& text) = 0;
  virtual void onChatMsg(const ChatMsg& msg) = 0;
  virtual void onStoped(const std::string& reason) = 0;
  virtual void onReplaced() = 0;
  virtual void onDTMF(const std::string& event) = 0;
  virtual void onASN(bool on) = 0;
  // The presenter-state notice ("fspresent", also read as "gnpresent").
  virtual void onFSPresent(bool paused) { (void)paused; }
  virtual void onVQR(const std::string& text) { (void)text; }
  virtual void onVideoCfg(uint32_t version, const std::string& streams, const std::string& slots);
  virtual void onVideoCmd(uint32_t version, const std::string& slots);

  // The other name callers use for the presenter-state notice.
  void onPresent(bool paused) { onFSPresent(paused); }
};

class Session;

class FrameWriter : public XFL::BaseFrameWriter {
 public:
  FrameWriter(Session& session);

  void chatMsg(const ChatMsg& msg);
  void hello(const HelloCmd& cmd);
  void invite(const std::string& sdp);
  void message(const std::string& text);
  // "response" when the peer's version is above 65536, else "reInvite".
  void response(int32_t status, const std::string& sdp);
  void stoped(const std::string& reason);
  void vqr(const std::string& text);

 private:
  void textElement(const char* name, const std::string& text);
  Session& m_ws2sipSession;
};

class Session : public XFL::WSSession {
 public:
  Session(bool clientRole, FrameParserListener& listener);
  ~Session() override;

  FrameWriter& frameWriter() const;
  // Set from every received "hello" and "welcome"; 0 before.
  uint32_t peerVersion() const { return m_peerVersion; }
  void setPeerVersion(uint32_t version) { m_peerVersion = version; }

 private:
  uint32_t m_peerVersion = 0;
};

}  // namespace WS2SIP
