// The protocol listener on the two loops: every callback of the protocol
// client reaches its target (a resolver task, a posted call, or an update
// of the network side) in protocol order, nothing passes the gate once the
// network client is closed, and readers' exceptions leave nothing behind.
// The chat tasks' own rules follow: blocking, invalidation, history
// entries, local time stamps and number changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ChatHarness.h"
#include "libucc/src/ucc/tests/SilentListener.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ConfInvite.h"
#include "ucc/ContactStatus.h"
#include "ucc/Error.h"
#include "ucc/Messages.h"
#include "ucc/ProgressStatus.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/ANetUserInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/UCCListener.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/SessionPackets.h"

namespace listener_test {

using namespace UCC::UI;
using namespace ucc_ui_test;
using UCC::Client;
using UCC::MessageTS;
using UCC::UserChatID;
using UCP::PKT::KVPacket;
using ucc_ui_test::eventually;
using ucc_ui_test::Record;
using ucc_ui_test::TwoLoops;
using Lines = std::vector<std::string>;

UCC::ProgressStatus status(uint32_t state, const UserChatID& chat = {}) {
  UCC::ProgressStatus s;
  s.state = state;
  s.objectId = chat;
  if (state == UCC::ProgressStatus::Failed) {
    s.code = 0x800005;
    s.text = "Not a member";
  }
  return s;
}

// The event's stamp goes into version, and the actor is the own account. A history event changes
// the membership only if it carries a marker, as the tests with member 501 and with member 503
// show.
UCC::RoomEvent roomEvent(const UserChatID& chat, uint64_t member, uint64_t stamp, bool history = false,
                         uint8_t marker = 0) {
  UCC::RoomEvent e;
  e.chat = chat;
  e.member = member;
  e.actor = kMe;
  e.version = stamp;
  e.history = history;
  e.historyMarker = marker;
  return e;
}

// Makes a message from user 501 whose edit stamp equals its own stamp. The returned pointer holds
// the one reference made here.
RefObj::Ptr message(const UserChatID& chat, uint64_t stamp, bool history = false, const std::string& appMeta = {}) {
  auto* m = new UCC::ChatMessage();
  m->chat = chat;
  m->sender = 501;
  m->text = "hello";
  m->stamp = stamp;
  m->edited = stamp;
  m->loaded = history;
  // The app meta travels in this text slot; it stays empty unless a test passes one.
  m->texts[UCC::ChatMessage::Text64] = appMeta;
  return RefObj::Ptr::adopt(m);
}

// The callback takes a plain pointer to a message that may be changed, so the const of as() is
// cast away. The caller's pointer keeps the message alive during the call.
void sendMessage(Client::Listener& l, const RefObj::Ptr& m) {
  auto* raw = const_cast<UCC::ChatMessage*>(m.as<UCC::ChatMessage>());
  l.uccChatMessage(0, raw);
}

// The load flag becomes the history flag, which decides whether the guest is shown at all.
UCC::GuestEvent guest(uint64_t id, bool load) {
  UCC::GuestEvent e;
  e.chat = kRoom;
  e.guest.guestId = id;
  e.guest.firstText = "555";
  e.guest.secondText = "Visitor";
  e.history = load;
  return e;
}

// One callback of the protocol client and what it must bring about: an
// optional setup, the callback (on the worker), an optional probe of what
// it changed, and the lines the fakes and probes record.
struct Row {
  const char* name;
  // Runs after the logs are cleared and before the callback, so lines it causes count towards the
  // row's expected ones.
  std::function<void(Harness&)> setup;
  std::function<void(Client::Listener&, Record&)> act;  // may note results
  // Runs after the callback and before the logs are read. Its notes, and the effects of what it
  // sets off, are compared too.
  std::function<void(Harness&)> probe;
  Lines expected;
};

// Stamps have seconds in the upper 32 bits and a counter in the lower: this one prints as
// 1700000000.1, so kStamp + 3 prints as 1700000000.4.
const uint64_t kStamp = (uint64_t{1700000000} << 32) | 1;

// Notes go to the hook log, so a note "taken" is expected as "hook taken".
void note(Harness& h, const std::string& line) { h.loops.client->hookLog.add(line); }

// Null until the uccUserInfo row has made the user; later rows use the result unchecked and so
// depend on that row. To be called on the worker.
ANetUserInfo* user500(Harness& h) { return static_cast<ANetUserInfo*>(h.r().findUser(500)); }

// Gives the creating reference to hold, so the object goes when the callback's scope ends. A
// listener that needs it longer has to hold a reference of its own.
template <class T>
T* counted(RefObj::Ptr& hold, T* made) {
  hold = RefObj::Ptr::adopt(made);
  return made;
}

// Every callback in the protocol client's slot order, each against the
// state the rows before it left.
std::vector<Row> callbackRows() {
  std::vector<Row> rows;
  // The probe comes before the setup here, unlike in Row, so a row with a setup alone passes
  // nullptr for the probe.
  auto add = [&](const char* name, std::function<void(Client::Listener&, Record&)> act, Lines expected,
                 std::function<void(Harness&)> probe = nullptr, std::function<void(Harness&)> setup = nullptr) {
    rows.push_back({name, std::move(setup), std::move(act), std::move(probe), std::move(expected)});
  };
  // The first open request reports busy and the row after it, closing that request, reports idle.
  // Both are needed: a request left open would swallow the busy edge expected in a later row.
  add("uccRequestStarted", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccRequestStarted(1); }, {"ui io busy"});
  add("uccRequestFinished", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccRequestFinished(1); }, {"ui io idle"});
  add("uccServerTime", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccServerTime(kStamp); }, {"hook server time 1700000000.1"},
      [](Harness& h) {
        h.loops.loop.call([&] { note(h, "server time " + h.loops.client->serverTimeAnchor().text()); });
      });
  add("uccStateChanged", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccStateChanged(2); }, {"ui state 2"});
  add("uccError",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        RefObj::Ptr hold;
        auto* error = counted(hold, new UCC::Error(3));
        error->code = 9;
        error->description = "Link";
        error->message = "lost";
        l.uccError(error);
      },
      {"ui error 9 Link: lost"});
  add("uccStorageInfo",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::StorageInfo info;
        info.url = "http://127.0.0.1:9/storage";
        l.uccStorageInfo(info);
      },
      {"hook http://127.0.0.1:9/storage"},
      [](Harness& h) { h.loops.loop.call([&] { note(h, h.loops.client->serverStorage().url); }); });
  // The same id and version as in the next row under another key. Nothing may happen, and the next
  // row's sync shows that the chat was not marked here.
  add("uccUserData key 2",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        const uint8_t id[16] = {1, 0, 0, 0, 0, 0, 0, 0x10, 0x22, 0, 0, 0, 0, 0, 0, 0};
        l.uccUserData(2, 5, id, 16);
      },
      {});
  add("uccUserData key 1",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        // kRoom's id, high then low, little-endian.
        const uint8_t id[16] = {1, 0, 0, 0, 0, 0, 0, 0x10, 0x22, 0, 0, 0, 0, 0, 0, 0};
        l.uccUserData(1, 5, id, 16);
      },
      {"sync G:1000000000000001:22@77", "hook favourites version 5"},
      [](Harness& h) { note(h, "favourites version " + std::to_string(h.loops.net()->favorites().version())); });
  // An answer about other user data must not be taken for that of a favourites save.
  add("uccUserDataProgress key 3",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::ProgressStatus s = status(3);
        s.value = 3;
        l.uccUserDataProgress(4, s);
      },
      {});
  add("uccOnPersonalInvite",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::PersonalInviteInfo invite;
        invite.inviteText = "join us";
        l.uccOnPersonalInvite(invite);
      },
      {"hook invite join us"});
  add("uccOnSelfInfo", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccOnSelfInfo(12345, true); }, {"hook vip 12345 ott"});
  // The probe reads the flag from the resolver on the worker, as this callback leaves no line of
  // its own.
  add("uccOnSessionReady", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccOnSessionReady(0, kMe); }, {"hook session ready"},
      [](Harness& h) {
        h.loops.onWorker([&] { note(h, (h.r().flags() & Resolver::kSessionReady) ? "session ready" : "no"); });
      });
  add("uccOnCloseChat", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccOnCloseChat(0, kMe, kRoom.high, kRoom.low); },
      {"closed G:1000000000000001:22@77"});
  // A close for a chat that is not loaded must neither leave a line nor fetch the chat.
  add("uccOnCloseChat of an unknown chat", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccOnCloseChat(0, kMe, kOther.high, kOther.low); },
      {});
  // Creates user 500, whom the rows up to the one of a known user go on to change.
  add("uccUserInfo",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        RefObj::Ptr hold;
        auto* contact = counted(hold, new UCC::RosterContactInfo());
        contact->uid = 500;
        contact->groupId = 9;
        contact->firstName = "Bea";
        l.uccUserInfo(0, contact, 0);
      },
      {"hook user Bea in group 9"},
      [](Harness& h) {
        h.loops.onWorker([&] {
          ANetUserInfo* u = user500(h);
          note(h, u ? "user " + u->firstName + (u->isInGroup(9) ? " in group 9" : "") : "no user");
        });
      });
  add("uccRosterGroupDrop",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        RefObj::Ptr hold;
        auto* contact = counted(hold, new UCC::RosterContactInfo());
        contact->uid = 500;
        contact->groupId = 9;
        l.uccRosterGroupDrop(0, contact);
      },
      {"hook out of group 9"},
      [](Harness& h) { h.loops.onWorker([&] { note(h, user500(h)->isInGroup(9) ? "in group 9" : "out of group 9"); }); });
  add("uccRosterGroupDrop of a whole group",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        RefObj::Ptr hold;
        auto* contact = counted(hold, new UCC::RosterContactInfo());
        contact->uid = 500;
        contact->groupId = 11;
        contact->firstName = "Bea";
        l.uccUserInfo(0, contact, 0);
        RefObj::Ptr dropHold;
        auto* drop = counted(dropHold, new UCC::RosterContactInfo());
        // All bits set stands for the whole group: user 500 is not named, but has to leave group
        // 11, which he was put in just above. Group 9 would not do, as the row before has taken
        // him out of it.
        drop->uid = ~uint64_t{0};
        drop->groupId = 11;
        l.uccRosterGroupDrop(0, drop);
      },
      {"hook out of group 11"},
      [](Harness& h) {
        h.loops.onWorker([&] { note(h, user500(h)->isInGroup(11) ? "in group 11" : "out of group 11"); });
      });
  add("uccContactStatus",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        RefObj::Ptr hold;
        // The name expected afterwards is "chat", so the text "busy" given here is not what ends
        // up as the status name.
        auto* st = counted(hold, new UCC::ContactStatus(2, "busy"));
        l.uccContactStatus(0, 500, 1, st);
      },
      {"hook status chat"},
      [](Harness& h) { h.loops.onWorker([&] { note(h, "status " + user500(h)->status().name); }); });
  // Going offline leaves an empty status name, hence the expected line that ends in a blank.
  add("uccContactOffline", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccContactOffline(0, 500, 1); }, {"hook status "},
      [](Harness& h) { h.loops.onWorker([&] { note(h, "status " + user500(h)->status().name); }); });
  add("uccRosterGroupInfo with owner",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        Entries e;
        // Key 83 is the 0x53 that carries the owner in a group information answer; key 8 holds the
        // card's name.
        e.putU64(83, 600);
        e.putString(8, "Team");
        e.putGroupEnd();
        KVPacket::Cursor c = e.cursor();
        // The result is noted while the callback runs, but the group reaches the persona in a
        // posted step, so "taken" comes before the group line.
        out.add(l.uccRosterGroupInfo(0, 9, c) ? "taken" : "refused");
        // The protocol client steps over the end marker itself.
        out.add(c.isMarker() ? "at the end marker" : "elsewhere");
      },
      {"hook taken", "hook at the end marker", "hook group 77 9 owner 600 [Team]"});
  add("uccRosterGroupInfo without owner, and group 0",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        Entries e;
        e.putString(8, "Crew");
        e.putGroupEnd();
        KVPacket::Cursor c = e.cursor();
        out.add(l.uccRosterGroupInfo(0, 10, c) ? "taken" : "refused");
        // A fresh cursor, as the first one has been read to the end marker. Group 0 is refused and
        // must leave no group line.
        KVPacket::Cursor zero = e.cursor();
        out.add(l.uccRosterGroupInfo(0, 0, zero) ? "taken" : "refused");
      },
      {"hook taken", "hook refused", "hook group 77 10 owner 0 [Crew]"});
  // A card for a user the resolver does not know goes to the persona's watched users; the next row
  // shows that a known user is renamed instead.
  add("uccRosterUserInfo of an unknown user",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        Entries e;
        e.putString(8, "Ann");
        e.putGroupEnd();
        KVPacket::Cursor c = e.cursor();
        l.uccRosterUserInfo(0, 501, c);
      },
      {"hook watched 77 501 [Ann]"});
  add("uccRosterUserInfo of a known user",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        Entries e;
        e.putString(8, "Beatrix");
        e.putGroupEnd();
        KVPacket::Cursor c = e.cursor();
        l.uccRosterUserInfo(0, 500, c);
      },
      {"hook user Beatrix"},
      [](Harness& h) { h.loops.onWorker([&] { note(h, "user " + user500(h)->firstName); }); });
  add("uccContactInfo",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCP::PKT::ContactCmd cmd(4, 0, 0, 64);
        cmd.putU64(0x68, 33);
        cmd.putU64(0x0D, 7);
        l.uccContactInfo(0, cmd);
      },
      {"hook nothing waits"},
      [](Harness& h) { h.loops.onWorker([&] { note(h, h.r().activeTaskCount() ? "waiting" : "nothing waits"); }); });
  add("uccSubscriptionUpdate", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccSubscriptionUpdate(3, 4); }, {"hook subscription 3 4"});
  // The tracker is registered in the setup under the callback's cookie. The failure's text reaches
  // it, and no sync is expected for the chat.
  add("loadChatProgress failed", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.loadChatProgress(0, 11, status(4, kRoom)); },
      {"hook tracker 11 state 4 [Not a member]"}, nullptr, [](Harness& h) { h.track(11); });
  using Progress = void (Client::Listener::*)(uint32_t, uint32_t, const UCC::ProgressStatus&);
  // These callbacks have one signature and one outcome, so a pointer to the member function is all
  // that differs between their rows.
  const std::pair<const char*, Progress> progress[] = {
      {"uccStartRoomProgress", &Client::Listener::uccStartRoomProgress},
      {"uccRoomJoinProgress", &Client::Listener::uccRoomJoinProgress},
      {"uccRoomKickProgress", &Client::Listener::uccRoomKickProgress},
      {"uccRoomLeaveProgress", &Client::Listener::uccRoomLeaveProgress},
      {"uccRoomSubjectProgress", &Client::Listener::uccRoomSubjectProgress},
  };
  // Each generated row takes a cookie of its own, 20 to 24 here and 25 to 27 further down. They
  // stay clear of the 11 and the 40 to 42 written out in other rows, so no tracker can answer for
  // another row.
  uint32_t cookie = 20;
  for (const auto& [name, fn] : progress) {
    const uint32_t c = cookie++;
    // The function is captured by value through an initialiser: the row runs after this loop has
    // ended, and a structured binding cannot be captured directly before C++20.
    add(name, [c, fn = fn](Client::Listener& l, [[maybe_unused]] Record& out) { (l.*fn)(0, c, status(3)); },
        {"hook tracker " + std::to_string(c) + " state 3 []"}, nullptr, [c](Harness& h) { h.track(c); });
  }
  add("uccRoomUpdated",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::RoomInfo info;
        info.chat = kRoom;
        info.subject = "Planning";
        info.version = kStamp;
        l.uccRoomUpdated(0, info);
      },
      {"sync G:1000000000000001:22@77"});
  // A live join does three things in order: the changed membership is synced, the chat's activity
  // moves to the stamp, and the entry is added. kStamp + 1 is the entry's 1700000000.2.
  add("uccRoomJoined live", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccRoomJoined(0, roomEvent(kRoom, 501, kStamp + 1)); },
      {"sync G:1000000000000001:22@77", "touch G:1000000000000001:22@77 " + std::to_string(kStamp + 1),
       "addMessage G:1000000000000001:22@77 kind 1 flags 0 ts 1700000000.2 user 501"});
  // Removes the member the row before has added, so the membership changes again and a sync is
  // due.
  add("uccRoomKick live", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccRoomKick(0, roomEvent(kRoom, 501, kStamp + 2)); },
      {"sync G:1000000000000001:22@77", "touch G:1000000000000001:22@77 " + std::to_string(kStamp + 2),
       "addMessage G:1000000000000001:22@77 kind 2 flags 0 ts 1700000000.3 user 501"});
  // A guest reported while loading leaves no line; the same guest reported live in the next row
  // does.
  add("uccChatGuestJoined with the load flag", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccChatGuestJoined(0, guest(42, true)); },
      {});
  add("uccChatGuestJoined live", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccChatGuestJoined(0, guest(42, false)); },
      {"guest 42 Visitor"});
  add("uccChatGuestLeave live", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccChatGuestLeave(0, guest(42, false)); },
      {"removeGuest 42 G:1000000000000001:22@77"});
  const std::pair<const char*, Progress> later[] = {
      {"uccChatMessageProgress", &Client::Listener::uccChatMessageProgress},
      {"uccConfInvProgress", &Client::Listener::uccConfInvProgress},
      {"uccMessageUserDataProgress", &Client::Listener::uccMessageUserDataProgress},
  };
  for (const auto& [name, fn] : later) {
    const uint32_t c = cookie++;
    add(name, [c, fn = fn](Client::Listener& l, [[maybe_unused]] Record& out) { (l.*fn)(0, c, status(4)); },
        {"hook tracker " + std::to_string(c) + " state 4 [Not a member]"}, nullptr, [c](Harness& h) { h.track(c); });
  }
  // The text must arrive as it came, down to the blank after the comma: it is passed on and not
  // written anew.
  add("uccNotification",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        RefObj::Ptr hold;
        auto* n = counted(hold, new UCC::ChatNotification());
        n->chat = kRoom;
        n->text = "{\"type\":\"typing\", \"timeout\":5}";
        l.uccNotification(0, n);
      },
      {"notification {\"type\":\"typing\", \"timeout\":5} G:1000000000000001:22@77"});
  // A message changes no information of the chat, so there is a touch and an entry but no sync.
  add("uccChatMessage live", [](Client::Listener& l, [[maybe_unused]] Record& out) { sendMessage(l, message(kRoom, kStamp + 3)); },
      {"touch G:1000000000000001:22@77 " + std::to_string(kStamp + 3),
       "addMessage G:1000000000000001:22@77 kind 3 flags 0 ts 1700000000.4"});
  // The server's copy of a message never edited carries no edit stamp: the
  // chat's activity moves to the message's own stamp; a later edit moves it
  // to the edit's stamp.
  struct Stamps {
    const char* name;
    uint64_t stamp, edited, activity;
  };
  // In the second case the entry keeps its own stamp, kStamp + 21 or 1700000000.22, while the
  // touch and the chat's activity take the edit's kStamp + 24.
  for (const Stamps& c : {Stamps{"uccChatMessage live never edited", kStamp + 20, 0, kStamp + 20},
                          Stamps{"uccChatMessage live edited later", kStamp + 21, kStamp + 24, kStamp + 24}}) {
    add(c.name,
        [c](Client::Listener& l, [[maybe_unused]] Record& out) {
          RefObj::Ptr m = message(kRoom, c.stamp);
          // message() sets the edit stamp to the message's own, so the never edited case has to
          // put it back to 0.
          const_cast<UCC::ChatMessage*>(m.as<UCC::ChatMessage>())->edited = c.edited;
          sendMessage(l, m);
        },
        {"touch G:1000000000000001:22@77 " + std::to_string(c.activity),
         "addMessage G:1000000000000001:22@77 kind 3 flags 0 ts " + UCC::MessageTS(c.stamp).text(),
         "hook activity " + std::to_string(c.activity)},
        [](Harness& h) { h.loops.onWorker([&] { note(h, "activity " + std::to_string(h.r().findChat(kRoom)->la)); }); });
  }
  add("uccMessageUserData",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        RefObj::Ptr hold;
        auto* data = counted(hold, new UCC::MessageUserData());
        data->chat = kRoom;
        // The stamp picks out the message and the call that the setup stores under kStamp + 3.
        // Both must react: the message is reported changed and the call gets the data.
        data->stamp = kStamp + 3;
        data->data = "{\"state\":\"JOINED\"}";
        l.uccMessageUserData(0, data);
      },
      {"messageChanged 1700000000.4 G:1000000000000001:22@77",
       "call setMUD G:1000000000000001:22@77 {\"state\":\"JOINED\"}"},
      nullptr,
      [](Harness& h) {
        auto* chat = static_cast<ucc_ui_test::RecordingChat*>(h.loops.client->findChat(kRoom));
        // The chat's history and call belong to the chat loop, so they are filled in there and not
        // on the worker.
        h.loops.loop.call([&] {
          auto* m = new AMessage();
          m->ts = kStamp + 3;
          chat->history.stored.push_back(RefObj::Ptr::adopt(m));
          auto* call = new ucc_ui_test::RecordingCall(h.loops.client->chatLog);
          call->messageTs = kStamp + 3;
          chat->call = RefObj::Ptr::adopt(call);
        });
      });
  add("uccMRS",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::MRSRecord record;
        record.chat = kRoom;
        record.member = kMe;
        record.info.first = kStamp + 3;
        record.info.second = kStamp + 4;
        l.uccMRS(0, record);
      },
      {"mrs G:1000000000000001:22@77 77 1700000000.4/1700000000.5"});
  // Unlike a message, a read state for an unknown chat is dropped: no line is left and no resolve
  // request goes out.
  add("uccMRS of a chat not loaded",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::MRSRecord record;
        record.chat = kOther;
        record.member = kMe;
        record.info.first = kStamp;
        l.uccMRS(0, record);
      },
      {});
  add("uccMDS",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::MDSInfo info;
        info.chat = kRoom;
        info.first = kStamp + 3;
        info.second = kStamp + 5;
        l.uccMDS(0, info);
      },
      {"mds 1700000000.4 1700000000.6 G:1000000000000001:22@77"});
  // As with uccMRS, nothing is fetched for a chat that is not loaded.
  add("uccMDS of a chat not loaded",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::MDSInfo info;
        info.chat = kOther;
        l.uccMDS(0, info);
      },
      {});
  add("uccChatConfig", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccChatConfig(0, kRoom, 0x10); }, {"sync G:1000000000000001:22@77"});
  add("uccChatConfig of a chat not loaded", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccChatConfig(0, kOther, 0x10); }, {});
  // Value 1 activates the chat and 2 deactivates it. The row with 7 stands for a value that has no
  // effect.
  add("uccChatInfo 1", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccChatInfo(0, kRoom, 1); }, {"setActive 1 G:1000000000000001:22@77"});
  add("uccChatInfo 2", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccChatInfo(0, kRoom, 2); }, {"setActive 0 G:1000000000000001:22@77"});
  // The flag is set on the worker first, so that this value meets an on-demand chat; what follows
  // is a sync and no setActive.
  add("uccChatInfo 3 of an on-demand chat", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccChatInfo(0, kRoom, 3); },
      {"sync G:1000000000000001:22@77"}, nullptr,
      [](Harness& h) { h.loops.onWorker([&] { h.r().findChat(kRoom)->globalFlags |= AChatInfo::kOnDemand; }); });
  add("uccChatInfo 7", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccChatInfo(0, kRoom, 7); }, {});
  add("uccConfInvite",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        RefObj::Ptr hold;
        auto* invite = counted(hold, new UCC::ConfInvite());
        invite->chat = kRoom;
        invite->callId = 8;
        l.uccConfInvite(0, invite);
      },
      {"confInvite G:1000000000000001:22@77"});
  // The number is put among the pending ones first, so the response answers a lookup that is under
  // way.
  add("uccOnPhoneNumberLookupResponse",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::PhoneNumberLookupResponse r;
        r.number = "+15550100";
        r.uid = 9;
        l.uccOnPhoneNumberLookupResponse(r);
      },
      {"hook number +15550100 9"}, nullptr,
      [](Harness& h) { h.loops.loop.call([&] { h.loops.client->pendingPhoneNumbers().insert("+15550100"); }); });
  add("uccHistoryProgress kind 1", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccHistoryProgress(0, 40, 1, status(3, kRoom)); },
      {"hook tracker 40 state 3 []"}, nullptr, [](Harness& h) { h.track(40); });
  // The load ended for a chat nobody has, so the chat is dropped. Tracker 41 is registered but no
  // line of it is expected.
  add("uccHistoryProgress kind 5 of an unknown chat",
      [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccHistoryProgress(0, 41, 5, status(3, kOther)); }, {"drop G:1000000000000001:23@77"},
      nullptr, [](Harness& h) { h.track(41); });
  // The item names a chat not yet known, so a resolve request goes out and the client turns busy.
  // It is left unanswered on purpose: the next row needs the chat still missing.
  add("uccRecentChatsProgress item",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCC::ProgressStatus item = status(2, kOther);
        item.version = kStamp + 9;
        l.uccRecentChatsProgress(0, 42, item, 0);
      },
      {"ui io busy", "hook resolve chat G:1000000000000001:23@77"},
      [](Harness& h) { note(h, h.sent.lines().empty() ? "no resolve" : h.sent.lines().back()); });
  // Has to follow the item's row. The list is done, but its tracker must not report before the
  // chat of that row has been resolved and synced, which the probe's resolveAll() brings about.
  add("uccRecentChatsProgress done", [](Client::Listener& l, [[maybe_unused]] Record& out) { l.uccRecentChatsProgress(0, 42, status(3), 0); },
      {"ui io idle", "sync G:1000000000000001:23@77", "hook tracker 42 state 3 []"}, [](Harness& h) { h.resolveAll(); },
      [](Harness& h) { h.track(42); });
  // This row and the next play calls that must pass without a trace in the logs.
  add("uccRecentCalls",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCP::PKT::CallMessage call(5, 0);
        l.uccRecentCalls(0, call);
      },
      {});
  add("uccPhoneCall",
      [](Client::Listener& l, [[maybe_unused]] Record& out) {
        UCP::PKT::PhoneCall call(1, 3, 0);
        l.uccPhoneCall(0, call);
      },
      {});
  return rows;
}

