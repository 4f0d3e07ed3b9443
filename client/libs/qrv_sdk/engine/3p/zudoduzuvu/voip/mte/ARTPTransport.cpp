/*
 * Moves one media stream's packets between WebRTC and the agent over the best channel at hand.
 * Outgoing packets pass from the adapter to send(), which encrypts them and uses the active
 * channel; incoming ones pass from a channel to onReceived(), which decrypts them and calls the
 * agent. A channel's status change leads to selectActiveChannel(), which starts and stops
 * channels, sets the state and swaps the active channel under m_lock. close() clears the agent
 * pointer first, and from then on status changes and received packets go no further.
 */
#include "voip/mte/ARTPTransport.h"

#include <exception>
#include <string>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "common/Timer.h"
#include "voip/mte/MTEDebugPlugin.h"
#include "voip/mte/RTPAgent.h"
#include "voip/src/MediaEncryption.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn::MTE {


bool ARTPTransport::WEBRTCTransport::SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) {
  (void)options;
  return m_owner->send(packet, length, false);
}

bool ARTPTransport::WEBRTCTransport::SendRtcp(const uint8_t* packet, size_t length) {
  return m_owner->send(packet, length, true);
}

ARTPTransport::ARTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session, RTPAgent* agent,
                             int32_t media, int32_t transportType)
    : m_media(media),
      m_transportType(transportType),
      m_session(std::move(session)),
      m_agent(agent),
      m_eventLoop(eventLoop),
      m_webrtcTransport(this),
      m_stats(makeRef<RTPStats>(media, transportType)),
      m_timer(makeRef<ASIO::Timer>(eventLoop->m_ioService)),
      m_alive(std::make_shared<std::atomic<ARTPTransport*>>(this)) {
  // Paired with removeStream() in close() and in the destructor.
  MTEDebugPlugin::instance().addStream(m_stats.get());
  LOG_MA1("MTE::ARTPTransport[%p]::ARTPTransport(media: %i, type: %i)", static_cast<void*>(this), media,
          transportType);
}

ARTPTransport::~ARTPTransport() {
  LOG_MA1("MTE::ARTPTransport[%p]::~ARTPTransport()", static_cast<void*>(this));
  // A transport dropped without close must not leave its stats registered.
  MTEDebugPlugin::instance().removeStream(m_stats.get());
  if (m_alive->load()) stopTick();  // dropped without close
}

void ARTPTransport::startTick(uint32_t periodMs) {
  // The callback holds the shared cell and not a reference to the transport. A counted reference
  // would form a cycle through the timer and keep the transport from being destroyed.
  m_timer->startPeriodic(periodMs, [alive = m_alive] {
    if (ARTPTransport* transport = alive->load()) transport->onTimer();
  });
}

// The posted closure has its own reference to the timer, so the cancel has a valid target even if
// the transport is gone by the time it runs.
void ARTPTransport::stopTick() {
  // The timer belongs to the loop; an owner may close from another thread
  // (the engine base closes in its destructor), so the cancel goes there.
  if (m_eventLoop->m_ioService.get_executor().running_in_this_thread())
    m_timer->cancel();
  else
    m_eventLoop->post([timer = m_timer] { timer->cancel(); });
}

bool ARTPTransport::tickRunning() const { return m_timer->active(); }

void ARTPTransport::onTimer() {
  for (auto& channel : m_channels)
    if (channel->started()) channel->onTimer();
}

void ARTPTransport::addChannel(ARTPChannel* channel) { m_channels.push_back(Ref<ARTPChannel>::adopt(channel)); }

// Returns a counted copy, so the caller may go on using the channel after a switch has replaced
// it.
Ref<ARTPChannel> ARTPTransport::activeChannel() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_activeChannel;
}

std::shared_ptr<MediaEncryption> ARTPTransport::encryption() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_encryption;
}

