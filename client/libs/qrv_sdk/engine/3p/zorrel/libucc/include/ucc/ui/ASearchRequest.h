// A search in chats as the client root keeps it: linked in the root's list
// in creation order, resumed when the client becomes ready and closed with
// the root.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include "common/RefObj.h"

namespace UCC::UI {

class ASearchRequest : public RefObj {
 public:
  // Asks again for what it shows.
  virtual void resume() {}
  void markClosed() { m_closed = true; }
  bool closed() const { return m_closed; }

  ASearchRequest* prev = nullptr;
  ASearchRequest* next = nullptr;

 protected:
  ~ASearchRequest() override = default;

 private:
  bool m_closed = false;
};

}  // namespace UCC::UI
