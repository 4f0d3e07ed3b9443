#include "libnode/GlintorSDM.h"

#include "libnode/BaseStream.h"

namespace DP {

void GlintorSDM::onUnindexedData(Packets::P2PStrmData& packet) { m_stream.sendToSubscribers(packet); }

void GlintorSDM::onStrmData(Packets::P2PStrmData& packet) { m_stream.sendToSubscribers(packet); }

}  // namespace DP