TEST(Listener, EveryCallbackReachesItsTargetInProtocolOrder) {
  // One harness serves the whole table, because rows rely on users, chats and open tasks left by
  // earlier ones.
  Harness h;
  for (const Row& row : callbackRows()) {
    SCOPED_TRACE(row.name);
    h.clear();
    if (row.setup)
      row.setup(h);
    h.call([&](Client::Listener& l) { row.act(l, h.loops.client->hookLog); });
    if (row.probe)
      row.probe(h);
    // With true the ui lines, such as busy and idle, are included; the plain seen() of later tests
    // leaves them out.
    EXPECT_EQ(h.seen(true), row.expected);
  }
}

TEST(Listener, NothingPassesTheGateAfterTheClose) {
  Harness h;
  // A listener of our own: the protocol client's goes with the close.
  auto* own = new UCCListener(h.loops.net());
  h.loops.loop.call([&] { h.loops.net()->uiClose(); });
  h.clear();
  // A record of its own, apart from the harness's logs, so that the notes of the callbacks do not
  // count as something that passed the gate.
  Record refused;
  for (const Row& row : callbackRows()) {
    SCOPED_TRACE(row.name);
    // Setups and probes are left out: they would act on the client themselves and record lines of
    // their own.
    h.loops.onWorker([&] { row.act(*own, refused); });
    h.loops.settle();
    // A step on one loop may post to the other, so a second round is given before the logs have to
    // be empty.
    h.loops.settle();
    EXPECT_EQ(h.seen(true), Lines{});
  }
  // The calls that return a result must refuse as well; a "taken" would tell the protocol client
  // that the entries had been read.
  EXPECT_EQ(refused.count("taken"), 0u);
  own->release();
}

