// The main persona's address book: the chat model's contacts list with the
// default cards, synchronised with the chat server whenever the persona
// becomes ready (and again 30 s after a failed synchronisation). Its cards
// join the roster's users, whose changes the users list reports itself; the
// screens read the users, so a card's change is told to no one but the log.
//
// Thread: the chat client's loop (the UI thread); the base's resync timer
// keeps its clock on the network worker.
#pragma once

#include "ucc/ui/AContactsList.h"

namespace Team {

class TeamContactsList : public UCC::UI::AContactsList {
 public:
  // Token 0: the client root's own list, which the root's option word
  // (NetClient::kContacts) allows.
  explicit TeamContactsList(UCC::UI::NetClient* client) : UCC::UI::AContactsList(client, 0) {}

 protected:
  ~TeamContactsList() override = default;
  void onSynced() override;
};

}  // namespace Team
