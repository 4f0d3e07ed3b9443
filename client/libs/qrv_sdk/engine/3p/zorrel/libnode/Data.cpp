#include "libnode/Data.h"

#include "common/Logger.h"
#include "libdp/BasePacket.h"
#include "libnode/SessionImpl.h"

namespace DP {

namespace {
constexpr uint32_t kSidMask = 0x0FFFFFFF;

void unexpected(const char* what) { LOG_PNC("Unexpected call %s", what); }
}  // namespace

DataImplBase::DataImplBase(SessionImpl* session, Packets::BasePacket* packet, uint32_t head)
    : m_session(session), m_packet(packet), m_head(head) {
  if (m_session) m_session->addRef();
}

DataImplBase::~DataImplBase() {
  m_packet->release();
  if (m_session) m_session->release();
}

uint32_t DataImplBase::size() const {
  const uint32_t total = m_packet->size();
  return total > m_head ? total - m_head : 0;
}

const uint8_t* DataImplBase::data() const { return m_packet->data() + m_head; }

uint32_t NodeDataImpl::flags() const { return packet().size() >= 24 ? packet().u32(20) : 0; }
void NodeDataImpl::openBlocks() { unexpected("NodeDataImpl::openBlocks()"); }
bool NodeDataImpl::readBlock(BlockInfo&) {
  unexpected("NodeDataImpl::readBlock()");
  return false;
}
uint32_t NodeDataImpl::sid() const {
  unexpected("NodeDataImpl::sid()");
  return 0;
}
uint32_t NodeDataImpl::rdataType() const {
  unexpected("NodeDataImpl::rdataType()");
  return 0;
}

uint32_t StrmDataImpl::flags() const { return packet().size() >= 20 ? packet().u32(16) : 0; }
void StrmDataImpl::openBlocks() { m_reader.open(packet()); }
bool StrmDataImpl::readBlock(BlockInfo& out) {
  if (!m_reader.valid()) return false;
  out.number = m_reader.blockNumber();
  out.size = m_reader.blockSize();
  out.bytes = m_reader.data();
  m_reader.next();
  return true;
}
uint32_t StrmDataImpl::sid() const {
  unexpected("StrmDataImpl::sid()");
  return 0;
}
uint32_t StrmDataImpl::rdataType() const {
  unexpected("StrmDataImpl::rdataType()");
  return 0;
}

uint32_t StrmRDataImpl::flags() const {
  unexpected("StrmRDataImpl::flags()");
  return 0;
}
void StrmRDataImpl::openBlocks() { unexpected("StrmRDataImpl::openBlocks()"); }
bool StrmRDataImpl::readBlock(BlockInfo&) {
  unexpected("StrmRDataImpl::readBlock()");
  return false;
}
uint32_t StrmRDataImpl::sid() const { return packet().size() >= 28 ? packet().u32(24) & kSidMask : 0; }
uint32_t StrmRDataImpl::rdataType() const { return packet().size() >= 24 ? packet().u32(20) : 0; }

}  // namespace DP