TEST(Listener, HistoryRecordsReachALockedQueueAtOnceLiveOnesAtUnlock) {
  // With false the persona stays locked, so live events have to queue until unlock().
  Harness h(false);
  h.call([](Client::Listener& l) {
    l.uccRoomJoined(0, roomEvent(kRoom, 501, kStamp + 1, true));
    sendMessage(l, message(kRoom, kStamp + 2, true));
    l.uccRoomJoined(0, roomEvent(kRoom, 502, kStamp + 3));
    sendMessage(l, message(kRoom, kStamp + 4));
  });
  // The history join leaves no sync, just the touch and the entry, as it does not change the
  // membership.
  EXPECT_EQ(h.seen(), (Lines{"touch G:1000000000000001:22@77 " + std::to_string(kStamp + 1),
                             "addMessage G:1000000000000001:22@77 kind 1 flags 0 ts 1700000000.2 history user 501",
                             "touch G:1000000000000001:22@77 " + std::to_string(kStamp + 2),
                             "addMessage G:1000000000000001:22@77 kind 3 flags 0 ts 1700000000.3 history"}))
      << "the history records ran although the persona is locked";
  h.clear();
  // Unlocking is a worker step; the two live records then run in the order they came, the join
  // with its sync first.
  h.net([&] { h.r().unlock(); });
  EXPECT_EQ(h.seen(), (Lines{"sync G:1000000000000001:22@77",
                             "touch G:1000000000000001:22@77 " + std::to_string(kStamp + 3),
                             "addMessage G:1000000000000001:22@77 kind 1 flags 0 ts 1700000000.4 user 502",
                             "touch G:1000000000000001:22@77 " + std::to_string(kStamp + 4),
                             "addMessage G:1000000000000001:22@77 kind 3 flags 0 ts 1700000000.5"}));
  h.loops.onWorker([&] {
    EXPECT_EQ(h.r().findChat(kRoom)->members.count(501), 0u) << "a history join that is not live adds nobody";
    EXPECT_EQ(h.r().findChat(kRoom)->members.count(502), 1u);
  });
}

