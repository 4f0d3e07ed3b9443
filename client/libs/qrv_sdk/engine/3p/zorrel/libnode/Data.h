// Received data handed to the user: a read-only, reference-counted view of
// one packet. Node data comes from another node, stream data from a stream's
// data manager, reliable stream data from the reliable-data receiver of a
// stream this node publishes. An operation that makes no sense for a kind
// logs "Unexpected call ..." and answers a neutral value.
//
// Threads: made on the session's processor or the facade's thread, read on
// the user's; the packet is never modified once stored and the counts are
// atomic.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "libnode/GNBlocksReader.h"

namespace DP {

class SessionImpl;

namespace Packets {
class BasePacket;
}

// One block of a BLOCKS packet; bytes point into the packet.
struct BlockInfo {
  uint32_t number = 0;
  uint32_t size = 0;
  const uint8_t* bytes = nullptr;
};

class Data : public RefObj {
 public:
  virtual uint32_t flags() const = 0;
  virtual uint32_t size() const = 0;
  virtual const uint8_t* data() const = 0;
  virtual void openBlocks() = 0;
  virtual bool readBlock(BlockInfo& out) = 0;
  virtual uint32_t sid() const = 0;
  virtual uint32_t rdataType() const = 0;
};

// Holds one reference on the packet (taken over from the caller) and one on
// the session (null for none) for its life.
// The payload is what follows the packet's first head bytes.
class DataImplBase : public Data {
 public:
  uint32_t size() const override;
  const uint8_t* data() const override;

 protected:
  DataImplBase(SessionImpl* session, Packets::BasePacket* packet, uint32_t head);
  ~DataImplBase() override;
  const Packets::BasePacket& packet() const { return *m_packet; }

 private:
  SessionImpl* m_session;
  Packets::BasePacket* m_packet;
  const uint32_t m_head;
};

class NodeDataImpl : public DataImplBase {
 public:
  NodeDataImpl(SessionImpl* session, Packets::BasePacket* packet) : DataImplBase(session, packet, 24) {}
  uint32_t flags() const override;
  void openBlocks() override;
  bool readBlock(BlockInfo& out) override;
  uint32_t sid() const override;
  uint32_t rdataType() const override;
};

class StrmDataImpl : public DataImplBase {
 public:
  StrmDataImpl(SessionImpl* session, Packets::BasePacket* packet) : DataImplBase(session, packet, 24) {}
  uint32_t flags() const override;
  void openBlocks() override;
  bool readBlock(BlockInfo& out) override;
  uint32_t sid() const override;
  uint32_t rdataType() const override;

 private:
  GNBlocksReader m_reader;
};

class StrmRDataImpl : public DataImplBase {
 public:
  StrmRDataImpl(SessionImpl* session, Packets::BasePacket* packet) : DataImplBase(session, packet, 32) {}
  uint32_t flags() const override;
  void openBlocks() override;
  bool readBlock(BlockInfo& out) override;
  uint32_t sid() const override;
  uint32_t rdataType() const override;
};

}  // namespace DP
