// The data manager of screen streams (type 2). For now it keeps nothing: it
// forwards every packet to the subscribers and serves a late subscriber from
// the next packet on.
//
// Threads: the session's processor.
#pragma once

#include "libnode/AbstractSDM.h"

namespace DP {

class GlintorSDM : public AbstractSDM {
 public:
  explicit GlintorSDM(BaseStream& stream) : AbstractSDM(stream) {}
  void fillSubscribed(Packets::P2PStrmSubscribed&) override {}
  void startSubscriber(Subscriber&, uint32_t) override {}
  void onUnindexedData(Packets::P2PStrmData& packet) override;
  void onStrmData(Packets::P2PStrmData& packet) override;
  void onDataAck(Subscriber&, const Packets::P2PStrmDataAck&) override {}
};

}  // namespace DP