TEST(Listener, ASyncJoinFromHistoryChangesTheMembership) {
  Harness h;
  // The same history join as for 501 above but with marker 1: now there is a sync, and the entry
  // reads "history live".
  h.call([](Client::Listener& l) { l.uccRoomJoined(0, roomEvent(kRoom, 503, kStamp + 1, true, 1)); });
  EXPECT_EQ(h.seen(), (Lines{"sync G:1000000000000001:22@77",
                             "touch G:1000000000000001:22@77 " + std::to_string(kStamp + 1),
                             "addMessage G:1000000000000001:22@77 kind 1 flags 0 ts 1700000000.2 history live user 503"}));
}

TEST(Listener, ALoadedChatSyncsItsInformationBeforeItsTracker) {
  Harness h;
  // The protocol client holds kRoom with a member the information lacks.
  RefObj::Ptr impl;
  RefObj::Ptr room;
  h.loops.onWorker([&] {
    impl = RefObj::Ptr::adopt(new UCC::ClientImpl(h.loops.worker, new qrv_test::SilentListener(), "TEST"));
    room = RefObj::Ptr::adopt(
        new UCC::GroupChatImpl(kRoom, 0, 1, *const_cast<UCC::ClientImpl*>(impl.as<UCC::ClientImpl>())));
    // Member 600 is put into the protocol client's chat alone. The resolver can learn of it only
    // by the sync after the load.
    const_cast<UCC::GroupChatImpl*>(room.as<UCC::GroupChatImpl>())->onRoomJoin(roomEvent(kRoom, 600, kStamp));
  });
  h.loops.client->protocol->holdChat(kRoom, room);
  // The failure comes first, while member 600 is still missing from the information. After a
  // success there would be nothing left to sync, and the failed case would prove nothing.
  for (const uint32_t state : {4u, 3u}) {
    SCOPED_TRACE(state);
    h.clear();
    h.track(12);
    h.call([&](Client::Listener& l) { l.loadChatProgress(0, 12, status(state, kRoom)); });
    if (state == 3)
      EXPECT_EQ(h.seen(), (Lines{"sync G:1000000000000001:22@77", "hook tracker 12 state 3 []"}));
    else
      EXPECT_EQ(h.seen(), (Lines{"hook tracker 12 state 4 [Not a member]"})) << "a failed load syncs nothing";
  }
  h.loops.onWorker([&] {
    EXPECT_EQ(h.r().findChat(kRoom)->members.count(600), 1u);
    // The room was made with a reference to the client implementation, so it is let go first, and
    // both on the worker.
    room.reset();
    impl.reset();
  });
}

