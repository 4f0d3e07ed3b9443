// The protocol object of one signalling connection to the SIP gateway, and
// the debug console's commands about the signalling channels.
//
// gn::WS2SIP sends the upgrade request for its channel's URL, follows the
// gateway's redirects, tells the channel when the WebSocket is ready or gone
// and keeps the connection alive with acknowledgements. It holds its channel
// from construction until the connection reports its disconnection, so a
// channel lives at least as long as its connection is open.
//
// Threads: every callback of a WS2SIP runs on the SIP engine's thread, where
// its connection lives. The plug-in's commands run on the debug console's
// thread; they take the plug-in's lock and only post to the engine's loop.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "common/AppDebug.h"
#include "libws2sip/xfl/WSProtocol.h"

namespace ASIO {
class IOStream;
}

namespace gn {

class WSChannel;

class WS2SIP : public XFL::WSProtocol {
 public:
  static constexpr uint32_t kInitialBuffer = 2048;
  static constexpr uint32_t kMaxBuffer = 1048576;

  // path: the request path of the channel's URL with its query; host: the
  // URL's host as the Host header gives it.
  WS2SIP(std::shared_ptr<WSChannel> channel, std::string path, std::string host);
  ~WS2SIP() override;

  void onConnected(ASIO::IOStream* stream) override;
  void onDisconnected(ASIO::IOStream* stream) override;
  void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) override;
  // Sends an acknowledgement on every step once nothing has been sent for
  // half the watch.
  bool onIOTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) override;
  void verifyHandshakeResponse(const char* text, uint32_t length) override;
  void onHandShakeCompleted() override;

  // The TCP connection under this protocol (identity only, never owned).
  void setConnection(ASIO::IOStream* connection) { m_connection = connection; }
  ASIO::IOStream* connection() const { return m_connection; }
  bool hasChannel() const { return m_channel != nullptr; }

 private:
  std::shared_ptr<WSChannel> m_channel;
  std::string m_path;
  std::string m_host;
  ASIO::IOStream* m_connection = nullptr;
  uint32_t m_lastOutId = 0;  // the session's, at the last tick
  bool m_acking = false;
};

// "wsc_list" and "wsc_rt" on the application debug console. One per process,
// made when the VoIP service starts; channels register while they live.
class WSCDebugPlugin : public Protocols::AppDebug::IPlugin {
 public:
  WSCDebugPlugin();
  ~WSCDebugPlugin() override;

  // The process-wide plug-in, or null before the VoIP service's start.
  static WSCDebugPlugin* instance();

  void add(WSChannel* channel);
  void remove(WSChannel* channel);

  void help(ASIO::IOStream& stream) override;
  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                 const Protocols::AppDebug::Args& args) override;
  // The command's answer text; false for a word that is not ours. Throws
  // Exception "WS Channel not found" or "RT message is empty". The RT
  // message is the arguments joined by single spaces.
  bool execute(const Utils::StrRef& command, const Protocols::AppDebug::Args& args, std::string& reply);

 private:
  std::mutex m_lock;
  std::set<WSChannel*> m_channels;  // under m_lock
};

}  // namespace gn
