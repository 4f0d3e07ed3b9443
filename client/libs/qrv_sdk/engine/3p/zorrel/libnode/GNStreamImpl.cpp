#include "libnode/GNStreamImpl.h"

#include <cstring>
#include <vector>

#include "common/Logger.h"
#include "libdp/Packets.h"
#include "libnode/CnfManager.h"
#include "libnode/CnfNodeList.h"
#include "libnode/Conference.h"
#include "libnode/Data.h"
#include "libnode/GlintorSDM.h"
#include "libnode/Node.h"
#include "libnode/RDataManager.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

namespace {
constexpr uint32_t kMaxBlockSize = 0xFFFF;
constexpr uint32_t kMaxSid = 0x0FFFFFFF;
}  // namespace

GNStreamImpl::GNStreamImpl(SessionImpl& session, RefObj::Ptr stream)
    : GNStream(stream.as<Stream>()->conferenceId(), stream.as<Stream>()->streamId(),
               stream.as<Stream>()->ownerNodeId()),
      m_session(session),
      m_stream(std::move(stream)),
      m_sdm(dynamic_cast<CGlintorSDM*>(&this->stream().sdm())),
      m_rdm(this->stream().ownerNodeId() == session.getMyNodeId()
                ? dynamic_cast<RDataReceiver*>(&this->stream().rdm())
                : nullptr) {
  m_session.addRef();
}

GNStreamImpl::~GNStreamImpl() {
  m_session.post([stream = std::move(m_stream)] {});
  m_blocks.discard();
  m_session.release();
}

Stream& GNStreamImpl::stream() const { return *const_cast<Stream*>(m_stream.as<Stream>()); }

const char* GNStreamImpl::getName() { return stream().name().c_str(); }

uint32_t GNStreamImpl::getDelay() {
  Stream& s = stream();
  if (!s.isOwnStream()) return s.advertisedDelay + s.pingDelay;
  RefObj::Ptr conference = m_session.cnfManager().getConference(s.conferenceId());
  if (!conference) return BaseStream::kUnknownDelay;
  RefObj::Ptr proxy = conference.as<Conference>()->nodeList().getSystemProxy(0);
  if (!proxy) return BaseStream::kUnknownDelay;
  return s.nodeMap().delayOf(proxy.as<Node>()->id());
}

uint32_t GNStreamImpl::getFramesSent() { return m_sdm && m_sdm->mine() ? m_sdm->framesSent() : 0; }

bool GNStreamImpl::hasReadySubscribers() { return stream().hasReadySubscribers(); }

bool GNStreamImpl::hasMeta() { return m_sdm && m_sdm->hasMeta(); }

void GNStreamImpl::publish(uint16_t type, const void* data, uint32_t size, bool noDelay) {
  if (!m_sdm) return;
  Packets::P2PStrmData* packet = m_sdm->newDataPacket(size, type, data);
  if (!packet) return;
  if (noDelay) packet->setFlags(packet->flags() | Utils::IBuffer::NoDelay);
  m_sdm->sendData(packet);
}

void GNStreamImpl::sendMeta(const void* data, uint32_t size) { publish(DT_META, data, size, false); }

void GNStreamImpl::flush(uint16_t type) {
  Packets::P2PStrmData* packet = m_blocks.finish(false);
  if (!m_sdm || !m_sdm->mine()) {
    LOG_PNC("CGlintorSDM::newDataPacket() - this is not our stream!");
    packet->release();
    return;
  }
  packet->setDataType(type);
  if (type == DT_BLOCKS_EOF) packet->setFlags(packet->flags() | Utils::IBuffer::NoDelay);
  m_sdm->sendData(packet);
}

void GNStreamImpl::addBlock(uint32_t blockNumber, const void* data, uint32_t size) {
  if (size > kMaxBlockSize) {
    LOG_PNC("GNStream::addBlock() - block %u of %u bytes is too large", blockNumber, size);
    return;
  }
  if (m_blocks.pending() != 0 && m_blocks.pending() + size + 4 >= GNBlocks::kPacketLimit) flush(DT_BLOCKS);
  m_blocks.addBlock(blockNumber, size, data);
}

bool GNStreamImpl::endFrame() {
  if (m_blocks.pending() == 0) return false;
  flush(DT_BLOCKS_EOF);
  return true;
}

void GNStreamImpl::sendRing(const void* data, uint32_t size) { publish(DT_RING, data, size, false); }

void GNStreamImpl::sendKeyed(const void* data, uint32_t size, uint32_t key) {
  std::vector<uint8_t> bytes(size + 4);
  if (size) std::memcpy(bytes.data(), data, size);
  for (int i = 0; i < 4; ++i) bytes[size + i] = static_cast<uint8_t>(key >> (8 * i));
  publish(DT_KEYED, bytes.data(), size + 4, true);
}

void GNStreamImpl::sendLatest(const void* data, uint32_t size) { publish(DT_LATEST, data, size, true); }

void GNStreamImpl::sendRData(uint32_t sid, uint32_t dataType, const void* data, uint32_t size, bool urgent) {
  if (sid > kMaxSid) {
    LOG_PNC("SID is too large 0x%08X", sid);
    sid &= kMaxSid;
  }
  auto* packet = new Packets::P2PStrmRData(size, data);
  packet->setRDataType(dataType);
  packet->setSid(sid, false);
  m_session.dispatch([stream = m_stream, packet, urgent] {
    auto* s = const_cast<Stream*>(stream.as<Stream>());
    if (s->closed()) {
      packet->release();
      return;
    }
    s->rdm().sendNewData(packet, urgent);
  });
}

void GNStreamImpl::resetReader() {
  m_readPosition = 0;
  if (m_sdm) m_sdm->resetReader();
}

StrmDataImpl* GNStreamImpl::getData() {
  Packets::P2PStrmData* packet = nullptr;
  if (!m_sdm || !m_sdm->getNext(packet, m_readPosition)) return nullptr;
  m_readPosition = packet->dataIndex();
  return new StrmDataImpl(&m_session, packet);
}

StrmRDataImpl* GNStreamImpl::getRData() {
  if (!m_rdm) {
    LOG_PNC("Try get RData with NULL RD Receiver");
    return nullptr;
  }
  Packets::P2PStrmRData* packet = m_rdm->pop();
  return packet ? new StrmRDataImpl(&m_session, packet) : nullptr;
}

}  // namespace DP