TEST(Listener, ChatInfoActivationOnAnAnonymousConnectionInvalidatesFirst) {
  for (const bool anonymous : {false, true}) {
    SCOPED_TRACE(anonymous ? "anonymous" : "account");
    Harness h(true, 0, anonymous);
    h.call([](Client::Listener& l) { l.uccChatInfo(0, kRoom, 1); });
    if (!anonymous) {
      EXPECT_EQ(h.seen(), (Lines{"setActive 1 G:1000000000000001:22@77"}));
      EXPECT_EQ(h.sent.lines(), Lines{});
      continue;
    }
    // On an anonymous connection the activation makes the known chat invalid, so its task has to
    // wait for the resolve request sent here.
    EXPECT_EQ(h.seen(), Lines{}) << "the activation waits for the chat resolved again";
    EXPECT_EQ(h.sent.lines(), (Lines{"resolve chat G:1000000000000001:22@77"}));
    h.resolveAll();
    EXPECT_EQ(h.seen(), (Lines{"setActive 1 G:1000000000000001:22@77"}))
        << "the chat was in the UI already: nothing changed to sync";
  }
}

TEST(Listener, ReadersThatThrowLeaveNothingQueuedOrPosted) {
  Harness h;
  struct Hostile {
    const char* name;
    std::function<void(Entries&)> write;
    bool groupInfo;  // else user info
  };
  // Each value has a type other than the one the reader wants for its key: a string as owner, a
  // number as card.
  const Hostile cases[] = {
      {"owner entry of the wrong type", [](Entries& e) { e.putString(83, "600"); }, true},
      {"card entry of the wrong type", [](Entries& e) { e.putU32(8, 1); }, true},
      {"user entry of the wrong type", [](Entries& e) { e.putU32(8, 1); }, false},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    h.clear();
    Entries e;
    c.write(e);
    e.putGroupEnd();
    // The exception has to come out of the callback to its caller, on the worker, so it is
    // expected inside the call.
    h.call([&](Client::Listener& l) {
      KVPacket::Cursor at = e.cursor();
      if (c.groupInfo)
        EXPECT_ANY_THROW(l.uccRosterGroupInfo(0, 9, at));
      else
        EXPECT_ANY_THROW(l.uccRosterUserInfo(0, 501, at));
    });
    EXPECT_EQ(h.seen(), Lines{});
  }
  // Cut short: an entry's header says more bytes than remain.
  const uint8_t cut[] = {0x53, 0, 0, 5, 1, 2, 3};
  for (const bool groupInfo : {true, false}) {
    SCOPED_TRACE(groupInfo ? "cut-short group" : "cut-short user");
    h.clear();
    h.call([&](Client::Listener& l) {
      KVPacket::Cursor at{cut, sizeof cut};
      if (groupInfo)
        EXPECT_ANY_THROW(l.uccRosterGroupInfo(0, 9, at));
      else
        EXPECT_ANY_THROW(l.uccRosterUserInfo(0, 501, at));
    });
    EXPECT_EQ(h.seen(), Lines{});
  }
  // An exception must not leave a half-made task behind either, as it would block the tasks queued
  // after it.
  h.loops.onWorker([&] { EXPECT_EQ(h.r().activeTaskCount(), 0u); });
}

