// The process-wide signalling engine: one worker thread "WSSIP" with its own
// event loop on which every notice towards the network is handled and every
// signalling channel lives, one channel per VoIP session. A start-call notice
// makes the session's channel; later notices of the session go to it; a
// channel leaves the map when it reports its close.
//
// Threads: notify may be called from any thread; doNotify, the channel map
// and every channel operation run on the engine's thread, so the map has no
// lock. Results go up only through the sessions' notifications.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "common/Processor.h"
#include "voip/src/Notice.h"

namespace gn {

class VoIPChannel;
class VoIPSession;

class SIPEngine : public ASIO::Processor, public std::enable_shared_from_this<SIPEngine> {
 public:
  using Sink = std::function<void(const Notice&)>;
  // Makes the signalling channel of a start-call notice.
  using ChannelFactory = std::function<std::shared_ptr<VoIPChannel>(const Notice&)>;

  // The process-wide engine, created on first use.
  static std::shared_ptr<SIPEngine> instance();
  // The engine if one exists.
  static std::shared_ptr<SIPEngine> existing();
  // Drops the process-wide engine (the service has joined its thread).
  static void release();

  // A sink takes every notice in place of the engine's thread; tests of the
  // layers above install a recorder. Kept across engines.
  static void setSink(Sink sink);
  // Makes the next engines stop before they report their start.
  static void setFailStart(bool fail);
  // What makes the channels in place of the WebSocket signalling channel;
  // kept across engines.
  static void setChannelFactory(ChannelFactory factory);

  SIPEngine();
  ~SIPEngine() override;

  // Copies the notice and handles it on the engine's thread.
  bool notify(const Notice& notice);
  // On the engine's thread.
  void doNotify(const Notice& notice);
  // A channel that has terminated (on the engine's thread).
  void onWSChannelClosed(VoIPSession* session, VoIPChannel* channel);
  // On the engine's thread.
  size_t channelCount() const { return m_channels.size(); }

 protected:
  void onStart() override;
  void onStop() override;

 private:
  void startCall(const Notice& notice);
  void handleGeneral(const Notice& notice);
  void handleDTMF(const Notice& notice);
  void handleReport(const Notice& notice);
  std::shared_ptr<VoIPChannel> channelOf(const Notice& notice) const;

  std::map<VoIPSession*, std::shared_ptr<VoIPChannel>> m_channels;
};

}  // namespace gn
