// The request for a roster group's information: the group's contact card
// and owner, handed to the persona's users list on the chat client's loop;
// a failure marks the group failed there.
//
// Threads: built on any thread and sent through the protocol client; its
// answers are read on the network worker. Owned by the protocol client
// from send() on.
#pragma once

#include <cstdint>

#include "ucc/ui/UCPResolveRequest.h"

namespace UCC::UI {

class ContactInfo;

class UCCGroupInfoRequest : public UCCRequest {
 public:
  // channel: the persona's channel, carried in the packet header's top byte;
  // clientToken: the persona's UI-side client (0, the client root).
  UCCGroupInfoRequest(NetClient& net, ClientImpl& client, uint32_t channel, uint64_t groupId,
                      uint32_t clientToken = 0);

  uint64_t groupId() const { return m_groupId; }
  // An Ok answer's entries into the card; answers the owner (0 when none).
  // Unknown entries are logged and skipped; a malformed one throws the
  // reader's exception.
  static uint64_t readAnswer(const UCP::PKT::KVPacket& ok, ContactInfo& card);

 protected:
  void onOk(UCP::PKT::BasePacket& packet) override;
  void onError(UCP::PKT::BasePacket& packet) override;
  // Nothing to do for a request that was never answered.
  void onFailed(const ProgressStatus&) override {}

 private:
  uint64_t m_groupId;
  uint32_t m_clientToken;
};

}  // namespace UCC::UI
