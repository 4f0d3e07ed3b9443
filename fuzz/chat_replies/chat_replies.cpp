// What a chat server sends a logged-in client that has requests pending and
// chats held: replies for the pending requests (history of every kind with
// recent-chat items, chat loads with member arrays and guest lists, a new
// room, membership changes, messages, user data) and pushes that change the
// held chats (room launches, joins, kicks, updates, guests). The listener
// writes every call down; afterwards the held chats are read through their
// handles as the object model would.
//
// Requests pending before the input, by request id: 3 history (kind 1),
// 4 recent chats, 5 sync, 6 flush time, 7 search, 8 drop chat, 9 private
// chat load, 10 room load, 11 new room, 12 user data, 13 join, 14 kick,
// 15 leave, 16 subject, 17 message, 18 transaction (1 was the login, 2 the
// first load of the private chat). Held: the room
// 0x1000000000000002 (version 5, members 1001 and 2002) and the private chat
// of 1001 and 2002. The input is what the server sends next.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "../../client/libs/qrv_sdk/engine/3p/zorrel/libucc/src/ucc/tests/FeedStream.h"
#include "../../client/libs/qrv_sdk/engine/3p/zorrel/libucc/src/ucc/tests/RecordingListener.h"
#include "common/EventLoop.h"
#include "support/QuietLog.h"
#include "support/StaticObjects.h"
#include "ucc/Chats.h"
#include "ucc/Client.h"
#include "ucc/ClientImpl.h"
#include "ucc/Protocol.h"
#include "ucc/Requests.h"
#include "ucc/Transport.h"

namespace fuzz_chat_replies {

constexpr uint64_t kMe = 1001, kPeer = 2002, kRoom = 0x1000000000000002ull;

std::string header(uint32_t type, uint32_t flags, uint32_t id, size_t rest) {
  const uint32_t words[4] = {static_cast<uint32_t>(16 + rest), flags, type, id};
  return std::string(reinterpret_cast<const char*>(words), 16);
}

template <class T>
void put(std::string& s, size_t offset, T v) {
  std::memcpy(s.data() + offset, &v, sizeof v);
}

// The final Ok of the login, with the own contact.
std::string loginOk() {
  std::string entries;
  const uint32_t uidKey = 5u << 24 | 4;
  entries.append(reinterpret_cast<const char*>(&uidKey), 4);
  entries.append(reinterpret_cast<const char*>(&kMe), 8);
  entries.append(4, '\0');
  return header(1, 3, 1, entries.size()) + entries;
}

// A room launch push: version 5, members 1001 and 2002.
std::string roomLaunch() {
  std::string body(48, '\0');
  put(body, 0, kRoom);
  put(body, 16, uint32_t{7});
  put(body, 24, uint64_t{5});
  std::string members(48, '\0');
  put(members, 0, kMe);
  put(members, 24, kPeer);
  const uint32_t key = 1u << 24 | 50;
  body.append(reinterpret_cast<const char*>(&key), 4);
  body += static_cast<char>(members.size());
  body += members;
  return header(13, 0, 0, body.size()) + body;
}

// The answer to the private chat's load: the chat, tag 3.
std::string privateLaunch() {
  std::string body(48, '\0');
  put(body, 16, kMe);
  put(body, 24, kPeer);
  put(body, 32, uint32_t{3});
  return header(12, 3, 0x7FFFFFFF, body.size()) + body;
}

void play(const uint8_t* data, size_t size) {
  auto log = std::make_shared<qrv_test::CallLog>();
  ASIO::EventLoop loop;
  RefObj::Ptr impl = RefObj::Ptr::adopt(new UCC::ClientImpl(loop, new qrv_test::RecordingListener(log), {}));
  auto* client = impl.as<UCC::ClientImpl>();
  auto* protocol = new UCC::Protocol(*client, std::string(), "/");
  auto stream = std::make_shared<qrv_test::FeedStream>(loop, protocol);
  client->transport().adopt(stream, protocol, {});
  stream->onConnected();
  stream->feed(loginOk());
  // The private chat is held through a load answered before the input.
  {
    UCC::Client handle(client);
    handle.loadChat(0, kMe, kPeer, 0);
    while (loop.poll(true)) {
    }
    std::string launch = privateLaunch();
    put(launch, 12, uint32_t{2});
    stream->feed(launch + roomLaunch());

    handle.requestHistory(0, kMe, kPeer, 0, 20, 0);
    handle.requestRecentChats(0, 0, 20, 0);
    handle.requestSync(0, 0, 0, 0);
    handle.requestFlushTime();
    handle.searchMessages(kMe, kPeer, "text", "", "", 0, 5);
    handle.requestDropChat(UCC::UserChatID(kMe, kPeer, kMe), 0, false);
    handle.loadChat(0, kMe, kPeer, 0);
    handle.loadChat(0, kRoom, 0, 0);
    UCC::StartRoomInfo room;
    room.members = {kPeer};
    handle.startRoom(0, room);
    const uint8_t payload[3] = {1, 2, 3};
    handle.setUserData(4, 1, payload, 3);
    std::unique_ptr<UCC::BaseChat> group(handle.getChat(UCC::UserChatID(kRoom, 0, kMe)));
    std::unique_ptr<UCC::BaseChat> peer(handle.getChat(UCC::UserChatID(kMe, kPeer, kMe)));
    if (auto* g = dynamic_cast<UCC::GroupChat*>(group.get())) {
      g->join(3003);
      g->kick(kPeer);
      g->leave();
      g->setSubject("subject");
    }
    if (peer) {
      UCC::ChatMessage message;
      message.text = "hello";
      peer->sendMessage(message);
      UCC::MessageTransaction edit;
      edit.target = 1;
      peer->sendTransaction(edit);
    }
    while (loop.poll(true)) {
    }

    stream->feed(data, size);

    // What the object model reads of the chats afterwards.
    for (const UCC::UserChatID& id : {UCC::UserChatID(kRoom, 0, kMe), UCC::UserChatID(kMe, kPeer, kMe)}) {
      std::unique_ptr<UCC::BaseChat> chat(handle.getChat(id));
      if (!chat) continue;
      (void)chat->impl().members();
      for (const auto& [guestId, guest] : chat->impl().guests()) (void)chat->impl().getGuest(guestId);
      if (auto* g = dynamic_cast<UCC::GroupChatImpl*>(&chat->impl())) (void)g->subject();
    }
    stream->close();
    while (loop.poll(true)) {
    }
  }
  stream.reset();
  while (loop.poll(true)) {
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  Fuzz::createStaticObjects();
  play(data, size);
  return 0;
}

}  // namespace fuzz_chat_replies