void ARTPTransport::selectActiveChannel(bool quiet) {
  // A channel that reports a status change from within start() or stop() below comes back here
  // through onChannelStatusChanged(). The nested call returns at once, so two passes never walk
  // the list together.
  if (m_selecting) return;
  if (stats().state == OFF) {
    LOG_DBG("MTE::ARTPTransport[%p] skip select active channel for OFF transport", static_cast<void*>(this));
    return;
  }
  m_selecting = true;
  bool changed = false;
  bool switching = false;
  try {
    ARTPChannel* best = nullptr;
    // best stays null while no channel is established. With STUN (60000) and then LAN (80000)
    // established, LAN replaces STUN; between equal types the one added first stays.
    for (auto& channel : m_channels)
      if (channel->isBetterThan(best)) best = channel.get();

    // Counts only the channels started in this pass: three idle ones get 0, 1 and 2, and one
    // already running uses up no index.
    int32_t startIndex = 0;
    for (auto& ref : m_channels) {
      ARTPChannel* channel = ref.get();
      const bool run = channel->shouldRun(best);
      if (run && !channel->started()) {
        LOG_DBG("MTE::ARTPTransport[%p] start channel %s[%p], type: %i, start idx: %i", static_cast<void*>(this),
                channel->name(), static_cast<void*>(channel), static_cast<int>(channel->type()), startIndex);
        channel->start(startIndex++);
      } else if (!run && channel->started()) {
        LOG_DBG("MTE::ARTPTransport[%p] stop channel %s[%p], type: %i", static_cast<void*>(this), channel->name(),
                static_cast<void*>(channel), static_cast<int>(channel->type()));
        channel->stop();
      }
    }

    // The status is read again because the start() and stop() calls above may have changed it.
    // Only OFF returns early, so a FAIL state is also replaced here.
    const int32_t newState = best && best->established() ? (stats().selected ? ACTIVE : ESTABLISHED) : PROBE;
    if (newState != stats().state) setState(newState);

    // This reference keeps the old channel valid for the log line and the agent call after the
    // swap.
    Ref<ARTPChannel> previous = activeChannel();
    if (best == previous.get()) {
      if (!quiet)
        LOG_DBG("MTE::ARTPTransport[%p] select same channel %s[%p] (type: %i) as active", static_cast<void*>(this),
                best ? best->name() : "NONE", static_cast<void*>(best), best ? static_cast<int>(best->type()) : 0);
    } else {
      // Set before the swap, so that if the swap or the agent call throws, the catch block still
      // reports a change. An exception from an earlier step reports none.
      switching = true;
      LOG_DBG("MTE::ARTPTransport[%p] select channel %s[%p], type: %i as active (prev %s[%p], type: %u)",
              static_cast<void*>(this), best ? best->name() : "NONE", static_cast<void*>(best),
              best ? static_cast<int>(best->type()) : 0, previous ? previous->name() : "NONE",
              static_cast<void*>(previous.get()), previous ? previous->type() : 0u);
      setActiveChannel(best);
      stats().activeChannelType = best ? best->type() : 0;
      // Loaded once into a local, since close() may clear the member between a test and a use.
      // Type 0 stands for "no channel" in the call.
      if (RTPAgent* agent = m_agent.load())
        agent->onActiveChannelChanged(previous ? previous->type() : 0, best ? best->type() : 0);
      else
        LOG_PNC("MTE:: ARTPTransport[%p] select active channel but agent is NULL", static_cast<void*>(this));
      changed = true;
    }
  } catch (const std::exception& e) {
    LOG_PNC("MTE:: exception in selectActiveChannel %s", e.what());
    changed = switching;
  }
  // Cleared before the hook runs, so an override of onActiveChannelSelected() may start another
  // selection.
  m_selecting = false;
  if (changed) onActiveChannelSelected();
}

// Both hooks run with m_lock held, so send() sees either the old channel or the new one, never a
// half-made switch. The mutex is not recursive: activate() and deactivate() must not call send(),
// activeChannel() or encryption() on this transport.
void ARTPTransport::setActiveChannel(ARTPChannel* channel) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_activeChannel) m_activeChannel->deactivate();
  m_activeChannel = Ref<ARTPChannel>(channel);
  if (channel) channel->activate();
}

void ARTPTransport::setState(int32_t state) {
  if (state == stats().state) return;
  LOG_EVT("MTE::ARTPTransport[%p] state changed from %i to %i", static_cast<void*>(this), stats().state, state);
  // Stored before the hook is called, so onStateChanged() reads the new state.
  stats().state = state;
  onStateChanged();
}

