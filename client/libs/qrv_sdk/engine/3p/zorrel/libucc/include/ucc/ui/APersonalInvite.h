// A personal invite as the client root keeps it: by its UUID text, with an
// expiry timer the root stops when it goes.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include "common/RefObj.h"
#include "ucc/Records.h"

namespace UCC::UI {

class NetClient;

class APersonalInvite : public RefObj {
 public:
  APersonalInvite(NetClient* client, const PersonalInviteInfo& info, bool local);
  virtual void stopTimer() {}

  const PersonalInviteInfo info;
  const bool local;

 protected:
  ~APersonalInvite() override = default;

 private:
  RefObj::Ptr m_client;
};

}  // namespace UCC::UI