TEST(Listener, IdleIsReportedOnceAfterTheUIStepsOfTheLastAnswer) {
  Harness h;
  // The chat's events and the activity edges in one record.
  h.loops.client->addChat(kRoom, &h.loops.client->uiLog);
  // Two requests start and one ends, so one is still open: busy is reported once and idle not yet.
  h.call([](Client::Listener& l) {
    l.uccRequestStarted(1);
    l.uccRequestStarted(2);
    l.uccRequestFinished(1);
  });
  // The last request ends in the same worker step as the message and the chat information. Idle
  // has to wait for the steps those two post to the loop, or the UI would look finished too early.
  h.call([](Client::Listener& l) {
    sendMessage(l, message(kRoom, kStamp + 1));
    l.uccChatInfo(0, kRoom, 2);
    l.uccRequestFinished(2);
  });
  EXPECT_EQ(h.loops.client->uiLog.lines(),
            (Lines{"io busy", "addMessage G:1000000000000001:22@77 kind 3 flags 0 ts 1700000000.2",
                   "setActive 0 G:1000000000000001:22@77", "io idle"}));
}

// --- Chat tasks -------------------------------------------------------------------

TEST(ChatTasks, AChatNeverResolvedBlocksEveryLaterTask) {
  Harness h;
  h.call([](Client::Listener& l) {
    sendMessage(l, message(kOther, kStamp + 1));
    sendMessage(l, message(kRoom, kStamp + 2));
  });
  // One request for the unknown chat; kRoom is known and needs none, and yet its message must wait
  // its turn.
  EXPECT_EQ(h.sent.lines(), (Lines{"resolve chat G:1000000000000001:23@77"}));
  h.net([&] { h.r().onResolveCompleted(); });  // a reply without the chat
  EXPECT_EQ(h.seen(), Lines{}) << "the message of the known chat waits behind the unknown one";
  h.loops.onWorker([&] { EXPECT_EQ(h.r().activeTaskCount(), 3u); });
}