void ARTPTransport::setSelected(bool selected) {
  if (selected != stats().selected) {
    stats().selected = selected;
    if (RTPAgent* agent = m_agent.load()) agent->onTransportSelected(m_transportType, selected);
  }
  // Only ESTABLISHED and ACTIVE trade places here. A transport selected while in PROBE just keeps
  // the flag, and selectActiveChannel() goes straight to ACTIVE (201) once a channel is
  // established.
  if (selected && stats().state == ESTABLISHED)
    setState(ACTIVE);
  else if (!selected && stats().state == ACTIVE)
    setState(ESTABLISHED);
}

void ARTPTransport::onChannelStatusChanged(ARTPChannel* channel) {
  (void)channel;
  if (!isClosed()) selectActiveChannel(false);
}

void ARTPTransport::setEncryption(std::shared_ptr<MediaEncryption> encryption) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_encryption = std::move(encryption);
}

// Runs on WebRTC's threads. The lock covers only the two copies, so encryption and the network
// call never hold up a channel switch, and the counted reference keeps the channel alive if one
// happens meanwhile. Each call raises exactly one counter, sent or failed.
bool ARTPTransport::send(const uint8_t* packet, size_t length, bool isRTCP) {
  Ref<ARTPChannel> channel;
  std::shared_ptr<MediaEncryption> encryption;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    channel = m_activeChannel;
    encryption = m_encryption;
  }
  std::atomic<uint32_t>& sent = isRTCP ? stats().rtcpSent : stats().rtpSent;
  std::atomic<uint32_t>& failed = isRTCP ? stats().rtcpSentFail : stats().rtpSentFail;
  if (!channel) {
    failed.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // On the stack, so concurrent calls do not share it.
  uint8_t buffer[kPacketBufferSize];
  if (encryption) {
    // A packet that leaves no room for the trailer is refused, never copied.
    if (length > kPacketBufferSize - MediaEncryption::kMaxTrailer) {
      failed.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    // Goes in as the buffer's capacity and comes back as the length of the protected packet.
    size_t outLength = sizeof buffer;
    if (!encryption->encrypt(packet, length, buffer, outLength, isRTCP)) {
      failed.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    packet = buffer;
    length = outLength;
  }
  const bool ok = isRTCP ? channel->sendRTCP(packet, length) : channel->sendRTP(packet, length);
  (ok ? sent : failed).fetch_add(1, std::memory_order_relaxed);
  return ok;
}

void ARTPTransport::onReceived(const uint8_t* data, size_t length, bool isRTCP) {
  // Counted before decryption, so a packet that fails to decrypt appears in both the received and
  // the failed counter.
  ++(isRTCP ? stats().rtcpRecv : stats().rtpRecv);
  std::shared_ptr<MediaEncryption> encryption = this->encryption();
  uint8_t buffer[kPacketBufferSize];
  if (encryption) {
    size_t outLength = sizeof buffer;
    if (length > sizeof buffer || !encryption->decrypt(data, length, buffer, outLength, isRTCP)) {
      ++(isRTCP ? stats().rtcpRecvFail : stats().rtpRecvFail);
      return;
    }
    data = buffer;
    length = outLength;
  }
  // data may now point into the stack buffer above, so the agent can use it only during the call.
  RTPAgent* agent = m_agent.load();
  if (!agent || !deliverIncoming.load()) return;
  if (isRTCP)
    agent->onRTCP(data, length);
  else
    agent->onRTP(data, length);
}

void ARTPTransport::close() {
  // The order matters. With the agent cleared, isClosed() is true and the channels closed at the
  // end cannot trigger a new selection; with m_alive cleared before the timer is stopped, a tick
  // already queued does nothing.
  m_agent.store(nullptr);
  m_alive->store(nullptr);
  stopTick();
  {
    // From here send() finds no channel, counts a failure and returns false.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_activeChannel) m_activeChannel->deactivate();
    m_activeChannel.reset();
  }
  stats().activeChannelType = 0;
  LOG_DBG("MTE::ARTPTransport[%p]::close()", static_cast<void*>(this));
  Log::Logger* logger = Log::published();
  // Checked first so that the statistics text is built only when it will be logged.
  if (logger && (logger->mask() & Log::EVT)) {
    std::string text;
    stats().format(text);
    LOG_EVT("MTE::ARTPTransport[%p] type: %i, media %i stats:\r\n%s", static_cast<void*>(this), m_transportType,
            m_media, text.c_str());
  }
  MTEDebugPlugin::instance().removeStream(m_stats.get());
  for (auto& channel : m_channels) channel->close();
}

}  // namespace gn::MTE
