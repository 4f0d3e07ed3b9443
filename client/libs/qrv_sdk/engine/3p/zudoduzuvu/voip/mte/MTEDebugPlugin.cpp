/*
 * Keeps the registries of live media objects and runs console commands over them. onCommand turns
 * the text built by execute into a reply, and execute either formats state while holding the lock
 * or posts work to the loop of the chosen transport. The sets hold raw pointers, which stay usable
 * during a command because removal needs the same lock. That mutex is not recursive, so nothing
 * called while it is held may come back to the add, remove or has methods.
 */
#include "voip/mte/MTEDebugPlugin.h"

#include <cstdio>

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/StrBuffer.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/mte/RTPStats.h"
#include "voip/mte/p2p/DirectRTPChannel.h"
#include "voip/mte/p2p/DirectRTPTransport.h"
#include "voip/mte/p2p/ICECandidate.h"

namespace gn::MTE {

namespace {

// Formats into a fixed buffer, so one call adds at most 511 characters and cuts off the rest. Text
// of unbounded length is joined as strings instead, as appendPeer does.
template <class... Args>
void appendf(std::string& out, const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  out += text;
}

// The info text passes through maskKey before it is added to the reply; candidates follow, one per
// line, by walking their linked list.
void appendPeer(std::string& out, const char* who, const P2P::DirectRTPTransport::PeerInfo& info) {
  const std::string text = P2P::DirectRTPTransport::maskKey(P2P::DirectRTPTransport::infoText(info));
  out += "    " + std::string(who) + " info: [" + text + "], candidates:\r\n";
  for (const P2P::ICECandidate* c = info.candidates.first(); c; c = c->next)
    out += "       id:" + std::to_string(c->id) + " [" + c->toString() + "]\r\n";
}

// Joins the console's plug-ins when the static objects are made.
[[maybe_unused]] MTEDebugPlugin& g_registered = MTEDebugPlugin::instance();

}  // namespace

const char* const MTEDebugPlugin::kHelp =
    "  --- RTP plugin commands ---\r\n"
    "  rtplist - list all RTP streams\r\n"
    "  p2p_list - list all P2P transports\r\n"
    "  p2p_set_info <info> [stream id] - set p2p peer info\r\n"
    "  p2p_add_ice  <info> [stream id] - add p2p peer ICE candidate\r\n"
    "  dt_list - list all Dual Transport instances\r\n"
    "  dt_p2p_start [transport id]     - start P2P part of dual transport\r\n"
    "  dt_p2p_stop  [transport id]     - stop P2P part of dual transport\r\n"
    "  dt_p2p_use <0|1> [transport id] - ON/OFF usage of P2P transport for outgoing stream\r\n";

// The static's initializer runs once even with concurrent first calls, so the plug-in is added to
// the console a single time.
MTEDebugPlugin& MTEDebugPlugin::instance() {
  // Never destroyed: transports may close at exit.
  static MTEDebugPlugin* plugin = [] {
    auto* p = new MTEDebugPlugin;
    Protocols::AppDebug::addPlugin(p);
    return p;
  }();
  return *plugin;
}

void MTEDebugPlugin::help(ASIO::IOStream& stream) {
  Protocols::AppDebug::sendReply(stream, new Utils::StrBuffer(kHelp));
}

bool MTEDebugPlugin::onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                               const Protocols::AppDebug::Args& args) {
  std::string reply;
  // False leaves the command unclaimed. A command that is ours but has nothing to say still
  // returns true and sends no reply.
  if (!execute(command, args, reply)) return false;
  if (!reply.empty()) Protocols::AppDebug::sendReply(stream, new Utils::StrBuffer(std::move(reply)));
  return true;
}

