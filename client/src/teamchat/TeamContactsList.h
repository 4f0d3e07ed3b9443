// The main persona's address book: the chat model's contacts list with the
// default cards, synchronised with the chat server whenever the persona
// becomes ready. A change of a card that has a user is passed on as that
// user's change, so that the screens read the user again.
//
// Thread: the chat client's loop (the UI thread); the base's resync timer
// keeps its clock on the network worker.
#pragma once

#include "ucc/ui/AContactsList.h"

namespace Team {

class TeamClientListener;

class TeamContactsList : public UCC::UI::AContactsList {
 public:
  // listener must outlive the list (it is the client root's own part).
  TeamContactsList(UCC::UI::NetClient* client, TeamClientListener* listener);

 protected:
  ~TeamContactsList() override = default;
  void onContactAdded(UCC::UI::AContact* contact) override;
  void onContactUpdated(UCC::UI::AContact* contact) override;
  void onContactRemoved(UCC::UI::AContact* contact) override;
  void onSynced() override;

 private:
  void userChanged(UCC::UI::AContact* contact);

  TeamClientListener* listener_;
};

}  // namespace Team
