// A first look at the DC node data a session receives: set on a session by
// its owner, it is offered every P2PDCNodeData packet before the session
// checks and delivers it itself.
//
// Threads: called on the session's processor. The hook must outlive the
// session or be removed (set to null) first.
#pragma once

namespace DP {

namespace Packets {
class P2PDCNodeData;
}

class DCDataHook {
 public:
  virtual ~DCDataHook() = default;
  // True when the packet is taken care of: the session does nothing more
  // with it. The packet is valid during the call only.
  virtual bool onDCNodeData(const Packets::P2PDCNodeData& packet) = 0;
};

}  // namespace DP