TEST(ChatTasks, AJoinOfTheOwnUserInvalidatesTheChat) {
  Harness h;
  // kMe is the account itself, so what is known of the chat may be out of date: it is fetched
  // again although it is loaded. A join of another user needs no such request.
  h.call([](Client::Listener& l) { l.uccRoomJoined(0, roomEvent(kRoom, kMe, kStamp + 1)); });
  EXPECT_EQ(h.sent.lines(), (Lines{"resolve chat G:1000000000000001:22@77"}));
  EXPECT_EQ(h.seen(), Lines{}) << "the entry waits for the chat resolved again";
  h.resolveAll();
  EXPECT_EQ(h.seen(), (Lines{"sync G:1000000000000001:22@77",
                             "touch G:1000000000000001:22@77 " + std::to_string(kStamp + 1),
                             "addMessage G:1000000000000001:22@77 kind 1 flags 0 ts 1700000000.2 user 77"}));
}

TEST(ChatTasks, AChatInSyncSinceADisconnectIsFetchedAgainOnce) {
  Harness h;
  // Sets by hand the state a chat has after a disconnect, so that the next task for it has to
  // fetch it again.
  h.net([&] { h.r().findChat(kRoom)->flags |= AObjectInfo::kInSync; });
  h.call([](Client::Listener& l) { sendMessage(l, message(kRoom, kStamp + 1, true)); });
  EXPECT_EQ(h.sent.lines(), (Lines{"resolve chat G:1000000000000001:22@77"}));
  EXPECT_EQ(h.seen(), Lines{});
  h.resolveAll();
  // Resolving must clear that state before the waiting message runs; otherwise the message would
  // ask for the chat over and over.
  EXPECT_EQ(h.sent.lines().size(), 1u) << "the chat fetched again is in sync: no second fetch";
  EXPECT_EQ(h.seen(), (Lines{"touch G:1000000000000001:22@77 " + std::to_string(kStamp + 1),
                             "addMessage G:1000000000000001:22@77 kind 3 flags 0 ts 1700000000.2 history"}));
}