bool MTEDebugPlugin::execute(const Utils::StrRef& command, const Protocols::AppDebug::Args& args,
                             std::string& reply) {
  // Held until the command returns, including while objects are being formatted, so a transport or
  // stream that is unregistering waits until the listing is done with it.
  std::lock_guard<std::mutex> guard(m_lock);
  if (command == "rtplist") {
    for (const RTPStats* s : m_streams) {
      appendf(reply, "Stream for media %u (type: %i, state: %i, selected: %s, active channel: %i):\n",
              static_cast<unsigned>(s->media), s->type, s->state, s->selected ? "YES" : "NO",
              static_cast<int>(s->activeChannelType));
      s->format(reply);
      reply += "\r\n";
    }
    return true;
  }
  if (command == "p2p_list") {
    for (P2P::DirectRTPTransport* t : m_p2pTransports) {
      appendf(reply, "P2P transport #%u\r\n", static_cast<unsigned>(t->stats().id));
      appendPeer(reply, "My  ", t->own());
      appendPeer(reply, "Peer", t->peer());
      reply += "    Channels:\r\n";
      // Channels of other types are left out of the listing without notice.
      for (const auto& channel : t->channels())
        if (auto* direct = dynamic_cast<const P2P::DirectRTPChannel*>(channel.get()))
          reply += "        " + direct->statusLine() + "\r\n";
    }
    return true;
  }
  if (command == "dt_list") {
    for (const DualRTPTransport* d : m_dualTransports) {
      // A dual transport without a peer part is listed as stopped and sending via P2B.
      const bool started = d->p2p() && d->p2p()->started();
      const bool viaP2P = d->p2p() && d->webrtcTransport() && d->webrtcTransport()->useP2P();
      appendf(reply, "Dual transport #%u (P2P: %s, send via: %s)\r\n", static_cast<unsigned>(d->number()),
              started ? "started" : "stopped", viaP2P ? "P2P" : "P2B");
    }
    return true;
  }
  const bool setInfo = command == "p2p_set_info";
  if (setInfo || command == "p2p_add_ice") {
    // The argument is copied into a string here because the posted task runs after this call has
    // returned.
    const std::string text = Protocols::AppDebug::argAt(args, 0).str();
    if (m_p2pTransports.empty()) Exception::raise("P2P transport not found");
    // The set is ordered by address, so the first entry is the lowest pointer and not necessarily
    // the oldest transport. The counted reference keeps it alive until the posted task has run.
    Ref<P2P::DirectRTPTransport> target(*m_p2pTransports.begin());
    ASIO::EventLoop* loop = target->eventLoop();
    // Without a loop the command is still claimed, but nothing is done and no reply is sent.
    if (!loop) return true;
    loop->post([target, text, setInfo] {
      if (setInfo)
        target->setPeerInfo(text);
      else
        target->addRemoteCandidate(text);
    });
    return true;
  }
  const bool start = command == "dt_p2p_start", stop = command == "dt_p2p_stop", use = command == "dt_p2p_use";
  if (!start && !stop && !use) return false;
  // The argument is read only for dt_p2p_use, so start and stop work without one. An argument of 0
  // selects the bridge, 1 or another non-zero number the peer path.
  const bool on = use && Utils::decimalToInt(Protocols::AppDebug::argAt(args, 0)) != 0;
  if (m_dualTransports.empty()) Exception::raise("Dual Transport transport not found");
  DualRTPTransport* first = *m_dualTransports.begin();
  // A weak reference does not prolong the transport's life: if the owner drops it before the task
  // runs, the lock fails and the command is silently dropped.
  std::weak_ptr<DualRTPTransport> target = first->weak_from_this();
  ASIO::EventLoop* loop = first->eventLoop();
  if (!loop) return true;
  loop->post([target, start, stop, on] {
    auto dual = target.lock();
    if (!dual) return;
    if (start)
      dual->startP2P();
    else if (stop)
      dual->stopP2P();
    else
      dual->selectP2P(on);
  });
  return true;
}

// Generates the three locked accessors for one set. Adding a pointer twice or removing an absent
// one has no effect, which lets a dual transport unregister both in close() and in its destructor.
#define QRV_MTE_REGISTRY(Name, Type, member)                 \
  void MTEDebugPlugin::add##Name(Type* p) {                  \
    std::lock_guard<std::mutex> guard(m_lock);               \
    member.insert(p);                                        \
  }                                                          \
  void MTEDebugPlugin::remove##Name(Type* p) {               \
    std::lock_guard<std::mutex> guard(m_lock);               \
    member.erase(p);                                         \
  }                                                          \
  bool MTEDebugPlugin::has##Name(Type* p) const {            \
    std::lock_guard<std::mutex> guard(m_lock);               \
    return member.count(p) != 0;                             \
  }

QRV_MTE_REGISTRY(Stream, RTPStats, m_streams)
QRV_MTE_REGISTRY(P2PTransport, P2P::DirectRTPTransport, m_p2pTransports)
QRV_MTE_REGISTRY(DualTransport, DualRTPTransport, m_dualTransports)

#undef QRV_MTE_REGISTRY

}  // namespace gn::MTE
