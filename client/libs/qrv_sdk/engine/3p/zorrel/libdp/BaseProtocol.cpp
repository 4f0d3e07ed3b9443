#include "libdp/BaseProtocol.h"

#include <exception>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "libdp/Packets.h"

namespace DP {

using Packets::BasePacket;

BaseProtocol::BaseProtocol(const char* name) : LPProtocol(BasePacket::kHeaderSize), m_name(name) {}

BaseProtocol::~BaseProtocol() = default;

void BaseProtocol::onConnected(ASIO::IOStream* stream) {
  LPProtocol::onConnected(stream);
  stream->setIOTimeOut(m_ioTimeOutSec, m_ioTicks);
}

bool BaseProtocol::onIOTick(uint32_t /*readTicksLeft*/, uint32_t writeTicksLeft) {
  if (writeTicksLeft <= 2) sendKeepAlive();
  return false;
}

Protocols::LPPacket* BaseProtocol::createPacket(const uint8_t* header) {
  const uint32_t length = getPacketSize(header);
  const uint32_t type = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                        static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
  BasePacket* packet = newPacket(type, length);
  if (!packet) {
    protocolErrorf("%s: Can't create packet with size %i and type %i (0x%08x)", m_name,
                   static_cast<int>(length), static_cast<int>(type), type);
    return nullptr;
  }
  if (packet->size() != length) {
    // A fixed-size class whose header announced another length: the body is
    // never read into it.
    const uint32_t created = packet->size();
    packet->release();
    protocolErrorf("%s: Size of created packet is %u (type 0x%08x) but requested %u", m_name, created,
                   type, length);
    return nullptr;
  }
  return packet;
}

bool BaseProtocol::onPacket(Protocols::LPPacket* lpPacket) {
  // Every packet comes from newPacket.
  auto* packet = static_cast<BasePacket*>(lpPacket);
  const uint32_t type = packet->type();
  try {
    packet->verifyPacket();
    applyPacket(packet);
  } catch (const Exception& e) {
    protocolErrorf("%s in %s::onGetPacket(0x%04X) - %s", e.name(), m_name, type, e.what());
  } catch (const std::exception& e) {
    protocolErrorf("std::exception in %s::onGetPacket(0x%04X) - %s", m_name, type, e.what());
  } catch (...) {
    protocolErrorf("Unknown exception in %s::onGetPacket(0x%04X)", m_name, type);
  }
  return true;
}

bool BaseProtocol::onRoundTrip(uint32_t sample) {
  const uint32_t slot = m_rttSamples % kRttRing;
  m_rttSum += sample;
  ++m_rttSamples;
  if (m_rttSamples > kRttRing) {
    m_rttSum -= m_rttRing[slot];
    m_rttAvg = static_cast<uint32_t>(m_rttSum / kRttRing);
  } else {
    m_rttAvg = static_cast<uint32_t>(m_rttSum / m_rttSamples);
  }
  m_rttRing[slot] = sample;
  m_rttLast = sample;
  const bool first = m_rttSamples == 1;
  if (first) {
    m_rttMin = m_rttMax = sample;
    m_rttFirstAvg = m_rttAvg;
  } else {
    if (sample < m_rttMin) m_rttMin = sample;
    if (sample > m_rttMax) m_rttMax = sample;
  }
  return first;
}

BasePacket* BaseProtocol::newPacket(uint32_t type, uint32_t /*length*/) {
  switch (type) {
    case Packets::kKeepAlive:
      return Packets::KeepAlive::instance();
    case Packets::kReady:
      return Packets::Ready::instance();
    case Packets::kBye:
      return Packets::Bye::instance();
    case Packets::kPing:
      return new Packets::Ping;
    case Packets::kPong:
      return new Packets::Pong;
    case Packets::kStartTLS:
      return new Packets::StartTLS;
    default:
      return nullptr;
  }
}

void BaseProtocol::applyPacket(BasePacket* packet) {
  switch (packet->type()) {
    case Packets::kKeepAlive:
      return;
    case Packets::kBye:
      LOG_INF("Receive BYE packet, close connection ...");
      if (m_stream) m_stream->close();
      return;
    case Packets::kPing:
      send(new Packets::Pong(static_cast<Packets::Ping*>(packet)->time()));
      return;
    case Packets::kPong:
      --m_pendingPings;
      onRoundTrip(static_cast<uint32_t>(Utils::getUptimeMs()) -
                  static_cast<Packets::Pong*>(packet)->time());
      return;
    default:
      Exception::raisef("%s: Unknown how to apply packet %u (0x%08x)", m_name, packet->type(),
                        packet->type());
  }
}

void BaseProtocol::send(BasePacket* packet) {
  if (m_stream)
    m_stream->sendBuffer(packet);
  else
    packet->release();
}

void BaseProtocol::sendKeepAlive() {
  if (Packets::KeepAlive* packet = Packets::KeepAlive::instance()) send(packet);
}

void BaseProtocol::sendBye() {
  if (!m_stream) return;
  if (Packets::Bye* packet = Packets::Bye::instance()) send(packet);
}

void BaseProtocol::sendPing() {
  if (m_pendingPings != 0) return;
  m_pendingPings = 1;
  send(new Packets::Ping(static_cast<uint32_t>(Utils::getUptimeMs())));
}

}  // namespace DP
