// The one implementation of GNStream: forwards to the stream, its screen data
// manager and its reliable-data manager (the receiver, on the own stream).
//
// Threads: as GNStream; reliable data and the release of the stream move to
// the session's processor.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "libnode/GNBlocks.h"
#include "libnode/GNStream.h"

namespace DP {

class CGlintorSDM;
class RDataReceiver;
class SessionImpl;
class Stream;

class GNStreamImpl : public GNStream {
 public:
  // stream: a type-2 stream of the session; the facade holds a reference on
  // both.
  GNStreamImpl(SessionImpl& session, RefObj::Ptr stream);
  ~GNStreamImpl() override;

  const char* getName() override;
  uint32_t getDelay() override;
  uint32_t getFramesSent() override;
  bool hasReadySubscribers() override;
  bool hasMeta() override;
  void sendMeta(const void* data, uint32_t size) override;
  void addBlock(uint32_t blockNumber, const void* data, uint32_t size) override;
  bool endFrame() override;
  void sendRing(const void* data, uint32_t size) override;
  void sendKeyed(const void* data, uint32_t size, uint32_t key) override;
  void sendLatest(const void* data, uint32_t size) override;
  void sendRData(uint32_t sid, uint32_t dataType, const void* data, uint32_t size, bool urgent) override;
  void resetReader() override;
  StrmDataImpl* getData() override;
  StrmRDataImpl* getRData() override;

 private:
  Stream& stream() const;
  void publish(uint16_t type, const void* data, uint32_t size, bool noDelay);
  void flush(uint16_t type);

  GNBlocks m_blocks;
  SessionImpl& m_session;
  RefObj::Ptr m_stream;
  CGlintorSDM* m_sdm;
  RDataReceiver* m_rdm;
  uint32_t m_readPosition = 0;
};

}  // namespace DP
