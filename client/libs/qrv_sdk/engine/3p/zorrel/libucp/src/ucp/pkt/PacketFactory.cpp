#include "ucp/pkt/PacketFactory.h"

#include "common/SOM.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCP::PKT {

namespace {

PacketFactory g_factories[TypeCount] = {};

// In the same file as the table: whoever looks a factory up links this in,
// and with it the registration.
const bool g_registered = Utils::SOM::instance().addFunction(&registerPacketFactories, 10);

}  // namespace

PacketFactory packetFactory(uint32_t type) { return type < TypeCount ? g_factories[type] : nullptr; }

void setPacketFactory(uint32_t type, PacketFactory factory) {
  if (type < TypeCount) g_factories[type] = factory;
}

void registerPacketFactories() {
  (void)g_registered;
  setPacketFactory(TypeOk, &makeReceived<Ok>);
  setPacketFactory(TypeError, &makeReceived<Error>);
  setPacketFactory(TypePing, &makeReceived<Ping>);
  setPacketFactory(TypeClientStatus, &makeReceived<ClientStatus>);
  setPacketFactory(TypePChatLaunch, &makeReceived<PChatLaunch>);
  setPacketFactory(TypeRoomLaunch, &makeReceived<RoomLaunch>);
  setPacketFactory(TypeRoomJoin, &makeReceived<RoomJoin>);
  setPacketFactory(TypeRoomKick, &makeReceived<RoomKick>);
  setPacketFactory(TypeRoomLeave, &makeReceived<RoomLeave>);
  setPacketFactory(TypeRoomUpdate, &makeReceived<RoomUpdate>);
  setPacketFactory(TypeChatMessage, &makeReceived<ChatMessage>);
  setPacketFactory(TypeNotifyMessage, &makeReceived<NotifyMessage>);
  setPacketFactory(TypeCnfInvite, &makeReceived<CnfInvite>);
  setPacketFactory(TypeMessageReadStatus, &makeReceived<MessageReadStatus>);
  setPacketFactory(TypeUserData, &makeReceived<UserData>);
  setPacketFactory(TypeMessageUserData, &makeReceived<MessageUserData>);
  setPacketFactory(TypePersonalNotification, &makeReceived<PersonalNotification>);
  setPacketFactory(TypeChatConfig, &makeReceived<ChatConfig>);
  setPacketFactory(TypeMessageDeliveryStatus, &makeReceived<MessageDeliveryStatus>);
  setPacketFactory(TypeLookupRequest, &makeReceived<LookupRequest>);
  setPacketFactory(TypeSubChannel, &makeReceived<SubChannel>);
  setPacketFactory(TypeContactCmd, &makeReceived<ContactCmd>);
  setPacketFactory(TypeCallMessage, &makeReceived<CallMessage>);
  setPacketFactory(TypePhoneCall, &makeReceived<PhoneCall>);
  setPacketFactory(TypeAPIRequest, &makeReceived<APIRequest>);
}

}  // namespace UCP::PKT
