// The media transport's commands of the debug console, over its registries:
// the open streams, the started peer-to-peer transports and the open dual
// transports. The commands list them and drive the peer-to-peer path by hand
// (always on the first registered transport), as the signalling otherwise
// does.
//
// Threads: the transports' loops and the console's thread; one lock guards
// the three sets, held for a whole command. Objects are always removed before
// they go away; commands post to a transport's loop and never call it.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "common/AppDebug.h"

namespace gn::MTE {

class RTPStats;
class DualRTPTransport;
namespace P2P {
class DirectRTPTransport;
}

class MTEDebugPlugin : public Protocols::AppDebug::IPlugin {
 public:
  // The process-wide registry; made when the static objects are (and joins
  // the console's plug-ins then), lives to the process end.
  static MTEDebugPlugin& instance();

  void help(ASIO::IOStream& stream) override;
  // Throws the base library's exception for a missing transport or argument.
  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                 const Protocols::AppDebug::Args& args) override;
  // The command's reply; false for a command that is not ours.
  bool execute(const Utils::StrRef& command, const Protocols::AppDebug::Args& args, std::string& reply);
  static const char* const kHelp;

  void addStream(RTPStats* stats);
  void removeStream(RTPStats* stats);
  void addP2PTransport(P2P::DirectRTPTransport* transport);
  void removeP2PTransport(P2P::DirectRTPTransport* transport);
  void addDualTransport(DualRTPTransport* transport);
  void removeDualTransport(DualRTPTransport* transport);

  bool hasStream(RTPStats* stats) const;
  bool hasDualTransport(DualRTPTransport* transport) const;
  bool hasP2PTransport(P2P::DirectRTPTransport* transport) const;

 private:
  mutable std::mutex m_lock;
  std::set<RTPStats*> m_streams;
  std::set<P2P::DirectRTPTransport*> m_p2pTransports;
  std::set<DualRTPTransport*> m_dualTransports;
};

}  // namespace gn::MTE