TEST(ChatTasks, OnDemandChatsGetNoJoinOrLeaveEntries) {
  Harness h;
  // Set in the information of the client's chat, on the loop. The touches are expected to be
  // missing along with the entries.
  h.loops.loop.call([&] { h.loops.client->findChat(kRoom)->info().globalFlags |= AChatInfo::kOnDemand; });
  h.call([](Client::Listener& l) {
    l.uccRoomJoined(0, roomEvent(kRoom, 501, kStamp + 1, true));
    l.uccRoomKick(0, roomEvent(kRoom, 501, kStamp + 2, true));
  });
  EXPECT_EQ(h.seen(), Lines{});
}

TEST(ChatTasks, MessagesWithoutASentTimeTakeLocalIndexesAcrossChats) {
  Harness h;
  h.loops.client->addChat(kOther);
  // The second chat is made known and resolved beforehand, so that its message does not wait and
  // hold up the third one.
  h.net([&] { h.r().getChat(kOther, 0, false); });
  h.resolveAll();
  h.clear();
  h.call([](Client::Listener& l) {
    // Stamp 0 stands for a message without a sent time, which gets seconds 0 and a running index.
    sendMessage(l, message(kRoom, 0));
    sendMessage(l, message(kOther, 0));
    sendMessage(l, message(kRoom, 0));
  });
  const Lines lines = h.seen();
  ASSERT_EQ(lines.size(), 3u) << "no list is touched for them";
  uint32_t first = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t at = lines[i].find(" ts 0.");
    ASSERT_NE(at, std::string::npos) << lines[i];
    // The index follows the six characters of " ts 0.". What it starts at does not matter; the
    // three have to be consecutive across both chats: first, first + 1, first + 2.
    const uint32_t index = static_cast<uint32_t>(std::stoul(lines[i].substr(at + 6)));
    if (i == 0)
      first = index;
    EXPECT_EQ(index, first + i);
  }
  EXPECT_NE(lines[1].find(kOther.logText()), std::string::npos);
}

TEST(ChatTasks, ANumberChangeIsASystemEntryAndOnlyALiveOneMovesTheNumber) {
  Harness h;
  h.loops.client->addChat(kPhoneChat);
  h.net([&] { h.r().getChat(kPhoneChat, 0, false); });
  h.resolveAll();
  // The new number is a string here and is expected as the integer 15550100; the type "ott" has to
  // set the flag beside it.
  const std::string meta = R"({"type":"user-number-changed","new":{"number":"15550100","type":"ott"}})";
  struct Case {
    const char* name;
    bool history;
    uint64_t number;
  };
  // The history case runs first, while the number is still 0. After the live case an unchanged
  // number would no longer be 0.
  for (const Case& c : {Case{"from history", true, 0}, Case{"live", false, 15550100}}) {
    SCOPED_TRACE(c.name);
    h.clear();
    // The bool adds one to the stamp for history, giving kStamp + 2 and kStamp + 1, so the two
    // messages differ in stamp.
    h.call([&](Client::Listener& l) { sendMessage(l, message(kPhoneChat, kStamp + 1 + c.history, c.history, meta)); });
    const Lines lines = h.seen();
    ASSERT_FALSE(lines.empty());
    // Flag value 16 marks the system entry in both cases; an ordinary message has 0, as the meta
    // that cannot be read shows below.
    EXPECT_NE(lines.back().find("kind 3 flags 16"), std::string::npos) << lines.back();
    h.loops.onWorker([&] {
      EXPECT_EQ(h.r().findChat(kPhoneChat)->lastUsedNumber, c.number);
      EXPECT_EQ(h.r().findChat(kPhoneChat)->lastUsedNumberOtt, c.number != 0);
    });
  }
  // A meta that is not JSON is logged; the message still arrives.
  h.clear();
  h.call([&](Client::Listener& l) { sendMessage(l, message(kPhoneChat, kStamp + 5, false, "{not json")); });
  ASSERT_FALSE(h.seen().empty());
  EXPECT_NE(h.seen().back().find("kind 3 flags 0"), std::string::npos);
}

TEST(ChatTasks, AUIStepForAChatTheClientDoesNotHaveIsLogged) {
  Harness h;
  qrv_test::ScopedCapture log;
  // The client's chats go while the resolver still knows kRoom. The task therefore reaches its
  // step on the loop and finds no chat there.
  h.loops.client->clearChats();
  h.call([](Client::Listener& l) { l.uccChatInfo(0, kRoom, 1); });
  bool found = false;
  for (const std::string& m : log->messages())
    found |= m.find("UCC::UI::AChatTask chat G:1000000000000001:22@77 not found") != std::string::npos;
  EXPECT_TRUE(found);
}

}  // namespace listener_test
